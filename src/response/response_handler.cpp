/*
 * Answers 400 with a copy of the envelope's messages, or nothing without messages.
 */
#include "response/response_handler.h"

namespace response {

std::optional<Answer> ResponseHandler::Failure(const Response& envelope) {
  if (!envelope.HasMessages()) return std::nullopt;
  return Answer{400, envelope.Messages()};
}

}  // namespace response
