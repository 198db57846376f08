/*
 * Gives each test fixture databases of its own by copying templates that are built from the schema
 * scripts. Target() reads the engine from the environment once, and that choice splits the rest:
 * Firebird fixtures copy template files into their temporary folder, PostgreSQL fixtures create
 * server databases from template databases. Both kinds of template carry ScriptsDigest() in their
 * name or folder and are looked for under a lock shared between processes, so one process builds
 * while the others wait and then reuse. RunProgram runs the external tools for both paths and
 * turns a failing exit into an exception. On PostgreSQL the fixture records what it created and
 * drops it at the end.
 */
#include "support/db_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/db/connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/create_database.h"
#include "platform/db/query.h"
#include "platform/settings/reader.h"

extern char** environ;

namespace support {
namespace fs = std::filesystem;
namespace {

// The result goes unquoted into SQL and into file names, so a new entry must stay lower-case and
// free of characters that need quoting.
const char* Name(TestDatabase database) {
  switch (database) {
    case TestDatabase::kAgendamento:
      return "agendamento";
    case TestDatabase::kFluxo:
      return "fluxo";
    case TestDatabase::kEmpty:
      break;
  }
  return "empty";
}

// Constructing a std::string from a null pointer is undefined, hence the test. An unset variable
// and an empty one look the same to callers.
std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Templates are keyed by the content of everything that builds them, so a changed script never meets a stale
// template, while unchanged ones are reused by every test process of the run (and of later runs).
const std::string& ScriptsDigest() {
  // Computed on the first call and kept for the process. If the lambda throws, the static stays
  // uninitialised and the next call tries again.
  static const std::string digest = [] {
    const fs::path source = QUORVANE_SOURCE_DIR;
    std::vector<fs::path> files{source / "scripts" / "create-db.sh"};
    // Everything below db counts, whichever engine uses it, so a change to a PostgreSQL script
    // also renews the Firebird templates.
    for (const auto& entry : fs::recursive_directory_iterator(source / "db")) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    // Directory iteration has no specified order, and the hash depends on order; without the sort
    // equal trees could give different digests.
    std::sort(files.begin(), files.end());
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    auto mix = [&hash](const std::string& bytes) {
      for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    };
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      if (!in) throw std::runtime_error("cannot read " + file.string());
      // The path is hashed as well as the content, so renaming a script changes the digest. Being
      // relative to the source folder, it does not vary with where the tree is checked out.
      mix(file.lexically_relative(source).string());
      mix(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    // Sixteen hexadecimal digits and the terminating zero. Padding keeps the length fixed: a hash
    // of 0xabc becomes "0000000000000abc".
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(text);
  }();
  return digest;
}

// Holds an exclusive lock on a file for the life of the object; other test processes wait for it.
class FileLock {
 public:
  // O_CLOEXEC matters for the lock itself: flock belongs to the open file description, so a child
  // that inherited the descriptor could keep the lock held after this object closed its own.
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      // A signal only interrupts the wait, so it is resumed. On other errors the descriptor is
      // closed by hand, because the destructor does not run for a constructor that throws.
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock " + path.string());
      }
    }
  }
  // Closing the descriptor releases the lock. The file stays on disk, so that every process keeps
  // locking the same one.
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

// Makes `file` from the schema scripts with scripts/create-db.sh.
void CreateFromScripts(const std::string& schema, const fs::path& file) {
  RunProgram({(fs::path(QUORVANE_SOURCE_DIR) / "scripts" / "create-db.sh").string(), schema, file.string()});
}

fs::path MakeTemplates() {
  const fs::path root = fs::path(QUORVANE_BINARY_DIR) / "test-databases";
  fs::create_directories(root);
  // Taken before looking for the templates: a process that had to wait then finds the finished
  // folder and returns without building.
  FileLock lock(root / ".lock");
  const fs::path folder = root / ScriptsDigest();
  const bool complete = fs::exists(folder / "agendamento.fdb") && fs::exists(folder / "fluxo.fdb");
  if (complete) return folder;
  // Clears the folders of other digests, and this digest's own when one of its two files is
  // missing. The lock file is not a directory, so it survives while it is held.
  for (const auto& entry : fs::directory_iterator(root)) {
    if (entry.is_directory()) fs::remove_all(entry.path());
  }
  fs::create_directories(folder);
  for (auto database : {TestDatabase::kAgendamento, TestDatabase::kFluxo}) {
    CreateFromScripts(Name(database), folder / (std::string(Name(database)) + ".fdb"));
  }
  return folder;
}

const fs::path& Templates() {
  static std::mutex mutex;
  static fs::path folder;
  std::lock_guard guard(mutex);
  // The folder is assigned only when MakeTemplates returns, so after an exception it is still
  // empty and the next fixture tries again.
  if (folder.empty()) folder = MakeTemplates();
  return folder;
}

// The server's maintenance database, from which databases are created and dropped.
constexpr const char* kMaintenanceDatabase = "postgres";
// Taken by the process that looks for (and builds) the templates; released when its session ends.
constexpr std::int64_t kTemplatesLockKey = 0x71760001;

db::ConnectionDefinition ServerDefinition(const std::string& database) {
  const DatabaseTarget& target = Target();
  db::ConnectionDefinition definition;
  definition.driver_id = target.driver_id;
  definition.server = target.server;
  definition.port = target.port;
  definition.database = database;
  definition.user_name = target.user;
  definition.password = target.password;
  return definition;
}

// Statements on the maintenance database, on one session held for the object's life.
class ServerAdmin {
 public:
  // The members are constructed before this body runs, so connection_ receives the name "admin"
  // before the definition is registered under it. Statements can run only after both.
  ServerAdmin() { manager_.AddConnectionDef("admin", ServerDefinition(kMaintenanceDatabase)); }

  void Exec(const std::string& sql) {
    db::Query query(&connection_);
    query.Sql().SetText(sql);
    query.ExecSQL();
  }
  std::vector<std::string> Column(const std::string& sql) {
    db::Query query(&connection_);
    std::vector<std::string> values;
    for (query.Open(sql); !query.Eof(); query.Next())
      values.push_back(query.Fields(0).AsString());
    return values;
  }

 private:
  // Declared before connection_, which is built from it, and therefore destroyed after it.
  db::ConnectionManager manager_;
  db::Connection connection_{"admin", manager_};
};

// The generated names below need no quoting: lower-case letters, digits and underscores, well under 63 bytes.
std::string ServerTemplateName(TestDatabase database) {
  // For agendamento this is 12 + 16 + 1 + 11 = 40 characters, and 49 with the "_building" suffix
  // added during the build.
  return "qv_template_" + ScriptsDigest() + "_" + Name(database);
}

std::vector<fs::path> ServerScripts(TestDatabase database) {
  const fs::path scripts = fs::path(QUORVANE_SOURCE_DIR) / "db" / "postgresql";
  // The scripts run in the order listed, so the upgrade is applied to the schema that the first
  // script made.
  if (database == TestDatabase::kAgendamento)
    return {scripts / "agendamento.sql", scripts / "upgrade" / "agendamento.sql"};
  return {scripts / "fluxo.sql", scripts / "fluxo-dicionario.sql"};
}

// Builds each template under a name of its own and renames it when every script has run, so a failure never
// leaves a half-made template behind; templates of other scripts (and half-made ones) are dropped first.
void MakeServerTemplates() {
  ServerAdmin admin;
  // Waits until no other session holds the key. The lock function returns void, so the outer
  // count(*) gives Column an ordinary value to read. The lock lasts as long as the session of
  // `admin`, which therefore has to outlive the whole build.
  admin.Column("select count(*) from (select pg_advisory_lock(" + std::to_string(kTemplatesLockKey) + ")) as l");
  // The doubled backslashes reach the server as \_, which makes LIKE match a real underscore
  // instead of any single character. The list is read under the lock, so it includes what an
  // earlier holder finished.
  const std::vector<std::string> present =
      admin.Column("select datname from pg_database where datname like 'qv\\_template\\_%'");
  const auto has = [&present](const std::string& name) {
    return std::find(present.begin(), present.end(), name) != present.end();
  };
  // Names are compared whole, so a leftover ending in "_building" does not count as a template.
  if (has(ServerTemplateName(TestDatabase::kAgendamento)) && has(ServerTemplateName(TestDatabase::kFluxo))) return;
  // If only one of the pair exists it is dropped too and both are rebuilt, which also leaves the
  // final names free for the renames below.
  for (const std::string& stale : present)
    admin.Exec("drop database " + stale + " with (force)");
  const DatabaseTarget& target = Target();
  for (auto database : {TestDatabase::kAgendamento, TestDatabase::kFluxo}) {
    const std::string building = ServerTemplateName(database) + "_building";
    db::CreateDatabase(ServerDefinition(building));
    for (const fs::path& script : ServerScripts(database)) {
      // ON_ERROR_STOP makes psql exit with a failure at the first bad statement, which RunProgram
      // turns into an exception before the rename. -X ignores personal start-up files. The
      // password travels in the environment because RunProgram puts the arguments in its error
      // message.
      RunProgram({"psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-h", target.server, "-p", target.port, "-U",
                  target.user, "-d", building, "-f", script.string()},
                 {"PGPASSWORD=" + target.password, "PGPASSFILE=/dev/null"});
    }
    // PostgreSQL refuses to rename a database that has sessions, so this must follow the end of
    // the last psql run and come from a session on another database.
    admin.Exec("alter database " + building + " rename to " + ServerTemplateName(database));
  }
}

void EnsureServerTemplates() {
  static std::once_flag once;
  // An exception from the build leaves the flag unset, so a later fixture makes a new attempt.
  std::call_once(once, MakeServerTemplates);
}

// Unique on the server among the databases of every test process, live or left over from an earlier run.
std::string NewServerPrefix() {
  // The counter separates fixtures within a process, the process id separates live processes, and
  // the random part covers a reused id. The first fixture of process 4242 could get
  // "qv_4242_1_0a1b2c3d_", to which ServerName adds the database's name.
  static std::atomic<int> fixtures{0};
  std::random_device random;
  char suffix[9];
  std::snprintf(suffix, sizeof suffix, "%08x", random());
  return "qv_" + std::to_string(::getpid()) + "_" + std::to_string(++fixtures) + "_" + suffix + "_";
}

}  // namespace

std::string RunProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  // posix_spawnp wants writable, null-terminated pointer arrays, so the strings are copied. The
  // copies must not change once the pointers are taken.
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  // The given entries come first: a name found twice reads as its first entry.
  std::vector<std::string> variables = environment;
  std::vector<char*> variable_pointers;
  for (auto& variable : variables)
    variable_pointers.push_back(variable.data());
  for (char** entry = environ; *entry != nullptr; ++entry)
    variable_pointers.push_back(*entry);
  variable_pointers.push_back(nullptr);

  int output[2];
  // Close-on-exec keeps both original descriptors out of the child. The copies made by dup2 below
  // lose that flag and stay open there.
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for " + argv.at(0));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t pid = 0;
  // Returns an error number instead of setting errno, so the result is kept until the clean-up is
  // done.
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), variable_pointers.data());
  // The parent's write end must be closed too before reading, since the pipe reports its end only
  // when no writer is left.
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    throw std::runtime_error("cannot start " + argv.at(0));
  }

  std::string text;
  char buffer[4096];
  // Reads to the end before waiting for the exit: a child that fills the pipe would block, and a
  // parent already in waitpid would wait for it forever.
  for (;;) {
    const ssize_t n = ::read(output[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(output[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost " + argv.at(0));
  }
  // A program ended by a signal has no exit code and counts as failed.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& arg : argv)
      command += (command.empty() ? "" : " ") + arg;
    throw std::runtime_error(command + " failed:\n" + text);
  }
  return text;
}

const DatabaseTarget& Target() {
  // Evaluated on the first call, so later changes to the environment have no effect. A bad setting
  // throws, and throws again on the next call because the static was never initialised.
  static const DatabaseTarget target = [] {
    DatabaseTarget t;
    const settings::Reader reader = settings::Reader::Process();
    const std::string engine = EnvOrEmpty("QUORVANE_TEST_ENGINE");
    // The comparison is exact: "pg" in lower case reaches the exception at the end.
    if (engine == "PG") {
      t.driver_id = "PG";
      t.server = EnvOrEmpty("QUORVANE_TEST_PG_HOST");
      t.port = EnvOrEmpty("QUORVANE_TEST_PG_PORT");
      t.user = EnvOrEmpty("QUORVANE_TEST_PG_USER");
      t.password = reader.Text("QUORVANE_TEST_PG_PASSWORD").value_or("");
      // Only the host and the user are required here; an empty port or password is passed on as it
      // is.
      if (t.server.empty() || t.user.empty()) {
        throw std::runtime_error(
            "QUORVANE_TEST_ENGINE=PG needs QUORVANE_TEST_PG_HOST, _PORT, _USER and _PASSWORD_FILE");
      }
    } else if (engine.empty() || engine == "FB") {
      t.driver_id = "FB";
      t.server = EnvOrEmpty("QUORVANE_TEST_FB_SERVER");
      t.port = EnvOrEmpty("QUORVANE_TEST_FB_PORT");
      t.user = reader.Text("QUORVANE_DB_USER").value_or("SYSDBA");
      t.password = reader.Text("QUORVANE_DB_PASSWORD").value_or("");
    } else {
      throw std::runtime_error("QUORVANE_TEST_ENGINE is FB or PG, not " + engine);
    }
    return t;
  }();
  return target;
}

std::string OneRowTable() {
  // The PostgreSQL form is a derived table with a single row and a column `um`, so "select 0 from
  // " followed by it returns one row.
  return Target().PostgreSql() ? "(values (0)) as uma_linha (um)" : "rdb$database";
}

DbFixture::DbFixture(std::initializer_list<TestDatabase> databases) {
  // On Firebird server_created_ stays empty, so the destructor has nothing to drop; the files go
  // with the temporary folder.
  if (!Target().PostgreSql()) {
    for (auto database : databases) {
      if (database == TestDatabase::kEmpty) {
        db::CreateDatabase(Definition(database));
      } else {
        // copy_file refuses to overwrite, so naming a schema database twice in the list throws.
        fs::copy_file(Templates() / (std::string(Name(database)) + ".fdb"), File(database));
      }
    }
    return;
  }
  // Must be set before ServerName or Definition is used, as both build on it.
  server_prefix_ = NewServerPrefix();
  try {
    ServerAdmin admin;
    for (auto database : databases) {
      if (database == TestDatabase::kEmpty) {
        db::CreateDatabase(Definition(database));
      } else {
        // Called only when a schema is asked for, so a fixture with just kEmpty never triggers a
        // template build.
        EnsureServerTemplates();
        admin.Exec("create database " + ServerName(database) + " template " + ServerTemplateName(database));
      }
      // Recorded only once the database exists, so the clean-up never names one whose creation
      // failed.
      server_created_.push_back(database);
    }
  } catch (...) {
    // The destructor does not run when the constructor throws, so databases already made are
    // dropped here before the exception goes on.
    DropServerDatabases();
    throw;
  }
}

DbFixture::~DbFixture() {
  DropServerDatabases();
}

// Runs in the destructor and while another exception is being handled, so a failure is printed
// instead of thrown.
void DbFixture::DropServerDatabases() noexcept {
  if (server_created_.empty()) return;
  try {
    ServerAdmin admin;
    for (auto database : server_created_)
      admin.Exec("drop database if exists " + ServerName(database) + " with (force)");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "DbFixture: the test databases %s* were not dropped: %s\n", server_prefix_.c_str(),
                 error.what());
  }
  server_created_.clear();
}

fs::path DbFixture::File(TestDatabase database) const {
  if (Target().PostgreSql()) throw std::logic_error("a PostgreSQL test database has no file");
  // Only builds the path; it does not check that the constructor made this database.
  return Folder() / (std::string(Name(database)) + ".fdb");
}

std::string DbFixture::ServerName(TestDatabase database) const {
  return server_prefix_ + Name(database);
}

db::ConnectionDefinition DbFixture::Definition(TestDatabase database) const {
  const DatabaseTarget& target = Target();
  db::ConnectionDefinition definition;
  definition.driver_id = target.driver_id;
  definition.server = target.server;
  definition.port = target.port;
  // File() throws on PostgreSQL, so it may be called only on the Firebird side of this choice.
  definition.database = target.PostgreSql() ? ServerName(database) : File(database).string();
  definition.user_name = target.user;
  definition.password = target.password;
  definition.pooled = true;
  return definition;
}

fs::path DbFixture::WriteSetupFile(const nlohmann::ordered_json& extra) const {
  const DatabaseTarget& target = Target();
  const auto where = [this, &target](TestDatabase database) {
    return target.PostgreSql() ? ServerName(database) : File(database).string();
  };
  nlohmann::ordered_json setup = {
      {"driverAgendamento", target.driver_id},
      {"servidorAgendamento", target.server},
      {"portaAgendamento", target.port},
      {"bancoAgendamento", where(TestDatabase::kAgendamento)},
      {"driverFluxo", target.driver_id},
      {"servidorFluxo", target.server},
      {"portaFluxo", target.port},
      {"bancoFluxo", where(TestDatabase::kFluxo)},
  };
  // Assigning by key replaces a member of the same name and appends a new one, which is how
  // `extra` wins.
  for (const auto& [key, value] : extra.items())
    setup[key] = value;
  const fs::path file = Folder() / "files" / "setup.json";
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << setup.dump(2) << '\n';
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

}  // namespace support
