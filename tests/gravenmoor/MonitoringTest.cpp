// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Metrics.hpp"
#include "gravenmoor/MonitoringEndpoint.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>

namespace gvm {
namespace {

// A loopback socket bound to a port the system picked; listening when asked.
struct BoundSocket {
  int fd = -1;
  int port = 0;
  // The port in the zeroed address is 0, which asks the system to pick one; getsockname then tells
  // which. The address and the port are in network byte order, hence htonl and ntohs.
  explicit BoundSocket(bool listening) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    if (listening) {
      // Listening makes the port count as taken for an endpoint started on it later.
      EXPECT_EQ(listen(fd, 1), 0);
    }
  }
  // The object owns the descriptor, so it must not be copied: both copies would close the same
  // number.
  ~BoundSocket() { close(fd); }
};

// The temporary lives until its port has been read and then closes the socket. The port is free
// but not reserved, so it should be used at once.
int freePort() { return BoundSocket(false).port; }

// One HTTP/1.0 GET on 127.0.0.1:port: the whole answer, headers included.
std::string httpGet(int port, const std::string &path) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection is an ordinary result here, given as a text no HTTP answer equals, so
  // that a test can check that an endpoint has stopped.
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return "(no connection)";
  }
  std::string request = "GET " + path + " HTTP/1.0\r\nHost: localhost\r\n\r\n";
  EXPECT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  std::string answer;
  char buf[4096];
  // Reads until the server closes the connection, which marks the end of an HTTP/1.0 answer. An
  // error ends the loop too and leaves what was read so far.
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

// Two samples of one name would fall together in the map, so a check of its size also catches
// duplicates.
std::map<std::string, double> byName(const std::vector<MetricSample> &samples) {
  std::map<std::string, double> m;
  for (const auto &s : samples)
    m[s.name] = s.value;
  return m;
}

TEST(ProcessMetrics, ReadTheProcessFromProc) {
  auto registry = processMetrics();
  auto m = byName(registry.sample());
  // A figure that cannot be read is left out of the samples, so five entries mean that each was
  // read. The lookups below would otherwise add a 0 for a missing name.
  ASSERT_EQ(m.size(), 5u);
  EXPECT_GE(m["process_uptime_seconds"], 0);
  // More than 1 MiB (1 << 20 bytes), which a count of pages or kilobytes passed off as bytes would
  // hardly reach.
  EXPECT_GT(m["process_resident_memory_bytes"], 1 << 20);
  EXPECT_GE(m["process_cpu_user_seconds_total"], 0);
  EXPECT_GE(m["process_cpu_system_seconds_total"], 0);
  // Standard input, output and error at least; one more file opened shows.
  double before = m["process_open_fds"];
  EXPECT_GE(before, 3);
  int fd = open("/proc/self/stat", O_RDONLY);
  // Sampling reads the process anew at each call, so the same registry sees the new descriptor.
  // Whatever sampling itself opens counts alike in both figures.
  EXPECT_EQ(byName(registry.sample())["process_open_fds"], before + 1);
  close(fd);
}

TEST(MetricsForms, JsonObjectAndExpositionLines) {
  MetricsRegistry r;
  r.add("a_total", "Things.", MetricKind::Counter, [] { return 3.0; });
  // A metric without a value disappears from both forms, its HELP and TYPE lines included, instead
  // of showing as 0.
  r.add("gone", "Never there.", MetricKind::Gauge, [] { return std::optional<double>(); });
  r.add("b_bytes", "Size.", MetricKind::Gauge, [] { return 0.25; });
  auto samples = r.sample();
  EXPECT_EQ(metricsJson(samples), "{\"a_total\":3,\"b_bytes\":0.25}\n");
  EXPECT_EQ(metricsExposition(samples), "# HELP a_total Things.\n"
                                        "# TYPE a_total counter\n"
                                        "a_total 3\n"
                                        "# HELP b_bytes Size.\n"
                                        "# TYPE b_bytes gauge\n"
                                        "b_bytes 0.25\n");
  EXPECT_EQ(metricsJson({}), "{}\n");
}

// The port is picked first because the endpoint takes a definite number: 0 is refused.
TEST(MonitoringEndpoint, ServesTheFiguresOnLoopback) {
  int port = freePort();
  auto endpoint = MonitoringEndpoint::start(port);
  ASSERT_TRUE(endpoint) << endpoint.error().text();
  EXPECT_EQ((*endpoint)->url(), "http://127.0.0.1:" + std::to_string(port));

  std::string json = httpGet(port, "/");
  EXPECT_TRUE(json.starts_with("HTTP/1.1 200")) << json;
  EXPECT_NE(json.find("application/json"), std::string::npos);
  // The blank line before the brace ties the match to the start of the body.
  EXPECT_NE(json.find("\r\n\r\n{\"process_uptime_seconds\":"), std::string::npos) << json;

  std::string text = httpGet(port, "/metrics");
  EXPECT_TRUE(text.starts_with("HTTP/1.1 200")) << text;
  // The line breaks around the TYPE line make sure that it and the sample each begin a line.
  EXPECT_NE(text.find("\n# TYPE process_open_fds gauge\nprocess_open_fds "), std::string::npos);

  EXPECT_TRUE(httpGet(port, "/etc/passwd").starts_with("HTTP/1.1 404")) << "serves only figures";
  // Destroying the endpoint stops the service, and by the time reset returns the port no longer
  // accepts connections.
  endpoint->reset();
  EXPECT_EQ(httpGet(port, "/"), "(no connection)");
}

// Two different refusals: the system's own for a port in use, and one by range before a socket is
// tried.
TEST(MonitoringEndpoint, RefusesATakenPortOrNoPortNumber) {
  BoundSocket taken(true);
  auto r = MonitoringEndpoint::start(taken.port);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "cannot listen on 127.0.0.1:" + std::to_string(taken.port) +
                                  ": Address already in use");
  // Numbers that a narrower type would change: 65536 is 0 in 16 bits, and 1 << 40 is 0 in 32. The
  // message must show the number as given.
  for (int64_t bad : {int64_t{0}, int64_t{-1}, int64_t{65536}, int64_t{1} << 40}) {
    auto b = MonitoringEndpoint::start(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_EQ(b.error().text(),
              "cannot listen on port " + std::to_string(bad) + ": not a port number");
  }
}

} // namespace
} // namespace gvm
