/*
 * Turns files into Base64 text and back, and clears a folder of its files. Encoding and decoding
 * hold the whole content in memory and throw std::runtime_error naming the file when its stream
 * fails.
 */
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "ops/base64.h"
#include "ops/io_utils.h"

namespace ops {

std::string IOUtils::EncodeFile(const std::string& file_name) {
  std::ifstream in(file_name, std::ios::binary);
  if (!in) throw std::runtime_error(file_name + ": cannot be opened");
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(file_name + ": cannot be read");
  return EncodeBase64Mime(bytes);
}

std::string IOUtils::DecodeFile(const std::string& base64_text, const std::string& destination) {
  const std::string bytes = DecodeBase64(base64_text);
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only at the flush is still seen by the test
  // below, as is a failed open.
  out.close();
  if (!out) throw std::runtime_error(destination + ": cannot be written");
  return destination;
}

void IOUtils::DeleteFilesFromFolder(const std::string& folder) {
  // A folder that cannot be listed has nothing to delete; a file that cannot be deleted is left.
  std::error_code listing;
  for (std::filesystem::directory_iterator it(folder, listing), end; !listing && it != end; it.increment(listing)) {
    std::error_code ignored;
    // is_directory follows links, so a link to a folder stays; for a link to a file, remove takes
    // the link and not its target.
    if (!it->is_directory(ignored)) std::filesystem::remove(it->path(), ignored);
  }
}

}  // namespace ops
