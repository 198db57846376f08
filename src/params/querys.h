// The queries that services hand to one another (those kept out of a schema adapter, those applied together,
// those executed as one batch), in order. The services own the queries; the array only points at them.
#pragma once

#include <vector>

#include "platform/db/query.h"

namespace params {

using Querys = std::vector<db::Query*>;

}  // namespace params
