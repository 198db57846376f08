// The health and log routes: generic controllers registered by name under the route prefix.
#pragma once

#include <string>
#include <string_view>

#include "ops/quorvane.h"
#include "platform/web/app.h"

namespace ops {

class GenericControllerUtils {
 public:
  // Trims blanks, then drops one trailing and one leading "/": "/ping/" becomes "ping", "//ping" becomes "/ping".
  static std::string NormalizePath(std::string_view path);
};

// GET <name>: the module's status document.
class GenericPingController {
 public:
  // `status` outlives the app's routes.
  static void Registry(web::App& app, std::string_view name, const Quorvane& status);
};

// GET <name>: the ".log" files of the module's folder tree; with "file", that file as a download.
class GenericLogController {
 public:
  static void Registry(web::App& app, std::string_view name);

  // {"name", "path"} of every file whose name ends with ".log" (exactly) below the roots, folders visited depth
  // first as they are met; linked folders are not entered. "path" ends in "/".
  static nlohmann::ordered_json ListLogFiles(const std::vector<std::string>& roots);
  // Opens a file for download when it is one the listing gives right now; anything else is refused with 403
  // before the file is read.
  static std::unique_ptr<std::istream> OpenLogFile(const std::vector<std::string>& roots, const std::string& file);
};

}  // namespace ops
