/*
 * Builds changes and renders documents for the change log. A filter text is split on ";" and each
 * filter on ",", and the pieces become one change each through the same Change that callers use
 * for ordinary fields.
 */
#include "changelog/log_document.h"

#include <vector>

#include "params/condicao_filtro.h"

namespace changelog {
namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one, so parts[0] exists
// for every caller. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

nlohmann::ordered_json Change(std::string campo, std::string valor, std::optional<std::string> novo, bool text_area) {
  nlohmann::ordered_json change = nlohmann::ordered_json::object();
  change["campo"] = std::move(campo);
  change["valor"] = std::move(valor);
  if (novo) change["novo"] = std::move(*novo);
  change["textArea"] = text_area;
  return change;
}

void AppendFilterChanges(std::string_view fields, nlohmann::ordered_json& changes) {
  for (const std::string_view filter : Split(fields, ';')) {
    if (filter.empty()) continue;
    const std::vector<std::string_view> parts = Split(filter, ',');
    const params::CondicaoFiltro condition =
        parts.size() > 1 ? params::CondicaoFiltroFromKeyword(parts[1]).value_or(params::CondicaoFiltro::ANO_IGUAL)
                         : params::CondicaoFiltro::IGUAL;
    std::string valor(params::Description(condition));
    valor += ' ';
    // Values start at the third part: "ID,eq,3,4" gives the description followed by " 3, 4".
    // Without values the text ends in the blank.
    for (size_t i = 2; i < parts.size(); ++i) {
      if (i > 2) valor += ", ";
      valor += parts[i];
    }
    changes.push_back(Change(std::string(parts[0]), std::move(valor), std::nullopt, false));
  }
}

std::string DocumentText(const nlohmann::ordered_json& document) {
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace changelog
