// The process's named connection definitions and their pools. Definitions are added at run time, once per name
// (names compare without regard to case), and live until CloseAll. Thread-safe; a clean-up thread closes
// attachments that stayed idle longer than their definition's expire timeout.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/periodic_task.h"
#include "platform/db/connection_definition.h"
#include "platform/db/pool_stats.h"

namespace db {

class Pool;

class ConnectionManager {
 public:
  // Idle time is measured on `clock`, so tests can expire attachments without waiting.
  explicit ConnectionManager(const clocks::Clock& clock = clocks::RealClock());
  // Closes the pools and stops the clean-up thread (CloseAll), leaving the client library running.
  ~ConnectionManager();
  ConnectionManager(const ConnectionManager&) = delete;
  ConnectionManager& operator=(const ConnectionManager&) = delete;

  bool IsConnectionDef(std::string_view name) const;
  // Adds the definition unless the name is taken; returns whether it was added (a taken name keeps its first
  // definition).
  bool AddConnectionDef(const std::string& name, ConnectionDefinition definition);
  // Adds the definition that `make` returns when the name is not defined yet. Concurrent first callers are
  // serialised: `make` runs once, and every caller returns with the definition in place. When `make` throws,
  // nothing is added and the next call tries again.
  void EnsureConnectionDef(const std::string& name, const std::function<ConnectionDefinition()>& make);
  // The definition's driver id ("FB"); empty when the name is not defined.
  std::string DriverId(std::string_view name) const;

  PoolStats Stats(std::string_view name) const;
  // Every definition's name with its pool's snapshot, in name order.
  std::vector<std::pair<std::string, PoolStats>> AllStats() const;

  // One pass of the clean-up thread: closes the idle attachments that expired.
  void RunCleanup();
  // Stops the clean-up thread, forgets every definition and closes the idle attachments; attachments in use are
  // closed when their connections give them back. The manager can be used again afterwards.
  void CloseAll();

 private:
  friend class Connection;

  struct NameLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };

  std::shared_ptr<Pool> FindPool(std::string_view name) const;
  // As often as the most demanding pooled definition asks; with mutex_ held.
  std::chrono::milliseconds CleanupPeriod() const;

  const clocks::Clock& clock_;
  mutable std::mutex mutex_;
  std::mutex registration_mutex_;  // serialises EnsureConnectionDef without blocking pool look-ups
  std::map<std::string, std::shared_ptr<Pool>, NameLess> pools_;
  clocks::PeriodicTask cleaner_;  // last: its step reads pools_
};

}  // namespace db
