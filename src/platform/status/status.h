// The one way the layers below the web tell that a request cannot be served as asked: a kind, which the web layer
// turns into the HTTP status, and a message written for the client, which the answer carries as it is. Whatever else
// ends a request is unexpected: its text goes to the log only.
#pragma once

#include <stdexcept>
#include <string>

namespace status {

enum class Kind {
  kInvalid,      // the client sent something the service does not take (400)
  kNotFound,     // the request names nothing that exists (404)
  kConflict,     // the request collides with work under way (409)
  kUnavailable,  // this installation does not offer what is asked (503)
  // The work failed for a reason the client is told: the answer keeps an error status set before, else 500.
  kFailed,
};

class Error : public std::runtime_error {
 public:
  Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}

  Kind GetKind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// Shorthands for the kinds the layers raise most.
inline Error Invalid(const std::string& message) {
  return Error(Kind::kInvalid, message);
}
inline Error NotFound(const std::string& message) {
  return Error(Kind::kNotFound, message);
}

}  // namespace status
