// Connection definitions of the service's databases registered from the setup file, on the engine of this run
// (embedded, or the private server of scripts/test.sh).
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <fstream>
#include <thread>
#include <vector>

#include "data/connection_factory.h"
#include "data/data_set_factory.h"
#include "data/provider_connection.h"
#include "platform/db/connection_manager.h"
#include "platform/db/query.h"
#include "support/db_test.h"
#include "support/deployment_credentials.h"

namespace data {
namespace {
namespace fs = std::filesystem;

// Running a query opens a connection that is still closed, so the tests also use this to prove
// that a definition leads to the expected database.
std::int64_t Count(db::Connection& connection, const std::string& table) {
  auto factory = DataSetFactory::GetInstance(&connection);
  return factory.OpenQuery("select count(*) as n from " + table).FieldByName("n").AsLargeInt();
}

class DataConnectionTest : public support::DbTest {
 protected:
  // Counts how often the setup file's path is asked for: once per reading of the settings.
  ops::SetupFileLocator CountingLocator() {
    // The lambda works on the fixture's members, so the factories that hold it must be locals of
    // the test.
    return [this] {
      ++reads_;
      return setup_file_;
    };
  }

  // Has to be the path WriteSetupFile() writes to, since the tests ignore its result. The file
  // does not exist until a test creates it.
  fs::path setup_file_ = db_.Folder() / "files" / "setup.json";
  // Atomic because the locator may be called from several threads at once.
  std::atomic<int> reads_{0};
  // GoogleTest builds a new fixture for each test, so definitions registered here do not carry
  // over to the next one.
  db::ConnectionManager manager_;
};

TEST_F(DataConnectionTest, ConcurrentFirstUsersRegisterOnce) {
  db_.WriteSetupFile();
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  constexpr int kThreads = 16;
  // Holds the threads back until all 16 have arrived, so that their first calls overlap as much as
  // possible.
  std::barrier start(kThreads);
  // One slot per thread: writing to different elements of a vector needs no lock.
  std::vector<std::string> names(kThreads);
  std::vector<std::string> errors(kThreads);
  {
    // The threads are joined when this vector is destroyed at the end of the block, so the slots
    // can be read after it.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // `i` is captured by value because the loop goes on changing it while the threads run.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        // An exception leaving a thread's function would end the whole program, so it is kept as
        // text and compared later.
        try {
          names[i] = factory.Agendamento().ConnectionDefName();
        } catch (const std::exception& error) {
          errors[i] = error.what();
        }
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(errors[i], "");
    EXPECT_EQ(names[i], "Agendamento_Pooled");
  }
  // Sixteen simultaneous first users cause one reading of the settings.
  EXPECT_EQ(reads_, 1);
  // Later calls only look the name up.
  EXPECT_EQ(factory.Agendamento().ConnectionDefName(), "Agendamento_Pooled");
  EXPECT_EQ(reads_, 1);

  auto connection = factory.Agendamento().NewConnection();
  // NewConnection hands out a closed connection; the count below opens it.
  EXPECT_FALSE(connection->Connected());
  EXPECT_EQ(Count(*connection, "agendamento"), 0);
  EXPECT_EQ(connection->DriverId(), support::Target().driver_id);
}

TEST_F(DataConnectionTest, MissingSetupFileThenCreatedRegistersWithoutRestart) {
  // The factory can be made before the file exists, since the settings are read at the first use.
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  try {
    factory.Agendamento().ConnectionDefName();
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), setup_file_.string() + " not found");
  }
  // A failed reading must not leave a definition behind, or later calls would find the name and
  // never look at the file again.
  EXPECT_FALSE(manager_.IsConnectionDef("Agendamento_Pooled"));
  EXPECT_THROW(factory.Agendamento().NewConnection(), std::runtime_error);

  db_.WriteSetupFile();
  // The same factory recovers as soon as the file is there; the failures before it are not
  // remembered.
  auto connection = factory.Agendamento().NewConnection();
  EXPECT_TRUE(manager_.IsConnectionDef("Agendamento_Pooled"));
  EXPECT_EQ(Count(*connection, "agendamento_hora"), 0);
}

TEST_F(DataConnectionTest, SettingsReadOnlyAtRegistration) {
  db_.WriteSetupFile();
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  auto first = factory.Agendamento().NewConnection();
  EXPECT_EQ(Count(*first, "agendamento"), 0);
  // A later change of the file does not move a registered definition.
  db_.WriteSetupFile({{"bancoAgendamento", (db_.Folder() / "elsewhere.fdb").string()}});
  // Had the settings been read again, this connection would aim at elsewhere.fdb; the single
  // reading and the working count show it did not.
  auto second = factory.Agendamento().NewConnection();
  EXPECT_EQ(Count(*second, "agendamento"), 0);
  EXPECT_EQ(reads_, 1);
}

struct FluxoCase {
  const char* label;
  const char* given;
  const char* registered;
  // GoogleTest finds this through argument-dependent lookup and prints the label instead of the
  // bytes of the struct.
  friend void PrintTo(const FluxoCase& c, std::ostream* os) { *os << c.label; }
};

class FluxoNameTest : public DataConnectionTest, public ::testing::WithParamInterface<FluxoCase> {};

TEST_P(FluxoNameTest, RegistersUnderTheGivenOrTheDefaultName) {
  db_.WriteSetupFile();
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  EXPECT_EQ(factory.Fluxo(GetParam().given).ConnectionDefName(), GetParam().registered);
  EXPECT_TRUE(manager_.IsConnectionDef(GetParam().registered));
  // The second call with the same name finds the definition already registered and uses it.
  auto connection = factory.Fluxo(GetParam().given).NewConnection();
  EXPECT_EQ(Count(*connection, "doc_dicionario_tabela"), 3);
}

// Blanks decide only whether a name was given at all: "  \t " falls back to the default, while "
// DD " is registered with its spaces. The labels become part of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Names, FluxoNameTest,
                         ::testing::Values(FluxoCase{"empty", "", "CONTROLE_FLUXO_POOLED"},
                                           FluxoCase{"blank", "  \t ", "CONTROLE_FLUXO_POOLED"},
                                           FluxoCase{"given", "DD", "DD"}, FluxoCase{"untrimmed", " DD ", " DD "}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(DataConnectionTest, EmbeddedRelativePathIsRelativeToTheSetupFile) {
  if (support::Target().PostgreSql())
    GTEST_SKIP() << "opens the Firebird database file, which a PostgreSQL run has not";
  // An empty server is the embedded engine whatever this run's target is.
  fs::create_directories(setup_file_.parent_path());
  // The setup file lies in "files" below the database folder, so "../agendamento.fdb" leads to
  // that folder. Resolved against the working directory, the path would depend on where the tests
  // are started.
  std::ofstream(setup_file_) << R"({"servidorAgendamento": "", "portaAgendamento": "",)"
                             << R"( "bancoAgendamento": "../agendamento.fdb"})";
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  auto connection = factory.Agendamento().NewConnection();
  EXPECT_EQ(Count(*connection, "agendamento"), 0);
}

TEST_F(DataConnectionTest, BrokenSetupRegistersNothingAndTheNextCallTriesAgain) {
  fs::create_directories(setup_file_.parent_path());
  // The server and port are there, but bancoAgendamento is missing.
  std::ofstream(setup_file_) << R"({"servidorAgendamento": "", "portaAgendamento": ""})";
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  EXPECT_THROW(factory.Agendamento().ConnectionDefName(), std::runtime_error);
  EXPECT_FALSE(manager_.IsConnectionDef("Agendamento_Pooled"));
  db_.WriteSetupFile();
  EXPECT_EQ(factory.Agendamento().ConnectionDefName(), "Agendamento_Pooled");
  // One reading for the failed attempt and one for the successful one.
  EXPECT_EQ(reads_, 2);
}

// A service data module: the first one created registers the definition; each has its own connection.
class ScheduleModule : public ProviderConnection {
 public:
  using ProviderConnection::Connection;
  using ProviderConnection::ProviderConnection;
};

TEST_F(DataConnectionTest, ProviderConnectionBindsToTheScheduleDatabase) {
  db_.WriteSetupFile();
  const ConnectionFactory factory(CountingLocator(), manager_, support::DeploymentCredentials());
  ScheduleModule first(factory);
  ScheduleModule second(factory);
  EXPECT_EQ(first.Connection().ConnectionDefName(), "Agendamento_Pooled");
  // The modules share the registered definition but not the connection, so a transaction on one
  // does not involve the other.
  EXPECT_NE(&first.Connection(), &second.Connection());
  EXPECT_FALSE(first.Connection().Connected());
  EXPECT_EQ(Count(first.Connection(), "agendamento_log"), 0);
  EXPECT_EQ(reads_, 1);
}

}  // namespace
}  // namespace data
