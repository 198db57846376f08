#include "support/db_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "ops/deployment_setting.h"
#include "platform/db/create_database.h"

extern char** environ;

namespace support {
namespace fs = std::filesystem;
namespace {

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

std::string EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// Templates are keyed by the content of everything that builds them, so a changed script never meets a stale
// template, while unchanged ones are reused by every test process of the run (and of later runs).
std::string ScriptsDigest() {
  const fs::path source = QUORVANE_SOURCE_DIR;
  std::vector<fs::path> files{source / "scripts" / "create-db.sh"};
  for (const auto& entry : fs::recursive_directory_iterator(source / "db")) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto mix = [&hash](const std::string& bytes) {
    for (unsigned char c : bytes)
      hash = (hash ^ c) * 1099511628211ull;
  };
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    mix(file.lexically_relative(source).string());
    mix(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Holds an exclusive lock on a file for the life of the object; other test processes wait for it.
class FileLock {
 public:
  explicit FileLock(const fs::path& path) : fd_(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644)) {
    if (fd_ < 0) throw std::runtime_error("cannot open " + path.string());
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        throw std::runtime_error("cannot lock " + path.string());
      }
    }
  }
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
  FileLock lock(root / ".lock");
  const fs::path folder = root / ScriptsDigest();
  const bool complete = fs::exists(folder / "agendamento.fdb") && fs::exists(folder / "fluxo.fdb");
  if (complete) return folder;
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
  if (folder.empty()) folder = MakeTemplates();
  return folder;
}

}  // namespace

std::string RunProgram(const std::vector<std::string>& argv) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& arg : args)
    pointers.push_back(arg.data());
  pointers.push_back(nullptr);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe for " + argv.at(0));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  if (spawned != 0) {
    ::close(output[0]);
    throw std::runtime_error("cannot start " + argv.at(0));
  }

  std::string text;
  char buffer[4096];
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
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command;
    for (const auto& arg : argv)
      command += (command.empty() ? "" : " ") + arg;
    throw std::runtime_error(command + " failed:\n" + text);
  }
  return text;
}

const FirebirdTarget& Target() {
  static const FirebirdTarget target = [] {
    FirebirdTarget t;
    t.server = EnvOrEmpty("QUORVANE_TEST_FB_SERVER");
    t.port = EnvOrEmpty("QUORVANE_TEST_FB_PORT");
    t.user = ops::DeploymentSetting("QUORVANE_DB_USER").value_or("SYSDBA");
    t.password = ops::DeploymentSetting("QUORVANE_DB_PASSWORD").value_or("");
    return t;
  }();
  return target;
}

DbFixture::DbFixture(std::initializer_list<TestDatabase> databases) {
  for (auto database : databases) {
    if (database == TestDatabase::kEmpty) {
      db::CreateDatabase(Definition(database));
    } else {
      fs::copy_file(Templates() / (std::string(Name(database)) + ".fdb"), File(database));
    }
  }
}

fs::path DbFixture::File(TestDatabase database) const {
  return Folder() / (std::string(Name(database)) + ".fdb");
}

db::ConnectionDefinition DbFixture::Definition(TestDatabase database) const {
  const FirebirdTarget& target = Target();
  db::ConnectionDefinition definition;
  definition.server = target.server;
  definition.port = target.port;
  definition.database = File(database).string();
  definition.user_name = target.user;
  definition.password = target.password;
  definition.pooled = true;
  return definition;
}

fs::path DbFixture::WriteSetupFile(const nlohmann::ordered_json& extra) const {
  const FirebirdTarget& target = Target();
  nlohmann::ordered_json setup = {
      {"servidorAgendamento", target.server},
      {"portaAgendamento", target.port},
      {"bancoAgendamento", File(TestDatabase::kAgendamento).string()},
      {"servidorFluxo", target.server},
      {"portaFluxo", target.port},
      {"bancoFluxo", File(TestDatabase::kFluxo).string()},
  };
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
