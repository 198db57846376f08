// A setting read when the module loads but used later: its value, or the reason it could not be read, raised where
// the value is used. So a bad setting fails exactly the step that needs it (the start-up routine, the scheduler, a
// connection), as if it had been read there.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace settings {

template <typename T>
class Parsed {
 public:
  // A value given directly, as tests and tools do.
  Parsed(T value) : state_(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is always valid

  // The value `read` returns, or the message of the std::exception it throws.
  template <typename Read>
  static Parsed Of(Read&& read) {
    try {
      return Parsed(read());
    } catch (const std::exception& error) {
      return Parsed(Failure{error.what()});
    }
  }

  // The value; throws std::runtime_error with the reading's message when it failed.
  const T& Get() const {
    if (const Failure* failure = std::get_if<Failure>(&state_)) throw std::runtime_error(failure->message);
    return std::get<T>(state_);
  }

  // The reading's message, null when it succeeded.
  const std::string* Error() const {
    const Failure* failure = std::get_if<Failure>(&state_);
    return failure == nullptr ? nullptr : &failure->message;
  }

 private:
  struct Failure {
    std::string message;
  };
  explicit Parsed(Failure failure) : state_(std::move(failure)) {}

  std::variant<T, Failure> state_;
};

}  // namespace settings
