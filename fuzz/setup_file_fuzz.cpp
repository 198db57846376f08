// Fuzzed bytes as the platform's setup file, read with ReadSetupFile and its members with SetupText, as every reader
// of the setup file does.
//
// Rules: the file is either a JSON object or refused with std::runtime_error; the decoded text is valid UTF-8
// whatever the bytes; a member is either text or refused with std::runtime_error; nothing else escapes.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fuzz/fuzz_check.h"
#include "ops/setup_file.h"
#include "platform/text/text.h"

namespace {

namespace fs = std::filesystem;

fs::path* setup_file = nullptr;

constexpr const char* kMembers[] = {
    "urlBase",       "urlBaseExterna", "servidorAgendamento", "portaAgendamento",  "bancoAgendamento",
    "servidorFluxo", "portaFluxo",     "bancoFluxo",          "driverAgendamento", "diretorioWebextension"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/quorvane-fuzz-setup.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) fuzz::Die("no temporary folder");
  setup_file = new fs::path(fs::path(pattern) / "setup.json");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!text::IsValidUtf8(ops::DecodeText(bytes))) fuzz::Die("DecodeText gave invalid UTF-8");
  std::ofstream(*setup_file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(size));
  nlohmann::json setup;
  try {
    setup = ops::ReadSetupFile(*setup_file);
  } catch (const std::runtime_error&) {
    return 0;
  }
  if (!setup.is_object()) fuzz::Die("ReadSetupFile returned something else than an object");
  for (const char* member : kMembers) {
    try {
      const std::string value = ops::SetupText(setup, member, *setup_file);
      if (setup.at(member).is_string() && value != setup.at(member).get<std::string>()) fuzz::Die("text changed");
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
