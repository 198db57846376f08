#include <gtest/gtest.h>

#include <filesystem>

#include "ops/io_utils.h"
#include "test_support.h"

namespace ops {
namespace {

namespace fs = std::filesystem;

TEST(IOUtilsFiles, DeleteFilesFromFolderKeepsSubfolders) {
  ops_test::TempFolder folder;
  fs::create_directories(folder / "sub");
  ops_test::WriteFile(folder / "a.txt", "a");
  ops_test::WriteFile(folder / ".hidden", "h");
  ops_test::WriteFile(folder / "sub/inner.txt", "i");
  IOUtils::DeleteFilesFromFolder(folder.path());
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
  EXPECT_FALSE(fs::exists(folder / ".hidden"));
  EXPECT_TRUE(fs::exists(folder / "sub/inner.txt"));
  EXPECT_NO_THROW(IOUtils::DeleteFilesFromFolder(folder / "missing"));
}

}  // namespace
}  // namespace ops
