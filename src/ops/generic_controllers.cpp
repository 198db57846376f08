/*
 * Registers two GET routes, one for the module's status and one that lists log files or streams
 * one of them. The log route works out its root folders at each request and passes them to
 * ListLogFiles, which walks them through Visit, or to OpenLogFile, which builds the same list
 * again to check the requested file. The listing thus decides what can be downloaded, and a change
 * to Visit or IsLogName changes both.
 */
#include "ops/generic_controllers.h"

#include <filesystem>
#include <fstream>

#include "ops/io_utils.h"
#include "platform/status/status.h"
#include "platform/text/text.h"
#include "platform/web/http_exception.h"

namespace ops {
namespace {

namespace fs = std::filesystem;

// Only the test uses the trimmed name; the list keeps the name as it is on disk. Case counts, so
// "A.LOG" is left out.
bool IsLogName(std::string_view name) {
  return text::Trim(name).ends_with(".log");
}

void Visit(const fs::path& folder, nlohmann::ordered_json& list) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;  // a folder that cannot be listed gives no entries
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const auto& entry = *it;
    // This looks at the link itself and not at its target, so the walk cannot loop through a
    // linked folder or leave the tree, and linked files stay out of the list.
    const auto status = entry.symlink_status(error);
    // An entry that cannot be examined is passed over and the rest of the folder is still listed.
    if (error) continue;
    if (fs::is_directory(status)) {
      Visit(entry.path(), list);
    } else if (!fs::is_symlink(status) && IsLogName(entry.path().filename().string())) {
      list.push_back({{"name", entry.path().filename().string()}, {"path", text::WithTrailingSlash(folder.string())}});
    }
  }
}

// The module folder, and the logs folder when a setting puts it elsewhere.
std::vector<std::string> ModuleRoots() {
  std::vector<std::string> roots{IOUtils::GetApplicationPath()};
  const auto logs = IOUtils::GetApplicationLogDirectory(false);
  // With the module in "/m", logs in "/m/logs" give a relative path that starts with "logs", which
  // the walk already covers. Logs in "/var/log" give "../var/log", so they become a second root;
  // without this test the first case would list its files twice.
  const auto relative = fs::weakly_canonical(logs).lexically_relative(fs::weakly_canonical(roots.front()));
  if (relative.empty() || *relative.begin() == "..") roots.push_back(logs);
  return roots;
}

}  // namespace

std::string GenericControllerUtils::NormalizePath(std::string_view path) {
  path = text::WithoutTrailingSlash(text::Trim(path));
  if (path.starts_with('/')) path.remove_prefix(1);
  return std::string(path);
}

void GenericPingController::Registry(web::App& app, std::string_view name, const Quorvane& status) {
  app.Get(GenericControllerUtils::NormalizePath(name),
          [&status](web::Request&, web::Response& response) { response.SetContent(status.GetStatus()); });
}

void GenericLogController::Registry(web::App& app, std::string_view name) {
  app.Get(GenericControllerUtils::NormalizePath(name), [](web::Request& request, web::Response& response) {
    const auto roots = ModuleRoots();
    if (const auto file = request.QueryParam("file")) {
      response.SetContentStream(OpenLogFile(roots, *file));
    } else {
      response.SetContent(ListLogFiles(roots));
    }
  });
}

nlohmann::ordered_json GenericLogController::ListLogFiles(const std::vector<std::string>& roots) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& root : roots)
    Visit(root, list);
  return list;
}

std::unique_ptr<std::istream> GenericLogController::OpenLogFile(const std::vector<std::string>& roots,
                                                                const std::string& file) {
  // Compared as the file system resolves them, so neither ".." nor a link can name something outside the list.
  std::error_code error;
  // A path that does not exist fails here and ends in the same 403 as a file outside the list.
  const auto wanted = fs::canonical(file, error);
  bool listed = false;
  if (!error) {
    for (const auto& item : ListLogFiles(roots)) {
      // The listed path ends in "/", so joining the two strings gives the full name. A file that
      // vanished since the listing only sets the error and is skipped.
      const auto candidate = fs::canonical(item["path"].get<std::string>() + item["name"].get<std::string>(), error);
      if (!error && candidate == wanted) {
        listed = true;
        break;
      }
    }
  }
  if (!listed) throw web::HttpException(403, "Arquivo de log não permitido");
  // The resolved path is opened, not the text of the request, so the name opened is the one that
  // was compared.
  auto stream = std::make_unique<std::ifstream>(wanted, std::ios::binary);
  if (!*stream) throw status::Error(status::Kind::kFailed, "Não foi possível abrir o arquivo " + file);
  return stream;
}

}  // namespace ops
