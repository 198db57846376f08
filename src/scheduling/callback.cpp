#include "scheduling/callback.h"

#include "scheduling/run_log.h"

namespace scheduling {

void CallBack::DoLog(std::string_view error) const {
  InsertLog(BuildCallBackText() + RunLogErrorLines(error));
}

void CallBack::DoLog(const http::Response& response, const http::Request& request) const {
  InsertLog(BuildCallBackText() + RunLogAnswerLines(response, request.FullRequestUrl()));
}

std::string CallBack::BuildCallBackText() const {
  return RunLogCallBackLines(id_, url_, verbo_);
}

void CallBack::InsertLog(std::string text) const {
  run_log_->Write(RunLogRow{clock_->Now(), std::move(text)});
}

}  // namespace scheduling
