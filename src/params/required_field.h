// Checks rows of a dataset against the data dictionary's required-attribute rules and reports what is missing in
// a response envelope. A rule names an attribute, the message shown when its value is missing and whether zero
// counts as missing; its conditions on other fields of the same row decide whether it applies at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "params/data_dictionary.h"
#include "platform/db/data_set.h"
#include "response/response.h"

namespace params {

class RequiredField {
 public:
  explicit RequiredField(DataDictionary& data_dictionary) : data_dictionary_(data_dictionary) {}

  // One error per missing required attribute of the dataset's current row, the message with the attribute's name
  // as its field, in the reverse of the order in which the rules were recorded. No message: the row is complete.
  response::Response Validate(db::DataSet& data_set, std::string_view table_name);

  // Every row of the dataset, from the first: one error per row that misses something, headed by the table's
  // description and the row number, each message on a line of its own. An empty dataset of a table that must hold
  // records gets only the at-least-one-record error.
  RequiredField& ValidateRecords(db::DataSet& data_set, std::string_view table_name, response::Response& response);

 private:
  struct Rule {
    std::string message;
    std::int32_t attribute_id = 0;
    std::string attribute_name;
    std::string table_description;
    std::string allows_zero;
  };

  std::vector<Rule> ReadRules(std::string_view table_name);
  // Whether the rule's field is null, blank or, when zero is not allowed, a number equal to 0. A rule whose field
  // the dataset lacks is never missing.
  static bool IsMissing(db::DataSet& data_set, const Rule& rule);
  // Whether every condition of the rule's attribute holds on the current row.
  bool RuleApplies(const Rule& rule, db::DataSet& data_set);

  DataDictionary& data_dictionary_;
};

}  // namespace params
