// A fuzz target run once over its saved inputs, without libFuzzer, as a test of the ordinary build: every file of the
// folders named on the command line, in name order, goes to LLVMFuzzerTestOneInput, after LLVMFuzzerInitialize when
// the target has one. The targets that need databases find fresh copies in QUORVANE_FUZZ_DB_DIR, made the way every
// test makes them and removed at the end. An input that breaks a rule aborts (fuzz::Die) or trips a sanitizer, and
// the test fails; so does a run without any input.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "support/db_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const support::DbFixture databases;
  setenv("QUORVANE_FUZZ_DB_DIR", databases.Folder().c_str(), 1);
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  size_t inputs = 0;
  for (int arg = 1; arg < argc; ++arg) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(argv[arg])) {
      if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      std::printf("%s\n", file.filename().c_str());
      std::fflush(stdout);
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++inputs;
    }
  }
  if (inputs == 0) {
    std::fprintf(stderr, "no input in the folders given\n");
    return 1;
  }
  std::printf("%zu inputs\n", inputs);
  return 0;
}
