/*
 * Hands out database sessions and takes them back, keeping idle ones for reuse when the definition
 * is pooled. Acquire waits for room, counts the caller in in_use, then takes an idle session or
 * opens one; each session obtained must come back through Release, which frees that slot. One
 * mutex guards idle_, stats_ and closed_, while opening and detaching happen outside it so that a
 * slow engine does not block other callers.
 */
#include "platform/db/pool.h"

#include <algorithm>
#include <utility>

namespace db {

Pool::Pool(std::string name, ConnectionDefinition definition, const clocks::Clock& clock)
    : name_(std::move(name)), definition_(std::move(definition)), clock_(clock) {}

Pool::~Pool() {
  Close();
}

std::unique_ptr<Session> Pool::Acquire() {
  std::unique_lock lock(mutex_);
  const auto limit = static_cast<size_t>(std::max(definition_.pool_maximum_items, 1));
  if (definition_.pooled) {
    // Closing also ends the wait, so waiters fail at once with the error below instead of running
    // into the timeout.
    const bool got_one = available_.wait_for(lock, definition_.pool_wait_timeout,
                                             [&] { return closed_ || !idle_.empty() || stats_.in_use < limit; });
    if (!got_one) {
      throw DatabaseError(ErrorKind::kPoolTimeout, "no connection of the pool " + name_ + " became free within " +
                                                       std::to_string(definition_.pool_wait_timeout.count()) +
                                                       " ms (maximum " + std::to_string(limit) + " connections)");
    }
  }
  if (closed_) throw DatabaseError(ErrorKind::kOther, "the connection pool " + name_ + " is closed");
  ++stats_.in_use;
  stats_.peak_in_use = std::max(stats_.peak_in_use, stats_.in_use);
  if (!idle_.empty()) {
    std::unique_ptr<Session> attachment = std::move(idle_.back());
    idle_.pop_back();
    --stats_.idle;
    return attachment;
  }
  // Attaching takes milliseconds: the slot is taken, the lock is not held meanwhile.
  lock.unlock();
  try {
    std::unique_ptr<Session> attachment = OpenSession(definition_);
    lock.lock();
    ++stats_.opened;
    return attachment;
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    // Gives back the slot taken above; without this, each failed opening would shrink the pool for
    // good.
    --stats_.in_use;
    available_.notify_one();
    throw;
  }
}

void Pool::Release(std::unique_ptr<Session> attachment) {
  std::unique_lock lock(mutex_);
  --stats_.in_use;
  if (!closed_ && definition_.pooled && !attachment->Broken()) {
    attachment->idle_since = clock_.SteadyNow();
    idle_.push_back(std::move(attachment));
    ++stats_.idle;
    available_.notify_one();
    return;
  }
  // A dead attachment means the server went away: the idle ones went with it.
  std::vector<std::unique_ptr<Session>> dead;
  if (attachment->Broken()) dead.swap(idle_);
  stats_.idle = idle_.size();
  stats_.closed += 1 + dead.size();
  available_.notify_all();
  lock.unlock();
  attachment.reset();
  dead.clear();
}

void Pool::Expire() {
  std::vector<std::unique_ptr<Session>> expired;
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_.SteadyNow();
    // A session idle for exactly the timeout expires. The partition must be stable, because
    // Acquire takes the back of idle_ as the most recently returned.
    const auto keep = std::stable_partition(idle_.begin(), idle_.end(), [&](const auto& attachment) {
      return now - attachment->idle_since < definition_.pool_expire_timeout;
    });
    std::move(keep, idle_.end(), std::back_inserter(expired));
    idle_.erase(keep, idle_.end());
    stats_.idle = idle_.size();
    stats_.closed += expired.size();
  }
  // Detaching talks to the engine: outside the lock.
  expired.clear();
}

void Pool::Close() {
  std::vector<std::unique_ptr<Session>> idle;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock as the swap, so a session released later sees it and is closed
    // instead of entering idle_.
    closed_ = true;
    idle.swap(idle_);
    stats_.idle = 0;
    stats_.closed += idle.size();
  }
  available_.notify_all();
  idle.clear();
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace db
