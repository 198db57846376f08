// The slots of the schedule database's table of executions (AGENDAMENTO_EXE), the one coordinator of every host that
// runs the scheduler on the same database. A slot is a schedule and a local minute; the unique key on the pair lets
// one claim win. A host calls only what it claimed, after the claim's commit, so a slot is called at most once; a
// slot that no host calls is written as missed, so none is lost silently. AGENDAMENTO_PROGRESSO keeps the last
// minute whose due list was fully claimed, shared by every host.
//
// A run asked over the API is a row of its own beside the due slot of its minute: the key is schedule, minute and
// MANUAL_EXE, 0 for the due slot and n for the n-th run asked in that minute, so neither keeps the other out. Its
// claim also writes the schedule's row of AGENDAMENTO_MANUAL, whose key admits one such run in flight per schedule,
// and takes one of its user's places in AGENDAMENTO_COTA, which bound the runs a user asks per minute.
//
// States: "reservado" (claimed, the call not ended), "respondido" (2xx), "falhou" (another status, or an error),
// "ignorado" (not called: the schedule's previous call had not ended, or its host is not allowed), "perdido" (never
// called: missed while no host ran, dropped when a call could not start, or claimed by a host that died).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/value.h"
#include "scheduling/callback.h"

namespace scheduling {

inline constexpr char kEstadoReservado[] = "reservado";
inline constexpr char kEstadoRespondido[] = "respondido";
inline constexpr char kEstadoFalhou[] = "falhou";
inline constexpr char kEstadoIgnorado[] = "ignorado";
inline constexpr char kEstadoPerdido[] = "perdido";

// What gives a database without the tables: the upgrade script that creates them.
inline constexpr char kUpgradeScript[] = "db/upgrade/agendamento.sql";

// What came of a run asked over the API.
struct ManualRun {
  enum class Outcome { kStarted, kNotFound, kInFlight, kOverRate };
  Outcome outcome = Outcome::kNotFound;
  std::int64_t execution = 0;           // the run's row of executions, when started
  std::chrono::seconds retry_after{0};  // kOverRate: until one of its user's places is free again
};

class Executions {
 public:
  // Works on `connection` (not owned); claims carry `host` and `pid`.
  Executions(db::Connection& connection, std::string host, int pid);

  // Whether the database has the tables of executions and progress.
  bool Installed();

  // What a claim won, in due-list order, each with its execution; and what it left for later.
  struct Claimed {
    std::vector<CallBack> won;
    std::vector<CallBack> deferred;
  };

  // Claims the slots of `callbacks` at `minute` in one transaction, committed before it returns. A slot whose
  // schedule has an earlier claim still open is claimed as skipped (CallBack::Skipped). Slots another host has
  // claimed are left out. A slot that another host's open transaction holds is waited for; with `defer_busy` the
  // claim stops there instead and gives that slot and the ones after it back as deferred, so that the host claims
  // elsewhere rather than queue behind the other host's commit.
  Claimed Claim(std::chrono::system_clock::time_point minute, std::vector<CallBack> callbacks,
                std::chrono::system_clock::time_point now, bool defer_busy);

  // Claims a run of `callback`'s schedule at `minute` asked by `usuario`, as the next manual run of that minute, in
  // one transaction committed before it returns, and sets its execution and number on `callback` (kStarted). Nothing
  // is claimed while a call of the schedule is in flight on any host (kInFlight): a claim still open made at or after
  // `stale_before` (an older one is a dead host's, expired by the scheduler's runs), or another run of it being
  // claimed right now; nor when `usuario` has asked for `per_minute` runs within the minute before `now` (kOverRate,
  // with the wait until the first of them is a minute old).
  ManualRun ClaimManual(CallBack& callback, std::chrono::system_clock::time_point minute, const std::string& usuario,
                        std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point stale_before,
                        std::uint32_t per_minute);

  // Writes the slots of `callbacks` at `minute` that no host claimed as missed, in one transaction; returns how many.
  std::size_t RecordMissed(std::chrono::system_clock::time_point minute, const std::vector<CallBack>& callbacks,
                           std::chrono::system_clock::time_point now);

  // Open claims made before `before` (by a host that died with them) become missed; returns how many.
  std::int64_t ExpireClaims(std::chrono::system_clock::time_point before);

  // The last minute fully claimed by any host; nullopt for a fresh database.
  std::optional<std::chrono::system_clock::time_point> Progress();
  // Stores `minute` as the last one fully claimed, unless a later one is stored already.
  void Advance(std::chrono::system_clock::time_point minute);

 private:
  // Binds what both claims' inserts say of the slot: schedule `id` (":id_age", ":id_age_anterior"), its minute
  // `horario` (":horario", ":horario_anterior"), this host (":host", ":pid") and the claim's moment `reserva`.
  void BindSlot(db::Query& insert, std::int64_t id, const db::Value& horario, const db::Value& reserva) const;
  // Takes a free place of `usuario` among the first `places` at `now`, in the transaction in progress; nullopt when
  // it took one, else the wait until one is free.
  std::optional<std::chrono::seconds> TakePlace(const std::string& usuario, std::uint32_t places,
                                                std::chrono::system_clock::time_point now);

  db::Connection& connection_;
  std::string host_;
  int pid_;
};

// The moment of a local date and time (in a repeated hour, either occurrence).
std::chrono::system_clock::time_point FromLocalTimestamp(const db::Timestamp& timestamp);

}  // namespace scheduling
