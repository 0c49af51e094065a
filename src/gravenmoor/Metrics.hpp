// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small metrics registry: named figures, each read afresh whenever the
// registry is sampled, and their two published forms (a JSON object and the
// plain text exposition format). The program registers only what the
// process can tell about itself (processMetrics); nothing from the database
// or the user's files is ever published.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace gvm {

enum class MetricKind { Gauge, Counter };

struct MetricSample {
  std::string name; // [a-z_]+
  std::string help;
  MetricKind kind = MetricKind::Gauge;
  double value = 0;
};

class MetricsRegistry {
public:
  // Reads the figure's current value; absent when it cannot be had now.
  using Reader = std::function<std::optional<double>()>;

  void add(std::string name, std::string help, MetricKind kind, Reader read);

  // Every figure that can be read now, in the order added. Safe to call from
  // several threads when the readers are.
  std::vector<MetricSample> sample() const;

private:
  struct Entry {
    std::string name, help;
    MetricKind kind;
    Reader read;
  };
  std::vector<Entry> entries_;
};

// The process's own figures, read from /proc/self: uptime, resident memory,
// user and system CPU time, open file descriptors.
MetricsRegistry processMetrics();

// {"name":value,...} in sample order, numbers in their shortest form.
std::string metricsJson(const std::vector<MetricSample> &samples);

// "# HELP name help", "# TYPE name gauge|counter" and "name value" lines for
// each sample.
std::string metricsExposition(const std::vector<MetricSample> &samples);

} // namespace gvm
