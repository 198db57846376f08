// The module's own file and folders, the platform's setup file, file versions, and files moved to and from
// Base64 text and zip archives. The module is the loaded library (agendamento.so), never the host process;
// every folder ends in "/".
#pragma once

#include <string>
#include <vector>

#include "ops/module_layout.h"

namespace ops {

class IOUtils {
 public:
  IOUtils() = delete;

  // The folders of a read-only install, given once when the module loads, before any folder is asked for. Without
  // them the module keeps the default layout.
  static void UseLayoutOverrides(LayoutOverrides overrides);

  // The module file's full path, found from the address of this library's own code.
  static std::string GetApplicationName();
  // The module file's folder.
  static std::string GetApplicationPath();
  // "logs/" and "temp/" in the module folder unless the overrides (QUORVANE_LOG_DIR / QUORVANE_TEMP_DIR) say otherwise.
  // With create_if_not_exists a missing folder is created (one level); a failure throws std::filesystem_error.
  static std::string GetApplicationLogDirectory(bool create_if_not_exists);
  static std::string GetApplicationTempDirectory(bool create_if_not_exists);
  // The system's temporary folder (TMPDIR, else /tmp).
  static std::string GetTempDirectory();
  // The setup file's full path (a file, despite the name): the override (QUORVANE_SETUP_FILE), else "files/setup.json"
  // in the parent of the module folder. Worked out once per process; whether the file exists is not checked.
  static std::string GetSetupDirectory();
  // "diretorioWebextension" of the setup file, ending in "/". Throws "<setup file> not found".
  static std::string GetWebExtensionDirectory();

  // The version note of an ELF file as "major.minor.patch.build"; "0.0.0.0" for a missing file, a file that
  // is not ELF, or one without the note.
  static std::string GetFileVersion(const std::string& file);
  // The running module's version, read once on first use (the module's load asks for it).
  static const std::string& ModuleVersion();

  // The file's bytes as Base64 in MIME lines.
  static std::string EncodeFile(const std::string& file_name);
  // Writes the bytes of the Base64 text to destination, replacing it; returns destination.
  static std::string DecodeFile(const std::string& base64_text, const std::string& destination);

  // A new archive at destination holding each file under its own name without folder, compressed with Deflate.
  static void ZipFiles(const std::vector<std::string>& files, const std::string& destination);
  static void ZipFile(const std::string& file_name, const std::string& destination);
  // Extracts every entry into the destination folder (created when missing). The whole archive is checked
  // first: an entry with an absolute name, a ".." step or a link type refuses it before anything is written,
  // and no entry is written through a link, so nothing lands outside the destination.
  static void UnZipFiles(const std::string& file_name, const std::string& destination);

  // Deletes every file directly in the folder; files that cannot be deleted stay, silently.
  static void DeleteFilesFromFolder(const std::string& folder);
};

}  // namespace ops
