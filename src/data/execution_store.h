// The schedule database's table of executions (AGENDAMENTO_EXE), the one coordinator of every host that runs the
// scheduler on the same database, with what goes with it: AGENDAMENTO_PROGRESSO, the last minute whose due list was
// fully claimed, shared by every host; AGENDAMENTO_TOTAL, each schedule's count of executions (rows of +1/-1 that
// triggers write, folded here); and the places of runs asked over the API (AGENDAMENTO_MANUAL, AGENDAMENTO_COTA).
// Every statement on them is written here once: the scheduler's claims and ends, the upkeep's removals and folds, and
// the statements through which the API lists and reads executions.
//
// A slot is a schedule and a local minute; the unique key on the pair lets one claim win. A host calls only what it
// claimed, after the claim's commit, so a slot is called at most once; a slot that no host calls is written as
// missed, so none is lost silently.
//
// A run asked over the API is a row of its own beside the due slot of its minute: the key is schedule, minute and
// MANUAL_EXE, 0 for the due slot and n for the n-th run asked in that minute, so neither keeps the other out. Its
// claim also writes the schedule's row of AGENDAMENTO_MANUAL, whose key admits one such run in flight per schedule,
// and takes one of its user's places in AGENDAMENTO_COTA, which bound the runs a user asks per minute.
//
// AGENDAMENTO_HOST holds the hosts that run the scheduler, each with its last heartbeat; a claim counts as a call in
// flight only while its host lives (see Claim). A dead host's open claims become missed with MotivoHostParou as
// their reason, and so do claims left without a host row once they are older than the overall deadline (the last
// resort for hosts from before the table).
//
// States: "reservado" (claimed, the call not ended), "respondido" (2xx), "falhou" (another status, or an error),
// "ignorado" (not called: the schedule's previous call had not ended, or its host is not allowed), "perdido" (never
// called: missed while no host ran, dropped when a call could not start, or claimed by a host that died).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/query.h"
#include "platform/db/value.h"

namespace data {

inline constexpr char kEstadoReservado[] = "reservado";
inline constexpr char kEstadoRespondido[] = "respondido";
inline constexpr char kEstadoFalhou[] = "falhou";
inline constexpr char kEstadoIgnorado[] = "ignorado";
inline constexpr char kEstadoPerdido[] = "perdido";

// Why a slot was missed, in MOTIVO_EXE: its host (name and process) stopped with its call open; and no host ran the
// scheduler at its minute within the catch-up window.
std::string MotivoHostParou(const std::string& host, int pid);
inline constexpr char kMotivoForaDaJanela[] = "Nenhum host executou o agendador neste minuto a tempo";

// What gives a database without the tables: the upgrade script that creates them.
inline constexpr char kUpgradeScript[] = "db/upgrade/agendamento.sql";

// A slot's minute with its local calendar fields, read from the zone's rules once: the claim's key, the slot's
// header and the minute's summary all show the same local minute.
struct SlotMinute {
  std::chrono::system_clock::time_point at;
  std::tm local{};

  static SlotMinute Of(std::chrono::system_clock::time_point minute);
};

// One due callback: a schedule's slot as a plain value, from the due list through its claim and call to its row.
struct CallBack {
  std::int64_t id = 0;  // id_age
  std::string url{};
  int verbo = 0;      // the stored code of verbo_http_age, which need not name a verb
  std::string sql{};  // sql_age; empty when null
  SlotMinute minute{};
  std::int64_t execution = 0;  // the slot's row of executions; 0 while unclaimed
  int manual = 0;              // 0 for the due slot of its minute; n for the n-th run of its schedule asked in it
  bool skipped = false;        // claimed as skipped: its schedule's previous call had not ended
  std::optional<std::chrono::system_clock::time_point> inicio{};  // the callback request started
};

// How a claimed slot ended.
struct ExecutionEnd {
  std::int64_t id = 0;
  const char* estado = nullptr;
  std::optional<std::chrono::system_clock::time_point> inicio;  // the callback request started
  std::optional<long> status_http;
};

// What came of a run asked over the API.
struct ManualRun {
  enum class Outcome { kStarted, kNotFound, kInFlight, kOverRate };
  Outcome outcome = Outcome::kNotFound;
  std::int64_t execution = 0;           // the run's row of executions, when started
  std::chrono::seconds retry_after{0};  // kOverRate: until one of its user's places is free again
};

// A scheduler's process on a host, as AGENDAMENTO_HOST and the claims name it.
struct HostProcess {
  std::string host;
  int pid = 0;
  std::chrono::system_clock::time_point inicio{};  // the process started
  std::chrono::system_clock::time_point batida{};  // its last heartbeat

  bool operator==(const HostProcess& other) const { return host == other.host && pid == other.pid; }
};

class ExecutionStore {
 public:
  // Works on `connection` (not owned); claims carry `host` and `pid`.
  explicit ExecutionStore(db::Connection& connection, std::string host = "", int pid = 0);
  ~ExecutionStore();
  ExecutionStore(const ExecutionStore&) = delete;
  ExecutionStore& operator=(const ExecutionStore&) = delete;

  // Whether the database has the tables of executions, progress and hosts.
  bool Installed();

  // What a claim won, in due-list order, each with its execution; and what it left for later.
  struct Claimed {
    std::vector<CallBack> won;
    std::vector<CallBack> deferred;
  };
  // Whether a claim meeting a slot that another host's open transaction holds waits for it, or stops there.
  enum class Busy { kWait, kDefer };

  // Claims the slots of `callbacks` at `minute` in one transaction, committed before it returns. A slot whose
  // schedule has an earlier claim still open is claimed as skipped (CallBack::skipped), unless that claim's host has a
  // row whose last heartbeat lies before `dead_before`: a dead host's claim holds nothing back. Slots another host has
  // claimed are left out. A slot that another host's open transaction holds is waited for; with Busy::kDefer the
  // claim stops there instead and gives that slot and the ones after it back as deferred, so that the host claims
  // elsewhere rather than queue behind the other host's commit.
  Claimed Claim(const SlotMinute& minute, std::vector<CallBack> callbacks, std::chrono::system_clock::time_point now,
                std::chrono::system_clock::time_point dead_before, Busy busy);

  // Claims a run of `callback`'s schedule at its minute asked by `usuario`, as the next manual run of that minute, in
  // one transaction committed before it returns, and sets its execution and number on `callback` (kStarted). Nothing
  // is claimed while a call of the schedule is in flight on any host (kInFlight): a claim still open made at or after
  // `stale_before` (an older one is a dead host's, expired by the scheduler's runs), or another run of it being
  // claimed right now; nor when `usuario` has asked for `per_minute` runs within the minute before `now` (kOverRate,
  // with the wait until the first of them is a minute old).
  ManualRun ClaimManual(CallBack& callback, const std::string& usuario, std::chrono::system_clock::time_point now,
                        std::chrono::system_clock::time_point stale_before, std::uint32_t per_minute);

  // Writes the slots of `callbacks` at `minute` that no host claimed as missed, in one transaction; returns how many.
  std::size_t RecordMissed(const SlotMinute& minute, const std::vector<CallBack>& callbacks,
                           std::chrono::system_clock::time_point now);

  // Open claims made before `before` (by a host that died with them) become missed, with MotivoHostParou naming
  // the host that made them; returns how many.
  std::int64_t ExpireClaims(std::chrono::system_clock::time_point before);

  // Writes this host's heartbeat `now` into its row, made with `inicio` when it is not there (the first beat, or a
  // row another host removed while this one could not beat).
  void Beat(std::chrono::system_clock::time_point inicio, std::chrono::system_clock::time_point now);
  // Every host's row.
  std::vector<HostProcess> Hosts();
  // The processes under this host's name that hold open claims or a row, this process's own row included.
  std::vector<HostProcess> ProcessesOfThisHost();
  // Records the open claims of `dead` (made before `before`) missed with MotivoHostParou and removes its row, in one
  // transaction that waits for no lock; returns how many claims it recorded, or nullopt when another host is settling
  // the same process right now.
  std::optional<std::int64_t> Settle(const HostProcess& dead, std::chrono::system_clock::time_point before);

  // The last minute fully claimed by any host; nullopt for a fresh database.
  std::optional<std::chrono::system_clock::time_point> Progress();
  // Stores `minute` as the last one fully claimed, unless a later one is stored already.
  void Advance(std::chrono::system_clock::time_point minute);

  // Ends the execution of `end` at `fim` with its run-log row `id_log` (null: none), in the transaction in
  // progress, through a statement prepared on the first end and kept.
  void End(const ExecutionEnd& end, const db::Timestamp& fim, const db::Value& id_log);

  // Removes executions whose slot lies before `limit`, `batch` rows per transaction, until none is left, another
  // host's pass holds the rest, or `stopping`; counts its transactions in `batches`. Returns how many it removed.
  std::int64_t RemoveBefore(const db::Timestamp& limit, std::size_t batch, const std::atomic<bool>& stopping,
                            std::int64_t& batches);
  // Folds the rows of AGENDAMENTO_TOTAL of each schedule that has several into one row of their sum (none when it is
  // 0), `batch` schedules per transaction, until no schedule has several or `stopping`; returns how many schedules
  // it folded. A batch that meets rows committed or being folded meanwhile is rolled back and ends the folding.
  std::int64_t FoldTotals(std::size_t batch, const std::atomic<bool>& stopping);

  // The API's statements, read only: the scheduler is the one writer of the tables.
  // One execution as an item shows it, with its run-log text (null when the slot has no row there); conditions and
  // ordering to be added.
  static std::vector<std::string> ReadSql();
  // The number of executions; its "log" macro takes LogJoin() when a condition needs the run log, its "filters"
  // macro the conditions.
  static std::vector<std::string> CountSql();
  // The number of executions of every schedule, or of those its "filters" macro names (a condition on
  // tot.id_age_tot), from the totals, without reading the executions.
  static std::vector<std::string> TotalSql();
  // The join of an execution's run-log row.
  static const char* LogJoin();

 private:
  // Binds what both claims' inserts say of the slot: schedule `id` (":id_age", ":id_age_anterior"), its minute
  // `horario` (":horario", ":horario_anterior"), this host (":host", ":pid") and the claim's moment `reserva`.
  void BindSlot(db::Query& insert, std::int64_t id, const db::Value& horario, const db::Value& reserva) const;
  // Records the open claims of `process` made before `before` missed with MotivoHostParou, in the transaction in
  // progress; returns how many.
  std::int64_t SettleClaims(const HostProcess& process, std::chrono::system_clock::time_point before);
  // Takes a free place of `usuario` among the first `places` at `now`, in the transaction in progress; nullopt when
  // it took one, else the wait until one is free.
  std::optional<std::chrono::seconds> TakePlace(const std::string& usuario, std::uint32_t places,
                                                std::chrono::system_clock::time_point now);

  db::Connection& connection_;
  std::string host_;
  int pid_;
  std::unique_ptr<db::Query> end_;
};

// Removes what `select` finds (the keys of at most one batch of `batch`) through `remove` (one key as ":id"), one
// transaction per batch, until a batch comes back short or removes nothing (the rest is another host's: a row
// another host's open transaction is removing is left to it), or `stopping`; counts its transactions in `batches`.
std::int64_t RemoveInBatches(db::Connection& connection, db::Query& select, db::Query& remove, std::size_t batch,
                             const std::atomic<bool>& stopping, std::int64_t& batches);

}  // namespace data
