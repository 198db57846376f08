// The console: a page of plain files (HTML, CSS, JavaScript, an icon) kept in the folder "console/" beside the
// module file and served outside the API prefix. The files hold no data, so they need no token; the page reads and
// writes everything through the API with the user's token.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/app.h"

namespace ops {

class ConsoleController {
 public:
  // The Content-Security-Policy of every file: nothing but this origin, no inline script or style, no frames.
  static constexpr std::string_view kContentSecurityPolicy =
      "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self'; "
      "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

  // GET <path> redirects to <path>/, GET <path>/ is the page, GET <path>/<name> one of its files, read from
  // `folder` at each request; anything else is 404. `path` is a whole path such as "/quorvane/console".
  static void Registry(web::App& app, const std::string& path, std::filesystem::path folder);
  // The routes of Registry, for the token check to let them pass.
  static std::vector<std::string> SkipRoutes(const std::string& path);
  // "console/" beside the module file.
  static std::filesystem::path ModuleFolder();

  struct File {
    std::string content_type;
    std::string content;
  };
  // The console's file `name` in `folder`. Only the fixed names of the console are looked up, and only as a
  // regular file whose real path lies in the real folder (a link out of the folder is refused); nullopt otherwise.
  static std::optional<File> Read(const std::filesystem::path& folder, std::string_view name);
};

}  // namespace ops
