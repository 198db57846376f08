#include "platform/json/name_case.h"

#include <atomic>

#include "platform/text/text.h"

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
  switch (GetNameCase()) {
    case NameCase::kLower:
      return text::ToLower(name);
    case NameCase::kUpper:
      return text::ToUpper(name);
    case NameCase::kAsIs:
      break;
  }
  return std::string(name);
}

}  // namespace json
