/*
 * Checks that IOUtils::DeleteFilesFromFolder removes the files directly inside a folder, hidden
 * ones included, leaves a subfolder and its contents alone, and does not throw when the folder is
 * missing.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ops/io_utils.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

namespace fs = std::filesystem;

TEST(IOUtilsFiles, DeleteFilesFromFolderKeepsSubfolders) {
  support::TempFolder folder;
  fs::create_directories(folder / "sub");
  support::WriteFile(folder / "a.txt", "a");
  support::WriteFile(folder / ".hidden", "h");
  support::WriteFile(folder / "sub/inner.txt", "i");
  IOUtils::DeleteFilesFromFolder(folder.path());
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  EXPECT_FALSE(fs::exists(folder / ".hidden"));
  EXPECT_TRUE(fs::exists(folder / "sub/inner.txt"));
  EXPECT_NO_THROW(IOUtils::DeleteFilesFromFolder(folder / "missing"));
}

}  // namespace
}  // namespace ops
