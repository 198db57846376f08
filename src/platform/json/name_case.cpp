#include "platform/json/name_case.h"

#include <atomic>
#include <cctype>

namespace json {
namespace {

// Written once at start-up, read by every request thread.
std::atomic<NameCase> name_case{NameCase::kAsIs};

}  // namespace

void SetNameCase(NameCase value) {
  name_case.store(value, std::memory_order_relaxed);
}

NameCase GetNameCase() {
  return name_case.load(std::memory_order_relaxed);
}

std::string MemberName(std::string_view name) {
  std::string member(name);
  const NameCase value = GetNameCase();
  if (value == NameCase::kAsIs) return member;
  for (char& c : member) {
    const auto u = static_cast<unsigned char>(c);
    c = static_cast<char>(value == NameCase::kLower ? std::tolower(u) : std::toupper(u));
  }
  return member;
}

}  // namespace json
