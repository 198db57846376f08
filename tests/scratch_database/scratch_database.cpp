/*
 * Creates a Firebird file in one of two ways and then registers it under the caller's definition
 * name. With a schema, a shell script does the work in a child process that is waited for; without
 * one, db::CreateDatabase is called. Registration comes last, so a creation that throws leaves
 * nothing registered.
 */
#include "scratch_database/scratch_database.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "platform/db/create_database.h"

extern char** environ;

namespace scratch {

void CreateFromScripts(std::string_view schema, const std::filesystem::path& file) {
  std::string script = (std::filesystem::path(QUORVANE_SOURCE_DIR) / "scripts" / "create-db.sh").string();
  std::string name(schema);
  std::string target = file.string();
  // The argument list needs mutable pointers, hence the local strings, which must outlive the
  // spawn call.
  std::vector<char*> argv{script.data(), name.data(), target.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, script.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + script);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("lost " + script);
  }
  // WEXITSTATUS means something only after a normal exit, so death by a signal is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(script + " " + name + " failed; its output is above");
  }
}

ScratchDatabase::ScratchDatabase(const std::string& definition_name, std::string_view schema) {
  definition_.database = folder_ / (schema.empty() ? std::string("scratch.fdb") : std::string(schema) + ".fdb");
  definition_.user_name = "SYSDBA";
  definition_.pooled = true;
  if (schema.empty()) {
    db::CreateDatabase(definition_);
  } else {
    CreateFromScripts(schema, definition_.database);
  }
  manager_.AddConnectionDef(definition_name, definition_);
}

}  // namespace scratch
