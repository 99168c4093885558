#include "release_channel/http_session.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "release_channel/http_exchange.hpp"

namespace vantorix::release_channel {
namespace {

struct MultiDeleter {
  void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;

// One request handed to the network thread; it lives on the stack of the thread that waits.
struct Job {
  CURL* easy = nullptr;
  CURLcode code = CURLE_OK;
  std::optional<Error> session_error;
  bool done = false;
};

}  // namespace

// The network thread drives every transfer of one multi handle; the threads that asked wait
// for their own request to end.
struct HttpSession::Network {
  MultiHandle multi;
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<Job*> waiting;  // handed over, not yet added to the multi handle
  bool stopping = false;
  std::vector<Job*> running;  // network thread only
  std::jthread thread;        // declared last: started when the rest is ready

  void run();
  void start_waiting();
  void collect_finished();
  void fail_running(CURLMcode code);
  void complete(Job& job, CURLcode code, std::optional<Error> session_error);
};

void HttpSession::Network::complete(Job& job, CURLcode code, std::optional<Error> session_error) {
  std::lock_guard lock(mutex);
  job.code = code;
  job.session_error = std::move(session_error);
  job.done = true;
  finished.notify_all();
}

void HttpSession::Network::start_waiting() {
  std::vector<Job*> jobs;
  {
    std::lock_guard lock(mutex);
    jobs.swap(waiting);
  }
  for (Job* job : jobs) {
    if (const CURLMcode added = curl_multi_add_handle(multi.get(), job->easy); added != CURLM_OK) {
      complete(*job, CURLE_OK, Error::message(curl_multi_strerror(added)));
      continue;
    }
    running.push_back(job);
  }
}

void HttpSession::Network::collect_finished() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    const auto job = std::ranges::find(running, message->easy_handle, &Job::easy);
    if (job == running.end()) continue;
    Job& done = **job;
    running.erase(job);
    curl_multi_remove_handle(multi.get(), done.easy);
    complete(done, message->data.result, std::nullopt);
  }
}

// The multi handle itself failed: none of its transfers can go on.
void HttpSession::Network::fail_running(CURLMcode code) {
  for (Job* job : running) {
    curl_multi_remove_handle(multi.get(), job->easy);
    complete(*job, CURLE_OK, Error::message(curl_multi_strerror(code)));
  }
  running.clear();
}

void HttpSession::Network::run() {
  for (;;) {
    {
      std::lock_guard lock(mutex);
      if (stopping && waiting.empty() && running.empty()) return;
    }
    start_waiting();
    int active = 0;
    if (const CURLMcode performed = curl_multi_perform(multi.get(), &active); performed != CURLM_OK) {
      fail_running(performed);
    }
    collect_finished();
    // Woken early by socket activity or by a request handed over; the time limit only
    // bounds how late libcurl's own timers are served.
    if (const CURLMcode polled = curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr); polled != CURLM_OK) {
      fail_running(polled);
    }
  }
}

Result<std::shared_ptr<HttpSession>> HttpSession::start(std::size_t max_connections) {
  // A first handle sets up the client library before the multi handle is made.
  VTX_ASSIGN_OR_RETURN(const EasyHandle probe, new_handle());
  auto network = std::make_unique<Network>();
  network->multi.reset(curl_multi_init());
  if (network->multi == nullptr) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  const auto set = [&](CURLMoption option, long value) -> Status {
    if (const CURLMcode code = curl_multi_setopt(network->multi.get(), option, value); code != CURLM_OK) {
      return fail(curl_multi_strerror(code));
    }
    return {};
  };
  VTX_TRY(set(CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX));
  VTX_TRY(set(CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(std::max<std::size_t>(1, max_connections))));
  Network& running = *network;
  running.thread = std::jthread([&running] { running.run(); });
  return std::shared_ptr<HttpSession>(new HttpSession(std::move(network)));
}

HttpSession::HttpSession(std::unique_ptr<Network> network) : network_(std::move(network)) {}

HttpSession::~HttpSession() {
  {
    std::lock_guard lock(network_->mutex);
    network_->stopping = true;
  }
  curl_multi_wakeup(network_->multi.get());
  network_->thread.join();
}

std::expected<void, GetFailure> HttpSession::get(const ClientLimits& limits, const Url& url, ResponseReader& reader) {
  Result<EasyHandle> handle = new_handle();
  if (!handle.has_value()) return std::unexpected(GetFailure{GetFailure::Stage::request, std::move(handle).error()});
  Exchange exchange(handle->get(), reader);
  const auto prepared = [&]() -> Status {
    VTX_TRY(exchange.prepare(limits, url));
    // A request waits for the first connection to say whether it multiplexes rather than
    // opening connections of its own.
    if (const CURLcode code = curl_easy_setopt(handle->get(), CURLOPT_PIPEWAIT, 1L); code != CURLE_OK) {
      return fail(curl_easy_strerror(code));
    }
    return {};
  };
  if (Status ready = prepared(); !ready.has_value()) {
    return std::unexpected(GetFailure{GetFailure::Stage::request, std::move(ready).error()});
  }
  Job job;
  job.easy = handle->get();
  {
    std::unique_lock lock(network_->mutex);
    network_->waiting.push_back(&job);
  }
  curl_multi_wakeup(network_->multi.get());
  {
    std::unique_lock lock(network_->mutex);
    network_->finished.wait(lock, [&] { return job.done; });
  }
  std::expected<void, GetFailure> finished = exchange.finish(job.code);
  if (job.session_error.has_value()) {
    return std::unexpected(GetFailure{GetFailure::Stage::request, std::move(*job.session_error)});
  }
  return finished;
}

}  // namespace vantorix::release_channel
