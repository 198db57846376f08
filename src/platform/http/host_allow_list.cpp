/*
 * Turns a comma list into names, suffixes and address ranges, then answers whether a connection
 * may go ahead. Parse tries each entry as an address first, then as a "*." pattern, then as a
 * plain name, and throws at the first that fits none. Allows tries names, then suffixes, and
 * leaves the rest to the ranges. Stored and queried text pass through the same Lower and
 * ParseAddress, so plain comparisons suffice.
 */
#include "platform/http/host_allow_list.h"

#include <arpa/inet.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>

#include "platform/text/text.h"

namespace http {
namespace {

constexpr std::size_t kMaxNameLength = 253;
constexpr std::size_t kMaxLabelLength = 63;

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return lower;
}

// Upper case is refused: callers pass the name through Lower first.
bool IsLabelCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Dot-separated labels of letters, digits, "-" and "_", none empty, none starting or ending with "-".
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  std::size_t begin = 0;
  while (true) {
    // Without a further dot, find gives npos and min turns it into the name's end, which ends the
    // loop below. A trailing dot leaves an empty last label and is refused.
    const std::size_t end = std::min(name.find('.', begin), name.size());
    const std::string_view label = name.substr(begin, end - begin);
    if (label.empty() || label.size() > kMaxLabelLength || label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), IsLabelCharacter)) return false;
    if (end == name.size()) return true;
    begin = end + 1;
  }
}

struct Address {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t size = 0;
};

// IPv4 or IPv6 text; an IPv6-mapped IPv4 address comes back as IPv4.
std::optional<Address> ParseAddress(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  // inet_pton needs a terminated string, which a view does not promise.
  const std::string copy(text);
  Address address;
  if (inet_pton(AF_INET, copy.c_str(), address.bytes.data()) == 1) {
    address.size = 4;
    return address;
  }
  if (inet_pton(AF_INET6, copy.c_str(), address.bytes.data()) != 1) return std::nullopt;
  address.size = 16;
  constexpr std::array<std::uint8_t, 12> kMapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::equal(kMapped.begin(), kMapped.end(), address.bytes.begin())) {
    std::copy(address.bytes.begin() + 12, address.bytes.end(), address.bytes.begin());
    // The unused tail must be zero, since Parse compares all 16 bytes with the masked address; the
    // 0xff pair left behind would make a mapped entry look as if it had stray bits.
    std::fill(address.bytes.begin() + 4, address.bytes.end(), 0);
    address.size = 4;
  }
  return address;
}

// Whether the first `prefix` bits of both agree.
bool SamePrefix(const std::array<std::uint8_t, 16>& a, const std::array<std::uint8_t, 16>& b, unsigned prefix) {
  const unsigned whole = prefix / 8;
  if (!std::equal(a.begin(), a.begin() + whole, b.begin())) return false;
  const unsigned rest = prefix % 8;
  // Also keeps a full /128 from reading a[16], past the end.
  if (rest == 0) return true;
  const auto mask = static_cast<std::uint8_t>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

[[noreturn]] void Invalid(std::string_view entry, std::string_view why) {
  throw std::invalid_argument("invalid entry \"" + std::string(entry) + "\": " + std::string(why));
}

}  // namespace

HostAllowList HostAllowList::Parse(std::string_view entries) {
  HostAllowList list;
  std::size_t begin = 0;
  while (true) {
    const std::size_t end = std::min(entries.find(',', begin), entries.size());
    const std::string entry(text::Trim(entries.substr(begin, end - begin)));
    if (entry.empty()) Invalid(entry, "an empty entry");
    const std::size_t slash = entry.find('/');
    // A bracketed address is turned away here and then fails as a host name, so entries take IPv6
    // without brackets.
    if (const auto address = ParseAddress(entry.substr(0, slash)); address && entry.front() != '[') {
      Range range{address->bytes, address->size, static_cast<unsigned>(address->size * 8)};
      if (slash != std::string::npos) {
        const std::string_view digits = std::string_view(entry).substr(slash + 1);
        unsigned prefix = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
        // from_chars stops at the first non-digit, so "8x" is caught by comparing stop with the
        // end. The upper limit is 32 for a mapped IPv4 entry too, as ParseAddress has already
        // shortened it.
        if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || prefix > range.prefix) {
          Invalid(entry, "the prefix length must be a whole number up to " + std::to_string(range.prefix));
        }
        range.prefix = prefix;
      }
      // 10.0.0.1/8 is more likely a mistake than a way to write 10.0.0.0/8.
      std::array<std::uint8_t, 16> masked{};
      for (unsigned bit = 0; bit < range.prefix; ++bit) {
        masked[bit / 8] |= static_cast<std::uint8_t>(range.bytes[bit / 8] & (0x80 >> (bit % 8)));
      }
      if (masked != range.bytes) Invalid(entry, "bits are set beyond the prefix length");
      list.ranges_.push_back(range);
    } else if (entry.starts_with("*.")) {
      const std::string domain = Lower(std::string_view(entry).substr(2));
      if (!IsHostName(domain)) Invalid(entry, "not a host name pattern");
      // The leading dot ties the match to a label boundary: ".example" does not match
      // "badexample".
      list.suffixes_.push_back("." + domain);
    } else {
      const std::string name = Lower(entry);
      if (!IsHostName(name)) Invalid(entry, "not a host name, *.domain pattern or address range");
      list.names_.push_back(name);
    }
    if (end == entries.size()) return list;
    begin = end + 1;
  }
}

bool HostAllowList::Allows(std::string_view host, std::string_view address) const {
  const std::string name = Lower(host);
  if (std::find(names_.begin(), names_.end(), name) != names_.end()) return true;
  const bool is_address = ParseAddress(name).has_value();
  // An address is no subdomain: "*.1" is a valid pattern and would otherwise match 10.0.0.1.
  if (!is_address) {
    for (const std::string& suffix : suffixes_) {
      if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    }
  }
  return InRange(address);
}

bool HostAllowList::InRange(std::string_view text) const {
  const auto address = ParseAddress(text);
  if (!address) return false;
  return std::any_of(ranges_.begin(), ranges_.end(), [&](const Range& range) {
    return range.size == address->size && SamePrefix(range.bytes, address->bytes, range.prefix);
  });
}

}  // namespace http
