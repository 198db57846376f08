/*
 * Reads a service's query out as JSON while holding the service that the query belongs to.
 */
#include "framework/rows.h"

#include <utility>

#include "framework/service_base.h"
#include "platform/json/data_set_json.h"

namespace framework {

Rows::Rows(std::unique_ptr<ServiceBase> owner, db::Query& query, std::int64_t records)
    : owner_(std::move(owner)), query_(&query), records_(records) {}

// Defaulted here because the header only declares ServiceBase, and destroying or replacing the
// owner needs the complete type.
Rows::Rows(Rows&&) noexcept = default;
Rows& Rows::operator=(Rows&&) noexcept = default;
Rows::~Rows() = default;

bool Rows::IsEmpty() const {
  return query_->IsEmpty();
}

nlohmann::ordered_json Rows::Record() {
  return json::ToJsonObject(*query_);
}

bool Rows::ForEach(const std::function<bool(nlohmann::ordered_json object)>& each) {
  return json::ForEachJsonObject(*query_, each);
}

}  // namespace framework
