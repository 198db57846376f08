#include "scheduling/callback.h"

#include "data/data_set_factory.h"
#include "platform/db/local_time.h"
#include "platform/text/text.h"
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

void CallBack::InsertLog(const std::string& text) const {
  auto factory = data::DataSetFactory::GetInstance(connection_);
  db::Query& query = factory.NewQuery();
  query.Sql().Add("insert into AGENDAMENTO_LOG (DATA_LOG, HORA_LOG, TEXTO_LOG, USUARIO_LOG)");
  query.Sql().Add("values (:DATA_LOG, :HORA_LOG, :TEXTO_LOG, 'API')");
  const db::Timestamp now = db::LocalTimestamp(clock_->Now());
  query.ParamByName("DATA_LOG").SetValue(db::Value::FromDate(now.date));
  query.ParamByName("HORA_LOG").SetValue(db::Value::FromTime(now.time));
  // An answer may carry any bytes; the column takes only UTF-8.
  query.ParamByName("TEXTO_LOG").SetValue(db::Value::Memo(text::RepairUtf8(text)));
  query.ExecSQL();
}

}  // namespace scheduling
