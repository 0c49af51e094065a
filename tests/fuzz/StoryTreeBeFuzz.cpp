// SPDX-License-Identifier: GPL-3.0-or-later
// A story tree of file indexes in the big-endian form of the "b" caches.

#include "Check.hpp"

#include "GVM/StoryTree.hpp"
#include "GVM/StoryTree/Show.hpp"

using namespace gvm;

namespace {
using Tree = StoryTree<int64_t>;
auto putIndex = [](BeWriter &w, int64_t x) { w.putInt64(x); };
auto getIndex = [](BeReader &r) { return r.getInt64(); };
void put(BeWriter &w, const Tree &t) { putStoryTree(w, t, putIndex); }
Tree get(BeReader &r) { return getStoryTree(r, getIndex); }
} // namespace

GVM_FUZZ_TARGET(input) {
  auto tree = gvm::fuzz::decodeOrFail(input.size(), {"*Non-exhaustive patterns in case"}, [&] {
    BeReader r(input);
    return get(r);
  });
  if (!tree)
    return;
  std::string shown;
  showStoryTree(shown, 0, *tree, showsIntPayload);
  gvm::fuzz::beRoundTrip(*tree, put, get, shown);
}
