// The change log of one service module, that is of one request: entries collected from the dataset hooks while
// changes are applied, written by Save in one array statement inside the same transaction; Login, Logout and
// parameter sets (LogParams) are written at once. Used by the one thread that serves the request.
//
//   LogFactory log;
//   log.SetLogDataBase(LogImpl::New()).SetDataDictionary(dictionary).SetConnection(&connection).SetUser(user);
//   log.AddLog(ActionLog::kUpdate, clock.Now(), query, nullptr);   // from the update-record hook
//   log.Save();                                                     // before the transaction ends
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "changelog/log_data_base.h"
#include "changelog/log_entry.h"
#include "changelog/user_log.h"
#include "params/data_dictionary.h"
#include "platform/db/connection.h"
#include "platform/db/query.h"

namespace changelog {

class LogFactory {
 public:
  // The descriptions of a table's attributes by attribute name, matched without regard to letter case: the engines
  // spell the names of columns in different cases.
  struct NameLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using LabelMap = std::map<std::string, std::string, NameLess>;

  using TimePoint = std::chrono::system_clock::time_point;

  LogFactory& SetLogDataBase(std::shared_ptr<const LogDataBase> log_data_base);
  // The connection whose transaction the rows are written in; not owned.
  LogFactory& SetConnection(db::Connection* connection);
  // Table ids and field descriptions.
  LogFactory& SetDataDictionary(std::shared_ptr<params::DataDictionary> data_dictionary);
  LogFactory& SetUser(UserLog user);

  // Login and Logout are written at once. Any other action collects an entry for the current row of `query` (the
  // row being applied, from its hooks), with `fields` (when given) logged first; an update that changed nothing
  // worth logging collects an entry that carries nothing and is never written.
  void AddLog(ActionLog action, TimePoint moment, db::Query& query, const std::vector<LogField>* fields);
  // Writes the collected entries in one array statement, in the order they were collected, and forgets them. Rows
  // the database did not take (fewer rows written than entries) raise, and the entries are kept; outside a
  // transaction of the caller's, nothing of such a failed write stays.
  void Save();
  // Writes one entry at once for a set of request parameters ("fields" holds the filters "name,keyword,values"
  // separated by ";") and answers the key taken for it from the generator GEN_GR_LOG.
  std::int64_t LogParams(ActionLog action, TimePoint moment, const std::map<std::string, std::string>& params);
  // The JSON document of the last LogParams entry; empty before the first.
  const std::string& LastLog() const { return json_last_log_; }
  // Entries collected and not written yet.
  size_t PendingCount() const { return logs_.size(); }

 private:
  const LogDataBase& LogTable() const;
  params::DataDictionary& Dictionary() const;
  // The moment, the user and the header members of the document.
  void FillHeader(Log& entry, ActionLog action, TimePoint moment) const;
  Log BuildEntry(ActionLog action, TimePoint moment, db::Query& query, const std::vector<LogField>* fields);
  // A table's dictionary id and the descriptions of its attributes.
  struct TableLabels {
    std::int32_t id = 0;
    LabelMap labels;
  };
  // What the dictionary says about `table` (lower case), read once per table: a write of many rows asks for
  // every row.
  const TableLabels& Labels(const std::string& table);
  // The table's id and the non-blank descriptions of its attributes by attribute name, read together; the first
  // row of a name decides.
  static TableLabels DescribeTable(params::DataDictionary& dictionary, const std::string& table);
  void WriteEntries(const std::vector<Log>& entries);

  std::vector<Log> logs_;
  db::Connection* connection_ = nullptr;
  std::shared_ptr<const LogDataBase> log_data_base_;
  UserLog user_;
  std::string json_last_log_;
  std::shared_ptr<params::DataDictionary> data_dictionary_;
  std::map<std::string, TableLabels> tables_;
};

}  // namespace changelog
