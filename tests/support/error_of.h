// The message of what a call throws, for tests that compare the texts users read; "no error" when it returns.
#pragma once

#include <exception>
#include <string>

namespace support {

template <typename Call>
std::string ErrorOf(Call call) {
  try {
    call();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "no error";
}

}  // namespace support
