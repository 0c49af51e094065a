// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The run configuration: everything a run takes from its command line, made
// once by applying the options to the defaults (gravenmoor/Options.hpp)
// and never changed afterwards.
//
// The three numbers typed on the command line (priority, size, monitoring
// port) are kept as the text typed and converted when a command first needs
// them (runPriority, runMaxSize, runMonitorPort): a text that a later option
// replaced is never read, so only the value that counts can stop the run.

#include "GVM.hpp"
#include "GVM/Text.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gvm {

// The command a run executes. The kinds are in dispatch order, the order of
// the command table (gravenmoor/CommandTable.hpp); Backup,
// CheckBackup and ListStorageContents carry a text (the destination
// directory, the backup directory, the storage identifier).
struct RunCommand {
  enum class Kind : uint8_t {
    Usage,
    ScanFiles,
    Dump,
    Facts,
    ShowCoverage,
    ShowStats,
    ShowStorages,
    ShowSessions,
    SliceSessions,
    TruncateDB,
    Merge,
    Query,
    Backup,
    Restore,
    CheckBackup,
    Interact,
    Test,
    ListStorageContents,
  };
  static constexpr int kCount = 18;

  Kind kind = Kind::Usage;
  Text argument; // empty for the kinds that carry nothing

  static RunCommand of(Kind k) { return RunCommand{k, {}}; }
  static RunCommand backup(Text dir) { return RunCommand{Kind::Backup, std::move(dir)}; }
  static RunCommand checkBackup(Text dir) { return RunCommand{Kind::CheckBackup, std::move(dir)}; }
  static RunCommand listStorageContents(Text id) {
    return RunCommand{Kind::ListStorageContents, std::move(id)};
  }

  bool operator==(const RunCommand &) const = default;
};

struct RunConf {
  RunCommand rc_command;
  bool rc_useExif = true;
  bool rc_rescan = false;
  std::optional<Text> rc_priority; // the text typed; see runPriority
  std::optional<Text> rc_maxSize;  // the text typed; see runMaxSize
  Text rc_dbFile;
  int64_t rc_verbosity = 0; // how many times "verbose" was given
  bool rc_ioLog = false;
  std::optional<Text> rc_monitorPort; // the text typed ("8000" by default)

  bool operator==(const RunConf &) const = default;
};

// The defaults, for the application data directory `appDir` (the database
// is "db.gvm" in it).
RunConf defaultRunConf(const Text &appDir);

// An integer typed by the user: optional white space, any number of
// parentheses around the number (white space allowed inside them), an
// optional minus sign, then decimal digits, or "0x"/"0X" and hexadecimal
// digits, or "0o"/"0O" and octal digits, then optional white space. Any
// other text (empty, letters, a fraction, a trailing sign) is NoParse; a
// number outside the signed 64-bit range is OutOfRange, never a value
// wrapped into it. `decimal` is the number in decimal, however long (a "-"
// before a negative one), whenever the text reads.
struct IntegerWord {
  enum class Kind { Value, OutOfRange, NoParse };
  Kind kind = Kind::NoParse;
  int64_t value = 0; // for Value
  std::string decimal;
};
IntegerWord readIntegerWord(std::string_view text);

// The value of readIntegerWord; absent when the text does not read or the
// number lies outside the signed 64-bit range.
std::optional<int64_t> readIntegerLiteral(std::string_view text);

// readIntegerLiteral, stopping the run (fatalError, message ending in
// "no parse") when it is absent: a number out of range is no number here.
int64_t readIntegerOrStop(std::string_view text);

// The number options convert on first use; absent when the option was not
// given. The priority (readIntegerOrStop) and the size (parseSize) stop the
// run (fatalError) when their text does not read or is out of range; the
// port stops only when its text does not read: a port out of range is the
// endpoint's warning that it names no port.
std::optional<Priority> runPriority(const RunConf &c);
std::optional<int64_t> runMaxSize(const RunConf &c);
std::optional<IntegerWord> runMonitorPort(const RunConf &c);

} // namespace gvm
