#include "ops/setup_file.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace ops {
namespace {

using ops_test::TempFolder;
using ops_test::WriteFile;

TEST(SetupFile, MembersReadAsTexts) {
  TempFolder folder;
  const std::string path = folder / "setup.json";
  WriteFile(path, R"({"urlBase": "http://127.0.0.1:8301/", "portaFluxo": 3050, "ativo": true, "nada": null,
                     "lista": [1], "objeto": {"a": "b"}, "nome": "São Paulo ✓"})");
  const SetupFile setup = SetupFile::Load(path);
  const std::pair<const char*, const char*> cases[] = {{"urlBase", "http://127.0.0.1:8301/"},
                                                       {"portaFluxo", "3050"},
                                                       {"ativo", "true"},
                                                       {"nada", ""},
                                                       {"lista", ""},
                                                       {"objeto", ""},
                                                       {"ausente", ""},
                                                       {"nome", "São Paulo ✓"}};
  for (const auto& [key, expected] : cases)
    EXPECT_EQ(setup.Text(key), expected) << key;
}

TEST(SetupFile, ByteOrderMarkSkipped) {
  TempFolder folder;
  const std::string path = folder / "setup.json";
  WriteFile(path, "\xEF\xBB\xBF{\"bancoFluxo\": \"fluxo.fdb\"}");
  EXPECT_EQ(SetupFile::Load(path).Text("bancoFluxo"), "fluxo.fdb");
}

TEST(SetupFile, MissingFileNamesItsPath) {
  TempFolder folder;
  const std::string path = folder / "files/setup.json";
  try {
    SetupFile::Load(path);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), path + " not found");
  }
}

TEST(SetupFile, AnythingButAnObjectRefused) {
  TempFolder folder;
  const std::string path = folder / "setup.json";
  for (const char* content : {"", "{\"a\": ", "[1, 2]", "\"text\""}) {
    WriteFile(path, content);
    EXPECT_THROW(SetupFile::Load(path), std::runtime_error) << content;
  }
}

}  // namespace
}  // namespace ops
