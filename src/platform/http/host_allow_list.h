// Which hosts outgoing transfers may reach. Entries:
//   host.example      a host name, matched exactly and without regard to case
//   *.example         any subdomain of example (a.example, a.b.example), not example itself
//   10.0.0.0/8        an address range, IPv4 or IPv6 (fd00::/8, ::1/128); a bare address is a range of one
// A connection is allowed when the host name of its URL matches a name or pattern, or when the address it actually
// connected to lies in a range. A host written as an address ("10.1.2.3", "[::1]") matches by its address only,
// and a name that matches no name entry is judged by the address it resolved to.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace http {

class HostAllowList {
 public:
  // A comma list; blanks around entries are ignored. Throws std::invalid_argument naming the first invalid entry
  // (an empty one, a port, a scheme, a path, "*" other than in front, a prefix too long, bits set beyond the
  // prefix). An empty list is invalid too: it would allow nothing.
  static HostAllowList Parse(std::string_view entries);

  // `host` as written in the URL (IPv6 in brackets or not); `address` the numeric address connected to, IPv4
  // also when written as IPv6-mapped (::ffff:10.0.0.1). An address that does not parse lies in no range.
  bool Allows(std::string_view host, std::string_view address) const;

 private:
  struct Range {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t size = 0;  // 4 or 16
    unsigned prefix = 0;
  };

  bool InRange(std::string_view address) const;

  std::vector<std::string> names_;     // lower case
  std::vector<std::string> suffixes_;  // ".domain", lower case
  std::vector<Range> ranges_;
};

}  // namespace http
