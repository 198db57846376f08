#include "platform/web/middlewares.h"

#include <algorithm>
#include <string_view>

#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace web {
namespace {

bool CarriesBody(const Request& request) {
  const auto& method = request.Method();
  return method == "POST" || method == "PUT" || method == "PATCH";
}

// Deeper documents are refused: nothing the service accepts nests this far, and it keeps hostile input from
// costing more than its size.
constexpr int kMaxJsonDepth = 256;

// Whether the arrays and objects of `text` nest deeper than kMaxJsonDepth, brackets inside strings aside. One pass
// before parsing, because the parser's own callback hook rescans a container's elements as each one ends, which
// makes a long array of objects cost the square of its length.
bool NestsTooDeep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

bool ParseJsonBody(const std::string& text, nlohmann::ordered_json& out) {
  if (NestsTooDeep(text)) return false;
  out = nlohmann::ordered_json::parse(text, nullptr, false);
  return !out.is_discarded();
}

}  // namespace

Middleware Jhonson(std::string charset) {
  return
      [content_type = "application/json; charset=" + charset](Request& request, Response& response, const Next& next) {
        if (CarriesBody(request) && text::ContainsIgnoreCase(request.ContentType(), "application/json")) {
          nlohmann::ordered_json body;
          if (!ParseJsonBody(request.RawBody(), body)) {
            response.Send("Invalid JSON").SetStatus(400);
            return;
          }
          request.AttachJsonBody(std::move(body));
        }
        const auto finish = [&response, &content_type] {
          if (response.HasJsonContent()) {
            response.Body();
            response.SetHeader("Content-Type", content_type);
          }
        };
        try {
          next();
        } catch (const Interrupted&) {
          finish();
          throw;
        }
        finish();
      };
}

Middleware OctetStream(std::vector<std::string> accepted_types) {
  return [accepted = std::move(accepted_types)](Request& request, Response& response, const Next& next) {
    if (CarriesBody(request)) {
      const std::string type = request.ContentType();
      const auto media = std::string_view(type).substr(0, type.find(';'));
      if (std::any_of(accepted.begin(), accepted.end(), [media](const std::string& accepted_type) {
            return text::EqualsIgnoreCase(media, accepted_type);
          })) {
        request.AttachStreamBody();
      }
    }
    const auto finish = [&response] {
      if (!response.HasStreamContent()) return;
      if (!response.HasHeader("Content-Type")) response.SetHeader("Content-Type", "application/octet-stream");
      if (!response.HasHeader("Content-Disposition")) response.SetHeader("Content-Disposition", "attachment");
    };
    try {
      next();
    } catch (const Interrupted&) {
      finish();
      throw;
    }
    finish();
  };
}

Middleware HandleException() {
  return [](Request&, Response& response, const Next& next) {
    try {
      next();
    } catch (const Interrupted&) {
      throw;
    } catch (...) {
      auto answer = AnswerFor(std::current_exception(), response.Status(), next.Owner().GetErrorLog());
      response.SetStatus(answer.status).SetContent(std::move(answer.content));
    }
  };
}

}  // namespace web
