// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The monitoring endpoint: an HTTP server on the loopback interface only
// (127.0.0.1, never all addresses) that publishes the process's own figures
// (processMetrics): as JSON at "/" and in the plain text exposition format
// at "/metrics". Nothing else is served (other paths answer 404).
//
// It serves from threads of its own, shares nothing with the commands and is
// no background task of the file-system layer. The run owns it and destroys
// it once the command's output is flushed, before the process's exit
// handlers run (runProgram). Each open connection holds one worker, so
// workers are started as connections come (up to 64) and an idle connection
// is closed after a second: idle connections cannot hold up a request, nor
// the end of the run by more than that second.

#include "GVM/Error.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace gvm {

class MonitoringEndpoint {
public:
  // Binds 127.0.0.1:port and starts serving; returns once connections are
  // accepted. A failure text when the port is not one of 1-65535 or cannot
  // be bound (taken, say).
  [[nodiscard]] static Result<std::unique_ptr<MonitoringEndpoint>> start(int64_t port);
  // The failure text for a number that is no port ("cannot listen on port
  // <number>: not a port number"), the number in decimal.
  static std::string notAPort(std::string_view number);

  // Stops serving and waits for the server's threads: the listener and every
  // connection's worker. A worker ends after the request it is answering;
  // one waiting on an idle connection, when the keep-alive second is over.
  ~MonitoringEndpoint();
  MonitoringEndpoint(const MonitoringEndpoint &) = delete;
  MonitoringEndpoint &operator=(const MonitoringEndpoint &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>": the address it listens on
  std::string url() const;

  struct Server;

private:
  MonitoringEndpoint(std::unique_ptr<Server> server, int port);

  std::unique_ptr<Server> server_;
  int port_;
};

} // namespace gvm
