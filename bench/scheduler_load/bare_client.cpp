// The baseline of the scheduler's load benchmark (scheduler_load.sh): the scheduler's network work alone, on a bare
// libcurl multi handle with no database. Each of N callbacks is a fresh easy handle with its own cookie engine that
// GETs the anonymous token (204 and the cookie "_token"), then sends the callback as POST on the same handle, with
// the cookie and the headers X-Quorvane-Agendamento and X-Quorvane-Horario (the current minute); at most C
// callbacks are in flight. Prints one line:
//   bare callbacks=N ok=K wall_s=S per_s=R
// where ok counts callbacks answered 200 after a 204 token, and wall_s runs from the first request to the last
// answer. Exits 1 when a callback failed.
//
// Usage: bench_scheduler_load_client --url-base http://127.0.0.1:P/ --count N --concurrency C
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct Options {
  std::string url_base;
  long count = 0;
  long concurrency = 256;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view name = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value of " + std::string(name));
    const std::string value = argv[++i];
    if (name == "--url-base") {
      options.url_base = value;
    } else if (name == "--count") {
      options.count = std::stol(value);
    } else if (name == "--concurrency") {
      options.concurrency = std::stol(value);
    } else {
      throw std::invalid_argument("unknown option " + std::string(name));
    }
  }
  if (options.url_base.empty() || options.url_base.back() != '/' || options.count < 1 || options.concurrency < 1) {
    throw std::invalid_argument("usage: --url-base URL/ --count N --concurrency C");
  }
  return options;
}

// The start of the current minute as the scheduler writes a slot: "yyyy-mm-ddThh:nn:ss+hh:mm".
std::string CurrentMinuteIso() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  local.tm_sec = 0;
  char moment[32];
  std::strftime(moment, sizeof moment, "%Y-%m-%dT%H:%M:%S%z", &local);
  // "%z" gives "+hhmm"; ISO 8601 extended form wants "+hh:mm".
  std::string iso = moment;
  iso.insert(iso.size() - 2, ":");
  return iso;
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// One callback: the token request, then the callback on the same handle.
class Transfer {
 public:
  Transfer(const Options& options, long id, const std::string& slot) : easy_(curl_easy_init()) {
    if (!easy_) throw std::runtime_error("curl_easy_init failed");
    callback_url_ = options.url_base + "callback/" + std::to_string(id);
    curl_slist* headers = curl_slist_append(nullptr, ("X-Quorvane-Agendamento: " + std::to_string(id)).c_str());
    headers_.reset(curl_slist_append(headers, ("X-Quorvane-Horario: " + slot).c_str()));
    const std::string token_url = options.url_base + "api/auth/anonymous?unsecure=S";
    curl_easy_setopt(easy_.get(), CURLOPT_URL, token_url.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(easy_.get(), CURLOPT_PRIVATE, this);
  }

  CURL* Easy() const { return easy_.get(); }

  // After the token answer: true when the callback was set up and the handle must be added again.
  bool TokenDone(CURLcode result) {
    if (result != CURLE_OK || Status() != 204) return false;
    curl_easy_setopt(easy_.get(), CURLOPT_URL, callback_url_.c_str());
    curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy_.get(), CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, headers_.get());
    token_done_ = true;
    return true;
  }
  bool CallbackOk(CURLcode result) const { return result == CURLE_OK && Status() == 200; }
  bool InCallback() const { return token_done_; }

 private:
  long Status() const {
    long status = 0;
    curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &status);
    return status;
  }

  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::string callback_url_;
  bool token_done_ = false;
};

// The callbacks; true when every one was answered 200.
bool Run(const Options& options) {
  const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!multi) throw std::runtime_error("curl_multi_init failed");
  const std::string slot = CurrentMinuteIso();

  long started = 0, finished = 0, ok = 0, in_flight = 0;
  const auto begin = std::chrono::steady_clock::now();
  while (finished < options.count) {
    for (; in_flight < options.concurrency && started < options.count; ++started, ++in_flight) {
      auto transfer = std::make_unique<Transfer>(options, started + 1, slot);
      curl_multi_add_handle(multi.get(), transfer.release()->Easy());
    }
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* raw = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
      std::unique_ptr<Transfer> transfer(raw);
      const CURLcode result = message->data.result;
      curl_multi_remove_handle(multi.get(), transfer->Easy());
      if (!transfer->InCallback() && transfer->TokenDone(result)) {
        curl_multi_add_handle(multi.get(), transfer.release()->Easy());
        continue;
      }
      if (transfer->CallbackOk(result)) ++ok;
      ++finished;
      --in_flight;
    }
    // A slot freed by a finished callback is filled before waiting.
    const bool room = in_flight < options.concurrency && started < options.count;
    if (finished < options.count && !room) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  std::printf("bare callbacks=%ld ok=%ld wall_s=%.3f per_s=%.1f\n", options.count, ok, wall,
              static_cast<double>(options.count) / wall);
  return ok == options.count;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = ParseOptions(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const bool ok = Run(options);
    curl_global_cleanup();
    return ok ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "bare client: " << error.what() << "\n";
    return 2;
  }
}
