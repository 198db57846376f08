/*
 * Turns the end of a call into one run-log row: both DoLog overloads and Dropped go through
 * InsertLog, which joins the text with the end of the execution.
 */
#include "scheduling/callback.h"

#include "scheduling/executions.h"
#include "scheduling/run_log.h"

namespace scheduling {

void CallBack::DoLog(std::string_view error, const char* estado) const {
  InsertLog(BuildCallBackText() + RunLogErrorLines(error), estado);
}

void CallBack::DoLog(const http::Response& response, const http::Request& request) const {
  const bool answered = response.status_code >= 200 && response.status_code <= 299;
  InsertLog(BuildCallBackText() + RunLogAnswerLines(response, request.FullRequestUrl()),
            answered ? kEstadoRespondido : kEstadoFalhou, response.status_code);
}

void CallBack::Dropped() const {
  // The empty text leaves only the execution to be ended.
  InsertLog("", kEstadoPerdido);
}

std::string CallBack::BuildCallBackText() const {
  return RunLogCallBackLines(id_, url_, verbo_);
}

void CallBack::InsertLog(std::string text, const char* estado, std::optional<long> status_http) const {
  // Without text and without a claimed execution the row would carry nothing, so none is written.
  if (text.empty() && execution_ == 0) return;
  std::optional<ExecutionEnd> execution;
  if (execution_ != 0) execution = ExecutionEnd{execution_, estado, inicio_, status_http};
  run_log_->Write(RunLogRow{clock_->Now(), std::move(text), std::move(execution)});
}

}  // namespace scheduling
