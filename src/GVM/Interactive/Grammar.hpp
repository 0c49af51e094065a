// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The shell's command grammar: 37 commands, each an IParser whose value is
// the shell action the command runs, passed through wholeLine (only spaces
// may follow the last word) and joined by choiceOf nested to the right in
// this order:
//
//    1 quit                          20 info --file PATH                  (storage)
//    2 commit                        21 info --file PATH                  (local)
//    3 ls PATH                       22 info --fid FID                    (local)
//    4 ls                            23 info --storage SID
//    5 cd DIR                        24 info --storage                    (storage)
//    6 cs -                          25 info --env
//    7 cs SID                        26 info --env ENVID
//    8 cs                            27 restore --track PATH LOCALPATH    (storage)
//    9 ct *              (storage)   28 restore --notrack PATH LOCALPATH  (storage)
//   10 ct TIME           (storage)   29 symlink PATH LOCALPATH            (storage)
//   11 scan --priority P PATH...     30 backup -s SIZE LOCALDIR
//   12 scan PATH...                  31 backup PATH LOCALDIR              (storage)
//   13 show coverage                 32 backup PATH LOCALDIR              (local)
//   14 show stats                    33 set rescan BOOL
//   15 show settings                 34 set verbosity LEVEL
//   16 show sessions                 35 debug
//   17 show storages                 36 label --environment ENVID LABEL
//   18 show unreachable              37 label --storage SID LABEL
//   19 show knowledgeSize
//
// The first command that takes the whole line wins; a line that none takes
// gives the merged parse error of the chain. A command marked (storage)
// exists only inside a storage and gets the current storage id, one marked
// (local) only in the local context; elsewhere it fails at once, reading
// nothing and offering no hint. Words are separated by one or more spaces
// and nothing else; arguments reach the makers as typed, only times,
// priorities, sizes, truth values and levels are converted while parsing;
// a label is the rest of the line.
//
// The grammar is built once per shell run and run on many lines. Its
// parsers read the status and the application state through the
// ShellParseContext of the run and change nothing; nothing runs until the
// caller runs the action a line parsed to.

#include "GVM/IParser.hpp"
#include "GVM/Interactive/ActionMakers.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace gvm {

// What the grammar's parsers may look at while a line is parsed or
// completed. REQUIRES: both outlive the run.
struct ShellParseContext {
  const InteractionStatus &status;
  const ActionContext &ctx;
};

// The grammar, its actions made by `makers` (kept by the grammar).
IParser<ShellAction> commandGrammar(std::shared_ptr<const ShellActionMakers> makers);

// The longest line the shell parses, in bytes. Parsing takes a few hundred
// bytes of memory per byte of a line of many words, so a longer line is
// refused unparsed.
inline constexpr size_t kMaxShellLineBytes = 64 * 1024;

// "Line too long (N bytes; at most M)" for a line beyond kMaxShellLineBytes;
// nothing for any other.
std::optional<Text> lineTooLong(std::string_view line);

// The action of one entered line (terminal bytes, exactly as read), or the
// parse error. The caller skips empty lines and refuses those lineTooLong
// names.
std::expected<ShellAction, ParseError> parseShellLine(const IParser<ShellAction> &grammar,
                                                      const InteractionStatus &status,
                                                      const ActionContext &ctx,
                                                      std::string_view line);

// "Unable to parse command " and the error's printed form.
Text unableToParseMessage(const ParseError &e);

// The hints for the text left of the cursor (terminal bytes), in the
// grammar's order; none where no command fits or the text is too long to
// be a line (lineTooLong).
CompletionHints shellLineHints(const IParser<ShellAction> &grammar, const InteractionStatus &status,
                               const ActionContext &ctx, std::string_view leftOfCursor);

} // namespace gvm
