// A bounded memo of what is worked out from a statement's text, shared by every thread of the process. Statements
// are built from the same few texts request after request (values travel as parameters, never in the text), so
// scanning a text once and looking it up afterwards spares each request the scan. The least recently used text
// goes when the memo is full, so texts built from requests cannot grow it without end.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace db {

// Value is copied out on every lookup: a small value, or a shared pointer to an immutable one.
template <typename Value>
class TextCache {
 public:
  explicit TextCache(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}
  TextCache(const TextCache&) = delete;
  TextCache& operator=(const TextCache&) = delete;

  // The value kept for `text`, else make() kept for it. make runs outside the lock, so two threads meeting a new
  // text at once may both make it; the first one kept is the one both answer.
  template <typename Make>
  Value Get(std::string_view text, Make&& make) {
    {
      std::lock_guard lock(mutex_);
      if (const auto found = index_.find(text); found != index_.end()) {
        entries_.splice(entries_.begin(), entries_, found->second);
        return found->second->second;
      }
    }
    Value made = make();
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(text); found != index_.end()) return found->second->second;
    entries_.emplace_front(std::string(text), std::move(made));
    // The index's key views the text held by the list, whose nodes never move.
    index_.emplace(entries_.front().first, entries_.begin());
    if (entries_.size() > capacity_) {
      index_.erase(entries_.back().first);
      entries_.pop_back();
    }
    return entries_.front().second;
  }

  size_t Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

 private:
  using Entries = std::list<std::pair<std::string, Value>>;

  const size_t capacity_;
  mutable std::mutex mutex_;
  Entries entries_;  // the most recently used first
  std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace db
