// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/MonitoringEndpoint.hpp"

#include "gravenmoor/Metrics.hpp"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace gvm {

namespace {

constexpr const char *kLoopback = "127.0.0.1";

// SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
// would let another program bind the same port beside us and take our
// connections, and would hide a taken port.
void reuseAddressOnly(socket_t sock) {
  int yes = 1;
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

// The server gives each connection to one worker for as long as it stays
// open, an idle one too (until the keep-alive timeout closes it). So the
// workers are started as connections come, up to kMostWorkers, and a
// connection waits only when that many are open at once.
constexpr size_t kMostWorkers = 64;
constexpr time_t kIdleSeconds = 1; // keep-alive: the wait for a next request
constexpr auto kReadTimeout = std::chrono::milliseconds(500);

class GrowingPool : public httplib::TaskQueue {
public:
  void enqueue(std::function<void()> job) override {
    std::unique_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && workers_.size() < kMostWorkers) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error &) {
        // No thread now: a running worker takes the job when it is free.
      }
    }
    lock.unlock();
    wake_.notify_one();
  }

  void shutdown() override {
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      workers.swap(workers_);
    }
    wake_.notify_all();
    for (auto &w : workers)
      w.join();
  }

private:
  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty())
        return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> workers_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

} // namespace

struct MonitoringEndpoint::Server {
  httplib::Server http;
  MetricsRegistry metrics = processMetrics();
  std::thread listener;
  std::atomic<bool> listenerEnded = false;
};

Result<std::unique_ptr<MonitoringEndpoint>> MonitoringEndpoint::start(int64_t port) {
  if (port < 1 || port > 65535)
    return fail(notAPort(std::to_string(port)));
  auto server = std::make_unique<Server>();
  Server *s = server.get();
  s->http.new_task_queue = [] { return new GrowingPool; };
  s->http.set_keep_alive_timeout(kIdleSeconds);
  s->http.set_read_timeout(kReadTimeout);
  s->http.set_write_timeout(kReadTimeout);
  s->http.set_socket_options(reuseAddressOnly);
  s->http.Get("/", [s](const httplib::Request &, httplib::Response &res) {
    res.set_content(metricsJson(s->metrics.sample()), "application/json");
  });
  s->http.Get("/metrics", [s](const httplib::Request &, httplib::Response &res) {
    res.set_content(metricsExposition(s->metrics.sample()), "text/plain; version=0.0.4");
  });

  errno = 0;
  if (!s->http.bind_to_port(kLoopback, static_cast<int>(port))) {
    int err = errno;
    return fail("cannot listen on " + std::string(kLoopback) + ":" + std::to_string(port) +
                (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
  }
  s->listener = std::thread([s] {
    s->http.listen_after_bind();
    s->listenerEnded = true;
  });
  return std::unique_ptr<MonitoringEndpoint>(
      new MonitoringEndpoint(std::move(server), static_cast<int>(port)));
}

std::string MonitoringEndpoint::notAPort(std::string_view number) {
  return "cannot listen on port " + std::string(number) + ": not a port number";
}

MonitoringEndpoint::MonitoringEndpoint(std::unique_ptr<Server> server, int port)
    : server_(std::move(server)), port_(port) {}

MonitoringEndpoint::~MonitoringEndpoint() {
  // stop() does nothing until the listener has entered its loop: wait for
  // that (or for the loop to have ended on its own).
  while (!server_->http.is_running() && !server_->listenerEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->http.stop();
  if (server_->listener.joinable())
    server_->listener.join();
}

// The address it is bound to: "localhost" may name ::1 first, where
// nothing listens.
std::string MonitoringEndpoint::url() const {
  return std::string("http://") + kLoopback + ":" + std::to_string(port_);
}

} // namespace gvm
