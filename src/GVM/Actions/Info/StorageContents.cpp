// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Actions/Info/StorageContents.hpp"

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/Load.hpp"
#include "GVM/Actions/Ops/ReadLog.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Show.hpp"
#include "GVM/StoryTree.hpp"

namespace gvm {

// Replays the log into the state, picks the one storage whose id starts with the prefix and
// flattens its latest tree into entries. The replay comes first because the lookup reads the state
// it fills.
std::vector<StorageFileEntry> listStorageContents(ActionContext &ctx, const Text &prefix) {
  dieOnIOFailure(readOpsFile(ctx, [&](std::string_view log) { (void)loadOpsQuietly(ctx, log); }));

  const auto &contents = kd_contents(ctx.state()._st_knowledge.get());
  std::vector<const std::pair<const Text, ContentTree> *> matches;
  // Ids with a common prefix are neighbours in the ordered map, so the walk can stop at the first
  // mismatch: for "ab" among "aa", "ab1", "abc" and "b" it takes the middle two.
  for (auto it = contents.lower_bound(prefix);
       it != contents.end() && it->first.starts_with(prefix); ++it)
    matches.push_back(&*it);
  if (matches.empty())
    fatalError("No storage with this ID found");
  if (matches.size() > 1) {
    OutputLine ids = "[";
    for (size_t i = 0; i < matches.size(); ++i)
      ids += (i ? "," : "") + OutputLine::quoted(matches[i]->first);
    fatalError("Multiple storages found: " + std::move(ids) + "]");
  }
  return treeLeaves(
      FileTree<FidIndex>::Dir(storyChildrenAt(latestStoryTime, matches.front()->second)));
}

Text showStorageFileEntry(const StorageFileEntry &e) {
  Text line;
  for (size_t k = 0; k < e.first.size(); ++k) {
    if (k > 0)
      line += '/';
    line += e.first[k];
  }
  line += ": ";
  showsInt(line, e.second);
  return line;
}

} // namespace gvm
