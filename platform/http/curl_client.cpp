#include "platform/http/curl_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <type_traits>
#include <vector>

#include "platform/log.h"
#include "platform/threads.h"

namespace px {
namespace {

// What one transfer has taken in, against its caps. Returning less than was offered makes curl
// stop the transfer with a write error.
struct Intake {
  std::string* body = nullptr;
  std::size_t maxBody = 0, maxHeaders = 0;
  std::size_t headerBytes = 0;
  std::string refused;   // why the reply was cut off; "" while within the caps
};

size_t collect(char* data, size_t size, size_t n, void* user) {
  auto* in = static_cast<Intake*>(user);
  const std::size_t bytes = size * n;
  if (bytes > in->maxBody - in->body->size()) {
    in->refused = "reply body over " + std::to_string(in->maxBody) + " bytes";
    return 0;
  }
  in->body->append(data, bytes);
  return bytes;
}

size_t countHeader(char* /*data*/, size_t size, size_t n, void* user) {
  auto* in = static_cast<Intake*>(user);
  in->headerBytes += size * n;
  if (in->headerBytes > in->maxHeaders) {
    in->refused = "reply headers over " + std::to_string(in->maxHeaders) + " bytes";
    return 0;
  }
  return size * n;
}

}  // namespace

struct CurlHttpClient::Job {
  std::string url;
  Pending<HttpResult> pending;
  HttpResult result;
  Intake intake;
  CURL* easy = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
};

namespace {

// libcurl and the thirty-odd libraries it needs are loaded by the client's thread, not by the
// program's loader: a start-up of the game does not wait for them. What is used of it, looked up
// by name.
struct Curl {
  CURLcode (*global_init)(long);
  void (*global_cleanup)();
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_perform)(CURLM*, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  CURLMcode (*multi_poll)(CURLM*, curl_waitfd[], unsigned int, int, int*);
  CURLMcode (*multi_wakeup)(CURLM*);
  CURLMcode (*multi_cleanup)(CURLM*);
};

struct Library {
  Curl api{};
  bool ok = false;
  Library() {
    void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      log::line(std::string("HTTP unavailable, libcurl not loaded: ") + dlerror());
      return;
    }
    bool found = true;
    auto fn = [&](auto& f, const char* name) {
      f = reinterpret_cast<std::remove_reference_t<decltype(f)>>(dlsym(lib, name));
      found = found && f != nullptr;
    };
    fn(api.global_init, "curl_global_init");
    fn(api.global_cleanup, "curl_global_cleanup");
    fn(api.easy_init, "curl_easy_init");
    fn(api.easy_setopt, "curl_easy_setopt");
    fn(api.easy_getinfo, "curl_easy_getinfo");
    fn(api.easy_cleanup, "curl_easy_cleanup");
    fn(api.easy_strerror, "curl_easy_strerror");
    fn(api.multi_init, "curl_multi_init");
    fn(api.multi_add_handle, "curl_multi_add_handle");
    fn(api.multi_remove_handle, "curl_multi_remove_handle");
    fn(api.multi_perform, "curl_multi_perform");
    fn(api.multi_info_read, "curl_multi_info_read");
    fn(api.multi_poll, "curl_multi_poll");
    fn(api.multi_wakeup, "curl_multi_wakeup");
    fn(api.multi_cleanup, "curl_multi_cleanup");
    if (!found) {
      log::line("HTTP unavailable, libcurl lacks a function the game uses");
      return;
    }
    ok = api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (!ok) log::line("HTTP unavailable, libcurl did not start");
  }
  ~Library() {
    if (ok) api.global_cleanup();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

// Loaded once, by the first thread that asks; null when it cannot be used.
const Curl* curl() {
  static Library lib;
  return lib.ok ? &lib.api : nullptr;
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(options) {
  worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
  CURLM* multi = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    multi = static_cast<CURLM*>(wakeup_);
  }
  cv_.notify_all();
  if (multi) curl()->multi_wakeup(multi);
  worker_.join();
  // The thread may have made it after the look above.
  if (wakeup_) curl()->multi_cleanup(static_cast<CURLM*>(wakeup_));
}

void CurlHttpClient::setCaFile(const std::string& path) {
  std::lock_guard<std::mutex> lock(mu_);
  options_.caFile = path;
}

Pending<HttpResult> CurlHttpClient::get(const std::string& url) {
  auto job = std::make_shared<Job>();
  job->url = url;
  Pending<HttpResult> p = job->pending;
  CURLM* multi = nullptr;
  {
    std::lock_guard<std::mutex> lock(mu_);
    incoming_.push_back(job);
    ++inFlight_;
    multi = static_cast<CURLM*>(wakeup_);
  }
  cv_.notify_all();
  if (multi) curl()->multi_wakeup(multi);
  return p;
}

std::size_t CurlHttpClient::inFlight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return inFlight_;
}

void CurlHttpClient::poll() {
  std::deque<std::shared_ptr<Job>> done;
  bool waiting = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
    inFlight_ -= done.size();
    ++polls_;
    waiting = wakeup_ == nullptr;   // libcurl may wait for this poll
  }
  if (waiting) cv_.notify_all();
  for (auto& job : done) {
    if (!job->intake.refused.empty()) {
      // The query may carry values that are nobody's business in a log: the address up to it only.
      log::line("HTTP reply refused, " + job->intake.refused + ": " + job->url.substr(0, job->url.find('?')));
    }
    Pending<HttpResult> p = job->pending;
    p.complete(std::move(job->result));
  }
}

void CurlHttpClient::run() {
  // Blocks the stop signals too: they are for the main loop, whose blocking read they must interrupt.
  runsBesideFrames();
  {
    // Loaded for the first request, at the main loop's next poll (20 ms at most): a run that asks
    // for nothing never loads it, and the frame that asked, often a start-up's first, does not
    // wait for the loader, which no other thread can be started past while it works.
    std::unique_lock<std::mutex> lock(mu_);
    cv_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
    const unsigned asked = polls_;
    cv_.wait_for(lock, std::chrono::milliseconds(20), [&] { return stopping_ || polls_ != asked; });
    if (stopping_) return;
  }
  const Curl* api = curl();
  CURLM* multi = api ? api->multi_init() : nullptr;
  if (!multi) {
    // Every request fails, as one would without a network.
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      for (auto& job : incoming_) {
        job->result.ok = false;
        job->result.error = "HTTP unavailable";
        finished_.push_back(job);
      }
      incoming_.clear();
      if (stopping_) return;
      cv_.wait(lock, [this] { return stopping_ || !incoming_.empty(); });
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    wakeup_ = multi;
  }
  std::vector<std::shared_ptr<Job>> active;
  while (true) {
    std::deque<std::shared_ptr<Job>> fresh;
    std::string ca;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
      fresh.swap(incoming_);
      ca = options_.caFile;
    }
    for (auto& job : fresh) {
      CURL* e = api->easy_init();
      job->easy = e;
      api->easy_setopt(e, CURLOPT_URL, job->url.c_str());
      api->easy_setopt(e, CURLOPT_HTTPGET, 1L);
      job->intake = Intake{&job->result.body, options_.maxBodyBytes, options_.maxHeaderBytes, 0, {}};
      api->easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
      api->easy_setopt(e, CURLOPT_WRITEDATA, &job->intake);
      api->easy_setopt(e, CURLOPT_HEADERFUNCTION, countHeader);
      api->easy_setopt(e, CURLOPT_HEADERDATA, &job->intake);
      // A declared length over the cap fails before any of the body is read.
      api->easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
      api->easy_setopt(e, CURLOPT_ERRORBUFFER, job->errbuf);
      api->easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
      api->easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
      api->easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      api->easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
      api->easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      api->easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      api->easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
      if (!ca.empty()) api->easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
      api->easy_setopt(e, CURLOPT_PRIVATE, job.get());
      api->multi_add_handle(multi, e);
      active.push_back(job);
    }
    int running = 0;
    api->multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = api->multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Job* raw = nullptr;
      api->easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      long status = 0;
      api->easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      HttpResult& r = raw->result;
      r.status = status;
      if (msg->data.result == CURLE_FILESIZE_EXCEEDED && raw->intake.refused.empty()) {
        raw->intake.refused = "reply body over " + std::to_string(options_.maxBodyBytes) + " bytes";
      }
      if (!raw->intake.refused.empty()) {
        r.ok = false;
        r.error = raw->intake.refused;
      } else if (msg->data.result != CURLE_OK) {
        r.ok = false;
        r.error = raw->errbuf[0] ? raw->errbuf : api->easy_strerror(msg->data.result);
        // An https address whose server answers in plain HTTP: say so, not only OpenSSL's words.
        if (msg->data.result == CURLE_SSL_CONNECT_ERROR && r.error.find("wrong version number") != std::string::npos)
          r.error = "the server speaks only http, not https (" + r.error + ")";
      } else if (status >= 400) {
        r.ok = false;
        r.error = "HTTP " + std::to_string(status);
      } else {
        r.ok = true;
      }
      if (!r.ok) r.body.clear();   // a failed exchange's body is never handed on
      api->multi_remove_handle(multi, msg->easy_handle);
      api->easy_cleanup(msg->easy_handle);
      for (auto it = active.begin(); it != active.end(); ++it) {
        if (it->get() == raw) {
          std::lock_guard<std::mutex> lock(mu_);
          finished_.push_back(*it);
          active.erase(it);
          break;
        }
      }
    }
    api->multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (auto& job : active) {
    api->multi_remove_handle(multi, job->easy);
    api->easy_cleanup(job->easy);
  }
}

}  // namespace px
