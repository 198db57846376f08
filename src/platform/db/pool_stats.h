#pragma once

#include <cstddef>

namespace db {

// A snapshot of one definition's pool.
struct PoolStats {
  size_t idle = 0;         // open attachments waiting for reuse
  size_t in_use = 0;       // attachments held by connections, or being opened for them
  size_t peak_in_use = 0;  // the highest in_use seen
  size_t opened = 0;       // attachments opened since the definition was added
  size_t closed = 0;       // attachments closed since then
};

}  // namespace db
