// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Metrics.hpp"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <dirent.h>
#include <unistd.h>

namespace gvm {

namespace {

std::optional<std::string> readProcFile(const char *path) {
  std::ifstream in(path);
  if (!in)
    return std::nullopt;
  std::ostringstream s;
  // Copies to the end of the file instead of asking for its length first, since files under /proc
  // commonly report a size of 0.
  s << in.rdbuf();
  return s.str();
}

// The fields of /proc/self/stat after the command name, which is in
// parentheses and may hold blanks: element 0 is field 3 (the state).
std::optional<std::vector<std::string>> statFields() {
  auto text = readProcFile("/proc/self/stat");
  if (!text)
    return std::nullopt;
  // The last parenthesis, not the first, since the command name may itself hold one: after "7 (a)
  // b) S 1" the fields start at "S".
  size_t close = text->rfind(')');
  if (close == std::string::npos)
    return std::nullopt;
  std::istringstream rest(text->substr(close + 1));
  std::vector<std::string> fields;
  for (std::string f; rest >> f;)
    fields.push_back(std::move(f));
  return fields;
}

// Reads a number from the start of the text and ignores what follows, so a trailing line break
// does no harm; empty text or a leading blank gives no value.
std::optional<double> number(const std::string &text) {
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end == text.data())
    return std::nullopt;
  return v;
}

double clockTicks() {
  long t = sysconf(_SC_CLK_TCK);
  return t > 0 ? static_cast<double>(t) : 100.0;
}

// Field n of /proc/self/stat (man 5 proc numbering) in seconds of ticks.
std::optional<double> statSeconds(size_t field) {
  auto f = statFields();
  // Field 14 is element 11 and needs at least 12 elements. A field below 3 wraps to a huge index
  // and gives no value either.
  if (!f || f->size() <= field - 3)
    return std::nullopt;
  auto v = number((*f)[field - 3]);
  if (!v)
    return std::nullopt;
  return *v / clockTicks();
}

// Field 22 is the start time in ticks since boot. With 100 ticks a second, 490000 ticks is 4900 s,
// and a machine up for 5000.25 s gives 100.25. The two files are read one after the other, so the
// difference is kept from falling below zero.
std::optional<double> uptime() {
  auto boot = readProcFile("/proc/uptime");
  auto started = statSeconds(22);
  if (!boot || !started)
    return std::nullopt;
  auto sinceBoot = number(boot->substr(0, boot->find(' ')));
  if (!sinceBoot)
    return std::nullopt;
  return std::max(0.0, *sinceBoot - *started);
}

// The first two numbers of statm are the total and the resident size, both in pages: 2500 resident
// pages of 4096 bytes give 10240000.
std::optional<double> residentBytes() {
  auto statm = readProcFile("/proc/self/statm");
  if (!statm)
    return std::nullopt;
  std::istringstream s(*statm);
  double size = 0, resident = 0;
  if (!(s >> size >> resident))
    return std::nullopt;
  return resident * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The descriptors the process holds, not counting the one that lists them.
std::optional<double> openFiles() {
  DIR *d = opendir("/proc/self/fd");
  if (d == nullptr)
    return std::nullopt;
  // With descriptors 0, 1 and 2 open, the listing also shows ".", ".." and the one opendir took,
  // and the result is 3.
  std::string own = std::to_string(dirfd(d));
  double n = 0;
  while (const dirent *e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name != "." && name != ".." && name != own)
      ++n;
  }
  closedir(d);
  return n;
}

// JSON has no form for infinity or NaN, so both are written as 0. to_chars ignores the locale,
// which keeps the decimal point a point, and 3.0 comes out as "3".
void appendNumber(std::string &out, double v) {
  if (!std::isfinite(v)) {
    out += '0';
    return;
  }
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, ec == std::errc() ? end : buf);
}

} // namespace

// Names are not checked for duplicates, and nothing here locks against sample(): add every figure
// before other threads start sampling.
void MetricsRegistry::add(std::string name, std::string help, MetricKind kind, Reader read) {
  entries_.push_back({std::move(name), std::move(help), kind, std::move(read)});
}

std::vector<MetricSample> MetricsRegistry::sample() const {
  std::vector<MetricSample> out;
  // A reader without a value drops only its own figure from this sample; the next call asks it
  // again.
  for (const auto &e : entries_)
    if (auto v = e.read())
      out.push_back({e.name, e.help, e.kind, *v});
  return out;
}

MetricsRegistry processMetrics() {
  MetricsRegistry r;
  r.add("process_uptime_seconds", "Seconds since the process started.", MetricKind::Gauge, uptime);
  r.add("process_resident_memory_bytes", "Resident memory in bytes.", MetricKind::Gauge,
        residentBytes);
  r.add("process_cpu_user_seconds_total", "User CPU time in seconds.", MetricKind::Counter,
        [] { return statSeconds(14); });
  r.add("process_cpu_system_seconds_total", "System CPU time in seconds.", MetricKind::Counter,
        [] { return statSeconds(15); });
  r.add("process_open_fds", "Open file descriptors.", MetricKind::Gauge, openFiles);
  return r;
}

// Leaves out help and kind; no samples at all give "{}" and a line break.
std::string metricsJson(const std::vector<MetricSample> &samples) {
  std::string out = "{";
  for (size_t k = 0; k < samples.size(); ++k) {
    if (k > 0)
      out += ',';
    out += '"';
    out += samples[k].name; // names are plain [a-z_]: nothing to escape
    out += "\":";
    appendNumber(out, samples[k].value);
  }
  out += "}\n";
  return out;
}

// The help text goes out as it is, so it must stay on one line.
std::string metricsExposition(const std::vector<MetricSample> &samples) {
  std::string out;
  for (const auto &s : samples) {
    out += "# HELP " + s.name + " " + s.help + "\n";
    out += "# TYPE " + s.name + (s.kind == MetricKind::Counter ? " counter\n" : " gauge\n");
    out += s.name + " ";
    appendNumber(out, s.value);
    out += '\n';
  }
  return out;
}

} // namespace gvm
