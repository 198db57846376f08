// Internal: the attachments (sessions) of one connection definition. A pooled definition keeps given-back attachments
// for reuse, never has more than its maximum open at once (a caller waits a bounded time for one), and closes those
// that stayed idle too long when Expire runs. A definition that is not pooled opens and closes on every use.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/db/connection_definition.h"
#include "platform/db/engine.h"
#include "platform/db/pool_stats.h"

namespace db {

class Pool {
 public:
  Pool(std::string name, ConnectionDefinition definition, const clocks::Clock& clock);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  const std::string& Name() const { return name_; }
  const ConnectionDefinition& Definition() const { return definition_; }

  std::unique_ptr<Session> Acquire();
  // Broken attachments, and every attachment once the pool is closed, are closed instead of kept.
  void Release(std::unique_ptr<Session> attachment);
  // Closes the idle attachments whose idle time reached the expire timeout.
  void Expire();
  // Closes the idle attachments; those in use are closed when they come back. Acquire fails from now on.
  void Close();

  PoolStats Stats() const;

 private:
  const std::string name_;
  const ConnectionDefinition definition_;
  const clocks::Clock& clock_;

  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::vector<std::unique_ptr<Session>> idle_;  // the most recently given back last
  PoolStats stats_;
  bool closed_ = false;
};

}  // namespace db
