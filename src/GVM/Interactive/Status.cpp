// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Status.hpp"

#include "GVM/Show.hpp"

namespace gvm {

// Answers where the shell stands by testing which alternative the context variant holds and by
// looking the context up in the directory map. Lookups hand back copies and leave the status
// unchanged. initialStatus seeds the entry for Local, without which the local directory would read
// as "/".
std::optional<Text> contextStorage(const InteractionContext &c) {
  if (const auto *s = std::get_if<InStorage>(&c))
    return s->sid;
  return std::nullopt;
}

void showsPrecInteractionContext(std::string &out, int prec, const InteractionContext &c) {
  if (const auto *s = std::get_if<InStorage>(&c)) {
    showParen(out, prec > kAppPrec, [&] {
      out += "InStorage ";
      showsText(out, s->sid);
    });
  } else {
    out += "Local";
  }
}

std::string showInteractionContext(const InteractionContext &c) {
  std::string out;
  showsPrecInteractionContext(out, 0, c);
  return out;
}

InteractionStatus initialStatus(FileSystem &fs) {
  InteractionStatus s;
  s._is_directories.emplace(Local{}, fs.getCurrentDirectory());
  return s;
}

Text contextDirectory(const InteractionContext &c, const DirectoryMap &dirs) {
  auto it = dirs.find(c);
  return it == dirs.end() ? Text("/") : it->second;
}

Text localDirectory(const DirectoryMap &dirs) { return contextDirectory(Local{}, dirs); }

void onContext(
    InteractionStatus &s, ActionContext &ctx,
    const std::function<void(InteractionStatus &, ActionContext &)> &local,
    const std::function<void(InteractionStatus &, ActionContext &, const Text &)> &inStorage) {
  // sid is a copy, so the reference given to inStorage stays valid even when that action switches
  // s to another context.
  if (std::optional<Text> sid = currentStorage(s))
    inStorage(s, ctx, *sid);
  else
    local(s, ctx);
}

} // namespace gvm
