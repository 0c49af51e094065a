// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-line options: the table of the 23 options, the parse of the
// command-line words against it, the application of the recognised options
// to a run configuration, and the usage text.
//
// Parsing follows the usual getopt conventions in permuting mode: options
// and other words mix in any order, "--" alone ends the options, a long name
// may be shortened to any prefix that names one option, "--name=value" or
// "--name value" give a required argument, "-xvalue" or "-x value" a short
// one, and short options without arguments group ("-av"). Every error is
// collected; none stops the parse.

#include "gravenmoor/RunConf.hpp"

#include "GVM/Text.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gvm {

enum class ArgKind { NoArg, ReqArg, OptArg };

// What an option does to the configuration. `argument` is the argument text
// (absent for NoArg, and for OptArg when none was given). May stop the run
// (fatalError) for a value it cannot take.
using OptionEffect = void (*)(RunConf &conf, const std::optional<Text> &argument);

struct Option {
  std::string shortLetters; // one letter per character
  std::vector<std::string> longNames;
  ArgKind argKind = ArgKind::NoArg;
  std::string argName; // shown in the usage text; empty for NoArg
  std::string help;
  OptionEffect effect = nullptr;
};

// The 23 options, in the order of the usage text.
const std::vector<Option> &optionTable();

// A recognised option with its argument.
struct OptionValue {
  const Option *option = nullptr;
  std::optional<Text> argument;
};

struct ParsedWords {
  std::vector<OptionValue> options; // in command-line order
  std::vector<Text> leftover;       // the words that are no option, in order
  // Each ends with a line break: the parse errors (ambiguous name, missing
  // or surplus argument) in command-line order, then the unrecognised
  // options in command-line order.
  std::vector<std::string> errors;
};

ParsedWords parseOptions(const std::vector<Text> &words, const std::vector<Option> &table);

// The effects of the options applied to `conf`, first option first.
RunConf applyOptions(RunConf conf, const std::vector<OptionValue> &options);

// The show command named by `word` ("coverage", "sessions", "stats",
// "storages", exactly); any other word stops the run with
// "Unknown show option: " and the word.
RunCommand showOptionParser(const Text &word);

// The header line and one line per option: two blanks, the short forms, two
// blanks, the long forms, two blanks, the help text; both form columns
// padded to their widest entry. Every line ends with a line break.
std::string formatUsage(std::string_view header, const std::vector<const Option *> &options);

// formatUsage of "Usage" and the whole table.
const std::string &usageText();

inline constexpr std::string_view kVersion = "1.2.3";

// "gravenmoor version 1.2.3"
std::string versionBanner();

} // namespace gvm
