/*
 * Serves a fixed set of static files from one folder. Registry installs one route for the page and
 * one for a named file; both end in Serve, which lets Read find and load the file and then sets
 * the headers. SkipRoutes repeats the two route patterns of Registry, so a change to one needs the
 * same change in the other.
 */
#include "ops/console_controller.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "ops/io_utils.h"
#include "platform/web/http_exception.h"

namespace ops {
namespace {

struct Known {
  std::string_view name;
  std::string_view content_type;
};

// The whole console; a name not here is never looked up on disk.
constexpr std::array<Known, 4> kFiles = {{
    {"index.html", "text/html; charset=utf-8"},
    {"console.css", "text/css; charset=utf-8"},
    {"console.js", "application/javascript; charset=utf-8"},
    {"favicon.svg", "image/svg+xml"},
}};

// The headers of every answer of the console's routes.
void Protect(web::Response& response) {
  // With nosniff the browser keeps to the content type given in kFiles instead of guessing one
  // from the bytes.
  response.SetHeader("X-Content-Type-Options", "nosniff");
  response.SetHeader("Content-Security-Policy", std::string(ConsoleController::kContentSecurityPolicy));
  response.SetHeader("Referrer-Policy", "no-referrer");
  // A browser may store the files but must revalidate them before reuse, so a replaced file is
  // noticed.
  response.SetHeader("Cache-Control", "no-cache");
}

void Serve(web::Response& response, const std::filesystem::path& folder, std::string_view name) {
  std::optional<ConsoleController::File> file = ConsoleController::Read(folder, name);
  // An unlisted name, a missing file and an unreadable one all give the same 404.
  if (!file) throw web::HttpException(404, "Rota não encontrada");
  Protect(response);
  response.Send(std::move(file->content)).SetHeader("Content-Type", std::move(file->content_type));
}

}  // namespace

void ConsoleController::Registry(web::App& app, const std::string& path, std::filesystem::path folder) {
  app.GetOutsidePrefix(path, [path, folder](web::Request& request, web::Response& response) {
    // Without the trailing "/" the page's relative links would point one folder up.
    if (!request.PathInfo().ends_with('/')) {
      Protect(response);
      response.SetStatus(301).SetHeader("Location", path + "/");
      return;
    }
    Serve(response, folder, "index.html");
  });
  // The first handler copied the folder and this one moves it, so this registration has to stay
  // second.
  app.GetOutsidePrefix(path + "/:file", [folder = std::move(folder)](web::Request& request, web::Response& response) {
    // A missing parameter becomes an empty name, which is not in kFiles and so ends in 404.
    Serve(response, folder, request.Param("file").value_or(""));
  });
}

std::vector<std::string> ConsoleController::SkipRoutes(const std::string& path) {
  return {path, path + "/:file"};
}

std::filesystem::path ConsoleController::ModuleFolder() {
  return std::filesystem::path(IOUtils::GetApplicationPath()) / "console";
}

std::optional<ConsoleController::File> ConsoleController::Read(const std::filesystem::path& folder,
                                                               std::string_view name) {
  const auto known = std::find_if(kFiles.begin(), kFiles.end(), [name](const Known& k) { return k.name == name; });
  if (known == kFiles.end()) return std::nullopt;
  std::error_code error;
  // Both paths are resolved through links before they are compared. The folder itself may
  // therefore be a link, and a file may link to another file directly in the same folder, but a
  // target in a subfolder or elsewhere fails the parent test.
  const std::filesystem::path real_folder = std::filesystem::canonical(folder, error);
  if (error) return std::nullopt;
  const std::filesystem::path real_file = std::filesystem::canonical(folder / known->name, error);
  if (error || real_file.parent_path() != real_folder || !std::filesystem::is_regular_file(real_file, error)) {
    return std::nullopt;
  }
  std::ifstream in(real_file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  return File{std::string(known->content_type), std::move(content).str()};
}

}  // namespace ops
