/*
 * Packs and extracts real files in temporary folders through IOUtils and checks what ends up on
 * disk. Archives come either from IOUtils itself or from WriteRawArchive, which uses libzip
 * directly and can store entry names and link attributes of its own choosing. Results are judged
 * by reading the archive back with libzip, or by extracting it and comparing Listing and ReadFile
 * with what went in. The parameterized cases put a harmless entry before the refused ones, so a
 * refusal that came after partial writing would show.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ops/io_utils.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace ops {
namespace {

using support::ReadFile;
using support::TempFolder;
using support::WriteFile;
namespace fs = std::filesystem;

struct RawEntry {
  std::string name;
  // For a link this is the target path, because a zip archive stores a symbolic link as an entry
  // whose bytes name the target.
  std::string content;
  bool link = false;
};

// Writes an archive entry by entry as a hostile tool might, names and attributes unchecked.
void WriteRawArchive(const std::string& path, const std::vector<RawEntry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(archive, nullptr);
  for (const auto& entry : entries) {
    // The last argument 0 leaves ownership with the caller: libzip neither copies nor frees the
    // bytes and reads them only in zip_close, so entries must stay alive and unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, 0);
    ASSERT_GE(index, 0) << entry.name << ": " << zip_strerror(archive);
    if (entry.link) {
      // Unix keeps the file mode in the upper 16 bits of the external attributes: S_IFLNK | 0777
      // is 0xA1FF, stored as 0xA1FF0000.
      ASSERT_EQ(zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                 static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16),
                0);
    }
  }
  ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// Relative paths of files and folders alike, sorted because directory iteration has no fixed
// order. A missing folder gives an empty list, the same answer as an empty one.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string LargeBinary() {
  std::string bytes;
  // A fixed recurrence with unsigned wrap-around, so each call yields the same 300000 bytes and a
  // test can call it again to compare. Bits 16 to 23 become the byte: the first three are 0x00,
  // 0x00 and 0xDC.
  for (std::uint32_t i = 0; bytes.size() < 300000; i = i * 1103515245u + 12345u)
    bytes.push_back(static_cast<char>(i >> 16));
  return bytes;
}

TEST(IOUtilsZip, RoundTripUnderPlainNamesWithDeflate) {
  TempFolder folder;
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  WriteFile(folder / "a/notas.txt", "ação\r\nlinha 2\r\n");
  WriteFile(folder / "b/dados.bin", LargeBinary());
  const std::string archive = folder / "pacote.zip";
  IOUtils::ZipFiles({folder / "a/notas.txt", folder / "b/dados.bin"}, archive);

  int code = 0;
  zip_t* reader = zip_open(archive.c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(zip_get_num_entries(reader, 0), 2);
  for (zip_uint64_t i = 0; i < 2; ++i) {
    zip_stat_t stat;
    ASSERT_EQ(zip_stat_index(reader, i, 0, &stat), 0);
    EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
  }
  // Entries keep the order of the input list, and the source folders a and b are dropped from the
  // names.
  EXPECT_STREQ(zip_get_name(reader, 0, 0), "notas.txt");
  EXPECT_STREQ(zip_get_name(reader, 1, 0), "dados.bin");
  zip_discard(reader);

  IOUtils::UnZipFiles(archive, folder / "out/nested");
  EXPECT_EQ(Listing(folder / "out/nested"), (std::vector<std::string>{"dados.bin", "notas.txt"}));
  EXPECT_EQ(ReadFile(folder / "out/nested/notas.txt"), "ação\r\nlinha 2\r\n");
  EXPECT_EQ(ReadFile(folder / "out/nested/dados.bin"), LargeBinary());
}

TEST(IOUtilsZip, ZipFileReplacesAnOldArchive) {
  TempFolder folder;
  WriteFile(folder / "one.txt", "1");
  WriteFile(folder / "two.txt", "2");
  const std::string archive = folder / "x.zip";
  IOUtils::ZipFiles({folder / "one.txt", folder / "two.txt"}, archive);
  // Adding to the existing archive instead of replacing it would leave one.txt in the listing
  // below.
  IOUtils::ZipFile(folder / "two.txt", archive);
  IOUtils::UnZipFiles(archive, folder / "out");
  EXPECT_EQ(Listing(folder / "out"), std::vector<std::string>{"two.txt"});
}

TEST(IOUtilsZip, FoldersInsideTheArchiveAreKept) {
  TempFolder folder;
  const std::string archive = folder / "tree.zip";
  // Covers folder entries, a leading "./", and a backslash taken as a separator. docs/a has no
  // entry of its own, so it must be created for b.txt.
  WriteRawArchive(archive, {{"./", ""}, {"docs/", ""}, {"docs/a/b.txt", "b"}, {"./c.txt", "c"}, {"win\\d.txt", "d"}});
  IOUtils::UnZipFiles(archive, folder / "out");
  EXPECT_EQ(Listing(folder / "out"),
            (std::vector<std::string>{"c.txt", "docs", "docs/a", "docs/a/b.txt", "win", "win/d.txt"}));
  EXPECT_EQ(ReadFile(folder / "out/docs/a/b.txt"), "b");
  EXPECT_EQ(ReadFile(folder / "out/win/d.txt"), "d");
}

TEST(IOUtilsZip, BadInputsThrow) {
  TempFolder folder;
  fs::create_directories(folder / "a");
  fs::create_directories(folder / "b");
  WriteFile(folder / "a/same.txt", "");
  WriteFile(folder / "b/same.txt", "");
  // Both paths shorten to the entry name same.txt, which cannot be stored twice.
  EXPECT_ANY_THROW(IOUtils::ZipFiles({folder / "a/same.txt", folder / "b/same.txt"}, folder / "dup.zip"));
  EXPECT_ANY_THROW(IOUtils::ZipFile(folder / "missing.txt", folder / "missing.zip"));
  WriteFile(folder / "not-a.zip", "plain text");
  EXPECT_THROW(IOUtils::UnZipFiles(folder / "not-a.zip", folder / "out"), std::runtime_error);
  EXPECT_THROW(IOUtils::UnZipFiles(folder / "missing.zip", folder / "out"), std::runtime_error);
}

struct HostileCase {
  const char* label;
  std::vector<RawEntry> entries;  // {outside} stands for an absolute path to the test's outside folder

  // Makes GoogleTest print the label for a failing case in place of the struct's raw bytes.
  friend void PrintTo(const HostileCase& c, std::ostream* out) { *out << c.label; }
};

class HostileArchiveTest : public testing::TestWithParam<HostileCase> {};

// The whole archive is refused before any entry is written, the harmless first entry included.
TEST_P(HostileArchiveTest, RefusedWithNothingWritten) {
  TempFolder folder;
  fs::create_directories(folder / "outside");
  std::vector<RawEntry> entries{{"harmless.txt", "fine"}};
  for (auto entry : GetParam().entries) {
    // The placeholder is 9 characters long, so only it is replaced and "/evil.txt" stays behind
    // the real path.
    if (entry.name.starts_with("{outside}")) entry.name.replace(0, 9, folder / "outside");
    entries.push_back(entry);
  }
  const std::string archive = folder / "hostile.zip";
  WriteRawArchive(archive, entries);

  // With the destination two levels down, "../../outside" points exactly at the outside folder
  // made above.
  EXPECT_THROW(IOUtils::UnZipFiles(archive, folder / "dest/inner"), std::runtime_error);
  EXPECT_EQ(Listing(folder / "dest"), std::vector<std::string>{});
  EXPECT_EQ(Listing(folder / "outside"), std::vector<std::string>{});
  // Stricter than the check on dest: not even the destination folder may have been created, and a
  // stray evil.txt beside it would be listed.
  EXPECT_EQ(Listing(folder.path()), (std::vector<std::string>{"hostile.zip", "outside"}));
}

// a/../b.txt would resolve to a place inside the destination and is refused all the same: the ".."
// step itself is what counts. Labels become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Entries, HostileArchiveTest,
                         testing::Values(HostileCase{"AbsoluteName", {{"{outside}/evil.txt", "x"}}},
                                         HostileCase{"ParentStep", {{"../../outside/evil.txt", "x"}}},
                                         HostileCase{"ParentStepInTheMiddle", {{"a/../../../evil.txt", "x"}}},
                                         HostileCase{"ParentStepThatStaysInside", {{"a/../b.txt", "x"}}},
                                         HostileCase{"BackslashParentStep", {{"..\\..\\evil.txt", "x"}}},
                                         HostileCase{"SymbolicLink", {{"link", "../../outside", true}}},
                                         HostileCase{"LinkThenFileThroughIt",
                                                     {{"link", "../../outside", true}, {"link/evil.txt", "x"}}}),
                         [](const testing::TestParamInfo<HostileCase>& info) { return info.param.label; });

// Links already sitting in the destination are neither followed into nor written through.
TEST(IOUtilsZip, ExistingLinksInDestinationNotFollowed) {
  TempFolder folder;
  fs::create_directories(folder / "outside");
  WriteFile(folder / "outside/target.txt", "original");
  fs::create_directories(folder / "dest");
  fs::create_directory_symlink(folder / "outside", folder / "dest/sub");
  fs::create_symlink(folder / "outside/target.txt", folder / "dest/file.txt");

  const std::string through_folder = folder / "through-folder.zip";
  WriteRawArchive(through_folder, {{"sub/evil.txt", "x"}});
  EXPECT_ANY_THROW(IOUtils::UnZipFiles(through_folder, folder / "dest"));

  const std::string over_file = folder / "over-file.zip";
  WriteRawArchive(over_file, {{"file.txt", "new"}});
  // Unlike a linked folder on the way, a link standing where the file itself goes is no error: it
  // is replaced by a regular file and its target keeps "original".
  IOUtils::UnZipFiles(over_file, folder / "dest");

  EXPECT_EQ(Listing(folder / "outside"), std::vector<std::string>{"target.txt"});
  EXPECT_EQ(ReadFile(folder / "outside/target.txt"), "original");
  EXPECT_FALSE(fs::is_symlink(folder / "dest/file.txt"));
  EXPECT_EQ(ReadFile(folder / "dest/file.txt"), "new");
}

}  // namespace
}  // namespace ops
