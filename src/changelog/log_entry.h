// The records of the change log: what an entry did, the extra values a caller logs beside a dataset's fields, and
// one entry as it waits to be written to the log table.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/db/value.h"

namespace changelog {

// What an entry records; the ordinal is what the log table stores. The services log Append, Update and Delete;
// Login and Logout are written at once; Null marks an entry that carries nothing.
enum class ActionLog : int {
  kAppend = 0,
  kUpdate = 1,
  kDelete = 2,
  kExecutated = 3,
  kLogin = 4,
  kLogout = 5,
  kSQL = 6,
  kError = 7,
  kMensagem = 8,
  kNull = 9,
  kCalculo = 10,
  kRelatorio = 11,
};

// A value to log beside the dataset's fields, labelled by the data dictionary's description of `name` in
// `table_name`.
struct LogField {
  std::string name;
  std::string value;
  std::string table_name;
};

// One entry: the moment (local date and time of day), who, which table (the dictionary's id and the name), an id
// of its own when it has one, and the JSON document with what changed.
struct Log {
  ActionLog acao = ActionLog::kNull;
  db::Time hora;
  std::int32_t tabela = 0;
  std::int64_t id = 0;
  nlohmann::ordered_json log = nlohmann::ordered_json::object();
  std::string usuario;
  db::Date data;
  std::string nome_tabela;
};

}  // namespace changelog
