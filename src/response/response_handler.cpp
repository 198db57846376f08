#include "response/response_handler.h"

namespace response {

bool ResponseHandler::Failure(const Response& envelope) {
  if (!envelope.HasMessages()) return false;
  response_.SetHeader("Content-Type", "application/json");
  response_.SetStatus(400);
  response_.SetContent(envelope.Messages());
  return true;
}

}  // namespace response
