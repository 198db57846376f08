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

ConnectionManager::ConnectionManager(const clocks::Clock& clock) : clock_(clock) {}

ConnectionManager::~ConnectionManager() {
  CloseAll();
}

ConnectionManager& ConnectionManager::Instance() {
  static ConnectionManager instance;
  return instance;
}

bool ConnectionManager::IsConnectionDef(std::string_view name) const {
  std::lock_guard lock(mutex_);
  return pools_.find(name) != pools_.end();
}

bool ConnectionManager::AddConnectionDef(const std::string& name, ConnectionDefinition definition) {
  std::lock_guard lock(mutex_);
  if (pools_.find(name) != pools_.end()) return false;
  const bool pooled = definition.pooled;
  pools_.emplace(name, std::make_shared<Pool>(name, std::move(definition), clock_));
  ++definitions_changed_;
  if (pooled) StartCleanerIfNeeded();
  wake_.notify_all();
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

void ConnectionManager::StartCleanerIfNeeded() {
  if (cleaner_.joinable()) return;
  cleaner_ = std::jthread([this](std::stop_token stop) { CleanupLoop(std::move(stop)); });
}

void ConnectionManager::CleanupLoop(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    // Wake as often as the most demanding pooled definition asks; re-read when definitions change.
    std::chrono::milliseconds interval = std::chrono::hours(1);
    for (const auto& [name, pool] : pools_) {
      if (pool->Definition().pooled) interval = std::min(interval, pool->Definition().pool_cleanup_timeout);
    }
    interval = std::max(interval, std::chrono::milliseconds(1));
    const unsigned long long seen = definitions_changed_;
    if (wake_.wait_for(lock, stop, interval, [&] { return definitions_changed_ != seen; })) continue;
    if (stop.stop_requested()) break;
    lock.unlock();
    RunCleanup();
    lock.lock();
  }
}

void ConnectionManager::CloseAll() {
  std::jthread cleaner;
  std::map<std::string, std::shared_ptr<Pool>, NameLess> pools;
  {
    std::lock_guard lock(mutex_);
    cleaner = std::move(cleaner_);
    pools.swap(pools_);
    ++definitions_changed_;
  }
  if (cleaner.joinable()) {
    cleaner.request_stop();  // wakes the wait on wake_ through the stop token
    cleaner.join();
  }
  for (const auto& [name, pool] : pools)
    pool->Close();
}

}  // namespace db
