// Internal: the Firebird client's OO API entry points and the translation of its errors. Only the layer's .cpp
// files include this header, so users of the layer never see the client's headers.
#pragma once

#include <firebird/Interface.h>

#include <utility>

#include "platform/db/database_error.h"

namespace db::fb {

Firebird::IMaster* Master();
Firebird::IUtil* Util();

// One status object for a sequence of calls on one thread; calls made through it throw Firebird::FbException.
class Status {
 public:
  Status() : wrapper_(Master()->getStatus()) {}
  ~Status() { wrapper_.dispose(); }
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;

  Firebird::ThrowStatusWrapper* get() { return &wrapper_; }

 private:
  Firebird::ThrowStatusWrapper wrapper_;
};

// The engine's message (every line, joined by "\n-"), codes and SQLSTATE, with the kind read from the codes.
DatabaseError ToDatabaseError(Firebird::IStatus* status);

// Runs `call`, turning the client's exceptions into DatabaseError.
template <typename Call>
decltype(auto) Guard(Call&& call) {
  try {
    return std::forward<Call>(call)();
  } catch (const Firebird::FbException& error) {
    throw ToDatabaseError(error.getStatus());
  }
}

}  // namespace db::fb
