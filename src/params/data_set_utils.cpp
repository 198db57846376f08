#include "params/data_set_utils.h"

#include "params/text.h"
#include "platform/web/text.h"

namespace params {
namespace {

bool OpensSubSelect(std::string_view rest) {
  return rest.size() >= 6 && web::EqualsIgnoreCase(rest.substr(0, 6), "select");
}

}  // namespace

std::string DataSetUtils::RemoverSubSelect(std::string_view command_text) {
  std::string text = ReplaceAll(command_text, "\r\n", " ");
  text = ReplaceAll(text, "\n", " ");
  text = ReplaceAll(text, "\r", " ");
  text = ReplaceAll(text, "  ", "");
  text = ReplaceAll(text, "( ", "(");
  text = ReplaceAll(text, " )", ")");

  std::string result;
  result.reserve(text.size());
  int depth = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      if (OpensSubSelect(std::string_view(text).substr(i + 1))) {
        ++depth;
        continue;
      }
      if (depth > 0) ++depth;
    } else if (c == ')' && depth > 0) {
      --depth;
      continue;
    }
    if (depth == 0) result.push_back(c);
  }
  return result;
}

std::string_view DataSetUtils::WhereAnd(std::string_view command_text) {
  return web::ContainsIgnoreCase(RemoverSubSelect(command_text), "where") ? " and " : " where ";
}

}  // namespace params
