/*
 * Pins down which texts Parse refuses and which destinations a parsed list lets through. Both
 * tests walk a table, so a new rule needs only a new row. A decision takes the host as the URL
 * writes it and the address actually connected to, because names and patterns are compared with
 * the former and ranges with the latter.
 */
#include "platform/http/host_allow_list.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace http {
namespace {

TEST(HostAllowList, RefusesInvalidEntriesNamingThem) {
  const char* cases[][2] = {
      {"", ""},
      {" ", ""},
      {"a.example,", ""},
      {"a.example,,b.example", ""},
      {"a.example:8080", "a.example:8080"},
      {"http://a.example", "http://a.example"},
      {"a.example/path", "a.example/path"},
      {"*", "*"},
      {"*.", "*."},
      {"a.*.example", "a.*.example"},
      {"*example", "*example"},
      {"*.*.example", "*.*.example"},
      {"-a.example", "-a.example"},
      {"a..example", "a..example"},
      {"a.example.", "a.example."},
      {"exa mple", "exa mple"},
      {"10.0.0.0/33", "10.0.0.0/33"},
      {"10.0.0.0/", "10.0.0.0/"},
      {"10.0.0.0/-1", "10.0.0.0/-1"},
      {"10.0.0.0/8x", "10.0.0.0/8x"},
      {"10.0.0.1/8", "10.0.0.1/8"},
      {"10.0.0.0/8/8", "10.0.0.0/8/8"},
      {"300.0.0.0/8", "300.0.0.0/8"},
      {"::1/129", "::1/129"},
      {"fd00::1/8", "fd00::1/8"},
      {"[::1]", "[::1]"},
      {"ok.example, bad entry", "bad entry"},
  };
  for (const auto& [entries, named] : cases) {
    try {
      HostAllowList::Parse(entries);
      ADD_FAILURE() << "\"" << entries << "\" was taken";
    } catch (const std::invalid_argument& error) {
      // The quotes belong to the searched text, so the entry must stand alone between them: for
      // "ok.example, bad entry" the message has to hold "bad entry" without the blank before it.
      EXPECT_NE(std::string(error.what()).find("\"" + std::string(named) + "\""), std::string::npos)
          << entries << ": " << error.what();
    }
  }
}

struct MatchCase {
  const char* entries;
  const char* host;     // as written in the URL
  const char* address;  // connected to
  bool allowed;
};

TEST(HostAllowList, MatchesNamesPatternsAndRanges) {
  const MatchCase cases[] = {
      // Names: exact, without regard to case, whatever they resolve to.
      {"api.example", "api.example", "203.0.113.9", true},
      {"API.Example", "api.EXAMPLE", "203.0.113.9", true},
      {" api.example , other.example ", "other.example", "203.0.113.9", true},
      {"api.example", "x.api.example", "203.0.113.9", false},
      {"api.example", "api.example.evil", "203.0.113.9", false},
      // Patterns: any subdomain, not the domain itself, nor a name that only ends alike.
      {"*.example", "a.example", "203.0.113.9", true},
      {"*.Example", "b.A.EXAMPLE", "203.0.113.9", true},
      {"*.example", "example", "203.0.113.9", false},
      {"*.example", "notexample", "203.0.113.9", false},
      {"*.example", "127.0.0.1", "127.0.0.1", false},
      // Ranges: the address connected to, whatever the name.
      {"10.0.0.0/8", "10.0.0.0", "10.0.0.0", true},
      {"10.0.0.0/8", "inside.example", "10.255.255.255", true},
      {"10.0.0.0/8", "outside.example", "11.0.0.0", false},
      {"10.0.0.0/8", "outside.example", "9.255.255.255", false},
      {"192.168.1.128/25", "h", "192.168.1.128", true},
      {"192.168.1.128/25", "h", "192.168.1.255", true},
      {"192.168.1.128/25", "h", "192.168.1.127", false},
      {"127.0.0.2", "127.0.0.2", "127.0.0.2", true},
      {"127.0.0.2", "127.0.0.3", "127.0.0.3", false},
      {"0.0.0.0/0", "any.example", "198.51.100.1", true},
      {"0.0.0.0/0", "any.example", "::1", false},
      {"10.0.0.0/8", "mapped.example", "::ffff:10.1.2.3", true},
      {"::1/128", "[::1]", "::1", true},
      {"::1/128", "localhost", "::2", false},
      {"fd00::/8", "h", "fdff:ffff::1", true},
      {"fd00::/8", "h", "fe00::", false},
      {"2001:db8::/33", "h", "2001:db8:7fff::1", true},
      {"2001:db8::/33", "h", "2001:db8:8000::", false},
      {"::/0", "h", "2001:db8::1", true},
      {"::/0", "h", "10.0.0.1", false},
      // A name that matches no name entry is judged by where it leads.
      {"other.example,10.0.0.0/8", "localhost", "127.0.0.1", false},
      {"other.example,127.0.0.0/8", "localhost", "127.0.0.1", true},
      {"10.0.0.0/8", "h", "not an address", false},
  };
  for (const MatchCase& c : cases) {
    EXPECT_EQ(HostAllowList::Parse(c.entries).Allows(c.host, c.address), c.allowed)
        << c.entries << " / " << c.host << " / " << c.address;
  }
}

}  // namespace
}  // namespace http
