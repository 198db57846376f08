/*
 * Shares the runs of scheduled calls among several host processes through database tables. A run
 * is one row: Claim or ClaimManual inserts it as 'reservado' under a unique key that lets one
 * process win, and End later writes its outcome. Processes report that they live through Beat; the
 * claims of one that stopped are turned into 'perdido' by Settle or, by age, by ExpireClaims.
 * Refused keys and lock conflicts are therefore ordinary answers here, and most of the error
 * handling sorts them from real failures. Progress and Advance keep the latest minute dealt with,
 * while RemoveBefore and FoldTotals keep the tables small.
 */
#include "data/execution_store.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_set>

#include "data/data_set_factory.h"
#include "platform/clock/format.h"
#include "platform/db/database_error.h"
#include "platform/db/local_time.h"

namespace data {
namespace {

// A left join, so that an execution without a log row stays in the result. It refers to the alias
// exe, which the statement it is put into must define.
constexpr char kLogJoin[] = "left join agendamento_log lg on lg.id_log = exe.id_log_exe";

// Moments are stored as local date and time, so a bound that is compared with a stored column has
// to pass through here too. FromLocalTimestamp is the way back.
db::Value LocalMoment(std::chrono::system_clock::time_point moment) {
  return db::Value::FromTimestamp(db::LocalTimestamp(moment));
}

// The minute part of a slot's key, built from the local fields that SlotMinute::Of worked out, so
// the rows of one claim carry the same value.
db::Value Horario(const SlotMinute& minute) {
  return db::Value::FromTimestamp(db::CalendarTimestamp(minute.local));
}

// The moment of a local date and time (in a repeated hour, either occurrence).
std::chrono::system_clock::time_point FromLocalTimestamp(const db::Timestamp& timestamp) {
  std::tm local{};
  // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
  local.tm_year = timestamp.date.year - 1900;
  local.tm_mon = static_cast<int>(timestamp.date.month) - 1;
  local.tm_mday = static_cast<int>(timestamp.date.day);
  local.tm_hour = static_cast<int>(timestamp.time.hour);
  local.tm_min = static_cast<int>(timestamp.time.minute);
  local.tm_sec = static_cast<int>(timestamp.time.second);
  local.tm_isdst = -1;  // the zone's rules decide; in a repeated hour, either occurrence
  std::time_t seconds = std::mktime(&local);
  // mktime works in whole seconds, so the fraction is added afterwards. One unit of it counts as
  // 100 microseconds: 2500 adds 250,000, a quarter of a second.
  return std::chrono::system_clock::from_time_t(seconds) + std::chrono::microseconds(timestamp.time.fraction * 100);
}

// A fold that found a schedule's rows changed between reading and removing them: it leaves them as they are.
struct TotalsChanged {};

}  // namespace

// The reason SettleClaims stores with a claim it gives up. It names the process, which is why
// claims are settled one process at a time.
std::string MotivoHostParou(const std::string& host, int pid) {
  return "O host " + host + " (processo " + std::to_string(pid) + ") parou sem terminar a chamada";
}

// Keeps the moment and its local calendar fields side by side, so the conversion is done once for
// a minute and not for each slot.
SlotMinute SlotMinute::Of(std::chrono::system_clock::time_point minute) {
  return {.at = minute, .local = clocks::LocalTime(minute)};
}

// Host name and process number together are the identity under which this store claims and beats.
// Claims and heartbeat rows are matched on the same pair when a process is judged dead.
ExecutionStore::ExecutionStore(db::Connection& connection, std::string host, int pid)
    : connection_(connection), host_(std::move(host)), pid_(pid) {}

ExecutionStore::~ExecutionStore() = default;

// True when the dialect's count query answers 3, the number of names listed; a database with two
// of these tables gives false.
bool ExecutionStore::Installed() {
  auto factory = DataSetFactory::GetInstance(&connection_);
  const std::vector<std::string> tables = {"agendamento_exe", "agendamento_progresso", "agendamento_host"};
  db::Query& query = factory.OpenQuery(connection_.SqlDialect().TableCountSql(tables));
  return query.Fields(0).AsLargeInt() == static_cast<std::int64_t>(tables.size());
}

// Claims the minute's slots for this process. The insert itself decides who gets a slot, since the
// unique key refuses the second host; reading first merely saves refused inserts. Slots this
// process got are returned in `won`, including those recorded as skipped. With Busy::kDefer, the
// rest from the first busy slot on is handed back in `deferred`. Slots left to another host appear
// in neither list.
ExecutionStore::Claimed ExecutionStore::Claim(const SlotMinute& minute, std::vector<CallBack> callbacks,
                                              std::chrono::system_clock::time_point now,
                                              std::chrono::system_clock::time_point dead_before, Busy busy) {
  // Read before the retry loop, where a list of the same name hides the parameter.
  const bool defer_busy = busy == Busy::kDefer;
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, host_exe, pid_exe, reserva_exe)");
  insert.Sql().Add("values (:id_age, :horario,");
  // The state is chosen inside the insert. If schedule 7 still has its 10:00 row 'reservado', its
  // 10:05 row is stored as 'ignorado', so runs of one schedule do not pile up. The earlier claim
  // stops counting when its process has a heartbeat older than `dead_before`.
  insert.Sql().Add("        case when exists(select 1 from agendamento_exe anterior");
  insert.Sql().Add("                          where anterior.id_age_exe = :id_age_anterior");
  insert.Sql().Add("                            and anterior.estado_exe = 'reservado'");
  insert.Sql().Add("                            and anterior.horario_exe < :horario_anterior");
  // A claim without a host row counts until it is expired by age: it may come from a host that beats no heartbeat.
  insert.Sql().Add("                            and not exists(select 1 from agendamento_host morto");
  insert.Sql().Add("                                            where morto.host_hos = anterior.host_exe");
  insert.Sql().Add("                                              and morto.pid_hos = anterior.pid_exe");
  insert.Sql().Add("                                              and morto.batida_hos < :morto))");
  // Literals of two lengths would make a padded CHAR: each is cast to the column's type.
  insert.Sql().Add("             then cast('ignorado' as varchar(10)) else cast('reservado' as varchar(10)) end,");
  insert.Sql().Add("        :host, :pid, :reserva)");
  // The row's key and the state the case chose come back with the insert, so no second read is
  // needed to learn whether the slot is to be run or was skipped.
  insert.Sql().Add("returning id_exe, estado_exe");
  const db::Value horario = Horario(minute);
  const db::Value reserva = LocalMoment(now);
  // Bound once for the whole claim. BindSlot leaves it out because the insert of ClaimManual has
  // no such parameter.
  insert.ParamByName("morto").SetValue(LocalMoment(dead_before));

  // The slots of the minute already claimed, by any host, are left out at once rather than refused one by one.
  db::Query& claimed = factory.NewQuery();
  // ClaimManual numbers its runs from 1, so manual_exe = 0 leaves them out: a run asked by hand
  // does not use up the minute's scheduled slot.
  claimed.Sql().Add("select id_age_exe from agendamento_exe where horario_exe = :horario and manual_exe = 0");
  claimed.ParamByName("horario").SetValue(horario);
  claimed.Fetch().mode = db::FetchMode::kAll;
  std::unordered_set<std::int64_t> taken;
  // Closes and opens the query again to pick up claims committed since the last read. It adds to
  // `taken` and removes nothing from it.
  const auto load_taken = [&] {
    claimed.Close();
    claimed.Open();
    for (claimed.First(); !claimed.Eof(); claimed.Next())
      taken.insert(claimed.FieldByName("id_age_exe").AsLargeInt());
  };
  load_taken();

  Claimed result;
  std::vector<CallBack> waiting;
  for (CallBack& callback : callbacks) {
    if (!taken.contains(callback.id)) waiting.push_back(std::move(callback));
  }
  // A slot that another host's open transaction holds is tried again once that transaction had time to end; after
  // a few tries it is left to that host. Deferring, the first such slot ends the claim instead.
  for (int attempt = 0; attempt < 3 && !waiting.empty(); ++attempt) {
    std::vector<CallBack> busy;
    bool stale = false;  // another host has committed claims of this minute since `taken` was read
    // Each attempt is a transaction of its own. Claims won in one attempt are committed before the
    // slots that were busy are tried again.
    db::RunInTransaction(
        connection_,
        [&] {
          for (std::size_t at = 0; at < waiting.size(); ++at) {
            CallBack& callback = waiting[at];
            // The reload waits until another slot is about to be tried, so a refusal on the last
            // slot costs no extra query.
            if (stale) {
              load_taken();
              stale = false;
            }
            if (taken.contains(callback.id)) continue;
            BindSlot(insert, callback.id, horario, reserva);
            try {
              insert.ExecSQL();
            } catch (const db::DatabaseError& error) {
              // A failed statement leaves the transaction as it was: the slot is another host's, or busy. Another
              // host's batch usually holds more of ours: they are read at once instead of refused one by one.
              if (error.Kind() == db::ErrorKind::kUniqueViolation) {
                if (!defer_busy) {
                  stale = true;
                  continue;
                }
                // Not waiting, a key of another host's open transaction is refused as a duplicate too: only a
                // committed claim lets the slot go.
                load_taken();
                // Found after the reload, the slot belongs to another host for good and is
                // dropped. Not found, its claim is still open and may be rolled back, so control
                // falls through to the deferring below.
                if (taken.contains(callback.id)) continue;
              } else if (error.Kind() != db::ErrorKind::kLockConflict) {
                // An error that is neither a duplicate nor a lock conflict leaves the transaction,
                // and the claims of this attempt go with it.
                throw;
              }
              if (defer_busy) {
                // Hands back the busy slot and those after it: with five waiting and at = 2, the
                // last three are deferred, while claims won among the first two stay in `won`.
                result.deferred.assign(std::make_move_iterator(waiting.begin() + static_cast<std::ptrdiff_t>(at)),
                                       std::make_move_iterator(waiting.end()));
                // Leaves just the transaction's body, and normally, so the claims made before this
                // slot are committed.
                return;
              }
              busy.push_back(std::move(callback));
              continue;
            }
            callback.execution = insert.FieldByName("id_exe").AsLargeInt();
            // A skipped slot counts as won too: its row is this process's record that the minute
            // passed without a run.
            callback.skipped = insert.FieldByName("estado_exe").AsString() == kEstadoIgnorado;
            result.won.push_back(std::move(callback));
          }
        },
        defer_busy ? db::LockWait::kNoWait : db::LockWait::kDefinition);
    // Only slots that met a lock go into the next attempt. After deferring, the list is empty and
    // the loop ends.
    waiting = std::move(busy);
  }
  return result;
}

// Starts a run asked by hand, unless one of the schedule is in flight or the user has asked too
// often in the last minute. The count, the clearing of an old hold, both inserts and the user's
// place share one transaction, so a refusal at any step leaves nothing behind. Nothing waits for a
// lock: a competing request is answered at once.
ManualRun ExecutionStore::ClaimManual(CallBack& callback, const std::string& usuario,
                                      std::chrono::system_clock::time_point now,
                                      std::chrono::system_clock::time_point stale_before, std::uint32_t per_minute) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& in_flight = factory.NewQuery();
  // Scheduled and manual claims both count as in flight. Claims made before `stale_before` do not,
  // so one that was never ended cannot block the schedule for ever.
  in_flight.Sql().Add("select count(*) from agendamento_exe");
  in_flight.Sql().Add(" where id_age_exe = :id_age and estado_exe = 'reservado' and reserva_exe >= :antes");
  in_flight.ParamByName("id_age").SetValue(db::Value::LargeInt(callback.id));
  in_flight.ParamByName("antes").SetValue(LocalMoment(stale_before));
  db::Query& dead = factory.NewQuery();
  // Clears a hold left from before `stale_before`. A younger hold stays and makes the insert of
  // `hold` fail as a duplicate.
  dead.Sql().Add("delete from agendamento_manual where id_age_man = :id_age and reserva_man < :antes");
  dead.ParamByName("id_age").SetValue(db::Value::LargeInt(callback.id));
  dead.ParamByName("antes").SetValue(LocalMoment(stale_before));
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_exe (id_age_exe, horario_exe, manual_exe, usuario_exe, estado_exe,");
  insert.Sql().Add("                             host_exe, pid_exe, reserva_exe)");
  insert.Sql().Add("values (:id_age, :horario,");
  // Numbers the runs within one schedule and minute. With no row yet the result is 1; a scheduled
  // row, number 0, also gives 1; after run 1 comes 2.
  insert.Sql().Add("        (select coalesce(max(anterior.manual_exe), 0) + 1 from agendamento_exe anterior");
  insert.Sql().Add(
      "          where anterior.id_age_exe = :id_age_anterior and anterior.horario_exe = :horario_anterior),");
  insert.Sql().Add("        :usuario, 'reservado', :host, :pid, :reserva)");
  insert.Sql().Add("returning id_exe, manual_exe");
  const db::Value reserva = LocalMoment(now);
  BindSlot(insert, callback.id, Horario(callback.minute), reserva);
  insert.ParamByName("usuario").SetValue(db::Value::String(usuario));
  db::Query& hold = factory.NewQuery();
  hold.Sql().Add("insert into agendamento_manual (id_age_man, id_exe_man, reserva_man)");
  hold.Sql().Add("values (:id_age, :id_exe, :reserva)");
  hold.ParamByName("id_age").SetValue(db::Value::LargeInt(callback.id));
  hold.ParamByName("reserva").SetValue(reserva);

  // A refusal leaves the transaction by this exception, so that nothing the claim wrote before it stays.
  struct Refused {
    ManualRun run;
  };
  // Another run of the schedule holds the key, committed or being claimed right now: one is in flight.
  const auto exec_in_turn = [](db::Query& statement) {
    try {
      statement.ExecSQL();
    } catch (const db::DatabaseError& error) {
      if (error.Kind() == db::ErrorKind::kUniqueViolation || error.Kind() == db::ErrorKind::kLockConflict) {
        throw Refused{{.outcome = ManualRun::Outcome::kInFlight}};
      }
      throw;
    }
  };
  try {
    db::RunInTransaction(
        connection_,
        [&] {
          // This count does not see claims that are still uncommitted. Two requests at the same
          // moment can both read 0 here; the keys written below then let one of them through.
          in_flight.Open();
          if (in_flight.Fields(0).AsLargeInt() > 0) throw Refused{{.outcome = ManualRun::Outcome::kInFlight}};
          exec_in_turn(dead);
          exec_in_turn(insert);
          // The hold points at the new execution, so its key can be bound only after the insert
          // has returned it.
          hold.ParamByName("id_exe").SetValue(db::Value::LargeInt(insert.FieldByName("id_exe").AsLargeInt()));
          exec_in_turn(hold);
          // Comes last so that a request refused as in flight uses up none of the user's places.
          if (const auto wait = TakePlace(usuario, per_minute, now)) {
            throw Refused{{.outcome = ManualRun::Outcome::kOverRate, .retry_after = *wait}};
          }
          // Written after the last step that can refuse, so a refused request leaves the caller's
          // callback as it was.
          callback.execution = insert.FieldByName("id_exe").AsLargeInt();
          callback.manual = insert.FieldByName("manual_exe").AsSmallInt();
        },
        db::LockWait::kNoWait);
  } catch (const Refused& refused) {
    return refused.run;
  }
  return {.outcome = ManualRun::Outcome::kStarted, .execution = callback.execution};
}

// Limits a user to `places` runs in any 60 seconds. Each place is a row, numbered from 0, that
// holds the moment it was last taken; it is free again a minute later. Returns nullopt when a
// place was taken, otherwise how long to wait. With `places` at 0 the loop finds nothing and the
// answer is 60 seconds. Must run inside the caller's transaction, whose rollback gives the place
// back.
std::optional<std::chrono::seconds> ExecutionStore::TakePlace(const std::string& usuario, std::uint32_t places,
                                                              std::chrono::system_clock::time_point now) {
  using std::chrono::milliseconds;
  constexpr std::int64_t kMinute = 60'000;
  // Counted in milliseconds since the epoch, unlike the local times of the other tables, so a
  // change of the local clock's offset does not lengthen or shorten the minute.
  const std::int64_t agora = std::chrono::duration_cast<milliseconds>(now.time_since_epoch()).count();
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& taken = factory.NewQuery();
  taken.Sql().Add("select vaga_cot, momento_cot from agendamento_cota");
  // Places numbered at or above the present limit are ignored, so rows left from a higher limit do
  // no harm.
  taken.Sql().Add(" where usuario_cot = :usuario and vaga_cot < :vagas");
  taken.ParamByName("usuario").SetValue(db::Value::String(usuario));
  taken.ParamByName("vagas").SetValue(db::Value::LargeInt(places));
  taken.Fetch().mode = db::FetchMode::kAll;
  std::map<std::int64_t, std::int64_t> moments;  // of each place taken before, by its number
  for (taken.Open(); !taken.Eof(); taken.Next())
    moments.emplace(taken.Fields(0).AsLargeInt(), taken.Fields(1).AsLargeInt());

  db::Query& renew = factory.NewQuery();
  renew.Sql().Add("update agendamento_cota set momento_cot = :agora");
  // The age is tested again in the update. If another request renewed the place since it was read,
  // no row matches and the loop moves to the next place.
  renew.Sql().Add(" where usuario_cot = :usuario and vaga_cot = :vaga and momento_cot <= :livre");
  renew.ParamByName("livre").SetValue(db::Value::LargeInt(agora - kMinute));
  db::Query& first = factory.NewQuery();
  first.Sql().Add("insert into agendamento_cota (usuario_cot, vaga_cot, momento_cot) values (:usuario, :vaga, :agora)");
  // A place that another claim takes meanwhile is free again a minute from now at the latest.
  std::int64_t next_free = agora + kMinute;
  for (std::int64_t vaga = 0; vaga < places; ++vaga) {
    const auto before = moments.find(vaga);
    // Taken exactly 60,000 ms ago, a place is free, in step with the <= of the update.
    if (before != moments.end() && before->second > agora - kMinute) {
      // Keeps the earliest release among the busy places. If the oldest was taken 19.5 seconds
      // ago, it is free in 40.5, and the answer is rounded up to 41.
      next_free = std::min(next_free, before->second + kMinute);
      continue;
    }
    // A place without a row is taken by insert, one with an old row by update. Two requests that
    // insert the same place meet at its key.
    db::Query& take = before == moments.end() ? first : renew;
    take.ParamByName("usuario").SetValue(db::Value::String(usuario));
    take.ParamByName("vaga").SetValue(db::Value::LargeInt(vaga));
    take.ParamByName("agora").SetValue(db::Value::LargeInt(agora));
    try {
      if (take.ExecSQL() > 0) return std::nullopt;
    } catch (const db::DatabaseError& error) {
      // The place went to a competing request; the next one is tried.
      if (error.Kind() != db::ErrorKind::kUniqueViolation && error.Kind() != db::ErrorKind::kLockConflict) throw;
    }
  }
  // Whole seconds, rounded up: a client that waits as long finds the place free.
  return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(milliseconds(next_free - agora)));
}

// Binds what the inserts of Claim and ClaimManual have in common; both must name every parameter
// set here. Schedule and minute are bound twice, because the subquery on earlier rows has its own
// names for them.
void ExecutionStore::BindSlot(db::Query& insert, std::int64_t id, const db::Value& horario,
                              const db::Value& reserva) const {
  insert.ParamByName("id_age").SetValue(db::Value::LargeInt(id));
  insert.ParamByName("id_age_anterior").SetValue(db::Value::LargeInt(id));
  insert.ParamByName("horario").SetValue(horario);
  insert.ParamByName("horario_anterior").SetValue(horario);
  insert.ParamByName("host").SetValue(db::Value::String(host_));
  insert.ParamByName("pid").SetValue(db::Value::Integer(pid_));
  insert.ParamByName("reserva").SetValue(reserva);
}

// Records slots whose minute can no longer be run as 'perdido', without host or claim moment, so
// the expiry of claims does not touch them. Returns how many rows were written; slots that already
// have a row are not counted.
std::size_t ExecutionStore::RecordMissed(const SlotMinute& minute, const std::vector<CallBack>& callbacks,
                                         std::chrono::system_clock::time_point now) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_exe (id_age_exe, horario_exe, estado_exe, fim_exe, motivo_exe)");
  insert.Sql().Add("values (:id_age, :horario, 'perdido', :fim, :motivo)");
  const db::Value horario = Horario(minute);
  const db::Value fim = LocalMoment(now);
  std::size_t recorded = 0;
  db::RunInTransaction(connection_, [&] {
    // Set inside the body so that the count belongs to this run of the transaction alone.
    recorded = 0;
    for (const CallBack& callback : callbacks) {
      insert.ParamByName("id_age").SetValue(db::Value::LargeInt(callback.id));
      insert.ParamByName("horario").SetValue(horario);
      insert.ParamByName("fim").SetValue(fim);
      insert.ParamByName("motivo").SetValue(db::Value::String(kMotivoForaDaJanela));
      try {
        insert.ExecSQL();
        ++recorded;
      } catch (const db::DatabaseError& error) {
        // A slot that a host claimed (or is claiming) keeps its own row.
        if (error.Kind() != db::ErrorKind::kUniqueViolation && error.Kind() != db::ErrorKind::kLockConflict) throw;
      }
    }
  });
  return recorded;
}

// Gives up open claims made before `before`, whether or not their process has a heartbeat row. The
// holders are listed first because the stored reason differs for each process.
std::int64_t ExecutionStore::ExpireClaims(std::chrono::system_clock::time_point before) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& holders = factory.NewQuery();
  holders.Sql().Add("select distinct host_exe, pid_exe from agendamento_exe");
  holders.Sql().Add(" where estado_exe = 'reservado' and reserva_exe < :antes");
  holders.ParamByName("antes").SetValue(LocalMoment(before));
  holders.Fetch().mode = db::FetchMode::kAll;
  std::vector<HostProcess> found;
  for (holders.Open(); !holders.Eof(); holders.Next()) {
    found.push_back({.host = holders.Fields(0).AsString(), .pid = holders.Fields(1).AsInteger()});
  }
  holders.Close();
  std::int64_t expired = 0;
  for (const HostProcess& process : found)
    expired += SettleClaims(process, before);
  return expired;
}

// Turns a process's open claims into 'perdido' and returns their number. Testing the state in the
// update lets a claim that ended meanwhile keep its result, and the age limit spares claims of a
// later process with the same number.
std::int64_t ExecutionStore::SettleClaims(const HostProcess& process, std::chrono::system_clock::time_point before) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& update = factory.NewQuery();
  update.Sql().Add("update agendamento_exe set estado_exe = 'perdido', motivo_exe = :motivo");
  update.Sql().Add(" where estado_exe = 'reservado' and host_exe = :host and pid_exe = :pid and reserva_exe < :antes");
  update.ParamByName("motivo").SetValue(db::Value::String(MotivoHostParou(process.host, process.pid)));
  update.ParamByName("host").SetValue(db::Value::String(process.host));
  update.ParamByName("pid").SetValue(db::Value::Integer(process.pid));
  update.ParamByName("antes").SetValue(LocalMoment(before));
  return update.ExecSQL();
}

// Renews this process's heartbeat. The row is made when the update finds none, at the first beat
// or after Settle removed it; `inicio` is written only then, so later beats leave the start moment
// alone.
void ExecutionStore::Beat(std::chrono::system_clock::time_point inicio, std::chrono::system_clock::time_point now) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& update = factory.NewQuery();
  update.Sql().Add("update agendamento_host set batida_hos = :batida where host_hos = :host and pid_hos = :pid");
  update.ParamByName("batida").SetValue(LocalMoment(now));
  update.ParamByName("host").SetValue(db::Value::String(host_));
  update.ParamByName("pid").SetValue(db::Value::Integer(pid_));
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_host (host_hos, pid_hos, inicio_hos, batida_hos)");
  insert.Sql().Add("values (:host, :pid, :inicio, :batida)");
  insert.ParamByName("host").SetValue(db::Value::String(host_));
  insert.ParamByName("pid").SetValue(db::Value::Integer(pid_));
  insert.ParamByName("inicio").SetValue(LocalMoment(inicio));
  insert.ParamByName("batida").SetValue(LocalMoment(now));
  db::RunInTransaction(connection_, [&] {
    if (update.ExecSQL() == 0) insert.ExecSQL();
  });
}

// Returns every recorded process, however old its last beat; judging which are dead is left to the
// caller.
std::vector<HostProcess> ExecutionStore::Hosts() {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& query = factory.NewQuery();
  query.Sql().Add("select host_hos, pid_hos, inicio_hos, batida_hos from agendamento_host");
  query.Fetch().mode = db::FetchMode::kAll;
  std::vector<HostProcess> hosts;
  for (query.Open(); !query.Eof(); query.Next()) {
    hosts.push_back({.host = query.Fields(0).AsString(),
                     .pid = query.Fields(1).AsInteger(),
                     .inicio = FromLocalTimestamp(query.Fields(2).AsDateTime()),
                     .batida = FromLocalTimestamp(query.Fields(3).AsDateTime())});
  }
  return hosts;
}

// Joins two sources: the heartbeat rows of this host, and the processes that still hold open
// claims under its name. The second finds a process that has claims but no heartbeat row.
std::vector<HostProcess> ExecutionStore::ProcessesOfThisHost() {
  std::vector<HostProcess> processes;
  for (HostProcess& process : Hosts()) {
    if (process.host == host_) processes.push_back(std::move(process));
  }
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& claims = factory.NewQuery();
  claims.Sql().Add("select distinct pid_exe from agendamento_exe");
  claims.Sql().Add(" where estado_exe = 'reservado' and host_exe = :host");
  claims.ParamByName("host").SetValue(db::Value::String(host_));
  claims.Fetch().mode = db::FetchMode::kAll;
  for (claims.Open(); !claims.Eof(); claims.Next()) {
    // Known from its claims alone, such a process has no start or beat moment to give; those
    // fields keep their defaults.
    const HostProcess process{.host = host_, .pid = claims.Fields(0).AsInteger()};
    if (std::find(processes.begin(), processes.end(), process) == processes.end()) processes.push_back(process);
  }
  return processes;
}

// Settles a dead process's claims and removes its heartbeat row in one transaction. Were the row
// to go first, Claim would take the open claims for those of a host without heartbeat and keep
// skipping their schedules until they expire by age. Returns nullopt when another transaction
// holds the rows, with nothing changed; 0 means there was nothing to settle.
std::optional<std::int64_t> ExecutionStore::Settle(const HostProcess& dead,
                                                   std::chrono::system_clock::time_point before) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& remove = factory.NewQuery();
  // A row made after `before` is a later process of the same name and number: it stays.
  remove.Sql().Add("delete from agendamento_host where host_hos = :host and pid_hos = :pid and inicio_hos < :antes");
  remove.ParamByName("host").SetValue(db::Value::String(dead.host));
  remove.ParamByName("pid").SetValue(db::Value::Integer(dead.pid));
  remove.ParamByName("antes").SetValue(LocalMoment(before));
  std::int64_t settled = 0;
  try {
    db::RunInTransaction(
        connection_,
        [&] {
          settled = SettleClaims(dead, before);
          remove.ExecSQL();
        },
        db::LockWait::kNoWait);
  } catch (const db::DatabaseError& error) {
    if (error.Kind() != db::ErrorKind::kLockConflict) throw;
    return std::nullopt;
  }
  return settled;
}

// Returns nullopt until the first Advance has stored a minute.
std::optional<std::chrono::system_clock::time_point> ExecutionStore::Progress() {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& query = factory.OpenQuery("select minuto_pro from agendamento_progresso where id_pro = 1");
  if (query.Eof()) return std::nullopt;
  return FromLocalTimestamp(query.FieldByName("minuto_pro").AsDateTime());
}

void ExecutionStore::Advance(std::chrono::system_clock::time_point minute) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  const db::Value minuto = LocalMoment(minute);
  // Hosts store at once, in any order: the latest minute stays. The one row is moved on only forward; the first
  // host to store makes it.
  db::Query& update = factory.NewQuery();
  update.Sql().Add("update agendamento_progresso set minuto_pro = :minuto");
  update.Sql().Add(" where id_pro = 1 and minuto_pro < :minuto_anterior");
  update.ParamByName("minuto").SetValue(minuto);
  update.ParamByName("minuto_anterior").SetValue(minuto);
  // With 10:05 stored, a call for 10:03 changes no row here, finds the row with the next query and
  // returns, leaving 10:05.
  if (update.ExecSQL() > 0) return;
  // No row updated has two meanings: the stored minute is as late or later, or there is no row
  // yet. This query tells them apart.
  db::Query& stored = factory.NewQuery();
  stored.Sql().Add("select 1 from agendamento_progresso where id_pro = 1");
  stored.Open();
  if (!stored.Eof()) return;
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_progresso (id_pro, minuto_pro) values (1, :minuto)");
  insert.ParamByName("minuto").SetValue(minuto);
  try {
    insert.ExecSQL();
  } catch (const db::DatabaseError& error) {
    // Another host stored the first row meanwhile: now it is there to compare with.
    if (error.Kind() != db::ErrorKind::kUniqueViolation) throw;
    // The same condition applies again, so the other host's minute is replaced only if this one is
    // later.
    update.ExecSQL();
  }
}

// Writes the outcome of a run. The row is found by its key alone, whatever its state, so an
// outcome that arrives after the claim was given up replaces 'perdido'.
void ExecutionStore::End(const ExecutionEnd& end, const db::Timestamp& fim, const db::Value& id_log) {
  // The query is built once and kept for later calls. It is an unowned one because the factory
  // here is a temporary that would take its own queries with it.
  if (end_ == nullptr) {
    end_ = DataSetFactory::GetInstance(&connection_).NewUnownedQuery();
    end_->Sql().Add("update agendamento_exe set estado_exe = :estado, inicio_exe = :inicio, fim_exe = :fim,");
    // A null id_log keeps the log key already stored; start and status, in contrast, are
    // overwritten with NULL when absent.
    end_->Sql().Add("       status_http_exe = :status, id_log_exe = coalesce(:id_log, id_log_exe)");
    end_->Sql().Add(" where id_exe = :id_exe");
  }
  end_->ParamByName("estado").SetValue(db::Value::String(end.estado));
  end_->ParamByName("inicio").SetValue(end.inicio ? LocalMoment(*end.inicio) : db::Value::Null());
  end_->ParamByName("fim").SetValue(db::Value::FromTimestamp(fim));
  end_->ParamByName("status").SetValue(end.status_http ? db::Value::Integer(static_cast<std::int32_t>(*end.status_http))
                                                       : db::Value::Null());
  end_->ParamByName("id_log").SetValue(id_log);
  end_->ParamByName("id_exe").SetValue(db::Value::LargeInt(end.id));
  end_->ExecSQL();
}

// Removes executions whose minute lies before `limit`; one exactly at the limit stays. The
// deleting and the count of batches are left to RemoveInBatches.
std::int64_t ExecutionStore::RemoveBefore(const db::Timestamp& limit, std::size_t batch,
                                          const std::atomic<bool>& stopping, std::int64_t& batches) {
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& executions = factory.NewQuery();
  // The row limit must be the same `batch` that is passed on, because RemoveInBatches takes a
  // shorter result as the sign that no rows are left.
  executions.Sql().Add("select id_exe from agendamento_exe where horario_exe < :antes fetch first " +
                       std::to_string(batch) + " rows only");
  executions.ParamByName("antes").SetValue(db::Value::FromTimestamp(limit));
  db::Query& execution = factory.NewQuery();
  execution.Sql().Add("delete from agendamento_exe where id_exe = :id");
  return RemoveInBatches(connection_, executions, execution, batch, stopping, batches);
}

// Replaces the several total rows of a schedule with one that holds their sum, so that TotalSql
// gives the same answer from fewer rows: 5, 1 and -2 become 4. Returns the number of schedules
// folded.
std::int64_t ExecutionStore::FoldTotals(std::size_t batch, const std::atomic<bool>& stopping) {
  // Rows are removed by the range of keys read: a row committed meanwhile inside the range would be removed without
  // being summed, so a batch that removes other than the rows it read is rolled back, and so is one that meets rows
  // another host's pass is folding; either ends the folding (the other pass goes on, or the next pass does). Rows
  // still uncommitted stay as they are.
  auto factory = DataSetFactory::GetInstance(&connection_);
  db::Query& select = factory.NewQuery();
  select.Sql().Add("select id_age_tot, count(*), sum(quantidade_tot), min(id_tot), max(id_tot)");
  // A schedule with a single row is already folded and is not picked again, so the rounds run out
  // of work.
  select.Sql().Add("  from agendamento_total group by id_age_tot having count(*) > 1");
  select.Sql().Add(" fetch first " + std::to_string(batch) + " rows only");
  db::Query& remove = factory.NewQuery();
  remove.Sql().Add("delete from agendamento_total where id_age_tot = :age and id_tot between :primeiro and :ultimo");
  db::Query& insert = factory.NewQuery();
  insert.Sql().Add("insert into agendamento_total (id_age_tot, quantidade_tot) values (:age, :soma)");
  struct Rows {
    std::int64_t schedule, count, sum, first, last;
  };
  std::int64_t folded = 0;
  while (!stopping) {
    std::vector<Rows> found;
    try {
      db::RunInTransaction(
          connection_,
          [&] {
            select.Close();
            for (select.Open(); !select.Eof(); select.Next()) {
              found.push_back({select.Fields(0).AsLargeInt(), select.Fields(1).AsLargeInt(),
                               select.Fields(2).AsLargeInt(), select.Fields(3).AsLargeInt(),
                               select.Fields(4).AsLargeInt()});
            }
            select.Close();
            for (const Rows& rows : found) {
              remove.ParamByName("age").SetValue(db::Value::LargeInt(rows.schedule));
              remove.ParamByName("primeiro").SetValue(db::Value::LargeInt(rows.first));
              remove.ParamByName("ultimo").SetValue(db::Value::LargeInt(rows.last));
              // If 3 rows with keys 10 to 20 were read and a row with key 15 was committed since,
              // 4 are removed; the mismatch rolls the whole batch back.
              if (remove.ExecSQL() != rows.count) throw TotalsChanged{};
              // A sum of 0 needs no row: TotalSql reads a schedule without rows as 0.
              if (rows.sum == 0) continue;
              insert.ParamByName("age").SetValue(db::Value::LargeInt(rows.schedule));
              insert.ParamByName("soma").SetValue(db::Value::LargeInt(rows.sum));
              insert.ExecSQL();
            }
          },
          db::LockWait::kNoWait, db::StatementFailure::kAborts);
    } catch (const TotalsChanged&) {
      break;
    } catch (const db::DatabaseError& error) {
      if (error.Kind() != db::ErrorKind::kLockConflict) throw;
      break;
    }
    // Reached only after the transaction has ended without an error, so a batch that was rolled
    // back is not counted.
    folded += static_cast<std::int64_t>(found.size());
    if (found.size() < batch) break;
  }
  return folded;
}

// An execution without a log comes back with a null texto_log.
std::vector<std::string> ExecutionStore::ReadSql() {
  // A run asked now shows its number in its minute and who asked.
  return {"select exe.id_exe, exe.id_age_exe, exe.horario_exe, exe.manual_exe, exe.usuario_exe, exe.estado_exe,",
          "       exe.status_http_exe, exe.reserva_exe, exe.inicio_exe, exe.fim_exe, exe.host_exe, exe.pid_exe,",
          "       exe.id_log_exe, exe.motivo_exe, lg.texto_log", "  from agendamento_exe exe",
          std::string("  ") + kLogJoin};
}

// `!log` and `!filters` are no SQL and must be filled in before the statement can run. The text of
// LogJoin fits the first, since it joins on this statement's alias exe.
std::vector<std::string> ExecutionStore::CountSql() {
  return {"select count(exe.id_exe)", "  from agendamento_exe exe", " !log", " !filters"};
}

// Adds up the stored quantities instead of counting executions, so folded and unfolded rows give
// the same result. With no matching row the sum would be null, which coalesce turns into 0.
std::vector<std::string> ExecutionStore::TotalSql() {
  return {"select coalesce(sum(tot.quantidade_tot), 0) as \"COUNT\"", "  from agendamento_total tot", " !filters"};
}

const char* ExecutionStore::LogJoin() {
  return kLogJoin;
}

// Deletes rows batch by batch, each in its own transaction, so locks are held briefly and a stop
// request takes effect between batches. `select` must give the key in its first column and at most
// `batch` rows; `remove` must take the key as `id`. `batches` is added to, not reset.
std::int64_t RemoveInBatches(db::Connection& connection, db::Query& select, db::Query& remove, std::size_t batch,
                             const std::atomic<bool>& stopping, std::int64_t& batches) {
  std::int64_t removed = 0;
  while (!stopping) {
    std::size_t found = 0;
    std::int64_t gone = 0;
    db::RunInTransaction(
        connection,
        [&] {
          std::vector<std::int64_t> keys;
          select.Close();
          for (select.Open(); !select.Eof(); select.Next())
            keys.push_back(select.Fields(0).AsLargeInt());
          // The keys are read in full and the query closed before the first delete, so no cursor
          // is open over the rows being removed.
          select.Close();
          found = keys.size();
          for (const std::int64_t key : keys) {
            remove.ParamByName("id").SetValue(db::Value::LargeInt(key));
            try {
              gone += remove.ExecSQL();
            } catch (const db::DatabaseError& error) {
              // Another host's pass is removing the row: it is left to that pass.
              if (error.Kind() != db::ErrorKind::kLockConflict) throw;
            }
          }
        },
        db::LockWait::kNoWait);
    ++batches;
    removed += gone;
    // A short batch was the last one. A full batch of which nothing went is held by another pass,
    // and reading it again could repeat without end; with 100 found and 60 removed, the loop goes
    // on.
    if (found < batch || gone == 0) break;
  }
  return removed;
}

}  // namespace data
