#include "platform/web/http_exception.h"

namespace web {

nlohmann::ordered_json HttpException::ToJson() const {
  nlohmann::ordered_json json;
  auto add = [&json](const char* name, const std::string& value) {
    if (!value.empty()) json[name] = value;
  };
  add("type", type_);
  add("title", title_);
  if (code_ != 0) json["code"] = code_;
  json["error"] = error_;
  add("hint", hint_);
  add("unit", unit_);
  add("detail", detail_);
  return json;
}

}  // namespace web
