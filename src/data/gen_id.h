// Keys from the database's own counters. GenIdFactory picks the implementation from the connection's engine
// (Firebird generators, PostgreSQL sequences: see platform/db/generator.h), and the caller names the counter or lets
// it be found from a table or from a table's identity column, then reads, advances or sets it.
//
//   GenIdFactory::GetInstance(&connection).ByName("GEN_GR_LOG").NextValue(1)
#pragma once

#include <memory>
#include <string>

#include "platform/db/connection.h"
#include "platform/db/generator.h"

namespace data {

using Generator = db::Generator;

class GenIdFactory {
 public:
  // Throws std::invalid_argument "A conexão não está definida" when `connection` is null. The implementation is
  // chosen at once from the driver id of the connection's definition; with a driver that no engine has there is
  // none, and every operation throws.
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
