// The table that the change log writes: its insert statement, the parameters of that statement that receive each
// part of an entry, and the name parts of columns that are never logged (the audit columns, which every change
// touches).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace changelog {

class LogDataBase {
 public:
  virtual ~LogDataBase() = default;

  // The insert of one entry; empty when the service keeps no change log.
  virtual std::string SQLInsert() const = 0;
  // The parameter of the entry's own id; blank, or a name the statement lacks, when the database assigns it.
  virtual std::string FieldId() const = 0;
  virtual std::string FieldDate() const = 0;
  virtual std::string FieldTime() const = 0;
  virtual std::string FieldAction() const = 0;
  virtual std::string FieldText() const = 0;
  virtual std::string FieldTable() const = 0;
  virtual std::string FieldUser() const = 0;
  // A field whose name contains one of these (letter case counts) is left out of every entry.
  virtual std::vector<std::string> IgnoredFields() const = 0;
};

// The schedule database's table agendamento_log, whose key the database assigns.
class LogImpl final : public LogDataBase {
 public:
  static std::shared_ptr<const LogDataBase> New();

  std::string SQLInsert() const override;
  std::string FieldId() const override { return "ID_LOG"; }
  std::string FieldDate() const override { return "DATA_LOG"; }
  std::string FieldTime() const override { return "HORA_LOG"; }
  std::string FieldAction() const override { return "ACAO_LOG"; }
  std::string FieldText() const override { return "TEXTO_LOG"; }
  std::string FieldTable() const override { return "TABELA_LOG"; }
  std::string FieldUser() const override { return "USUARIO_LOG"; }
  std::vector<std::string> IgnoredFields() const override;
};

}  // namespace changelog
