// The platform's shared setup file: a JSON object of text members (a number is read by its text form).
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace ops {

// Where the setup file is; asked each time the settings are read, so a file that appears later is found.
using SetupFileLocator = std::function<std::filesystem::path()>;

// The module's setup file, as IOUtils::GetSetupDirectory names it.
SetupFileLocator ModuleSetupFile();

// Decodes the bytes of a text file to UTF-8: a byte-order mark (UTF-8, UTF-16 LE/BE) decides the encoding; without
// one the bytes are taken as UTF-8 when they are valid UTF-8, else as Windows-1252, the platform's ANSI code page.
std::string DecodeText(std::string_view bytes);

// Reads and parses the setup file. When a member occurs twice, the first occurrence counts. Throws
// std::runtime_error with the path followed by " not found" when the file does not exist, and with a message naming
// the file when it cannot be read or is not a JSON object.
nlohmann::json ReadSetupFile(const std::filesystem::path& file);

// The text form of a member: a string as it is, a number or a Boolean by its JSON text. Throws std::runtime_error
// naming the file and the member when it is missing, null, an array or an object.
std::string SetupText(const nlohmann::json& setup, const std::string& member, const std::filesystem::path& file);

}  // namespace ops
