#pragma once

#include <memory>

namespace webhost {

// Takes over SIGTERM and SIGINT from the moment it exists, so a stop request that arrives early is kept for
// Wait rather than ending the process.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();

  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Blocks until SIGTERM or SIGINT arrives and returns its number.
  int Wait();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace webhost
