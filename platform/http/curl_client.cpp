#include "platform/http/curl_client.h"

#include <curl/curl.h>
#include <pthread.h>
#include <signal.h>

#include <vector>

#include "platform/log.h"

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

struct CurlGlobal {
  CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlGlobal() { curl_global_cleanup(); }
};

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(options) {
  static CurlGlobal global;
  CURLM* multi = curl_multi_init();
  wakeup_ = multi;
  worker_ = std::thread([this] { run(); });
}

CurlHttpClient::~CurlHttpClient() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
  }
  curl_multi_wakeup(static_cast<CURLM*>(wakeup_));
  worker_.join();
  curl_multi_cleanup(static_cast<CURLM*>(wakeup_));
}

Pending<HttpResult> CurlHttpClient::get(const std::string& url) {
  auto job = std::make_shared<Job>();
  job->url = url;
  Pending<HttpResult> p = job->pending;
  {
    std::lock_guard<std::mutex> lock(mu_);
    incoming_.push_back(job);
    ++inFlight_;
  }
  curl_multi_wakeup(static_cast<CURLM*>(wakeup_));
  return p;
}

std::size_t CurlHttpClient::inFlight() const {
  std::lock_guard<std::mutex> lock(mu_);
  return inFlight_;
}

void CurlHttpClient::poll() {
  std::deque<std::shared_ptr<Job>> done;
  {
    std::lock_guard<std::mutex> lock(mu_);
    done.swap(finished_);
    inFlight_ -= done.size();
  }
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
  // Stop signals are for the main loop, whose blocking read they must interrupt.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);
  CURLM* multi = static_cast<CURLM*>(wakeup_);
  std::vector<std::shared_ptr<Job>> active;
  while (true) {
    std::deque<std::shared_ptr<Job>> fresh;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stopping_) break;
      fresh.swap(incoming_);
    }
    for (auto& job : fresh) {
      CURL* e = curl_easy_init();
      job->easy = e;
      curl_easy_setopt(e, CURLOPT_URL, job->url.c_str());
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      job->intake = Intake{&job->result.body, options_.maxBodyBytes, options_.maxHeaderBytes, 0, {}};
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, &job->intake);
      curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, countHeader);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, &job->intake);
      // A declared length over the cap fails before any of the body is read.
      curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options_.maxBodyBytes));
      curl_easy_setopt(e, CURLOPT_ERRORBUFFER, job->errbuf);
      curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, options_.totalTimeoutMs);
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_PRIVATE, job.get());
      curl_multi_add_handle(multi, e);
      active.push_back(job);
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Job* raw = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
      long status = 0;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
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
        r.error = raw->errbuf[0] ? raw->errbuf : curl_easy_strerror(msg->data.result);
      } else if (status >= 400) {
        r.ok = false;
        r.error = "HTTP " + std::to_string(status);
      } else {
        r.ok = true;
      }
      if (!r.ok) r.body.clear();   // a failed exchange's body is never handed on
      curl_multi_remove_handle(multi, msg->easy_handle);
      curl_easy_cleanup(msg->easy_handle);
      for (auto it = active.begin(); it != active.end(); ++it) {
        if (it->get() == raw) {
          std::lock_guard<std::mutex> lock(mu_);
          finished_.push_back(*it);
          active.erase(it);
          break;
        }
      }
    }
    curl_multi_poll(multi, nullptr, 0, 100, nullptr);
  }
  for (auto& job : active) {
    curl_multi_remove_handle(multi, job->easy);
    curl_easy_cleanup(job->easy);
  }
}

}  // namespace px
