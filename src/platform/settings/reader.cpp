/*
 * Looks settings up in a map of variables fixed at construction. Text does the real work, choosing
 * between the variable and its _FILE twin; Count and OnOff call it and then parse strictly, so
 * numbers and switches can come from files too. An unset setting is nullopt throughout, while one
 * that is set but unusable throws.
 */
#include "platform/settings/reader.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace settings {

Reader::Reader(Variables variables) : variables_(std::move(variables)) {}

Reader Reader::Process() {
  Variables variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    // Splits at the first equals sign only: "A=b=c" gives the name A and the value "b=c". An entry
    // without one is skipped.
    const std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return Reader(std::move(variables));
}

// The pointer leads into variables_ and is good only while this reader lives.
const std::string* Reader::Variable(std::string_view name) const {
  const auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

// A variable set to an empty string counts as set: it is returned as an empty text, and it clashes
// with the _FILE variable like any other value.
std::optional<std::string> Reader::Text(std::string_view name) const {
  const std::string file_variable = std::string(name) + "_FILE";
  const std::string* direct = Variable(name);
  const std::string* file = Variable(file_variable);
  if (direct != nullptr && file != nullptr) {
    throw std::runtime_error(std::string(name) + " and " + file_variable + " are both set; set only one of them");
  }
  if (direct != nullptr) return *direct;
  if (file == nullptr) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) throw std::runtime_error("the file named by " + file_variable + " cannot be read: " + *file);
  std::string value((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The line break that an editor or `echo` leaves at the end is no part of the value.
  if (value.ends_with('\n')) value.pop_back();
  // At most one line break goes: "k\r\n" becomes "k", but "k\n\n" keeps one "\n".
  if (value.ends_with('\r')) value.pop_back();
  return value;
}

std::optional<std::uint32_t> Reader::Count(std::string_view name, std::uint32_t minimum) const {
  const std::optional<std::string> text = Text(name);
  if (!text) return std::nullopt;
  std::uint32_t value = 0;
  const char* const end = text->data() + text->size();
  // For an unsigned type from_chars takes no sign and skips no spaces, so "-1" and " 5" fail.
  // "12x" parses as 12 but stops before end, which is why stop is checked too.
  const auto [stop, error] = std::from_chars(text->data(), end, value);
  if (text->empty() || error != std::errc() || stop != end || value < minimum) {
    throw std::runtime_error(std::string(name) + " must be a whole number" +
                             (minimum > 0 ? " of at least " + std::to_string(minimum) : std::string()));
  }
  return value;
}

std::optional<bool> Reader::OnOff(std::string_view name) const {
  const std::optional<std::string> text = Text(name);
  if (!text) return std::nullopt;
  // The match is exact: "ON", "true" and an empty value all throw.
  if (*text != "on" && *text != "off") throw std::runtime_error(std::string(name) + " must be on or off");
  return *text == "on";
}

}  // namespace settings
