/*
 * Tests how connection settings and the credentials in environment variables become a pooled
 * database definition, and how a factory reads those settings from a JSON setup file. The shared
 * fixture starts each test with the credential variables unset and puts the old values back at its
 * end, so a test sets what it needs and then calls Definition, which reads the environment at that
 * moment. Two parameterized suites build on that fixture, one for embedded database paths and one
 * for credential errors. The last two tests write a setup file and go through ConnectionFactory,
 * and the second of them feeds the factory's settings back into Definition.
 */
#include "data/connection_factory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "data/scoped_env.h"
#include "platform/db/connection_definition.h"
#include "platform/settings/reader.h"
#include "support/temp_folder.h"

namespace data {
namespace {
namespace fs = std::filesystem;

// SetUp unsets these names. A further credential variable belongs in this list too, or a value
// from the shell that runs the tests could change their result.
const char* const kCredentials[] = {"QUORVANE_DB_USER", "QUORVANE_DB_USER_FILE", "QUORVANE_DB_PASSWORD",
                                    "QUORVANE_DB_PASSWORD_FILE"};

// The pooled definition with the credentials of the process's environment, read as the module reads them when it
// loads.
db::ConnectionDefinition Definition(const ConnectionSettings& place, const fs::path& setup_folder) {
  // Read runs again on each call, so changes made through env_ count only if they come before the
  // call to Definition.
  return PooledDefinition(place, setup_folder, DatabaseCredentials::Read(settings::Reader::Process()));
}

class PooledDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, an inherited QUORVANE_DB_PASSWORD_FILE would clash with the
    // QUORVANE_DB_PASSWORD that ServerDefinition sets, and the test would end in the "both set"
    // error.
    for (const char* name : kCredentials)
      env_.Clear(name);
  }

  // GoogleTest builds a new fixture object for each test, so the destructor of this member
  // restores the environment between tests.
  ScopedEnv env_;
  support::TempFolder folder_;
};

TEST_F(PooledDefinitionTest, ServerDefinition) {
  env_.Set("QUORVANE_DB_USER", "agenda");
  // The equals sign and the blank must reach the definition unchanged, without quoting or trimming
  // inside the value.
  env_.Set("QUORVANE_DB_PASSWORD", "p=w d");
  const auto definition = Definition({"db.interno", "3050", "agendamento", ""}, "/srv/files");
  EXPECT_EQ(definition.driver_id, "FB");
  EXPECT_EQ(definition.server, "db.interno");
  EXPECT_EQ(definition.port, "3050");
  EXPECT_EQ(definition.database, "agendamento");
  EXPECT_EQ(definition.user_name, "agenda");
  EXPECT_EQ(definition.character_set, "utf8");
  // The form is server/port:database. Neither the user name nor the password appears in it.
  EXPECT_EQ(definition.ConnectionString(), "db.interno/3050:agendamento");
  EXPECT_EQ(definition.password, "p=w d");
  EXPECT_TRUE(definition.pooled);
  EXPECT_EQ(definition.pool_maximum_items, 1000);
  EXPECT_EQ(definition.pool_cleanup_timeout, std::chrono::milliseconds(60000));
  EXPECT_EQ(definition.pool_expire_timeout, std::chrono::milliseconds(60000));
}

struct EmbeddedCase {
  const char* label;
  const char* database;
  const char* expected;
  // GoogleTest finds this by argument-dependent lookup and prints the path on a failure instead of
  // the raw bytes of the struct.
  friend void PrintTo(const EmbeddedCase& c, std::ostream* os) { *os << c.database; }
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second testing::Test
// base beside that of the fixture.
class EmbeddedDatabaseTest : public PooledDefinitionTest, public ::testing::WithParamInterface<EmbeddedCase> {};

TEST_P(EmbeddedDatabaseTest, LocalPathsResolveAgainstTheSetupFolder) {
  // The empty server makes the definition embedded. No credential is set here, yet the call must
  // succeed and fall back to SYSDBA with an empty password.
  const auto definition = Definition({"", "", GetParam().database, ""}, "/srv/files");
  EXPECT_TRUE(definition.Embedded());
  EXPECT_EQ(definition.database, GetParam().expected);
  EXPECT_EQ(definition.user_name, "SYSDBA");
  EXPECT_EQ(definition.password, "");
}

// With /srv/files as setup folder, "../data/agendamento.fdb" climbs one level and comes out as
// /srv/data/agendamento.fdb, with the dots folded away, while an absolute path ignores the folder.
// The label becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Paths, EmbeddedDatabaseTest,
    ::testing::Values(EmbeddedCase{"relative", "agendamento.fdb", "/srv/files/agendamento.fdb"},
                      EmbeddedCase{"parent", "../data/agendamento.fdb", "/srv/data/agendamento.fdb"},
                      EmbeddedCase{"absolute", "/var/lib/agendamento.fdb", "/var/lib/agendamento.fdb"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(PooledDefinitionTest, CredentialsFromFiles) {
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // Definition reads it. One file ends in a line feed and the other in a carriage return and line
  // feed; neither ending may stay in the credential.
  std::ofstream(folder_ / "user") << "agenda\n";
  std::ofstream(folder_ / "password") << "s3cr\xC3\xA9t\r\n";
  env_.Set("QUORVANE_DB_USER_FILE", folder_ / "user");
  env_.Set("QUORVANE_DB_PASSWORD_FILE", folder_ / "password");
  const auto definition = Definition({"10.0.0.5", "", "agendamento", ""}, folder_.path());
  EXPECT_EQ(definition.user_name, "agenda");
  // The two escaped bytes are one accented letter in UTF-8 and must come through as they were
  // written.
  EXPECT_EQ(definition.password, "s3cr\xC3\xA9t");
}

struct CredentialProblem {
  const char* name;
  // Variables to set on top of the cleared environment. The value "<missing>" is a marker that the
  // test replaces with a path.
  std::map<std::string, std::string> env;
  const char* message_part;
  friend void PrintTo(const CredentialProblem& c, std::ostream* os) { *os << c.name; }
};

class CredentialProblemTest : public PooledDefinitionTest, public ::testing::WithParamInterface<CredentialProblem> {};

TEST_P(CredentialProblemTest, FailsNamingTheSettingNeverTheValue) {
  // The temporary folder does not exist yet when the parameters are built, so the marker is turned
  // here into the path of a file that nobody creates.
  for (const auto& [name, value] : GetParam().env)
    env_.Set(name, value == "<missing>" ? folder_ / "none" : value);
  try {
    Definition({"db.interno", "3050", "agendamento", ""}, folder_.path());
    // Reached only when Definition did not throw. FAIL records the failure and returns from the
    // test body.
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(GetParam().message_part), std::string::npos) << message;
    // "hunter2" is the password of the no_user and both_forms cases, and an error text must not
    // reveal it. In the other two cases it is not set, so the check holds trivially.
    EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  }
}

// The server is named in these cases, so credentials are required, unlike for an embedded
// database. In both_forms the file is /dev/null, which can be read, so the error has to come from
// the two forms being given together and not from the file.
INSTANTIATE_TEST_SUITE_P(
    Server, CredentialProblemTest,
    ::testing::Values(
        CredentialProblem{"no_user", {{"QUORVANE_DB_PASSWORD", "hunter2"}}, "QUORVANE_DB_USER is not set"},
        CredentialProblem{"no_password", {{"QUORVANE_DB_USER", "agenda"}}, "QUORVANE_DB_PASSWORD is not set"},
        CredentialProblem{"both_forms",
                          {{"QUORVANE_DB_USER", "agenda"},
                           {"QUORVANE_DB_PASSWORD", "hunter2"},
                           {"QUORVANE_DB_PASSWORD_FILE", "/dev/null"}},
                          "both set"},
        CredentialProblem{"unreadable_file",
                          {{"QUORVANE_DB_USER", "agenda"}, {"QUORVANE_DB_PASSWORD_FILE", "<missing>"}},
                          "QUORVANE_DB_PASSWORD_FILE cannot be read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PooledDefinitionTest, SettingsOfEachEntryAndNumericPort) {
  const fs::path file = folder_ / "setup.json";
  // One port is a JSON number and the other a string; both must arrive as text. The charset and
  // driver members are left out to show their defaults, an empty string and "FB".
  std::ofstream(file) << R"({"servidorAgendamento":"a.host","portaAgendamento":3050,"bancoAgendamento":"ag",)"
                      << R"("servidorFluxo":"f.host","portaFluxo":"3051","bancoFluxo":"fl"})";
  db::ConnectionManager manager;
  // The factory gets a function that returns the path of the setup file. Empty credentials are
  // enough, since reading the settings does not need them.
  const ConnectionFactory factory([file] { return file; }, manager, DatabaseCredentials{});
  const ConnectionSettings agendamento = factory.Agendamento().ConnectionSettings();
  EXPECT_EQ(agendamento.server, "a.host");
  EXPECT_EQ(agendamento.port, "3050");
  EXPECT_EQ(agendamento.database, "ag");
  EXPECT_EQ(agendamento.charset, "");
  const ConnectionSettings fluxo = factory.Fluxo("DD").ConnectionSettings();
  EXPECT_EQ(fluxo.server, "f.host");
  EXPECT_EQ(fluxo.port, "3051");
  EXPECT_EQ(fluxo.database, "fl");
  EXPECT_EQ(agendamento.driver, "FB");
  // Reading the settings registers nothing.
  EXPECT_FALSE(manager.IsConnectionDef(ConnectionFactory::kAgendamentoName));
  // "DD" is the name passed to Fluxo above.
  EXPECT_FALSE(manager.IsConnectionDef("DD"));
}

// The engine of each database comes from its own member; PostgreSQL has no embedded form, so its credentials are
// always needed, its port defaults to 5432 and its database is a name, never a path.
TEST_F(PooledDefinitionTest, EachDatabaseNamesItsEngine) {
  env_.Set("QUORVANE_DB_USER", "agenda");
  env_.Set("QUORVANE_DB_PASSWORD", "segredo");
  const fs::path file = folder_ / "setup.json";
  // The blanks around PG must be trimmed. There is no driverFluxo member, so the second database
  // falls back to "FB" and does not take over the engine of the first.
  std::ofstream(file) << R"({"servidorAgendamento":"","portaAgendamento":"","bancoAgendamento":"agendamento",)"
                      << R"("driverAgendamento":" PG ","servidorFluxo":"","portaFluxo":"","bancoFluxo":"fluxo.fdb"})";
  db::ConnectionManager manager;
  const ConnectionFactory factory([file] { return file; }, manager, DatabaseCredentials{});
  ASSERT_EQ(factory.Agendamento().ConnectionSettings().driver, "PG");
  const auto pg = Definition(factory.Agendamento().ConnectionSettings(), folder_.path());
  EXPECT_EQ(pg.driver_id, "PG");
  EXPECT_EQ(pg.port, "5432");
  EXPECT_EQ(pg.database, "agendamento");
  EXPECT_EQ(pg.user_name, "agenda");
  EXPECT_EQ(pg.password, "segredo");
  // The same empty server now means an embedded database, so the relative file name is resolved
  // against the folder.
  const auto fb = Definition(factory.Fluxo("").ConnectionSettings(), folder_.path());
  EXPECT_EQ(fb.driver_id, "FB");
  EXPECT_EQ(fs::path(fb.database), folder_ / "fluxo.fdb");

  // The user stays set and only the password goes, so the empty server alone would have to excuse
  // the missing password. For PG it does not.
  env_.Clear("QUORVANE_DB_PASSWORD");
  EXPECT_THROW(Definition({"", "", "agendamento", "", "PG"}, folder_.path()), std::runtime_error);

  // Opening the stream truncates the old file. The factory built above must see the new text, so
  // it may not keep settings from its earlier reads.
  std::ofstream(file) << R"({"servidorFluxo":"","portaFluxo":"","bancoFluxo":"f","driverFluxo":"MSSQL"})";
  try {
    factory.Fluxo("").ConnectionSettings();
    ADD_FAILURE() << "an unknown engine was accepted";
  } catch (const std::runtime_error& error) {
    // The whole message is compared, so a change to its wording or to the way the path is shown
    // must be made here too.
    EXPECT_EQ(std::string(error.what()),
              "the member \"driverFluxo\" of " + file.string() + " must be \"FB\" or \"PG\"");
  }
}

}  // namespace
}  // namespace data
