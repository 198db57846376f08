#include "data/data_set_factory.h"

#include <stdexcept>

namespace data {

DataSetFactory DataSetFactory::GetInstance(db::Connection* connection) {
  if (connection == nullptr) throw std::invalid_argument("Connection is not defined");
  return DataSetFactory(connection);
}

DataSetFactory DataSetFactory::GetInstance() {
  return DataSetFactory(nullptr);
}

DataSetFactory& DataSetFactory::SetConnection(db::Connection* connection) {
  if (connection != nullptr) connection_ = connection;
  return *this;
}

std::unique_ptr<db::Query> DataSetFactory::NewUnownedQuery() const {
  auto query = std::make_unique<db::Query>(connection_);
  // Callers walk these queries to the end or jump to their last row; no row may be dropped on the way, also when
  // a transaction ends while the query is open.
  query->Fetch().auto_fetch_all = db::AutoFetchAll::kAll;
  return query;
}

db::Query& DataSetFactory::NewQuery() {
  items_.push_back(NewUnownedQuery());
  return *items_.back();
}

db::Query& DataSetFactory::OpenQuery(std::string_view sql) {
  db::Query& query = NewQuery();
  query.Open(sql);
  return query;
}

std::unique_ptr<db::Query> DataSetFactory::OpenUnownedQuery(std::string_view sql) const {
  auto query = NewUnownedQuery();
  query->Open(sql);
  return query;
}

std::unique_ptr<db::Query> DataSetFactory::NewArrayDMLQuery(std::string_view sql) const {
  auto query = NewUnownedQuery();
  query->Sql().SetText(sql);
  query->SetArraySize(0);
  return query;
}

void DataSetFactory::ExecuteSQL(std::string_view sql) const {
  const auto query = NewUnownedQuery();
  query->Sql().SetText(sql);
  query->ExecSQL();
}

}  // namespace data
