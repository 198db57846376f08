/*
 * Checks that a link configuration finds a client library file placed in the folder it is given,
 * and that it reports separately the client that the process has really loaded.
 */
#include "data/driver_link_configuration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_folder.h"

namespace data {
namespace {
namespace fs = std::filesystem;

class DriverLinkConfigurationTest : public ::testing::Test {
 protected:
  support::TempFolder folder_;
};

TEST_F(DriverLinkConfigurationTest, WithoutAClientBesideTheModuleTheSystemOneIsUsed) {
  const DriverLinkConfiguration link(folder_.path());
  EXPECT_FALSE(link.HasModuleClient());
  EXPECT_TRUE(link.ModuleClient().empty());
  // A search from the end limited to position 0 is a prefix test, so a name with a version suffix
  // also passes.
  EXPECT_EQ(link.LoadedClient().filename().string().rfind("libfbclient.so", 0), 0u) << link.LoadedClient();
  EXPECT_TRUE(fs::is_regular_file(link.LoadedClient()));
}

TEST_F(DriverLinkConfigurationTest, AClientBesideTheModuleIsFound) {
  // Plain text is enough, because the file only has to be found and is not loaded.
  std::ofstream(folder_ / DriverLinkConfiguration::kClientLibraryName) << "stand-in";
  const DriverLinkConfiguration link(folder_.path());
  EXPECT_TRUE(link.HasModuleClient());
  // The canonical path needs an existing file and resolves symbolic links, which matters if the
  // temporary folder lies behind one.
  EXPECT_EQ(link.ModuleClient(), fs::canonical(folder_ / DriverLinkConfiguration::kClientLibraryName));
  // This test program was not linked to look beside itself, so the loaded client is still the system's.
  EXPECT_NE(link.LoadedClient(), link.ModuleClient());
}

}  // namespace
}  // namespace data
