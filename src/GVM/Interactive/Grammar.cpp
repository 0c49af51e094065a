// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Grammar.hpp"

#include <utility>
#include <vector>

namespace gvm {

namespace {

using Makers = std::shared_ptr<const ShellActionMakers>;
using Command = IParser<ShellAction>;
using Words = IParser<Text>;

// The current storage id inside a storage; nothing locally.
std::optional<Text> storageCondition(const ShellParseContext &c) {
  return currentStorage(c.status);
}
// This is the exact opposite of storageCondition, so under one status either the inStorage or the
// inLocal form of a command can match, not both. Commands with the same words in both contexts,
// such as "info --file PATH", rely on this to avoid shadowing each other.
bool localCondition(const ShellParseContext &c) { return !currentStorage(c.status); }

// A command that exists only inside a storage: `body` builds it from the
// current storage id each time it runs.
template <class F> Command inStorage(F body) {
  // The condition's value, the storage id, becomes the argument of `body`, so no id is fixed when
  // the grammar is built. After the user changes storage, the next line gets the new id from the
  // same parser.
  return bindIParser<ShellParseContext>(storageCondition, std::move(body));
}
// A command that exists only in the local context.
Command inLocal(Command c) { return guardAction<ShellParseContext>(localCondition, std::move(c)); }

// The words, then the action made of their value.
template <class T, class F> Command action(IParser<T> words, F make) {
  // `make` receives the parsed value as an rvalue and returns a ShellAction; the action itself is
  // not run here.
  return mapIParser(std::move(words), std::move(make));
}

// Two argument words: the first's value handed on with the second's.
template <class F> Command twoWords(Words first, Words second, F make) {
  // The lambdas are not mutable, so the captured `second` and `a` are const and get copied, not
  // moved out; the same parser can therefore run again on another line. `make` sees both words as
  // lvalues, which is why its callables take `const Text &`, unlike those given to action.
  return spacedBind(std::move(first), [second = std::move(second), make](Text &&a) {
    return mapIParser(second, [a = std::move(a), make](Text &&b) { return make(a, b); });
  });
}

std::vector<Command> sessionAndNavigation(const Makers &m) {
  Words cs = keyword("cs", "change current storage (no arg for local, '-' for previous)");
  Words ct = keyword("ct", "change reference time (e.g. 2016-12-12)");
  Words ls = keyword("ls");
  // Both "ct" parsers are finished here, outside inStorage, so a run only copies them. Their
  // bodies below ignore the storage id: for them inStorage is just the gate that hides "ct"
  // locally.
  Command ctMerged = action(spacedThen(ct, keyword("*", "all times merged together")),
                            [m](Text &&) { return m->changeTimeMerged(); });
  Command ctTime =
      action(spacedThen(ct, timestampArgument()), [m](TimeStamp &&t) { return m->changeTime(t); });
  return {
      action(keyword("quit"), [m](Text &&) { return m->quit(); }),
      action(keyword("commit"), [m](Text &&) { return m->commit(); }),
      action(spacedThen(ls, pathArgument(CompletePath)),
             [m](Text &&p) { return m->listDirectory(p); }),
      action(ls, [m](Text &&) { return m->listDirectory(""); }),
      action(spacedThen(keyword("cd"), pathArgument(CompleteDir)),
             [m](Text &&d) { return m->changeDirectory(d); }),
      action(spacedThen(cs, keyword("-", "previous storage")),
             [m](Text &&) { return m->changeToPreviousContext(); }),
      action(spacedThen(cs, idArgument(CompleteSid)),
             [m](Text &&sid) { return m->changeStorage(sid); }),
      action(cs, [m](Text &&) { return m->changeToLocal(); }),
      inStorage([ctMerged](Text &&) { return ctMerged; }),
      inStorage([ctTime](Text &&) { return ctTime; }),
  };
}

std::vector<Command> scanCommands(const Makers &m) {
  Words scan = keyword("scan");
  // One parser for the path list serves both forms, and at least one path is required, so a bare
  // "scan" gives no action.
  auto paths = iparserOneOrMore(pathArgument(CompleteLocalPath));
  return {
      spacedBind(spacedThen(spacedThen(scan, keyword("--priority")), priorityArgument()),
                 [paths, m](Priority &&p) {
                   // A plain map is enough here because the enclosing spacedBind already deals
                   // with the spaces between the priority and the first path. The priority has to
                   // be captured, as the paths are parsed after it; the form without the option
                   // passes std::nullopt instead.
                   return mapIParser(paths,
                                     [p, m](std::vector<Text> &&ws) { return m->scan(p, ws); });
                 }),
      action(spacedThen(scan, paths),
             [m](std::vector<Text> &&ws) { return m->scan(std::nullopt, ws); }),
  };
}

std::vector<Command> showCommands(const Makers &m) {
  Words show = keyword("show");
  using Make = ShellAction (ShellActionMakers::*)() const;
  // Each row becomes one "show" command, in this order, so adding or removing a row also changes
  // the total that commandGrammar checks. A maker fits the table only if it is const and takes no
  // arguments.
  const std::pair<const char *, Make> reports[] = {
      {"coverage", &ShellActionMakers::showCoverage},
      {"stats", &ShellActionMakers::showStats},
      {"settings", &ShellActionMakers::showSettings},
      {"sessions", &ShellActionMakers::showSessions},
      {"storages", &ShellActionMakers::showStorages},
      {"unreachable", &ShellActionMakers::showUnreachable},
      {"knowledgeSize", &ShellActionMakers::showKnowledgeSize},
  };
  std::vector<Command> out;
  // The lambda copies the member pointer and the shared makers, so the returned commands do not
  // depend on the local table after this function ends.
  for (const auto &[word, make] : reports)
    out.push_back(
        action(spacedThen(show, keyword(word)), [m, make](Text &&) { return ((*m).*make)(); }));
  return out;
}

std::vector<Command> infoCommands(const Makers &m) {
  Words info = keyword("info");
  // The storage and the local form below share these words; they differ in the gate and in the
  // maker that receives the path.
  Words file = spacedThen(spacedThen(info, keyword("--file")), pathArgument(CompletePath));
  Words storage = spacedThen(info, keyword("--storage"));
  Words env = spacedThen(info, keyword("--env"));
  return {
      inStorage([file, m](Text &&sid) {
        // The id is captured by value because the inner parser is returned from this body and
        // outlives its parameter.
        return action(file, [sid, m](Text &&p) { return m->infoStorageFile(sid, p); });
      }),
      inLocal(action(file, [m](Text &&p) { return m->infoLocalFile(p); })),
      inLocal(action(spacedThen(spacedThen(info, keyword("--fid")), idArgument(CompleteFid)),
                     [m](Text &&fid) { return m->infoFid(fid); })),
      action(spacedThen(storage, idArgument(CompleteSid)),
             [m](Text &&sid) { return m->infoStorageReport(sid); }),
      inStorage([storage, m](Text &&sid) {
        // With no id typed, the current storage's id goes to the same maker as a typed one. Inside
        // storage S, "info --storage" therefore makes the same action as "info --storage S".
        return action(storage, [sid, m](Text &&) { return m->infoStorageReport(sid); });
      }),
      action(env, [m](Text &&) { return m->infoEnv(); }),
      action(spacedThen(env, idArgument(CompleteEnvid)),
             [m](Text &&e) { return m->infoEnvironment(e); }),
  };
}

std::vector<Command> restoreCommands(const Makers &m) {
  Words restore = keyword("restore", "restore to local directory");
  // Builds one restore command from its leading words and the flag they stand for. Inside storage
  // S, "restore --track a b" parses `a` as the path and `b` as the local path, and ends in
  // restoreFiles(true, S, "a", "b").
  auto restoring = [m](Words words, bool track) {
    Words path = spacedThen(std::move(words), pathArgument(CompletePath));
    return inStorage([path, track, m](Text &&sid) {
      return twoWords(path, pathArgument(CompleteLocalPath),
                      [sid, track, m](const Text &p, const Text &l) {
                        return m->restoreFiles(track, sid, p, l);
                      });
    });
  };
  Words symlink = spacedThen(keyword("symlink", "restore to local directory with symlinks"),
                             pathArgument(CompletePath));
  return {
      restoring(spacedThen(restore, keyword("--track")), true),
      restoring(spacedThen(restore, keyword("--notrack")), false),
      inStorage([symlink, m](Text &&sid) {
        return twoWords(
            symlink, pathArgument(CompleteLocalPath),
            [sid, m](const Text &p, const Text &l) { return m->symlinkFiles(sid, p, l); });
      }),
  };
}

std::vector<Command> backupCommands(const Makers &m) {
  Words backup = keyword("backup", "save some files to backup storage");
  // All three backup commands end in this same directory argument. The "-s" form reads a size
  // before it, the other two a path.
  Words dir = localDirArgument();
  Words path = spacedThen(backup, pathArgument(CompletePath));
  return {
      spacedBind(spacedThen(spacedThen(backup, keyword("-s")), sizeArgument()),
                 [dir, m](int64_t &&size) {
                   // The size arrives already converted to an int64_t, and is kept by value until
                   // the directory has been parsed.
                   return action(dir, [size, m](Text &&d) { return m->backupSize(size, d); });
                 }),
      inStorage([path, dir, m](Text &&sid) {
        return twoWords(path, dir, [sid, m](const Text &p, const Text &d) {
          return m->backupStoragePath(sid, p, d);
        });
      }),
      inLocal(twoWords(path, dir,
                       [m](const Text &p, const Text &d) { return m->backupLocalPath(p, d); })),
  };
}

std::vector<Command> setDebugAndLabel(const Makers &m) {
  Words set = keyword("set");
  Words label = keyword("label");
  // Like twoWords, but with the free text as second argument. As the label takes the rest of the
  // line, "label --storage S my disk" gives the id "S" and the label "my disk", so nothing could
  // follow a label in such a command.
  auto labelling = [text = freeWord()](Words idWords, auto make) {
    return spacedBind(std::move(idWords), [text, make](Text &&id) {
      return mapIParser(text, [id = std::move(id), make](Text &&l) { return make(id, l); });
    });
  };
  return {
      action(spacedThen(spacedThen(set, keyword("rescan")), booleanArgument()),
             [m](bool &&b) { return m->setRescan(b); }),
      action(spacedThen(spacedThen(set, keyword("verbosity")), verbosityArgument()),
             [m](VerbosityLevel &&l) { return m->setVerbosity(l); }),
      action(keyword("debug"), [m](Text &&) { return m->debugDump(); }),
      labelling(spacedThen(spacedThen(label, keyword("--environment")), idArgument(CompleteEnvid)),
                [m](const Text &e, const Text &l) { return m->labelEnvironment(e, l); }),
      labelling(spacedThen(spacedThen(label, keyword("--storage")), idArgument(CompleteSid)),
                [m](const Text &s, const Text &l) { return m->labelStorage(s, l); }),
  };
}

} // namespace

IParser<ShellAction> commandGrammar(std::shared_ptr<const ShellActionMakers> makers) {
  std::vector<Command> commands;
  // The order of the groups, and of the commands in each, is the order in which they are tried and
  // hints are offered. wholeLine goes around each command before they are joined: "info --env"
  // stands before "info --env ENVID" and would otherwise match the start of "info --env X",
  // leaving the id unread. The vector that a group returns lives until its loop ends, so moving
  // commands out of it is fine.
  for (auto group : {sessionAndNavigation, scanCommands, showCommands, infoCommands,
                     restoreCommands, backupCommands, setDebugAndLabel})
    for (Command &c : group(makers))
      commands.push_back(wholeLine(std::move(c)));
  // The groups give 10, 2, 7, 7, 3, 3 and 5 commands. Storage and local commands are counted in
  // either context, because their conditions are tested when a line is parsed, not here. A command
  // added to a group needs this number and the header's table changed with it.
  if (commands.size() != 37)
    fatalError("The shell grammar has " + std::to_string(commands.size()) + " commands");
  return choiceChainRight(std::move(commands));
}

// The limit itself is allowed: 65536 bytes pass and 65537 are refused. The count is of raw bytes,
// taken before any decoding.
std::optional<Text> lineTooLong(std::string_view line) {
  if (line.size() <= kMaxShellLineBytes)
    return std::nullopt;
  return "Line too long (" + std::to_string(line.size()) + " bytes; at most " +
         std::to_string(kMaxShellLineBytes) + ")";
}

std::expected<ShellAction, ParseError> parseShellLine(const IParser<ShellAction> &grammar,
                                                      const InteractionStatus &status,
                                                      const ActionContext &ctx,
                                                      std::string_view line) {
  // Holds only references and lives for this one call, so each line is parsed against the status
  // as it is at that moment.
  ShellParseContext pc{status, ctx};
  return runValueParser(grammar, decodeLine(line), ParseContext::of(pc));
}

Text unableToParseMessage(const ParseError &e) {
  Text out = "Unable to parse command ";
  showsParseError(out, e);
  return out;
}

CompletionHints shellLineHints(const IParser<ShellAction> &grammar, const InteractionStatus &status,
                               const ActionContext &ctx, std::string_view leftOfCursor) {
  // Tested before decoding, so an overlong text costs no parsing on a completion request. The user
  // gets no message here, just no hints.
  if (lineTooLong(leftOfCursor))
    return {};
  ShellParseContext pc{status, ctx};
  auto hints = runCompletionParser(grammar, decodeLine(leftOfCursor), ParseContext::of(pc));
  // A failed run is not reported: it becomes an empty set of hints.
  return hints ? std::move(*hints) : CompletionHints{};
}

} // namespace gvm
