#include "ops/generic_controllers.h"

#include <filesystem>
#include <fstream>

#include "ops/io_utils.h"
#include "ops/quorvane.h"
#include "platform/web/http_exception.h"

namespace ops {
namespace {

namespace fs = std::filesystem;

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

bool IsLogName(std::string_view name) {
  name = Trim(name);
  return name.size() >= 4 && name.substr(name.size() - 4) == ".log";
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder.push_back('/');
  return folder;
}

void Visit(const fs::path& folder, nlohmann::ordered_json& list) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;  // a folder that cannot be listed gives no entries
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    const auto& entry = *it;
    const auto status = entry.symlink_status(error);
    if (error) continue;
    if (fs::is_directory(status)) {
      Visit(entry.path(), list);
    } else if (!fs::is_symlink(status) && IsLogName(entry.path().filename().string())) {
      list.push_back({{"name", entry.path().filename().string()}, {"path", WithSlash(folder.string())}});
    }
  }
}

// The module folder, and the logs folder when a setting puts it elsewhere.
std::vector<std::string> ModuleRoots() {
  std::vector<std::string> roots{IOUtils::GetApplicationPath()};
  const auto logs = IOUtils::GetApplicationLogDirectory(false);
  const auto relative = fs::weakly_canonical(logs).lexically_relative(fs::weakly_canonical(roots.front()));
  if (relative.empty() || *relative.begin() == "..") roots.push_back(logs);
  return roots;
}

}  // namespace

std::string GenericControllerUtils::NormalizePath(std::string_view path) {
  path = Trim(path);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

void GenericPingController::Registry(web::App& app, std::string_view name) {
  app.Get(GenericControllerUtils::NormalizePath(name),
          [](web::Request&, web::Response& response) { response.SetContent(Quorvane::GetInstance().GetStatus()); });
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
  const auto wanted = fs::canonical(file, error);
  bool listed = false;
  if (!error) {
    for (const auto& item : ListLogFiles(roots)) {
      const auto candidate = fs::canonical(item["path"].get<std::string>() + item["name"].get<std::string>(), error);
      if (!error && candidate == wanted) {
        listed = true;
        break;
      }
    }
  }
  if (!listed) throw web::HttpException(403, "Arquivo de log não permitido");
  auto stream = std::make_unique<std::ifstream>(wanted, std::ios::binary);
  if (!*stream) throw web::ClientError("Não foi possível abrir o arquivo " + file);
  return stream;
}

}  // namespace ops
