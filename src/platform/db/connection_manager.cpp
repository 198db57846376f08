#include "platform/db/connection_manager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/db/database_error.h"
#include "platform/db/pool.h"
#include "platform/text/text.h"

namespace db {

bool ConnectionManager::NameLess::operator()(std::string_view a, std::string_view b) const {
  return text::LessIgnoreCase(a, b);
}

namespace {

// The longest wait of the clean-up thread, also when no pooled definition asks for less.
constexpr std::chrono::milliseconds kLongestCleanupPeriod = std::chrono::hours(1);

}  // namespace

ConnectionManager::ConnectionManager(const clocks::Clock& clock)
    : clock_(clock), cleaner_(kLongestCleanupPeriod, [this] { RunCleanup(); }) {}

ConnectionManager::~ConnectionManager() {
  CloseAll();
}

bool ConnectionManager::IsConnectionDef(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return pools_.find(name) != pools_.end();
}

bool ConnectionManager::AddConnectionDef(const std::string& name, ConnectionDefinition definition) {
  const bool pooled = definition.pooled;
  {
    std::lock_guard lock(mutex_);
    if (pools_.find(name) != pools_.end()) return false;
    pools_.emplace(name, std::make_shared<Pool>(name, std::move(definition), clock_));
    // Under the lock, so that concurrent additions cannot leave an older period in place.
    if (pooled) cleaner_.SetPeriod(CleanupPeriod());
  }
  // Outside it: CloseAll stops the cleaner while its step may be waiting for the lock.
  if (pooled) cleaner_.Start();
  return true;
}

void ConnectionManager::EnsureConnectionDef(const std::string& name,
                                            const std::function<ConnectionDefinition()>& make) {
  if (IsConnectionDef(name)) return;
  std::lock_guard registration(registration_mutex_);
  if (IsConnectionDef(name)) return;
  AddConnectionDef(name, make());
}

std::string ConnectionManager::DriverId(std::string_view name) const {
  const std::shared_ptr<Pool> pool = FindPool(name);
  return pool ? pool->Definition().driver_id : std::string();
}

PoolStats ConnectionManager::Stats(std::string_view name) const {
  const std::shared_ptr<Pool> pool = FindPool(name);
  return pool ? pool->Stats() : PoolStats{};
}

std::vector<std::pair<std::string, PoolStats>> ConnectionManager::AllStats() const {
  std::vector<std::pair<std::string, std::shared_ptr<Pool>>> pools;
  {
    std::lock_guard lock(mutex_);
    pools.assign(pools_.begin(), pools_.end());
  }
  // Each pool takes its own lock for its snapshot, outside the manager's.
  std::vector<std::pair<std::string, PoolStats>> stats;
  stats.reserve(pools.size());
  for (const auto& [name, pool] : pools)
    stats.emplace_back(name, pool->Stats());
  return stats;
}

std::shared_ptr<Pool> ConnectionManager::FindPool(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = pools_.find(name);
  return found == pools_.end() ? nullptr : found->second;
}

void ConnectionManager::RunCleanup() {
  std::vector<std::shared_ptr<Pool>> pools;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [name, pool] : pools_)
      pools.push_back(pool);
  }
  for (const auto& pool : pools)
    pool->Expire();
}

std::chrono::milliseconds ConnectionManager::CleanupPeriod() const {
  std::chrono::milliseconds period = kLongestCleanupPeriod;
  for (const auto& [name, pool] : pools_) {
    if (pool->Definition().pooled) period = std::min(period, pool->Definition().pool_cleanup_timeout);
  }
  return std::max(period, std::chrono::milliseconds(1));
}

void ConnectionManager::CloseAll() {
  // Stopped first: a definition added meanwhile starts it again, and it then only outlives its pool.
  cleaner_.Stop();
  std::map<std::string, std::shared_ptr<Pool>, NameLess> pools;
  {
    std::lock_guard lock(mutex_);
    pools.swap(pools_);
  }
  for (const auto& [name, pool] : pools)
    pool->Close();
}

}  // namespace db
