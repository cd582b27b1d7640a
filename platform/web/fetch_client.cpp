#include "platform/web/fetch_client.h"

#include <emscripten/fetch.h>

#include <cstring>

namespace px::web {

struct FetchHttpClient::Job {
  FetchHttpClient* client = nullptr;
  std::shared_ptr<bool> alive;
  std::shared_ptr<Job> self;   // the browser holds the job through userData until it completes
  Pending<HttpResult> pending;
  HttpResult result;

  static void done(emscripten_fetch_t* f) {
    auto* raw = static_cast<Job*>(f->userData);
    std::shared_ptr<Job> job = std::move(raw->self);
    std::string body;
    if (f->data && f->numBytes > 0) body.assign(f->data, static_cast<std::size_t>(f->numBytes));
    job->result = fetchResult(f->status, f->statusText, std::move(body));
    emscripten_fetch_close(f);
    if (*job->alive) job->client->finished_.push_back(std::move(job));
  }
};

HttpResult fetchResult(unsigned short status, const std::string& statusText, std::string body) {
  HttpResult r;
  r.status = status;
  if (status == 0) {
    r.error = statusText.empty() ? "network error" : statusText;
  } else if (status >= 400) {
    r.error = "HTTP " + std::to_string(status);
  } else {
    r.ok = true;
    r.body = std::move(body);
  }
  return r;
}

FetchHttpClient::FetchHttpClient() : FetchHttpClient(Options{}) {}

FetchHttpClient::FetchHttpClient(Options options) : options_(options), alive_(std::make_shared<bool>(true)) {}

FetchHttpClient::~FetchHttpClient() { *alive_ = false; }

Pending<HttpResult> FetchHttpClient::get(const std::string& url) {
  auto job = std::make_shared<Job>();
  job->client = this;
  job->alive = alive_;
  job->self = job;
  Pending<HttpResult> p = job->pending;
  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strcpy(attr.requestMethod, "GET");
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.timeoutMSecs = options_.timeoutMs;
  attr.userData = job.get();
  attr.onsuccess = Job::done;
  attr.onerror = Job::done;
  ++inFlight_;
  if (!emscripten_fetch(&attr, url.c_str())) {
    job->self.reset();
    job->result = fetchResult(0, "request not sent", "");
    finished_.push_back(job);
  }
  return p;
}

void FetchHttpClient::poll() {
  std::deque<std::shared_ptr<Job>> done;
  done.swap(finished_);
  inFlight_ -= done.size();
  for (auto& job : done) {
    Pending<HttpResult> p = job->pending;
    p.complete(std::move(job->result));
  }
}

}  // namespace px::web
