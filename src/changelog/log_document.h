// The parts of a change-log document: the members of "alteracoes" and the stored text of a document.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace changelog {

// {"campo", "valor", "novo" (only when given), "textArea"}, in that order.
nlohmann::ordered_json Change(std::string campo, std::string valor, std::optional<std::string> novo, bool text_area);

// Appends to `changes` one change per filter of a request's "fields" value, filters separated by ";", each
// "name,keyword,value,...": the field name, then the condition's description (an unknown keyword reads as "yeq", a
// missing one as "eq"), a blank and the values joined by ", ". An empty filter (as after a final ";") names no
// field and adds nothing.
void AppendFilterChanges(std::string_view fields, nlohmann::ordered_json& changes);

// The document as stored: compact UTF-8 JSON. A value may hold bytes that are not UTF-8 (an octet column, a value
// the caller gave); each such byte becomes U+FFFD, so the document is always written.
std::string DocumentText(const nlohmann::ordered_json& document);

}  // namespace changelog
