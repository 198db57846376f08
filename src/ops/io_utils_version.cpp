// Reads the version note from the program and section headers of an ELF file. The file is untrusted input:
// every offset and size is checked against the file before it is used, and tables are read with a size cap.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ops/io_utils.h"
#include "ops/version_note.h"

namespace ops {
namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::array<unsigned char, 4> kElfMagic{0x7F, 'E', 'L', 'F'};
// 4 * 1048576 = 4194304 bytes. Read refuses anything larger before it allocates, so a size field
// in the file cannot demand more memory than this.
constexpr std::uint64_t kMaxRead = 4 << 20;  // far above any real header table or note region

struct Region {
  std::uint64_t offset;
  std::uint64_t size;
  std::uint64_t alignment;
};

// Where the fields of one header table's entries sit.
struct TableFields {
  std::uint32_t note_type;  // PT_NOTE or SHT_NOTE
  std::size_t min_entry_size, type_at, offset_at, size_at, alignment_at;
};

// Where the fields sit in the two ELF classes. The file header holds the program table's entry size and count,
// then the section table's, from counts_at on.
struct ElfClass {
  std::size_t word;  // size of offsets and sizes
  std::size_t program_table_at, section_table_at, counts_at;
  TableFields program, section;
};
// For the 64-bit class, the section table's offset is 8 bytes at 40, its entry size 2 bytes at 54
// + 4 = 58 and its count 2 bytes at 60.
constexpr ElfClass kElf32{4, 28, 32, 42, {4, 32, 0, 4, 16, 28}, {7, 40, 4, 16, 20, 32}};
constexpr ElfClass kElf64{8, 32, 40, 54, {4, 56, 0, 8, 32, 48}, {7, 64, 4, 24, 32, 48}};

// Borrows the stream, which must outlive the reader. FindVersion sets the byte order from the file
// header, and every later Number call depends on it.
class ElfReader {
 public:
  ElfReader(std::ifstream& in, std::uint64_t file_size) : in_(in), file_size_(file_size) {}

  // The notes of the program table first (what a loaded file keeps), then those of the section table.
  std::optional<std::string> FindVersion() {
    // 64 bytes are read for both classes, which covers the last field used (60 + 2 = 62). A file
    // shorter than 64 bytes therefore has no version.
    const auto header = Read(0, 64);
    if (!header || !std::equal(kElfMagic.begin(), kElfMagic.end(), header->begin())) return std::nullopt;
    const unsigned char elf_class = (*header)[4];
    const unsigned char encoding = (*header)[5];
    if ((elf_class != 1 && elf_class != 2) || (encoding != 1 && encoding != 2)) return std::nullopt;
    // Must come before the first Number call, which would otherwise read a big-endian file's
    // offsets in the wrong order.
    big_endian_ = encoding == 2;
    const ElfClass& fields = elf_class == 1 ? kElf32 : kElf64;
    const auto table = [&](std::size_t table_at, std::size_t counts_at, const TableFields& entry) {
      return Regions(Number(*header, table_at, fields.word), Number(*header, counts_at, 2),
                     Number(*header, counts_at + 2, 2), entry, fields.word);
    };
    if (auto version = Search(table(fields.program_table_at, fields.counts_at, fields.program))) return version;
    return Search(table(fields.section_table_at, fields.counts_at + 4, fields.section));
  }

 private:
  std::optional<Bytes> Read(std::uint64_t offset, std::uint64_t size) {
    // The offset is compared first so that the subtraction cannot wrap, and offset + size, which
    // could overflow, is never formed. In a file of 1000 bytes, offset 990 with size 20 is refused
    // because only 10 bytes remain.
    if (size > kMaxRead || offset > file_size_ || size > file_size_ - offset) return std::nullopt;
    Bytes bytes(size);
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
  }

  // Builds the value from its most significant byte down. The little-endian bytes 34 12 (hex) are
  // taken as 12, then 34, giving 0x1234. There is no bounds check here: callers make sure that at
  // + width lies within bytes.
  std::uint64_t Number(const Bytes& bytes, std::uint64_t at, std::size_t width) const {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
      value = (value << 8) | bytes[big_endian_ ? at + i : at + width - 1 - i];
    return value;
  }

  std::vector<Region> Regions(std::uint64_t table, std::uint64_t entry_size, std::uint64_t count,
                              const TableFields& fields, std::size_t word) {
    std::vector<Region> regions;
    // The minimum entry size keeps each field read below inside its entry, and it also rules out
    // an entry size of 0, with which the loop would never advance.
    if (table == 0 || count == 0 || entry_size < fields.min_entry_size) return regions;
    // Both factors come from 2-byte fields, so the product is at most 65535 * 65535 and fits 64
    // bits; Read then applies the cap.
    const auto entries = Read(table, entry_size * count);
    if (!entries) return regions;
    for (std::uint64_t entry = 0; entry < entry_size * count; entry += entry_size) {
      if (Number(*entries, entry + fields.type_at, 4) != fields.note_type) continue;
      regions.push_back({Number(*entries, entry + fields.offset_at, word),
                         Number(*entries, entry + fields.size_at, word),
                         Number(*entries, entry + fields.alignment_at, word)});
    }
    return regions;
  }

  std::optional<std::string> Search(const std::vector<Region>& regions) {
    for (const auto& region : regions) {
      const auto notes = Read(region.offset, region.size);
      // A region that cannot be read is skipped, so one bad entry does not hide a version in a
      // later region.
      if (!notes) continue;
      if (auto version = FindInNotes(*notes, region.alignment == 8 ? 8 : 4)) return version;
    }
    return std::nullopt;
  }

  std::optional<std::string> FindInNotes(const Bytes& notes, std::uint64_t alignment) const {
    // Rounds up to a multiple of alignment: with 4, a size of 5 becomes (5 + 3) / 4 * 4 = 8, and 8
    // stays 8.
    const auto align = [alignment](std::uint64_t n) { return (n + alignment - 1) / alignment * alignment; };
    std::uint64_t at = 0;
    // at never passes notes.size(), so the difference cannot wrap. 12 bytes are the three 4-byte
    // numbers that open a note.
    while (notes.size() - at >= 12) {
      const std::uint64_t name_size = Number(notes, at, 4);
      const std::uint64_t description_size = Number(notes, at + 4, 4);
      const std::uint64_t type = Number(notes, at + 8, 4);
      const std::uint64_t name_at = at + 12;
      const std::uint64_t description_at = name_at + align(name_size);
      // The next note is found from this one's sizes, so sizes that overrun the region end the
      // search in it. The sums cannot overflow, as 4-byte sizes are added in 64 bits.
      if (description_at > notes.size() || description_size > notes.size() - description_at) return std::nullopt;
      if (type == kVersionNoteType && name_size == kVersionNoteOwner.size() + 1 &&
          description_size == 4 * kVersionNoteParts &&
          std::memcmp(&notes[name_at], kVersionNoteOwner.data(), kVersionNoteOwner.size()) == 0 &&
          notes[name_at + kVersionNoteOwner.size()] == 0) {
        std::string version;
        for (std::uint32_t part = 0; part < kVersionNoteParts; ++part) {
          if (part > 0) version += '.';
          version += std::to_string(Number(notes, description_at + 4 * part, 4));
        }
        return version;
      }
      // The last description may lack its padding. With 30 bytes of notes, a description of 6
      // bytes at 24 would put the next note at 32; the minimum makes it 30 and the loop ends.
      at = std::min<std::uint64_t>(description_at + align(description_size), notes.size());
    }
    return std::nullopt;
  }

  std::ifstream& in_;
  std::uint64_t file_size_;
  bool big_endian_ = false;
};

}  // namespace

std::string IOUtils::GetFileVersion(const std::string& file) {
  constexpr const char* kNoVersion = "0.0.0.0";
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return kNoVersion;
  const std::uint64_t size = std::filesystem::file_size(file, error);
  std::ifstream in(file, std::ios::binary);
  if (error || !in) return kNoVersion;
  return ElfReader(in, size).FindVersion().value_or(kNoVersion);
}

const std::string& IOUtils::ModuleVersion() {
  // Worked out at the first call and kept for the life of the process. If locating the module
  // throws, nothing is stored and the next call tries again.
  static const std::string version = GetFileVersion(GetApplicationName());
  return version;
}

}  // namespace ops
