#include "ops/setup_file.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ops {

SetupFile SetupFile::Load(const std::string& path) {
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error(path + " not found");
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error(path + ": cannot be read");
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  nlohmann::json object = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) throw std::runtime_error(path + ": not a JSON object");
  return SetupFile(std::move(object));
}

std::string SetupFile::Text(std::string_view key) const {
  const auto member = object_.find(key);
  if (member == object_.end()) return {};
  if (member->is_string()) return member->get<std::string>();
  if (member->is_number() || member->is_boolean()) return member->dump();
  return {};
}

}  // namespace ops
