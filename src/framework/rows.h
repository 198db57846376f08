// What a service hands its controller: the rows it read, as JSON objects, together with the service that owns them
// (its queries, its connection and the connection's transaction), so that the rows stay readable for as long as the
// value lives, also after the route has returned. Move-only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/db/query.h"

namespace framework {

class ServiceBase;

class Rows {
 public:
  // The rows of `query`, a query of `owner`; `records` is what the rows count, for a list that counts them apart.
  Rows(std::unique_ptr<ServiceBase> owner, db::Query& query, std::int64_t records = 0);
  Rows(Rows&&) noexcept;
  Rows& operator=(Rows&&) noexcept;
  ~Rows();

  bool IsEmpty() const;
  std::int64_t Records() const { return records_; }
  // The current row with its details; {} when there is none.
  nlohmann::ordered_json Record();
  // Each row, from the first, as Record gives it, to `each` until it answers false; answers whether every
  // row was handed over.
  bool ForEach(const std::function<bool(nlohmann::ordered_json object)>& each);

 private:
  std::unique_ptr<ServiceBase> owner_;
  db::Query* query_;
  std::int64_t records_;
};

}  // namespace framework
