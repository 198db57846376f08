/*
 * Drives ReadTokenKey through the process environment: a test sets the key variable, the variable
 * that names a key file, both or neither, then takes a fresh Reader::Process() and checks for the
 * key, nullopt or an error. The reader copies the environment when it is made, so the settings
 * must be in place before it is taken.
 */
#include "platform/jwt/token_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "support/temp_folder.h"

namespace jwt {
namespace {

class TokenKey : public testing::Test {
 protected:
  // The environment outlives a test, so both variables are removed before and after it; a value
  // left by the shell or a neighbouring test would otherwise decide the result.
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
  static void Clear() {
    unsetenv("QUORVANE_TOKEN_KEY");
    unsetenv("QUORVANE_TOKEN_KEY_FILE");
  }
  void WriteFile(const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // variable points to the file.
    std::ofstream(file_, std::ios::binary) << text;
    setenv("QUORVANE_TOKEN_KEY_FILE", file_.c_str(), 1);
  }
  support::TempFolder folder_;
  const std::string file_ = folder_ / "token.key";
};

TEST_F(TokenKey, AbsentWhenNothingIsSet) {
  EXPECT_EQ(ReadTokenKey(settings::Reader::Process()), std::nullopt);
}

TEST_F(TokenKey, ComesFromTheVariable) {
  setenv("QUORVANE_TOKEN_KEY", "abc def", 1);
  EXPECT_EQ(ReadTokenKey(settings::Reader::Process()), "abc def");
}

TEST_F(TokenKey, AnEmptyVariableIsNoKey) {
  setenv("QUORVANE_TOKEN_KEY", "", 1);
  EXPECT_EQ(ReadTokenKey(settings::Reader::Process()), std::nullopt);
}

TEST_F(TokenKey, ComesFromTheFileWithoutItsLastLineBreak) {
  WriteFile("0123abcd\r\n");
  EXPECT_EQ(ReadTokenKey(settings::Reader::Process()), "0123abcd");
}

TEST_F(TokenKey, AFileOfLineBreaksIsNoKey) {
  WriteFile("\n");
  EXPECT_EQ(ReadTokenKey(settings::Reader::Process()), std::nullopt);
}

TEST_F(TokenKey, AMissingFileIsAnErrorThatNamesIt) {
  setenv("QUORVANE_TOKEN_KEY_FILE", file_.c_str(), 1);
  try {
    ReadTokenKey(settings::Reader::Process());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(file_), std::string::npos);
  }
}

TEST_F(TokenKey, BothSettingsAreAnErrorThatNeverShowsTheKey) {
  setenv("QUORVANE_TOKEN_KEY", "secret-value", 1);
  WriteFile("other");
  try {
    ReadTokenKey(settings::Reader::Process());
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find("secret-value"), std::string::npos);
  }
}

}  // namespace
}  // namespace jwt
