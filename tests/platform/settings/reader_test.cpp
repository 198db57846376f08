/*
 * Checks that settings::Reader takes a setting either from its variable or from the file named by
 * the same variable with "_FILE" added, and turns it into text, a whole number or a switch. The
 * cases are rows of ReadCase run by one test body: it writes the file, builds the variables, calls
 * the row's reading and compares the result, or the error message, as text. Two tests at the end
 * stand apart, for the path in the error message and for the copy of the process environment.
 */
#include "platform/settings/reader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/temp_folder.h"

namespace settings {
namespace {

// A value of "{file}" stands for the path of a file holding `file_content`, "{missing}" for a path with no file.
struct ReadCase {
  const char* label;
  Variables variables;
  std::string file_content;
  // Hides the type of the result, so that rows for text, numbers and switches can share one table
  // type and one test body.
  std::function<std::string(const Reader&)> read;  // the reading, its result as text
  std::string expected;                            // the result, or the part of the error message looked for
  // Decides how `expected` is read: the whole result when false, a part of the error message when
  // true.
  bool fails = false;
};

// GoogleTest finds this by its name and argument type and prints the label when a case fails,
// instead of the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* out) {
  *out << c.label;
}

// The quotes keep an empty value, shown as "", apart from a missing one, shown as unset.
std::string Shown(const std::optional<std::string>& value) {
  return value ? "\"" + *value + "\"" : "unset";
}

std::string Shown(const std::optional<std::uint32_t>& value) {
  return value ? std::to_string(*value) : "unset";
}

std::string Shown(const std::optional<bool>& value) {
  return value ? (*value ? "true" : "false") : "unset";
}

// Captures the pointer, not the text, so the name must outlive the function returned; the string
// literals passed below live as long as the program.
std::function<std::string(const Reader&)> Text(const char* name) {
  return [name](const Reader& reader) { return Shown(reader.Text(name)); };
}

// The default minimum of 0 excludes no number that fits, so rows without a minimum test the
// parsing alone.
std::function<std::string(const Reader&)> Count(const char* name, std::uint32_t minimum = 0) {
  return [name, minimum](const Reader& reader) { return Shown(reader.Count(name, minimum)); };
}

std::function<std::string(const Reader&)> OnOff(const char* name) {
  return [name](const Reader& reader) { return Shown(reader.OnOff(name)); };
}

class ReaderTest : public testing::TestWithParam<ReadCase> {
 protected:
  support::TempFolder folder_;
};

// The secret that cases give as a value: no error message may show it.
constexpr char kSecret[] = "segredo-42";

TEST_P(ReaderTest, ReadsTheVariableOrItsFile) {
  const ReadCase& c = GetParam();
  const std::string file = folder_ / "value";
  // Written for every row, even one that does not name it, in binary mode so that "\r\n" reaches
  // the reader as two bytes.
  std::ofstream(file, std::ios::binary) << c.file_content;
  Variables variables;
  for (const auto& [name, value] : c.variables) {
    // A placeholder counts only when it is the whole value. The folder is new for each case and
    // nothing creates "none" in it, so that path has no file.
    variables[name] = value == "{file}" ? file : value == "{missing}" ? folder_ / "none" : value;
  }
  const Reader reader(std::move(variables));
  if (!c.fails) {
    EXPECT_EQ(c.read(reader), c.expected);
    return;
  }
  try {
    const std::string result = c.read(reader);
    // The result is added to the failure, so that a reading which should have failed shows what it
    // returned.
    ADD_FAILURE() << "no error but " << result;
  } catch (const std::runtime_error& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    // Checked for each failing row, though it can only catch something in those that use kSecret,
    // as a direct value or as the content of the file.
    EXPECT_EQ(message.find(kSecret), std::string::npos) << message;
  }
}

// A direct value is kept byte for byte, while a file loses one line break at its end, "\n" or
// "\r\n", and no more: "key\n\n" becomes "key\n". An empty value and a file of one line break give
// empty text, not unset. With both forms set, neither wins: it is an error, and the secret stands
// in both places to show that the message leaks neither.
INSTANTIATE_TEST_SUITE_P(
    Text, ReaderTest,
    testing::Values(
        ReadCase{"unset", {{"OTHER", "x"}}, "", Text("QV_A"), "unset"},
        ReadCase{"direct", {{"QV_A", "abc def"}}, "", Text("QV_A"), "\"abc def\""},
        ReadCase{"direct_empty", {{"QV_A", ""}}, "", Text("QV_A"), "\"\""},
        ReadCase{"direct_keeps_its_line_break", {{"QV_A", "abc\n"}}, "", Text("QV_A"), "\"abc\n\""},
        ReadCase{"file_without_line_break", {{"QV_A_FILE", "{file}"}}, "0123abcd", Text("QV_A"), "\"0123abcd\""},
        ReadCase{"file_loses_its_last_newline", {{"QV_A_FILE", "{file}"}}, "0123abcd\n", Text("QV_A"), "\"0123abcd\""},
        ReadCase{"file_loses_its_last_crlf", {{"QV_A_FILE", "{file}"}}, "0123abcd\r\n", Text("QV_A"), "\"0123abcd\""},
        ReadCase{"file_loses_one_line_break_only", {{"QV_A_FILE", "{file}"}}, "key\n\n", Text("QV_A"), "\"key\n\""},
        ReadCase{"file_of_one_line_break_is_empty", {{"QV_A_FILE", "{file}"}}, "\n", Text("QV_A"), "\"\""},
        ReadCase{"file_keeps_spaces", {{"QV_A_FILE", "{file}"}}, " a b \n", Text("QV_A"), "\" a b \""},
        ReadCase{"another_settings_file_is_not_read", {{"QV_AB_FILE", "{file}"}}, "x", Text("QV_A"), "unset"},
        ReadCase{"both_forms",
                 {{"QV_A", kSecret}, {"QV_A_FILE", "{file}"}},
                 kSecret,
                 Text("QV_A"),
                 "QV_A and QV_A_FILE are both set; set only one of them",
                 true},
        ReadCase{"unreadable_file",
                 {{"QV_A_FILE", "{missing}"}},
                 "",
                 Text("QV_A"),
                 "the file named by QV_A_FILE cannot be read",
                 true}),
    [](const auto& info) { return std::string(info.param.label); });

// The range is that of 32 bits without sign: 4294967295 is accepted, and 4294967296, one more, is
// refused where a careless conversion would wrap to 0. The whole value must be digits, so signs,
// spaces and fractions fail. A blank value is an error, unlike an unset one. The file's "42\n"
// passes because its line break is removed before the number is read.
INSTANTIATE_TEST_SUITE_P(
    Count, ReaderTest,
    testing::Values(
        ReadCase{"unset", {}, "", Count("QV_N"), "unset"}, ReadCase{"zero", {{"QV_N", "0"}}, "", Count("QV_N"), "0"},
        ReadCase{"largest", {{"QV_N", "4294967295"}}, "", Count("QV_N"), "4294967295"},
        ReadCase{"at_the_minimum", {{"QV_N", "1"}}, "", Count("QV_N", 1), "1"},
        ReadCase{"from_a_file", {{"QV_N_FILE", "{file}"}}, "42\n", Count("QV_N"), "42"},
        ReadCase{"below_the_minimum",
                 {{"QV_N", "0"}},
                 "",
                 Count("QV_N", 1),
                 "QV_N must be a whole number of at least 1",
                 true},
        ReadCase{"too_large", {{"QV_N", "4294967296"}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"negative", {{"QV_N", "-1"}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"signed", {{"QV_N", "+3"}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"leading_space", {{"QV_N", " 7"}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"trailing_space", {{"QV_N", "7 "}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"fraction", {{"QV_N", "1.5"}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"blank", {{"QV_N", ""}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"word", {{"QV_N", kSecret}}, "", Count("QV_N"), "QV_N must be a whole number", true},
        ReadCase{"both_forms", {{"QV_N", "1"}, {"QV_N_FILE", "{file}"}}, "2", Count("QV_N"), "are both set", true}),
    [](const auto& info) { return std::string(info.param.label); });

// The two words must match exactly, capitals included; anything else that is set is an error
// rather than a silent "off", and a missing setting stays apart from both.
INSTANTIATE_TEST_SUITE_P(
    OnOff, ReaderTest,
    testing::Values(ReadCase{"unset", {}, "", OnOff("QV_S"), "unset"},
                    ReadCase{"on", {{"QV_S", "on"}}, "", OnOff("QV_S"), "true"},
                    ReadCase{"off", {{"QV_S", "off"}}, "", OnOff("QV_S"), "false"},
                    ReadCase{"from_a_file", {{"QV_S_FILE", "{file}"}}, "off\r\n", OnOff("QV_S"), "false"},
                    ReadCase{"capitals", {{"QV_S", "ON"}}, "", OnOff("QV_S"), "QV_S must be on or off", true},
                    ReadCase{"blank", {{"QV_S", ""}}, "", OnOff("QV_S"), "QV_S must be on or off", true},
                    ReadCase{"other_word", {{"QV_S", "sim"}}, "", OnOff("QV_S"), "QV_S must be on or off", true}),
    [](const auto& info) { return std::string(info.param.label); });

// An unreadable file is named by its path, so that whoever deploys sees which file is wrong.
TEST(ReaderFile, AnUnreadableFileIsNamedByItsPath) {
  const support::TempFolder folder;
  const std::string missing = folder / "absent.key";
  try {
    Reader({{"QV_KEY_FILE", missing}}).Text("QV_KEY");
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    // Compares the whole message, where the table looks for a part of it, because the path changes
    // with each temporary folder and cannot stand in a row.
    EXPECT_EQ(std::string(error.what()), "the file named by QV_KEY_FILE cannot be read: " + missing);
  }
}

// The process's reader is a copy taken when it is made: what the environment becomes later is not seen.
TEST(ReaderProcess, CopiesTheEnvironmentWhenMade) {
  setenv("QUORVANE_READER_TEST", "antes", 1);
  const Reader reader = Reader::Process();
  setenv("QUORVANE_READER_TEST", "depois", 1);
  // Had the reader looked at the environment on each call, this would see "depois"; the new reader
  // in the next line does.
  EXPECT_EQ(reader.Text("QUORVANE_READER_TEST"), "antes");
  EXPECT_EQ(Reader::Process().Text("QUORVANE_READER_TEST"), "depois");
  // Also cleans up, as the variable would otherwise stay set for later tests in the same process.
  unsetenv("QUORVANE_READER_TEST");
  EXPECT_EQ(Reader::Process().Text("QUORVANE_READER_TEST"), std::nullopt);
}

}  // namespace
}  // namespace settings
