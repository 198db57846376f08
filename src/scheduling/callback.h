// One due callback of a scheduler run, and the run-log rows it leaves in AGENDAMENTO_LOG: one per call, handed to
// the run-log writer, dated by the clock's moment at the call's end.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "scheduling/run_log_writer.h"

namespace scheduling {

class CallBack {
 public:
  // Keeps the writer and the clock (neither owned).
  CallBack(RunLogWriter& run_log, const clocks::Clock& clock) : run_log_(&run_log), clock_(&clock) {}

  std::int64_t Id() const { return id_; }
  CallBack& Id(std::int64_t id) {
    id_ = id;
    return *this;
  }
  const std::string& URL() const { return url_; }
  CallBack& URL(std::string url) {
    url_ = std::move(url);
    return *this;
  }
  // The stored code of verbo_http_age, which need not name a verb (see VerboFromCode).
  int Verbo() const { return verbo_; }
  CallBack& Verbo(int code) {
    verbo_ = code;
    return *this;
  }
  // sql_age; empty when null.
  const std::string& SQL() const { return sql_; }
  CallBack& SQL(std::string sql) {
    sql_ = std::move(sql);
    return *this;
  }

  // The slot's row of executions (see executions.h); 0 while unclaimed.
  std::int64_t Execution() const { return execution_; }
  CallBack& Execution(std::int64_t id) {
    execution_ = id;
    return *this;
  }
  // 0 for the due slot of its minute; n for the n-th run of its schedule asked in that minute (see executions.h).
  int Manual() const { return manual_; }
  CallBack& Manual(int manual) {
    manual_ = manual;
    return *this;
  }
  // Claimed as skipped: its schedule's previous call had not ended.
  bool Skipped() const { return skipped_; }
  CallBack& Skipped(bool skipped) {
    skipped_ = skipped;
    return *this;
  }
  // The moment the callback request starts, for the execution.
  void Started(std::chrono::system_clock::time_point moment) { inicio_ = moment; }

  // An error row: lines 1-3 and "Erro: " with the message; the execution ends in `estado`.
  void DoLog(std::string_view error, const char* estado) const;
  // An answer row for `response` to `request`: lines 1-3, the content (cut as the request's cap cut it), the
  // status and the request's full URL; the execution ends answered (2xx) or failed.
  void DoLog(const http::Response& response, const http::Request& request) const;
  // No row: the slot was claimed and never called.
  void Dropped() const;

 private:
  std::string BuildCallBackText() const;
  void InsertLog(std::string text, const char* estado, std::optional<long> status_http = std::nullopt) const;

  RunLogWriter* run_log_;
  const clocks::Clock* clock_;
  std::int64_t id_ = 0;
  std::string url_;
  int verbo_ = 0;
  std::string sql_;
  std::int64_t execution_ = 0;
  int manual_ = 0;
  bool skipped_ = false;
  std::optional<std::chrono::system_clock::time_point> inicio_;
};

}  // namespace scheduling
