// Keys from the database's own counters: Firebird generators, PostgreSQL sequences. Each engine brings its own
// generator (how a counter is named, found and moved); the caller names the counter or lets it be found from a table
// or from a table's identity column, then reads, advances or sets it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace db {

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

// What the engines share: the counter as named or found, and the query that reads and moves it. The counter's name
// never reaches a statement as raw text: a name given to ByName is used as a plain identifier when it is one (so
// letter case folds as the engine folds it), else as a quoted identifier; names found in the catalogue are always
// quoted exactly.
class DatabaseGenerator : public Generator {
 public:
  // The counter in use, as named or as found; empty until a look-up succeeded.
  const std::string& GeneratorName() const { return generator_; }

 protected:
  explicit DatabaseGenerator(Connection& connection) : data_set_(&connection) {}

  const Dialect& SqlDialect() const { return data_set_.GetConnection()->SqlDialect(); }
  // Opens `sql` with the parameters `bind` sets and answers its first column as text; empty when there is no row.
  std::string FirstText(const std::string& sql, const std::function<void(Query&)>& bind);
  // Runs a statement that answers the value in its only column; 0 when it answers no row.
  std::int64_t ReadValue(const std::string& sql);
  // The counter named by the caller, used as a plain identifier when it is one, else quoted.
  void UseNamed(const std::string& name, const std::string& reference_text);
  // The counter found in the catalogue, spelled as the catalogue spells it.
  void UseFound(const std::string& name);
  // The counter as written in a statement; raises "O generator não está definido" before any look-up.
  const std::string& Reference() const;

  // The messages of a look-up that found nothing.
  static std::string NotFoundByTable(const std::string& table);
  static std::string NotFoundByColumn(const std::string& table, const std::string& column);

  Query data_set_;

 private:
  std::string generator_;
  std::string reference_;
};

// The generator of the connection's engine, chosen by its driver id; null when no engine has that driver. Naming a
// counter does not attach.
std::unique_ptr<Generator> NewGenerator(Connection& connection);

// Raised by every operation before a look-up has named the counter.
inline constexpr char kNoGenerator[] = "O generator não está definido";

}  // namespace db
