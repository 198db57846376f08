#include "scheduling/callback.h"

#include "data/data_set_factory.h"
#include "scheduling/local_time.h"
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
  const std::tm local = LocalTime(clock_->Now());
  query.ParamByName("DATA_LOG")
      .SetValue(db::Value::FromDate(
          {local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1), static_cast<unsigned>(local.tm_mday)}));
  query.ParamByName("HORA_LOG")
      .SetValue(db::Value::FromTime({static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
                                     static_cast<unsigned>(local.tm_sec), 0}));
  // An answer may carry any bytes; the column takes only UTF-8.
  query.ParamByName("TEXTO_LOG").SetValue(db::Value::Memo(RepairUtf8(text)));
  query.ExecSQL();
}

}  // namespace scheduling
