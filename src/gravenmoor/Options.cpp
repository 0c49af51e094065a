// SPDX-License-Identifier: GPL-3.0-or-later
#include "gravenmoor/Options.hpp"

#include "gravenmoor/CommandTable.hpp"

#include "GVM/Error.hpp"

#include <algorithm>

namespace gvm {

namespace {

using K = RunCommand::Kind;

// Each instantiation is a plain function that fits the effect column of the table. It overwrites
// the command, so the last selecting option on the command line wins: "-a -d" dumps.
template <K kind> void selects(RunConf &c, const std::optional<Text> &) {
  c.rc_command = RunCommand::of(kind);
}

// The row order is the order of the usage text and of the candidates in an ambiguity message. Each
// character of the first column is a short letter of its own, and one used by two rows would
// become ambiguous. The effects for priority and size store the text unchecked.
std::vector<Option> makeTable() {
  using A = ArgKind;
  using Arg = std::optional<Text>;
  return {
      {"",
       {"noexif"},
       A::NoArg,
       "",
       "no exif",
       [](RunConf &c, const Arg &) { c.rc_useExif = false; }},
      {"R",
       {"rescan"},
       A::NoArg,
       "",
       "re-scan known files",
       [](RunConf &c, const Arg &) { c.rc_rescan = true; }},
      {"p",
       {"priority"},
       A::ReqArg,
       "priority (1 lowest - 10 highest)",
       "set priority",
       [](RunConf &c, const Arg &a) { c.rc_priority = a; }},
      {"S",
       {"size"},
       A::ReqArg,
       "size",
       "max size",
       [](RunConf &c, const Arg &a) { c.rc_maxSize = a; }},
      {"",
       {"db"},
       A::ReqArg,
       "db file",
       "use db",
       [](RunConf &c, const Arg &a) { c.rc_dbFile = a.value_or(Text()); }},
      {"",
       {"IOlog"},
       A::NoArg,
       "",
       "log IO operations to file",
       [](RunConf &c, const Arg &) { c.rc_ioLog = true; }},
      {"",
       {"monitor"},
       A::OptArg,
       "port (8000)",
       "start the monitoring endpoint",
       [](RunConf &c, const Arg &a) { c.rc_monitorPort = a.value_or(Text("8000")); }},
      {"h", {"help"}, A::NoArg, "", "show usage", selects<K::Usage>},
      {"a", {"scan"}, A::NoArg, "", "scan files", selects<K::ScanFiles>},
      {"d", {"dump"}, A::NoArg, "", "dump DB", selects<K::Dump>},
      {"f", {"facts"}, A::NoArg, "", "dump facts", selects<K::Facts>},
      {"s",
       {"show"},
       A::ReqArg,
       "coverage | sessions | stats | storages",
       "show info",
       [](RunConf &c, const Arg &a) { c.rc_command = showOptionParser(a.value_or(Text())); }},
      {"m", {"merge"}, A::NoArg, "", "merge DBs", selects<K::Merge>},
      {"", {"slice"}, A::NoArg, "", "slice sessions", selects<K::SliceSessions>},
      {"", {"truncate"}, A::NoArg, "", "truncate DB", selects<K::TruncateDB>},
      {"L",
       {"list"},
       A::ReqArg,
       "storage ID",
       "show stats",
       [](RunConf &c, const Arg &a) {
         // The parser records an option with a required argument only when it has one, so the
         // empty fallback is not reached from the command line.
         c.rc_command = RunCommand::listStorageContents(a.value_or(Text()));
       }},
      {"q", {"query"}, A::NoArg, "", "query", selects<K::Query>},
      {"b",
       {"backup"},
       A::ReqArg,
       "destination directory",
       "backup to directory",
       [](RunConf &c, const Arg &a) { c.rc_command = RunCommand::backup(a.value_or(Text())); }},
      {"",
       {"check-backup", "cb"},
       A::ReqArg,
       "backup directory",
       "check backed-up files in directory",
       [](RunConf &c, const Arg &a) {
         c.rc_command = RunCommand::checkBackup(a.value_or(Text()));
       }},
      {"r", {"restore"}, A::NoArg, "", "restore", selects<K::Restore>},
      {"v",
       {"verbose"},
       A::NoArg,
       "",
       "increase verbosity",
       [](RunConf &c, const Arg &) { ++c.rc_verbosity; }},
      {"i", {"interact"}, A::NoArg, "", "interactive shell", selects<K::Interact>},
      {"T", {"test"}, A::NoArg, "", "run tests", selects<K::Test>},
  };
}

// The pointers refer to the elements of the table, which must outlive them and not be resized.
std::vector<const Option *> allOf(const std::vector<Option> &table) {
  std::vector<const Option *> out;
  for (const auto &o : table)
    out.push_back(&o);
  return out;
}

// The parse of the words, with its two error lists kept apart until the end.
class Parser {
public:
  // Keeps references to both lists, and the parsed options point into the table, so the table must
  // also outlive the result.
  Parser(const std::vector<Text> &words, const std::vector<Option> &table)
      : words_(words), table_(table) {}

  // Options and plain words may be mixed; "--" ends the options. The words "-a", "x", "--", "-v"
  // give the scan option and the leftover words "x" and "-v". The result is moved out at the end,
  // so a parser runs once.
  ParsedWords run() {
    while (next_ < words_.size()) {
      const Text &w = words_[next_++];
      if (w == "--") {
        while (next_ < words_.size())
          out_.leftover.push_back(words_[next_++]);
      } else if (w.size() > 2 && w.starts_with("--")) {
        longOption(std::string_view(w).substr(2));
      } else if (w.size() > 1 && w[0] == '-') {
        shortGroup(std::string_view(w).substr(1));
      } else {
        // A lone "-" ends up here too, as a plain word.
        out_.leftover.push_back(w);
      }
    }
    for (auto &u : unrecognised_)
      out_.errors.push_back("unrecognized option `" + u + "'\n");
    return std::move(out_);
  }

private:
  void recognised(const Option &o, std::optional<Text> argument) {
    out_.options.push_back({&o, std::move(argument)});
  }

  // The word after the option, taken as its argument whatever it looks like.
  std::optional<Text> nextWord() {
    if (next_ >= words_.size())
      return std::nullopt;
    // Moving next_ on keeps run() from parsing the word again: in "-p --" the "--" becomes the
    // priority and does not end the options.
    return words_[next_++];
  }

  void missingArgument(const Option &o, const std::string &typed) {
    out_.errors.push_back("option `" + typed + "' requires an argument " + o.argName + "\n");
  }

  // An option may be shortened to any beginning that fits one row: "--pri=3" sets the priority to
  // "3", while "--s" is ambiguous between size, scan, show and slice.
  void longOption(std::string_view text) {
    // Only the first "=" splits, so "--db=a=b" gives the argument "a=b". "--db=" attaches an empty
    // argument, which is not the same as none: it does not take the next word.
    size_t eq = text.find('=');
    std::string_view name = text.substr(0, eq);
    std::optional<Text> attached;
    if (eq != std::string_view::npos)
      attached = Text(text.substr(eq + 1));
    std::string typed = "--" + std::string(name);

    // Counts rows, not names: "--c" fits both check-backup and cb, yet finds their shared row once
    // and is not ambiguous.
    auto matching = [&](auto &&matches) {
      std::vector<const Option *> found;
      for (const auto &o : table_)
        if (std::any_of(o.longNames.begin(), o.longNames.end(), matches))
          found.push_back(&o);
      return found;
    };
    // The exact match comes first so that a full name stays usable even if another option's name
    // begins with it.
    auto found = matching([&](const std::string &l) { return l == name; });
    if (found.empty())
      found = matching([&](const std::string &l) { return l.starts_with(name); });

    if (found.empty()) {
      unrecognised_.push_back("--" + std::string(text));
      return;
    }
    if (found.size() > 1) {
      out_.errors.push_back(
          formatUsage("option `" + typed + "' is ambiguous; could be one of:", found));
      return;
    }
    const Option &o = *found.front();
    switch (o.argKind) {
    case ArgKind::NoArg:
      if (attached)
        out_.errors.push_back("option `" + typed + "' doesn't allow an argument\n");
      else
        recognised(o, std::nullopt);
      break;
    case ArgKind::ReqArg:
      if (!attached)
        attached = nextWord();
      if (attached)
        recognised(o, std::move(attached));
      else
        missingArgument(o, typed);
      break;
    case ArgKind::OptArg:
      // An optional argument must be attached with "=". "--monitor 9000" uses the default port and
      // leaves "9000" as a plain word.
      recognised(o, std::move(attached));
      break;
    }
  }

  // A group of short options: each letter in turn; the rest of the group
  // after a letter that takes an argument is that argument.
  void shortGroup(std::string_view group) {
    while (!group.empty()) {
      // The loop ends only because nextCodePoint moves end forward. Taking a whole character keeps
      // a multi-byte one in one piece in the error message.
      size_t end = 0;
      nextCodePoint(group, end);
      std::string_view letter = group.substr(0, end);
      std::string_view rest = group.substr(end);
      std::string typed = "-" + std::string(letter);

      std::vector<const Option *> found;
      // The table's letters are single bytes, so a longer character cannot match and is reported
      // as unrecognised.
      if (letter.size() == 1)
        for (const auto &o : table_)
          if (o.shortLetters.find(letter[0]) != std::string::npos)
            found.push_back(&o);

      if (found.empty()) {
        // An unknown letter does not stop the group: "-xa" reports "-x" and still records the scan
        // option.
        unrecognised_.push_back(typed);
        group = rest;
        continue;
      }
      if (found.size() > 1) {
        // Gives up on the rest of the group, since it cannot be told whether that is an argument
        // or more letters.
        out_.errors.push_back(
            formatUsage("option `" + typed + "' is ambiguous; could be one of:", found));
        return;
      }
      const Option &o = *found.front();
      switch (o.argKind) {
      case ArgKind::NoArg:
        recognised(o, std::nullopt);
        group = rest;
        // Goes on with the loop, not the switch: "-vvS 10" raises the verbosity twice, then takes
        // "10" as the size.
        continue;
      case ArgKind::ReqArg: {
        // "-p5" and "-p 5" both give "5". Unlike in long options, "=" has no meaning here: "-p=5"
        // gives "=5".
        std::optional<Text> argument = rest.empty() ? nextWord() : Text(rest);
        if (argument)
          recognised(o, std::move(argument));
        else
          missingArgument(o, typed);
        return;
      }
      case ArgKind::OptArg:
        recognised(o, rest.empty() ? std::nullopt : std::optional<Text>(Text(rest)));
        return;
      }
    }
  }

  const std::vector<Text> &words_;
  const std::vector<Option> &table_;
  size_t next_ = 0;
  ParsedWords out_;
  std::vector<std::string> unrecognised_;
};

// The lines of a help text: a final line break ends the last line and adds
// none; an empty text has no line.
std::vector<std::string_view> helpLines(std::string_view text) {
  // The lines are views into the text, which must outlive them. A blank line inside is kept:
  // "a\n\nb" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos)
      break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::string joined(const std::vector<std::string> &parts) {
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0)
      out += ", ";
    out += parts[k];
  }
  return out;
}

// Longer text is not cut. The width is measured by charCount, as formatUsage measures its columns,
// so the two must change together.
void padTo(std::string &out, std::string_view text, int64_t width) {
  out += text;
  for (int64_t n = charCount(text); n < width; ++n)
    out += ' ';
}

} // namespace

const std::vector<Option> &optionTable() {
  // Built on first use and kept until the process ends, so the Option pointers held by parse
  // results and usage rows stay valid.
  static const std::vector<Option> table = makeTable();
  return table;
}

ParsedWords parseOptions(const std::vector<Text> &words, const std::vector<Option> &table) {
  return Parser(words, table).run();
}

// Runs the effects in command-line order: later settings replace earlier ones, while each "-v"
// adds one. Parse errors are not looked at here; mainWith throws on them first.
RunConf applyOptions(RunConf conf, const std::vector<OptionValue> &options) {
  for (const auto &v : options)
    v.option->effect(conf, v.argument);
  return conf;
}

// "stats" becomes "show stats" and must match exactly; "stat" or an empty word stops the run, with
// none of the shortening that long option names allow.
RunCommand showOptionParser(const Text &word) {
  // The show commands are the command table's words "show <word>".
  if (const CommandRow *row = commandRowOfWord("show " + word))
    return RunCommand::of(row->kind);
  fatalError("Unknown show option: " + word);
}

// Works in two passes, because the column widths are known only once every row is built. With the
// size option alone, the row reads "-S size", "--size=size" and "max size"; an optional argument
// shows as "--monitor[=port (8000)]". No options leave just the header line.
std::string formatUsage(std::string_view header, const std::vector<const Option *> &options) {
  struct Row {
    std::string shortForms, longForms;
    std::string_view help;
  };
  std::vector<Row> rows;
  for (const Option *o : options) {
    std::vector<std::string> shorts, longs;
    for (char letter : o->shortLetters) {
      std::string s = {'-', letter};
      if (o->argKind == ArgKind::ReqArg)
        s += " " + o->argName;
      else if (o->argKind == ArgKind::OptArg)
        s += "[" + o->argName + "]";
      shorts.push_back(std::move(s));
    }
    for (const auto &name : o->longNames) {
      std::string l = "--" + name;
      if (o->argKind == ArgKind::ReqArg)
        l += "=" + o->argName;
      else if (o->argKind == ArgKind::OptArg)
        l += "[=" + o->argName + "]";
      longs.push_back(std::move(l));
    }
    auto lines = helpLines(o->help);
    // An option without help text still gets its row; further help lines follow in rows with the
    // first two columns blank.
    rows.push_back({joined(shorts), joined(longs), lines.empty() ? "" : lines.front()});
    for (size_t k = 1; k < lines.size(); ++k)
      rows.push_back({"", "", lines[k]});
  }
  // Measured over the given options only, so an ambiguity message is no wider than its own
  // candidates need.
  int64_t shortWidth = 0, longWidth = 0;
  for (const auto &r : rows) {
    shortWidth = std::max(shortWidth, charCount(r.shortForms));
    longWidth = std::max(longWidth, charCount(r.longForms));
  }
  std::string out(header);
  out += '\n';
  for (const auto &r : rows) {
    out += "  ";
    padTo(out, r.shortForms, shortWidth);
    out += "  ";
    padTo(out, r.longForms, longWidth);
    out += "  ";
    out += r.help;
    out += '\n';
  }
  return out;
}

const std::string &usageText() {
  static const std::string text = formatUsage("Usage", allOf(optionTable()));
  return text;
}

std::string versionBanner() { return "gravenmoor version " + std::string(kVersion); }

} // namespace gvm
