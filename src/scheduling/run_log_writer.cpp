#include "scheduling/run_log_writer.h"

#include <exception>
#include <type_traits>
#include <utility>

#include "data/data_set_factory.h"
#include "platform/clock/format.h"
#include "platform/db/database_error.h"
#include "platform/db/local_time.h"
#include "platform/text/text.h"
#include "scheduling/run_log.h"

namespace scheduling {
namespace {

constexpr char kPrefix[] = "Agendador: ";

std::unique_ptr<db::Query> NewInsert(db::Connection& connection) {
  std::unique_ptr<db::Query> insert = data::DataSetFactory::GetInstance(&connection).NewUnownedQuery();
  insert->Sql().Add("insert into AGENDAMENTO_LOG (DATA_LOG, HORA_LOG, TEXTO_LOG, USUARIO_LOG)");
  insert->Sql().Add("values (:DATA_LOG, :HORA_LOG, :TEXTO_LOG, 'API') returning ID_LOG");
  return insert;
}

// The application log takes one line per event: line breaks of the row's text and of the database's message
// (which spans several lines) become " | ".
std::string OnOneLine(std::string_view text) {
  return text::ReplaceAll(text::ReplaceAll(text::ReplaceAll(text, "\r\n", " | "), "\n", " | "), "\r", " | ");
}

}  // namespace

RunLogWriter::RunLogWriter(Connect connect, std::chrono::minutes hold, ops::ApplicationLog log,
                           metrics::SchedulerMetrics& metrics)
    : connect_(std::move(connect)),
      hold_(hold),
      log_(std::move(log)),
      metrics_(metrics),
      thread_([this](std::stop_token stop) { Loop(stop); }) {}

RunLogWriter::~RunLogWriter() {
  Stop();
}

void RunLogWriter::Stop() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
}

void RunLogWriter::Write(RunLogRow row) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(row));
    ++queued_;
    metrics_.RunLogQueue(queued_ - done_);
  }
  queued_rows_.notify_one();
}

void RunLogWriter::DoLog(SlotEnded ended) {
  const data::CallBack& slot = ended.slot;
  std::string text;
  const char* estado = data::kEstadoPerdido;
  std::optional<long> status_http;
  std::visit(
      [&](auto& outcome) {
        using Outcome = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Outcome, SlotEnded::Answer>) {
          const long status = outcome.response.status_code;
          text = BuildCallBackText(slot) + RunLogAnswerLines(outcome.response, outcome.request_url);
          estado = status >= 200 && status <= 299 ? data::kEstadoRespondido : data::kEstadoFalhou;
          status_http = status;
        } else if constexpr (std::is_same_v<Outcome, SlotEnded::Error>) {
          text = BuildCallBackText(slot) + RunLogErrorLines(outcome.message);
          estado = outcome.estado;
        }
      },
      ended.outcome);
  if (text.empty() && slot.execution == 0) return;
  std::optional<data::ExecutionEnd> execution;
  if (slot.execution != 0) execution = data::ExecutionEnd{slot.execution, estado, slot.inicio, status_http};
  Write(RunLogRow{ended.moment, std::move(text), std::move(execution)});
}

void RunLogWriter::Flush() {
  std::unique_lock lock(mutex_);
  const std::uint64_t target = queued_;
  written_.wait(lock, [&] { return done_ >= target; });
}

void RunLogWriter::Loop(std::stop_token stop) {
  std::vector<Held> batch;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (held_.empty()) {
        // Once stop is asked for, the wait ends at once: what is still queued is written, then the thread ends.
        queued_rows_.wait(lock, stop, [&] { return !queue_.empty(); });
      } else {
        // The database is away: the next try waits its turn whatever comes meanwhile, or the stop.
        queued_rows_.wait_for(lock, stop, kRetry, [] { return false; });
      }
      if (queue_.empty() && held_.empty()) return;
      // The held rows go first, in the order they came.
      batch.swap(held_);
      const auto now = std::chrono::steady_clock::now();
      for (RunLogRow& row : queue_)
        batch.push_back({std::move(row), now});
      queue_.clear();
    }
    const std::size_t done = WriteBatch(batch, stop.stop_requested());
    {
      std::lock_guard lock(mutex_);
      done_ += done;
      metrics_.RunLogQueue(queued_ - done_);
    }
    written_.notify_all();
    batch.clear();
  }
}

namespace {

// The database cannot be reached: the connection was lost, or could not be made, or the server is shutting down or
// starting up (SQLSTATE class 57, operator intervention, which the server tells its sessions before it goes).
bool Unreachable(const std::exception& error) {
  const auto* database = dynamic_cast<const db::DatabaseError*>(&error);
  return database != nullptr &&
         (database->Kind() == db::ErrorKind::kConnectionLost || database->Kind() == db::ErrorKind::kPoolTimeout ||
          database->SqlState().starts_with("57"));
}

}  // namespace

std::size_t RunLogWriter::WriteBatch(std::vector<Held>& rows, bool stopping) {
  try {
    WriteInTransaction(rows);
    return rows.size();
  } catch (const std::exception&) {
    // Which row failed, or whether the connection came back, shows only when each is written alone.
  }
  std::size_t done = 0;
  const auto now = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    try {
      WriteInTransaction(std::span<const Held>(rows).subspan(i, 1));
      ++done;
    } catch (const std::exception& error) {
      if (!stopping && Unreachable(error)) {
        // The rest would fail the same way: all of it waits for the database, within the window and the bound.
        for (std::size_t at = i; at < rows.size(); ++at) {
          if (now - rows[at].since < hold_) {
            held_.push_back(std::move(rows[at]));
          } else {
            Report(rows[at].row, error.what());
            ++done;
          }
        }
        const std::size_t over = held_.size() > kMaxHeld ? held_.size() - kMaxHeld : 0;
        for (std::size_t at = 0; at < over; ++at)
          Report(held_[at].row, error.what());
        held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(over));
        return done + over;
      }
      Report(rows[i].row, error.what());
      ++done;
    }
  }
  return done;
}

void RunLogWriter::WriteInTransaction(std::span<const Held> rows) {
  if (connection_ == nullptr) {
    std::unique_ptr<db::Connection> connection = connect_();
    insert_ = NewInsert(*connection);
    executions_ = std::make_unique<data::ExecutionStore>(*connection);
    connection_ = std::move(connection);
  }
  // Any failure rolls the batch back and WriteBatch writes its rows again one by one, so no statement needs to be
  // undone on its own.
  db::RunInTransaction(
      *connection_,
      [&] {
        for (const Held& held : rows) {
          const RunLogRow& row = held.row;
          const db::Timestamp moment = db::LocalTimestamp(row.moment);
          db::Value id_log = db::Value::Null();
          if (!row.text.empty()) {
            insert_->ParamByName("DATA_LOG").SetValue(db::Value::FromDate(moment.date));
            insert_->ParamByName("HORA_LOG").SetValue(db::Value::FromTime(moment.time));
            // An answer may carry any bytes; the column takes only UTF-8, and keeps what follows a NUL on one
            // engine only.
            insert_->ParamByName("TEXTO_LOG").SetValue(db::Value::Memo(text::RepairUtf8WithoutNul(row.text)));
            insert_->ExecSQL();
            id_log = db::Value::LargeInt(insert_->FieldByName("ID_LOG").AsLargeInt());
          }
          if (row.execution) executions_->End(*row.execution, moment, id_log);
        }
      },
      db::LockWait::kDefinition, db::StatementFailure::kAborts);
}

void RunLogWriter::Report(const RunLogRow& row, std::string_view error) const {
  const std::string line =
      kPrefix + std::string("linha do log de execução de ") + clocks::FormatDateTime(row.moment) + " não gravada (" +
      OnOneLine(error) + "): " +
      (row.text.empty() && row.execution ? "execução " + std::to_string(row.execution->id) + " " + row.execution->estado
                                         : OnOneLine(text::RepairUtf8WithoutNul(row.text)));
  log_.WriteOrStderr(line);
}

}  // namespace scheduling
