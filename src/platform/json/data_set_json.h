// Datasets as JSON and JSON into datasets: the forms every answer of the service is written in.
//
// A record is an object of its visible fields, named after the fields in the case of the name setting, in field
// order, followed by one array per detail dataset that has rows for it, named after the detail without its "qry"
// prefix ("qryHorarios" -> "horarios"). Loading is the reverse: members are matched to fields without regard to
// case; read-only and hidden fields are never loaded, and members that match nothing are ignored.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/db/data_set.h"
#include "platform/db/database_error.h"

namespace json {

// A member of a loaded object that its field cannot take, or that does not have the form of its place (a detail
// member that is not an array, an element that is not an object). The message is written for the API's clients
// and names the member by its path in the object ("status_age", "horarios[2].hora_ora").
class MemberError : public db::DatabaseError {
 public:
  MemberError(std::string member, const std::string& message);
  const std::string& Member() const { return member_; }

 private:
  std::string member_;
};

// The current record with its details; {} when there is none.
nlohmann::ordered_json ToJsonObject(db::DataSet& data_set);
// Every row shown, from the first, each as ToJsonObject; the current row stays where it was.
nlohmann::ordered_json ToJsonArray(db::DataSet& data_set);
// The rows of ToJsonArray one at a time, for lists too long to hold whole: each row's object goes to `each` in
// order until it answers false. The dataset is left on the last row it handed over (or at its end). Answers
// whether every row was handed over.
bool ForEachJsonObject(db::DataSet& data_set, const std::function<bool(nlohmann::ordered_json object)>& each);

// Appends a record filled from `object` (or fills the record being inserted, which a caller may have pre-filled)
// and posts it, then appends a detail record for each element of the arrays named after the details,
// recursively. A failure cancels the record being filled and is raised; a member that does not fit is a
// MemberError.
void LoadFromJsonObject(db::DataSet& data_set, const nlohmann::ordered_json& object);
// Edits the current record with the members present in `object` (the other fields keep their values) and posts
// it; an element of a detail array whose key fields are all given and match a detail row of this record is
// merged into that row, any other element is appended as a new detail row. Detail rows that no element names
// stay as they are.
void MergeFromJsonObject(db::DataSet& data_set, const nlohmann::ordered_json& object);

// The member of `object` named `name` in any case; null when there is none.
const nlohmann::ordered_json* FindMember(const nlohmann::ordered_json& object, std::string_view name);

// The member name of a detail: its name without the "qry" prefix, in the case of the name setting.
std::string DetailMemberName(const db::DataSet& detail);

}  // namespace json
