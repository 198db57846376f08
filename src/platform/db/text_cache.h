// A bounded memo of what is worked out from a statement's text, shared by every thread of the process. Statements
// are built from the same few texts request after request (values travel as parameters, never in the text), so
// scanning a text once and looking it up afterwards spares each request the scan. The memo holds texts of at most
// a given number of bytes in all, dropping the least recently used first, so texts built from requests (a long list
// of values written inline, say) cannot grow it without end; a text longer than the whole budget is never kept.
#pragma once

#include <cstddef>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace db {

// Value is copied out on every lookup: a small value, or a shared pointer to an immutable one. What is kept for a
// text is assumed to take about as much room as the text does.
template <typename Value>
class TextCache {
 public:
  explicit TextCache(size_t max_bytes) : max_bytes_(max_bytes) {}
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
    if (text.size() > max_bytes_) return made;
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(text); found != index_.end()) return found->second->second;
    entries_.emplace_front(std::string(text), std::move(made));
    // The index's key views the text held by the list, whose nodes never move.
    index_.emplace(entries_.front().first, entries_.begin());
    bytes_ += text.size();
    while (bytes_ > max_bytes_) {
      bytes_ -= entries_.back().first.size();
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

  const size_t max_bytes_;
  mutable std::mutex mutex_;
  Entries entries_;   // the most recently used first
  size_t bytes_ = 0;  // of the texts kept
  std::unordered_map<std::string_view, typename Entries::iterator> index_;
};

}  // namespace db
