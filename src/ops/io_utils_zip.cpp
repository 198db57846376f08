/*
 * Packs files into zip archives and unpacks them through libzip. Unpacking checks the entries
 * first, then opens the destination once and reaches each entry's folder from that descriptor, one
 * level at a time, so no step resolves a whole path again. Errors leave as exceptions:
 * std::runtime_error for the archive, std::system_error for the file calls.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "ops/io_utils.h"

namespace ops {
namespace {

// Discarding frees the handle without writing pending changes, so an exception while ZipFiles is
// still adding files leaves the destination as it was.
struct ArchiveDiscarder {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscarder>;

Archive OpenArchive(const std::string& path, int flags) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (archive == nullptr) {
    zip_error_t error;
    // A failed zip_open leaves no archive to ask for a message, only the code. The text is copied
    // before zip_error_fini releases the error that owns it.
    zip_error_init_with_code(&error, code);
    const std::string message = path + ": " + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error(message);
  }
  return Archive(archive);
}

[[noreturn]] void ThrowArchiveError(zip_t* archive, const std::string& subject) {
  throw std::runtime_error(subject + ": " + zip_strerror(archive));
}

// Reads errno, so nothing that could change it may run between the failed call and this one.
[[noreturn]] void ThrowSystemError(const std::string& subject) {
  throw std::system_error(errno, std::generic_category(), subject);
}

// Sole owner of a descriptor; a negative value means that it owns none and closes nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  // Swapping hands the old descriptor to the other object, whose destructor closes it. In `folder
  // = OpenSubfolder(folder, ...)` the parent thus stays open until its subfolder has been opened.
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct ZipEntry {
  zip_uint64_t index;
  std::string name;
  std::vector<std::string> steps;  // the folders and file of the name, without empty and "." steps
  bool is_folder;
};

// The slash added to the name ends the last step, so "a\b/./c.txt" gives "a", "b" and "c.txt". A
// ".." step is kept, for CheckedEntries to refuse.
std::vector<std::string> SplitName(const std::string& name) {
  std::vector<std::string> steps;
  std::string step;
  // Backslashes separate too: archives made on Windows use them, and "..\" must not pass as a plain name.
  for (const char c : name + '/') {
    if (c != '/' && c != '\\') {
      step.push_back(c);
      continue;
    }
    if (!step.empty() && step != ".") steps.push_back(step);
    step.clear();
  }
  return steps;
}

// Entries made on Unix carry the file mode in the upper 16 bits of the attributes: 0xA1FF0000 >>
// 16 = 0xA1FF, octal 120777, is a symbolic link. For other systems those bits are not read as a
// mode.
bool IsLink(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) {
    ThrowArchiveError(archive, "entry attributes");
  }
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// Every entry is checked before anything is written, so a refused archive leaves no trace.
std::vector<ZipEntry> CheckedEntries(zip_t* archive, const std::string& file_name) {
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<ZipEntry> entries;
  for (zip_int64_t i = 0; i < count; ++i) {
    const auto index = static_cast<zip_uint64_t>(i);
    const char* raw_name = zip_get_name(archive, index, 0);
    if (raw_name == nullptr) ThrowArchiveError(archive, file_name);
    const std::string name = raw_name;
    ZipEntry entry{index, name, SplitName(name), name.ends_with('/')};
    const auto refuse = [&](const char* why) {
      throw std::runtime_error(file_name + ": entry \"" + entry.name + "\" refused: " + why);
    };
    if (entry.name.starts_with('/') || entry.name.starts_with('\\')) refuse("absolute name");
    for (const auto& step : entry.steps) {
      if (step == "..") refuse("leaves the destination");
    }
    // A file needs at least one step, because UnZipFiles subtracts one from their count and
    // ExtractFile takes the last. A folder such as "./" may have none and then unpacks to nothing.
    if (entry.steps.empty() && !entry.is_folder) refuse("empty name");
    if (IsLink(archive, index)) refuse("link");
    entries.push_back(std::move(entry));
  }
  return entries;
}

// One level down, creating the folder when missing; a link in the way is not followed.
FileDescriptor OpenSubfolder(const FileDescriptor& folder, const std::string& name, const std::string& entry) {
  // EEXIST is accepted whatever holds the name; if that is a file or a link, the openat below
  // fails and the entry is refused there.
  if (::mkdirat(folder.get(), name.c_str(), 0755) != 0 && errno != EEXIST) ThrowSystemError(entry);
  FileDescriptor subfolder(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (subfolder.get() < 0) ThrowSystemError(entry);
  return subfolder;
}

// write may take fewer bytes than asked, so the loop moves on by what was written and retries when
// a signal interrupts it.
void WriteAll(int fd, const char* data, std::size_t size, const std::string& entry) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError(entry);
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// The file is made anew (an existing name is removed first), so a link or a second hard link already sitting
// in the destination is never written through.
void ExtractFile(zip_t* archive, const ZipEntry& entry, const FileDescriptor& folder) {
  const std::string& name = entry.steps.back();
  // A missing name is the normal case. A folder of that name cannot be unlinked this way, so it
  // ends the extraction with an error.
  if (::unlinkat(folder.get(), name.c_str(), 0) != 0 && errno != ENOENT) ThrowSystemError(entry.name);
  FileDescriptor out(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) ThrowSystemError(entry.name);
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(archive, entry.index, 0), &zip_fclose);
  if (!in) ThrowArchiveError(archive, entry.name);
  char buffer[64 * 1024];
  zip_int64_t read = 0;
  // zip_fread gives 0 at the end of the entry and a negative number on an error, so the two are
  // told apart after the loop.
  while ((read = zip_fread(in.get(), buffer, sizeof buffer)) > 0) {
    WriteAll(out.get(), buffer, static_cast<std::size_t>(read), entry.name);
  }
  if (read < 0) throw std::runtime_error(entry.name + ": " + zip_file_strerror(in.get()));
}

}  // namespace

// Each file is stored under its last path component only. "a/x.txt" and "b/x.txt" therefore clash,
// and since overwriting is not asked for, the second zip_file_add fails and the call throws.
void IOUtils::ZipFiles(const std::vector<std::string>& files, const std::string& destination) {
  Archive archive = OpenArchive(destination, ZIP_CREATE | ZIP_TRUNCATE);
  for (const auto& file : files) {
    zip_source_t* source = zip_source_file(archive.get(), file.c_str(), 0, -1);
    if (source == nullptr) ThrowArchiveError(archive.get(), file);
    const std::string name = std::filesystem::path(file).filename();
    const zip_int64_t index = zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // The archive takes over the source only when zip_file_add succeeds; after a failure it must
      // be freed here.
      zip_source_free(source);
      ThrowArchiveError(archive.get(), file);
    }
    if (zip_set_file_compression(archive.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0) < 0) {
      ThrowArchiveError(archive.get(), file);
    }
  }
  // The files are read while the archive is written out.
  if (zip_close(archive.get()) < 0) ThrowArchiveError(archive.get(), destination);
  // A successful zip_close has already freed the handle, so the owner must let go of it or it
  // would be freed twice. After a failed close the handle is still valid, for the message and the
  // discard.
  archive.release();
}

void IOUtils::ZipFile(const std::string& file_name, const std::string& destination) {
  ZipFiles({file_name}, destination);
}

void IOUtils::UnZipFiles(const std::string& file_name, const std::string& destination) {
  Archive archive = OpenArchive(file_name, ZIP_RDONLY);
  const std::vector<ZipEntry> entries = CheckedEntries(archive.get(), file_name);
  std::filesystem::create_directories(destination);
  FileDescriptor root(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) ThrowSystemError(destination);
  for (const auto& entry : entries) {
    // "a/b/c.txt" has 3 steps, of which 2 are folders to open; "a/b/" has 2 and both are folders.
    const std::size_t folders = entry.is_folder ? entry.steps.size() : entry.steps.size() - 1;
    // The walk replaces folder at each level, so it starts from a duplicate and root stays open
    // for the next entry.
    FileDescriptor folder(::dup(root.get()));
    if (folder.get() < 0) ThrowSystemError(destination);
    for (std::size_t i = 0; i < folders; ++i)
      folder = OpenSubfolder(folder, entry.steps[i], entry.name);
    if (!entry.is_folder) ExtractFile(archive.get(), entry, folder);
  }
}

}  // namespace ops
