// A run of a schedule asked over the API, as the schedule resource sees the scheduler: the module gives the call
// when this host runs the scheduler, and nothing when it runs none.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace api {

struct RunNowResult {
  enum class Outcome { kStarted, kNotFound, kInFlight, kOverRate };
  Outcome outcome = Outcome::kNotFound;
  std::int64_t execution = 0;           // the run's row of executions, when started
  std::chrono::seconds retry_after{0};  // kOverRate: until the user may ask again
};

// Runs schedule `id` now for `usuario`: started, no such schedule, refused while a call of it is in flight, or
// refused while `usuario` has asked for as many runs in the last minute as one may.
using RunNow = std::function<RunNowResult(std::int64_t id, const std::string& usuario)>;

}  // namespace api
