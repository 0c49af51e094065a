// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Interactive/Navigation.hpp"

#include "GVM/Interactive/Paths.hpp"
#include "GVM/Knowledge/Accessors.hpp"

namespace gvm {

// Turns the shell's navigation commands into updates of one InteractionStatus: its local or
// storage directory and its current context. A directory change goes through onContext to a local
// or a storage branch, while a storage change first collects the ids matching a prefix and
// switches only on a single match.
void changeDirectory(InteractionStatus &s, ActionContext &ctx, const Text &dir) {
  onContext(
      s, ctx,
      [&](InteractionStatus &st, ActionContext &c) {
        Text resolved = c.canonicalizePath(joinLocalPath(localDir(st), dir));
        if (c.doesDirectoryExist(resolved))
          set_localDir(st, std::move(resolved));
      },
      [&](InteractionStatus &st, ActionContext &, const Text &) {
        // Pure text work, so a missing directory is accepted here: "/a" and "../b" give "/b".
        set_contextDir(st, joinDir(contextDir(st), dir));
      });
}

std::vector<Text> storagesWithPrefix(std::string_view prefix, const LabelMap &storages) {
  std::vector<Text> out;
  // The map is ordered, so the ids with the prefix are one run from the
  // first key not below it.
  for (auto it = storages.lower_bound(Text(prefix)); it != storages.end(); ++it) {
    if (!std::string_view(it->first).starts_with(prefix))
      break;
    out.push_back(it->first);
  }
  return out;
}

void changeStorage(InteractionStatus &s, ActionContext &ctx, const Text &prefix) {
  // An empty prefix matches every id, so it selects a storage only when exactly one has been seen.
  std::vector<Text> ids = storagesWithPrefix(prefix, seenStorages(ctx.state()._st_knowledge.get()));
  if (ids.empty())
    ctx.putLine("No storage id starting with " + prefix);
  else if (ids.size() == 1)
    set_is_context(s, InStorage{ids.front()});
  else
    ctx.putLine(std::to_string(ids.size()) + " storages starting with " + prefix +
                ". Use a more specific id");
}

void changeToLocal(InteractionStatus &s) { set_is_context(s, Local{}); }

void changeToPreviousContext(InteractionStatus &s) {
  // The previous context is copied first, because the setter replaces that field while it swaps
  // the two.
  set_is_context(s, InteractionContext(s._is_previousContext));
}

} // namespace gvm
