// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Main.hpp"

#include "gravenmoor/Dispatch.hpp"
#include "gravenmoor/MonitoringEndpoint.hpp"
#include "gravenmoor/Options.hpp"

#include "GVM/EntryPoint.hpp"
#include "GVM/Error.hpp"
#include "GVM/FS/BackgroundTasks.hpp"
#include "GVM/FS/IOException.hpp"
#include "GVM/Utils/HeapGrowth.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace gvm {

namespace {

void startMonitoring(const IntegerWord &port, RealFS &io,
                     std::unique_ptr<MonitoringEndpoint> &running) {
  Result<std::unique_ptr<MonitoringEndpoint>> endpoint =
      fail(MonitoringEndpoint::notAPort(port.decimal));
  if (port.kind == IntegerWord::Kind::Value)
    endpoint = MonitoringEndpoint::start(port.value);
  if (!endpoint) {
    io.putLine("Warning: monitoring endpoint: " + endpoint.error().line());
    return;
  }
  std::string url = (*endpoint)->url();
  running = std::move(*endpoint);
  io.putLine("Started server on " + url);
}

// The end a signal's default action gives, taken once the run is over;
// 128 + the signal where it does not end the process.
int endBySignal(int sig) {
  std::fflush(nullptr);
  std::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  std::raise(sig);
  return 128 + sig;
}

} // namespace

CommandOutcome mainWith(const std::vector<Text> &words, const std::optional<Text> &home, RealFS &io,
                        std::unique_ptr<MonitoringEndpoint> &endpoint) {
  if (!home)
    throw IOException("HOME", "getEnv", IOErrorKind::NoSuchThing, "no environment variable");
  const Text appDir = *home + "/.gvm";

  ParsedWords parsed = parseOptions(words, optionTable());
  if (!parsed.errors.empty()) {
    std::string text;
    for (const auto &e : parsed.errors)
      text += e;
    throw IOException("", "", IOErrorKind::UserError, text + usageText());
  }
  RunConf conf = applyOptions(defaultRunConf(appDir), parsed.options);

  if (auto port = runMonitorPort(conf))
    startMonitoring(*port, io, endpoint);

  return dispatchCommand(CommandInputs{std::move(parsed.leftover), std::move(conf), appDir}, io);
}

std::string programNameOf(std::string_view argv0) {
  size_t slash = argv0.rfind('/');
  std::string_view name = slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1);
  return name.empty() ? std::string("gravenmoor") : std::string(name);
}

int runProgram(int argc, char **argv) {
  const std::string name = programNameOf(argc > 0 && argv[0] ? argv[0] : "");
  // Before anything opens a file or writes.
  if (auto prepared = prepareProcess(); !prepared) {
    std::fputs((name + ": " + prepared.error().text() + "\n").c_str(), stderr);
    return 1;
  }
  tuneHeapGrowth();
  setProgramName(name);
  std::vector<Text> words;
  for (int k = 1; k < argc; ++k)
    words.push_back(fromOsBytes(argv[k]));
  std::optional<Text> home;
  if (const char *h = std::getenv("HOME"))
    home = fromOsBytes(h);

  // Outlives the entry point's run, which flushes the command's output, and
  // is stopped before we return: none of its threads may still be serving
  // while the exit handlers destroy what they use (the HTTP library's
  // objects, ours). It goes on every way out, a failure's too.
  std::unique_ptr<MonitoringEndpoint> endpoint;
  CommandOutcome outcome = CommandOutcome::Done;
  const int status = runEntryPoint(name, [&](BackgroundTasks &tasks) {
    RealFSConfig config;
    config.background = &tasks;
    RealFS io(std::move(config));
    try {
      outcome = mainWith(words, home, io, endpoint);
    } catch (...) {
      // The report starts a line of its own, not after a status text.
      if (io.statusLineShown())
        io.clearStatus();
      throw;
    }
  });
  endpoint.reset();
  if (outcome == CommandOutcome::HungUp || outcome == CommandOutcome::Terminated)
    return endBySignal(outcome == CommandOutcome::HungUp ? SIGHUP : SIGTERM);
  // Given only now, so a command that did not do all it was asked still has
  // its output flushed, its session appended and its tasks joined.
  return status == 0 && outcome == CommandOutcome::NotDone ? 1 : status;
}

} // namespace gvm
