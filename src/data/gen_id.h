// Keys from the database's own counters. GenIdFactory picks the implementation from the connection's driver
// (Firebird generators, PostgreSQL sequences), and the caller names the counter or lets it be found from a table or
// from a table's identity column, then reads, advances or sets it. The statements that are engine SQL come from the
// connection's dialect.
//
//   GenIdFactory::GetInstance(&connection).ByName("GEN_GR_LOG").NextValue(1)
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace data {

class Generator {
 public:
  virtual ~Generator() = default;

  // Advances the counter by `increment` and returns the new value; 0 reads it (a negative increment: see each
  // engine).
  virtual std::int64_t NextValue(int increment) = 0;
  virtual std::int64_t CurrentValue() = 0;
  // The three look-ups return the generator itself, for chaining.
  virtual Generator& ByName(const std::string& name) = 0;
  virtual Generator& ByTable(const std::string& table) = 0;
  virtual Generator& ByColumn(const std::string& table, const std::string& column) = 0;
  virtual void SetValue(std::int64_t value) = 0;
};

// What both engines share: the counter as named or found, and the query that reads and moves it. The counter's
// name never reaches a statement as raw text: a name given to ByName is used as a plain identifier when it is one
// (so letter case folds as the engine folds it), else as a quoted identifier; names found in the catalogue are
// always quoted exactly.
class DatabaseGenerator : public Generator {
 public:
  // The counter in use, as named or as found; empty until a look-up succeeded.
  const std::string& GeneratorName() const { return generator_; }

 protected:
  explicit DatabaseGenerator(db::Connection& connection) : data_set_(&connection) {}

  const db::Dialect& SqlDialect() const { return data_set_.GetConnection()->SqlDialect(); }
  // Opens the statement set up in data_set_ and answers its first column as text; empty when there is no row.
  std::string FirstText();
  // Runs a statement that answers the value in its only column; 0 when it answers no row.
  std::int64_t ReadValue(const std::string& sql);
  // The counter named by the caller (`reference` is how a statement writes it) or found in the catalogue.
  void Use(const std::string& name, std::string reference);
  void UseFound(const std::string& name);
  // The counter as written in a statement; raises "O generator não está definido" before any look-up.
  const std::string& Reference() const;

  db::Query data_set_;

 private:
  std::string generator_;
  std::string reference_;
};

// Firebird generators. A blank name is refused and a name is trimmed; ByTable looks for GEN_<table>, ByColumn for
// the generator of an identity column. A negative increment moves the generator back.
class GenIdFirebird final : public DatabaseGenerator {
 public:
  explicit GenIdFirebird(db::Connection& connection) : DatabaseGenerator(connection) {}

  std::int64_t NextValue(int increment) override;
  std::int64_t CurrentValue() override;
  GenIdFirebird& ByName(const std::string& name) override;
  GenIdFirebird& ByTable(const std::string& table) override;
  GenIdFirebird& ByColumn(const std::string& table, const std::string& column) override;
  void SetValue(std::int64_t value) override;
};

// PostgreSQL sequences. A name is taken as it is given (a blank or padded one fails in the database, as does one
// that names no sequence); ByTable takes the first sequence whose name starts with the table's, ByColumn the
// sequence PostgreSQL names after an identity or serial column (<table>_<column>_seq). NextValue with an
// increment of 0 or less reads without moving.
class GenIdPostgres final : public DatabaseGenerator {
 public:
  explicit GenIdPostgres(db::Connection& connection) : DatabaseGenerator(connection) {}

  std::int64_t NextValue(int increment) override;
  std::int64_t CurrentValue() override;
  GenIdPostgres& ByName(const std::string& name) override;
  GenIdPostgres& ByTable(const std::string& table) override;
  GenIdPostgres& ByColumn(const std::string& table, const std::string& column) override;
  void SetValue(std::int64_t value) override;
};

class GenIdFactory {
 public:
  // Throws std::invalid_argument "A conexão não está definida" when `connection` is null. The implementation is
  // chosen at once from the driver id of the connection's definition: "FB" Firebird, "PG" PostgreSQL; with any
  // other driver there is none, and every operation throws.
  static GenIdFactory GetInstance(db::Connection* connection);

  data::Generator& Generator();
  data::Generator& ByName(const std::string& name) { return Generator().ByName(name); }
  data::Generator& ByColumn(const std::string& table, const std::string& column) {
    return Generator().ByColumn(table, column);
  }
  data::Generator& ByTable(const std::string& table) { return Generator().ByTable(table); }

 private:
  GenIdFactory(std::unique_ptr<data::Generator> generator, std::string driver_id)
      : generator_(std::move(generator)), driver_id_(std::move(driver_id)) {}

  std::unique_ptr<data::Generator> generator_;
  std::string driver_id_;
};

}  // namespace data
