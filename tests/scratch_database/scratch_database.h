// Fresh Firebird databases for tests and benchmarks.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/db/connection_definition.h"
#include "platform/db/connection_manager.h"
#include "support/temp_folder.h"

namespace scratch {

// Makes FILE from the schema scripts with scripts/create-db.sh ("agendamento" or "fluxo"). Throws when the script
// fails; its own output on stderr says why.
void CreateFromScripts(std::string_view schema, const std::filesystem::path& file);

// A database in a temporary folder of its own, registered as a pooled embedded definition on a manager of its own;
// both go at the end. Without a schema the database is empty.
class ScratchDatabase {
 public:
  explicit ScratchDatabase(const std::string& definition_name, std::string_view schema = {});

  std::filesystem::path Folder() const { return folder_.path(); }
  const db::ConnectionDefinition& Definition() const { return definition_; }
  db::ConnectionManager& Manager() { return manager_; }

 private:
  support::TempFolder folder_;
  db::ConnectionDefinition definition_;
  db::ConnectionManager manager_;  // declared last: it closes its attachments before the folder goes
};

}  // namespace scratch
