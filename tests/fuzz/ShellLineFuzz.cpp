// SPDX-License-Identifier: GPL-3.0-or-later
// Lines typed at the shell: any bytes, read by the command grammar's value
// parser and its completion parser in each of the shell's states (local,
// inside a storage at the latest time, at an older time, all times merged).
// A line gives an action (never run here) or an error printed as
// "Unable to parse command (line ..."; its hints stand within the text; a
// line beyond the limit is refused with its own message. Nothing stops.

#include "Check.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/FS/IOWithBuffer.hpp"
#include "GVM/FS/RealFS.hpp"
#include "GVM/Interactive/Grammar.hpp"
#include "GVM/Interactive/ShellActions.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Show.hpp"

#include <memory>
#include <string>
#include <vector>

using namespace gvm;
using gvm::fuzz::require;

namespace {

struct Shell {
  // The grammar only reads the status; the context is never touched.
  RealFS real;
  IOWithBuffer buffer{real};
  ActionContext ctx{buffer, initialGVMState(*appKnowledge(), MetaDB{"db"}, Verbosity{},
                                            UseDefault{}, false, false, std::nullopt)};
  IParser<ShellAction> grammar = commandGrammar(std::make_shared<ShellActions>());
  std::vector<InteractionStatus> states;

  Shell() {
    InteractionStatus local;
    local._is_directories[Local{}] = "/home/u";
    states.push_back(local);
    InteractionStatus latest = local;
    set_is_context(latest, InStorage{"0a1b2c3d4e5f"});
    states.push_back(latest);
    InteractionStatus older = latest;
    set_is_time(older, TimeSpec::At(1481500800));
    states.push_back(older);
    InteractionStatus merged = latest;
    set_is_time(merged, TimeSpec::Merged());
    states.push_back(merged);
  }
};

Shell &shell() {
  static Shell s;
  return s;
}

} // namespace

GVM_FUZZ_TARGET(input) {
  Shell &sh = shell();
  if (auto refused = lineTooLong(input)) {
    require(refused->starts_with("Line too long ("), "a long line refused with another message",
            *refused);
    require(shellLineHints(sh.grammar, sh.states.front(), sh.ctx, input).empty(),
            "hints for a line too long");
    return;
  }
  const size_t codePoints = decodeLine(input).size();
  for (const InteractionStatus &status : sh.states) {
    auto parsed = parseShellLine(sh.grammar, status, sh.ctx, input);
    if (!parsed) {
      Text message = unableToParseMessage(parsed.error());
      require(message.starts_with("Unable to parse command (line "),
              "a parse error printed in another form", message);
    }
    for (const CompletionHint &h : shellLineHints(sh.grammar, status, sh.ctx, input))
      require(h.column >= 0 && h.offset >= 0 && static_cast<size_t>(h.offset) <= codePoints,
              "a hint outside the text", showCompletionHint(h) + " for " + showBytes(input));
  }
}
