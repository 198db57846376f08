// The layout of the version note that quorvane_embed_version places in a built file and that
// IOUtils::GetFileVersion reads back. Kept in one header so writer and reader cannot drift apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace ops {

// The note's owner name (with its terminating NUL the name is 9 bytes, padded to 12) and type.
inline constexpr std::string_view kVersionNoteOwner = "Quorvane";
inline constexpr std::uint32_t kVersionNoteType = 1;
inline constexpr std::uint32_t kVersionNoteParts = 4;

// One ELF note with 4-byte alignment: header, padded owner name, then major, minor, patch and build.
struct VersionNote {
  std::uint32_t name_size;
  std::uint32_t description_size;
  std::uint32_t type;
  char name[12];
  std::uint32_t parts[kVersionNoteParts];
};
static_assert(sizeof(VersionNote) == 12 + 12 + 4 * kVersionNoteParts, "the note must carry no padding");

constexpr VersionNote MakeVersionNote(std::uint32_t major, std::uint32_t minor, std::uint32_t patch,
                                      std::uint32_t build) {
  VersionNote note{static_cast<std::uint32_t>(kVersionNoteOwner.size() + 1),
                   static_cast<std::uint32_t>(sizeof(VersionNote::parts)),
                   kVersionNoteType,
                   {},
                   {major, minor, patch, build}};
  for (std::size_t i = 0; i < kVersionNoteOwner.size(); ++i)
    note.name[i] = kVersionNoteOwner[i];
  return note;
}

}  // namespace ops
