// Turns an envelope with messages into the request's error answer: 400 with the JSON array of messages. The answer
// is a value; the web layer writes it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "response/response.h"

namespace response {

struct Answer {
  int status;
  nlohmann::ordered_json content;  // a JSON answer
};

class ResponseHandler {
 public:
  // The 400 answer when the envelope holds any message (warnings and information count too); none when the write
  // succeeded and the caller answers on.
  static std::optional<Answer> Failure(const Response& envelope);
};

}  // namespace response
