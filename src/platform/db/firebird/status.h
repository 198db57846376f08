// Internal: the Firebird client's entry points and the translation of its errors into DatabaseError.
#pragma once

#include <utility>

#include "platform/db/database_error.h"

namespace Firebird {
class IMaster;
class IStatus;
class IUtil;
class ThrowStatusWrapper;
}  // namespace Firebird

namespace db::firebird {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// One status object for a sequence of calls on one thread; calls made through it throw Firebird::FbException.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::ThrowStatusWrapper* get() { return wrapper_; }

 private:
  Firebird::ThrowStatusWrapper* wrapper_;
};

// The engine's message (every line, joined by "\n-"), codes and SQLSTATE, with the kind read from the codes.
DatabaseError ToDatabaseError(Firebird::IStatus* status);

// Called in a catch block: a client exception is thrown again as DatabaseError, any other exception as it is.
[[noreturn]] void RethrowTranslated();

// Runs `call`, turning the client's exceptions into DatabaseError. Translating out of line keeps the client's
// exception type out of this header; a call that does not throw costs nothing more.
template <typename Call>
decltype(auto) Guard(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (...) {
    RethrowTranslated();
  }
}

}  // namespace db::firebird
