#include "scheduling/scheduler_run.h"

#include <array>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "data/data_set_factory.h"
#include "ops/anonymous_access.h"
#include "platform/clock/format.h"
#include "platform/http/url.h"
#include "platform/text/text.h"
#include "scheduling/local_time.h"
#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

constexpr int kTokenGranted = 204;

// Index 0 is Sunday, as std::tm counts weekdays.
constexpr std::array<const char*, 7> kWeekdayColumns{"domingo_age", "segunda_age", "terca_age", "quarta_age",
                                                     "quinta_age",  "sexta_age",   "sabado_age"};

// An http or https URL with a host.
bool IsAbsoluteHttpUrl(std::string_view url) {
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (text::StartsWithIgnoreCase(url, scheme)) return url.size() > scheme.size() && url[scheme.size()] != '/';
  }
  return false;
}

}  // namespace

Agendamento::Agendamento(const RunContext& context)
    : context_(context), connection_(context.connections.Agendamento().NewConnection()) {}

RunOutcome Agendamento::Execute(std::chrono::system_clock::time_point minute, std::stop_token stop) {
  RunOutcome outcome;
  const std::vector<CallBack> callbacks = GetCallBacks(minute, outcome);
  for (const CallBack& callback : callbacks) {
    if (stop.stop_requested()) break;
    try {
      if (!Dispatch(callback, minute, stop)) break;
    } catch (const http::HostRefused& refused) {
      callback.DoLog("Host não permitido em QUORVANE_CALLBACK_HOSTS: " + refused.Host() + " (endereço " +
                     refused.Address() + ")");
    } catch (const std::exception& error) {
      callback.DoLog(error.what());
    }
  }
  return outcome;
}

bool Agendamento::Dispatch(const CallBack& callback, std::chrono::system_clock::time_point minute,
                           std::stop_token stop) {
  const auto verbo = VerboFromCode(callback.Verbo());
  if (!verbo) throw std::invalid_argument("Código de verbo HTTP inválido: " + std::to_string(callback.Verbo()));
  // The HTTP client would take a bare host name for an http URL; a callback names its scheme.
  if (!IsAbsoluteHttpUrl(callback.URL())) {
    throw std::invalid_argument("A URL de callback deve ser http:// ou https://");
  }

  const std::unique_ptr<http::Request> request = ops::AnonymousAccess::GetAnonymousRequest("", context_.base_url);
  const SchedulerSettings& settings = context_.settings;
  request->MaxBodyBytes(settings.callback_max_body)
      .ReadTimeout(settings.callback_timeout)
      .Deadline(settings.callback_timeout * 10);
  // Unloading must not wait for a callback that hangs: the stop ends the transfer in flight.
  const std::stop_callback abort(stop, [&request] { request->Abort(); });

  const http::Response token = request->Get();
  if (token.status_code != kTokenGranted) {
    callback.DoLog(token, *request);
    return false;
  }
  // The authentication service is always reachable, by the host its URL names.
  if (settings.callback_hosts) {
    http::HostAllowList allowed = *settings.callback_hosts;
    allowed.AllowHost(http::UrlHost(request->FullRequestUrl()));
    request->AllowHosts(std::move(allowed));
  }
  // The same object keeps the token cookie, which it sends only to the host that set it.
  request->Resource("").ClearBody().ClearHeaders().ClearParams().BaseUrl(callback.URL());
  // The slot, not the moment of sending: any sender of the same schedule and minute says the same.
  request->AddHeader("X-Quorvane-Agendamento", std::to_string(callback.Id()))
      .AddHeader("X-Quorvane-Horario", LocalIsoDateTime(minute));
  if (!text::IsBlank(callback.SQL()))
    request->AddBody(nlohmann::json{{"sql", callback.SQL()}}.dump(), "application/json");
  const http::Response answer = request->Send(ToMethod(*verbo));
  callback.DoLog(answer, *request);
  return true;
}

std::vector<CallBack> Agendamento::GetCallBacks(std::chrono::system_clock::time_point minute, RunOutcome& outcome) {
  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& query = factory.NewQuery();
  query.Sql().Add("select age.id_age, age.callback_age, age.verbo_http_age, age.url_valida_age, age.sql_age");
  query.Sql().Add("  from agendamento age");
  query.Sql().Add(" inner join agendamento_hora ora on ora.id_age_ora = age.id_age");
  query.Sql().Add(" where !diasemana = true");
  query.Sql().Add("   and ora.hora_ora = :hora_ora");
  query.Sql().Add("   and age.status_age = 1");
  // A fixed column name from the table above, never outside text.
  query.MacroByName("diasemana").SetValue(GetDayOfWeekColumn(minute));
  query.ParamByName("hora_ora").SetValue(db::Value::String(LocalHourMinute(minute)));
  query.Fetch().mode = db::FetchMode::kAll;
  query.Open();

  std::vector<CallBack> callbacks;
  for (query.First(); !query.Eof(); query.Next()) {
    CallBack& callback = callbacks.emplace_back(*connection_, context_.clock);
    callback.Id(query.FieldByName("id_age").AsLargeInt())
        .URL(GetCallBackURL(query, outcome))
        .Verbo(query.FieldByName("verbo_http_age").AsSmallInt())
        .SQL(query.FieldByName("sql_age").AsString());
  }
  return callbacks;
}

const char* Agendamento::GetDayOfWeekColumn(std::chrono::system_clock::time_point minute) {
  // The weekday of the minute the run stands for, also when the run starts after midnight.
  return kWeekdayColumns.at(static_cast<std::size_t>(clocks::LocalTime(minute).tm_wday));
}

std::string Agendamento::GetCallBackURL(db::Query& row, RunOutcome& outcome) {
  std::string url = row.FieldByName("callback_age").AsString();
  if (row.FieldByName("url_valida_age").AsBoolean()) return url;

  const std::string interna = text::WithTrailingSlash(context_.base_url.GetBaseURLInterna());
  const std::string& publica = context_.settings.public_api_url;
  if (text::IsBlank(publica)) {
    outcome.rewrite_refusal = "QUORVANE_PUBLIC_API_URL não está definida";
    return url;
  }
  if (!IsAbsoluteHttpUrl(interna)) {
    outcome.rewrite_refusal = "\"urlBase\" não é uma URL http(s) absoluta: " + http::RedactedUrl(interna);
    return url;
  }
  url = text::ReplaceAll(url, text::WithTrailingSlash(publica), interna);

  auto factory = data::DataSetFactory::GetInstance(connection_.get());
  db::Query& update = factory.NewQuery();
  update.Sql().Add("update agendamento set url_valida_age = true, callback_age = :callback_age where id_age = :id_age");
  update.ParamByName("callback_age").SetValue(db::Value::String(url));
  update.ParamByName("id_age").SetValue(db::Value::LargeInt(row.FieldByName("id_age").AsLargeInt()));
  update.ExecSQL();
  outcome.rewritten = true;
  return url;
}

}  // namespace scheduling
