// Keys from the database's own counters. GenIdFactory picks the implementation from the connection's driver
// (Firebird generators; PostgreSQL sequences are not supported by this build), and the caller names the counter or
// lets it be found from a table or from a table's identity column, then reads, advances or sets it.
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

  // Advances the counter by `increment` (any integer; 0 reads it) and returns the new value.
  virtual std::int64_t NextValue(int increment) = 0;
  virtual std::int64_t CurrentValue() = 0;
  // The three look-ups return the generator itself, for chaining.
  virtual Generator& ByName(const std::string& name) = 0;
  virtual Generator& ByTable(const std::string& table) = 0;
  virtual Generator& ByColumn(const std::string& table, const std::string& column) = 0;
  virtual void SetValue(std::int64_t value) = 0;
};

// Firebird generators. The counter's name never reaches a statement as raw text: a name given to ByName is used
// as a plain identifier when it is one (so letter case does not matter, as in SQL), else as a quoted identifier;
// names found in the catalogue are always quoted exactly.
class GenIdFirebird final : public Generator {
 public:
  explicit GenIdFirebird(db::Connection& connection);

  std::int64_t NextValue(int increment) override;
  std::int64_t CurrentValue() override;
  GenIdFirebird& ByName(const std::string& name) override;
  GenIdFirebird& ByTable(const std::string& table) override;
  GenIdFirebird& ByColumn(const std::string& table, const std::string& column) override;
  void SetValue(std::int64_t value) override;

  // The counter in use, as named or as found; empty until a look-up succeeded.
  const std::string& GeneratorName() const { return generator_; }

 private:
  // Runs a statement that answers the generator's value in its only column.
  std::int64_t ReadValue(const std::string& sql);
  const std::string& Reference() const;

  db::Query data_set_;
  std::string generator_;
  std::string reference_;  // generator_ as it is written in a statement
};

// Stands in for PostgreSQL sequences until a PostgreSQL driver exists: every call throws.
class GenIdPostgres final : public Generator {
 public:
  static constexpr const char* kNotSupported = "PostgreSQL sequences are not supported by this build";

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
