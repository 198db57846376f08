#include "scheduling/dispatcher.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "ops/anonymous_access.h"
#include "platform/clock/format.h"
#include "platform/http/url.h"
#include "platform/text/text.h"
#include "scheduling/verbo_http.h"

namespace scheduling {
namespace {

constexpr int kTokenGranted = 204;

std::string FormatSeconds(std::chrono::system_clock::duration lag) {
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(lag).count();
  std::string text = std::to_string(milliseconds / 1000) + ",";
  const std::string fraction = std::to_string(1000 + milliseconds % 1000);
  return text + fraction.substr(1) + " s";
}

// What a transfer that brought no answer ends with: a hop that the allow-list refused, which was never sent, or what
// failed.
SlotEnded::Error FailureOf(const std::exception& error) {
  if (const auto* refused = dynamic_cast<const http::HostRefused*>(&error)) {
    return {
        "Host não permitido em QUORVANE_CALLBACK_HOSTS: " + refused->Host() + " (endereço " + refused->Address() + ")",
        data::kEstadoIgnorado};
  }
  return {error.what(), data::kEstadoFalhou};
}

}  // namespace

struct Dispatcher::Minute {
  enum class Token { kWaiting, kGranted, kRefused };

  data::SlotMinute time;
  std::string auth_url;
  std::string slot;
  Token token = Token::kWaiting;
  std::deque<std::shared_ptr<Call>> held;  // waiting for the minute's first granted token
  std::size_t open = 0;                    // calls neither ended nor dropped
  std::size_t due = 0;
  std::size_t called = 0;
  std::size_t failed = 0;
  std::size_t skipped = 0;
  std::chrono::system_clock::duration largest_lag{0};
  bool closed = false;  // every call of the minute has been handed over
  bool manual = false;  // a run asked over the API, summed up by no line
};

struct Dispatcher::Call {
  data::CallBack callback;  // handed to the run-log writer when the call ends
  std::shared_ptr<Minute> minute;
  bool started = false;  // holds a place among the calls in flight
  std::unique_ptr<http::Request> request;
};

Dispatcher::Dispatcher(DispatcherContext context) : context_(std::move(context)) {}

Dispatcher::~Dispatcher() {
  Stop();
}

void Dispatcher::Launch(const data::SlotMinute& minute, std::vector<data::CallBack> callbacks) {
  HandOver(minute, std::move(callbacks), Batch::kMore);
}

void Dispatcher::CloseMinute(const data::SlotMinute& minute) {
  HandOver(minute, {}, Batch::kLast);
}

void Dispatcher::LaunchManual(data::CallBack callback) {
  const data::SlotMinute minute = callback.minute;
  std::vector<data::CallBack> callbacks;
  callbacks.push_back(std::move(callback));
  HandOver(minute, std::move(callbacks), Batch::kManual);
}

void Dispatcher::HandOver(const data::SlotMinute& minute, std::vector<data::CallBack> callbacks, Batch batch) {
  // Once per hand-over, not per call: the setup file for the authentication service's URL, the slot's text.
  std::string auth_url = context_.base_url.Auth(true);
  std::string slot = clocks::LocalIsoDateTime(minute.local);
  {
    std::lock_guard lock(mutex_);
    ++outstanding_;
  }
  client_.Post([this, minute, batch, auth_url = std::move(auth_url), slot = std::move(slot),
                callbacks = std::move(callbacks)]() mutable {
    const auto fresh = [&] {
      auto run = std::make_shared<Minute>();
      run->time = minute;
      run->auth_url = std::move(auth_url);
      run->slot = std::move(slot);
      return run;
    };
    std::shared_ptr<Minute> kept;
    if (batch == Batch::kManual) {
      kept = fresh();
      kept->manual = true;
      kept->closed = true;
    } else {
      std::shared_ptr<Minute>& run = minutes_[minute.at];
      if (run == nullptr) run = fresh();
      kept = run;
      if (batch == Batch::kLast) {
        kept->closed = true;
        minutes_.erase(minute.at);
      }
    }
    Accept(kept, std::move(callbacks));
    Release();
  });
}

void Dispatcher::WaitUntilIdle() {
  {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return outstanding_ == 0; });
  }
  context_.run_log.Flush();
}

void Dispatcher::Stop() {
  // Calls not started are dropped; those in flight are aborted by the client's stop and leave their rows.
  client_.Post([this] {
    stopping_ = true;
    Pump();
  });
  client_.Stop();
}

void Dispatcher::Accept(const std::shared_ptr<Minute>& minute, std::vector<data::CallBack> callbacks) {
  minute->due += callbacks.size();
  context_.metrics.Due(callbacks.size());
  for (data::CallBack& callback : callbacks) {
    if (callback.skipped) {
      Ended(std::move(callback),
            SlotEnded::Error{"A chamada anterior deste agendamento ainda não terminou", data::kEstadoIgnorado});
      ++minute->skipped;
      context_.metrics.Skipped(1);
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      ++outstanding_;
    }
    ++minute->open;
    auto call = std::make_shared<Call>(Call{std::move(callback), minute, false, nullptr});
    switch (minute->token) {
      case Minute::Token::kWaiting:
        minute->held.push_back(std::move(call));
        break;
      case Minute::Token::kGranted:
        queue_.push_back(std::move(call));
        break;
      case Minute::Token::kRefused:
        Drop(*call);
        break;
    }
  }
  // The first call of the minute goes alone, unless one is on its way already.
  if (minute->token == Minute::Token::kWaiting && minute->open == minute->held.size()) ReleaseOne(*minute);
  if (minute->open == 0 && minute->closed) Done(*minute);
  Pump();
}

void Dispatcher::ReleaseOne(Minute& minute) {
  // While stopping, every call left goes, to be dropped.
  do {
    if (minute.held.empty()) return;
    queue_.push_back(std::move(minute.held.front()));
    minute.held.pop_front();
  } while (stopping_);
}

void Dispatcher::Pump() {
  while ((stopping_ || in_flight_ < context_.settings.concurrency) && !queue_.empty()) {
    std::shared_ptr<Call> call = std::move(queue_.front());
    queue_.pop_front();
    // A refused token ended the launching of its minute's calls; a stop ends all launching.
    if (stopping_ || call->minute->token == Minute::Token::kRefused) {
      Drop(*call);
      continue;
    }
    ++in_flight_;
    context_.metrics.CallsInFlight(in_flight_);
    call->started = true;
    StartCall(std::move(call));
  }
}

void Dispatcher::StartCall(std::shared_ptr<Call> call) {
  const data::CallBack& callback = call->callback;
  try {
    if (!VerboFromCode(callback.verbo)) {
      throw std::invalid_argument("Código de verbo HTTP inválido: " + std::to_string(callback.verbo));
    }
    // The HTTP client would take a bare host name for an http URL; a callback names its scheme.
    if (!http::IsAbsoluteHttpUrl(callback.url)) {
      throw std::invalid_argument("A URL de callback deve ser http:// ou https://");
    }
    const SchedulerSettings& settings = context_.settings;
    call->request = ops::AnonymousAccess::GetAnonymousRequest(call->minute->auth_url, context_.base_url);
    // The authentication service is reached at the exact origin (scheme, host and port) of its URL whatever the
    // list says, and by the token request alone; a redirect elsewhere is checked as a callback's hop is.
    http::Request& request = *call->request;
    request.MaxBodyBytes(settings.callback_max_body)
        .ReadTimeout(settings.callback_timeout)
        .Deadline(settings.callback_timeout * 10)
        .AllowHosts(settings.callback_hosts, http::UrlOrigin(request.FullRequestUrl()));
  } catch (const std::exception& error) {
    Ended(std::move(call->callback), SlotEnded::Error{error.what(), data::kEstadoFalhou});
    Finish(*call, true);
    return;
  }
  http::Request& request = *call->request;
  client_.Start(request, http::Method::kGet, [this, call = std::move(call)](http::Result result) mutable {
    OnToken(std::move(call), std::move(result));
  });
}

void Dispatcher::OnToken(std::shared_ptr<Call> call, http::Result result) {
  Minute& minute = *call->minute;
  try {
    http::Response token = result.Take();
    if (token.status_code == kTokenGranted) {
      if (minute.token == Minute::Token::kWaiting) {
        minute.token = Minute::Token::kGranted;
        while (!minute.held.empty())
          ReleaseOne(minute);
      }
      SendCallBack(call, token);
    } else {
      Ended(std::move(call->callback), SlotEnded::Answer{std::move(token), call->request->FullRequestUrl()});
      minute.token = Minute::Token::kRefused;
      while (!minute.held.empty()) {
        Drop(*minute.held.front());
        minute.held.pop_front();
      }
      Finish(*call, true);
    }
  } catch (const std::exception& error) {
    Ended(std::move(call->callback), FailureOf(error));
    // A token that did not come: the next call of the minute tries alone.
    if (minute.token == Minute::Token::kWaiting) ReleaseOne(minute);
    Finish(*call, true);
  }
  Pump();
}

void Dispatcher::SendCallBack(const std::shared_ptr<Call>& call, const http::Response& token) {
  const data::CallBack& callback = call->callback;
  Minute& minute = *call->minute;
  http::Request& request = *call->request;
  // A callback passes the list alone, the authentication service's origin included.
  request.AllowHosts(context_.settings.callback_hosts);
  request.Resource("").ClearBody().ClearHeaders().ClearParams().BaseUrl(callback.url);
  // The token goes back only to the origin that set it: the same host on another port or with another scheme may
  // be another service. The request carries the header to no other origin, redirects included.
  const std::optional<std::string> cookie = token.CookieSet(ops::AnonymousAccess::kTokenCookie);
  const std::optional<http::Origin> origin = http::UrlOrigin(callback.url);
  if (cookie && origin && origin == http::UrlOrigin(token.effective_url)) request.AddHeader("Cookie", *cookie);
  // The slot, not the moment of sending: any sender of the same schedule and minute says the same.
  request.AddHeader("X-Quorvane-Agendamento", std::to_string(callback.id)).AddHeader("X-Quorvane-Horario", minute.slot);
  // A run asked over the API shares its slot's headers: this one tells a receiver that drops repeated slots apart.
  if (callback.manual != 0) request.AddHeader("X-Quorvane-Manual", std::to_string(callback.manual));
  if (!text::IsBlank(callback.sql)) {
    request.AddBody(nlohmann::json{{"sql", callback.sql}}.dump(), "application/json");
  }
  const auto now = context_.clock.Now();
  call->callback.inicio = now;
  minute.largest_lag = std::max(minute.largest_lag, now - minute.time.at);
  ++minute.called;
  context_.metrics.Called();
  context_.metrics.StartLag(now - minute.time.at);
  const http::Method method = ToMethod(*VerboFromCode(callback.verbo));
  client_.Start(request, method, [this, call](http::Result answer) { OnAnswer(call, std::move(answer)); });
}

void Dispatcher::OnAnswer(std::shared_ptr<Call> call, http::Result result) {
  bool failed = true;
  try {
    http::Response answer = result.Take();
    failed = answer.status_code < 200 || answer.status_code > 299;
    Ended(std::move(call->callback), SlotEnded::Answer{std::move(answer), call->request->FullRequestUrl()});
  } catch (const std::exception& error) {
    Ended(std::move(call->callback), FailureOf(error));
  }
  Finish(*call, failed);
  Pump();
}

void Dispatcher::Finish(Call& call, bool failed) {
  if (call.started) context_.metrics.CallsInFlight(--in_flight_);
  call.request.reset();
  Minute& minute = *call.minute;
  if (failed) {
    ++minute.failed;
    context_.metrics.Failed();
  } else {
    context_.metrics.Answered();
  }
  if (--minute.open == 0 && minute.closed) Done(minute);
  Release();
}

void Dispatcher::Ended(data::CallBack slot, SlotEnded::Outcome outcome) {
  context_.run_log.DoLog({std::move(slot), context_.clock.Now(), std::move(outcome)});
}

void Dispatcher::Drop(Call& call) {
  Ended(std::move(call.callback), SlotEnded::Dropped{});
  context_.metrics.Missed(1);
  Minute& minute = *call.minute;
  ++minute.skipped;
  if (--minute.open == 0 && minute.closed) Done(minute);
  Release();
}

void Dispatcher::Done(Minute& minute) {
  if (minute.due == 0 || minute.manual) return;
  context_.log("minuto " + clocks::FormatDateTime(minute.time.local) + ": " + std::to_string(minute.due) +
               " devidos, " + std::to_string(minute.called) + " chamados, " + std::to_string(minute.failed) +
               " falharam, " + std::to_string(minute.skipped) + " ignorados, maior atraso " +
               FormatSeconds(minute.largest_lag));
}

void Dispatcher::Release() {
  std::lock_guard lock(mutex_);
  if (--outstanding_ == 0) idle_.notify_all();
}

}  // namespace scheduling
