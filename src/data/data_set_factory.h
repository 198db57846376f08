// Short-lived factories of ad-hoc queries on a connection that the caller already holds. A query taken with
// NewQuery/OpenQuery belongs to the factory and dies with it, so callers write no clean-up for it; the Unowned
// forms hand the query to the caller. The factory is the one place that fixes the options of such queries.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace data {

class DataSetFactory {
 public:
  // A factory whose queries run on `connection` (not owned). Throws std::invalid_argument
  // "Connection is not defined" when it is null.
  static DataSetFactory GetInstance(db::Connection* connection);
  // A factory without a connection; its queries get none until SetConnection.
  static DataSetFactory GetInstance();

  DataSetFactory(DataSetFactory&&) noexcept = default;
  DataSetFactory& operator=(DataSetFactory&&) noexcept = default;

  // A null connection leaves the one the factory has.
  DataSetFactory& SetConnection(db::Connection* connection);
  db::Connection* GetConnection() const { return connection_; }

  // A new query, neither prepared nor opened, owned by the factory.
  db::Query& NewQuery();
  // The same, owned by the caller: it outlives the factory.
  std::unique_ptr<db::Query> NewUnownedQuery() const;
  // NewQuery, opened on `sql`. An error while opening reaches the caller; the query still dies with the factory.
  db::Query& OpenQuery(std::string_view sql);
  std::unique_ptr<db::Query> OpenUnownedQuery(std::string_view sql) const;
  // A query owned by the caller for array DML: `sql` with no parameter rows yet. The caller adds the rows
  // (DataSetUtils::IncArraySize) and runs them all in one go (DataSetUtils::ExecutarArrayDML).
  std::unique_ptr<db::Query> NewArrayDMLQuery(std::string_view sql) const;
  // Runs a statement without rows; its error (db::DatabaseError) reaches the caller.
  void ExecuteSQL(std::string_view sql) const;

 private:
  explicit DataSetFactory(db::Connection* connection) : connection_(connection) {}

  db::Connection* connection_;
  std::vector<std::unique_ptr<db::Query>> items_;
};

}  // namespace data
