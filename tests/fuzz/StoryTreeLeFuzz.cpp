// SPDX-License-Identifier: GPL-3.0-or-later
// A story tree of file indexes in the little-endian form of the "s" caches.

#include "Check.hpp"

#include "GVM/StoryTree.hpp"
#include "GVM/StoryTree/Show.hpp"

using namespace gvm;

namespace {
using Tree = StoryTree<int64_t>;
auto pokeIndex = [](LeWriter &w, int64_t x) { w.putInt64(x); };
auto peekIndex = [](LeReader &r) { return r.getInt64(); };
void poke(LeWriter &w, const Tree &t) { pokeStoryTree(w, t, pokeIndex); }
Tree peek(LeReader &r) { return peekStoryTree(r, peekIndex); }
} // namespace

GVM_FUZZ_TARGET(input) {
  auto tree = gvm::fuzz::decodeOrFail(input.size(), {}, [&] {
    // leDecode reports a refusal in its result; throwing the error turns it into the exception
    // form that the decoding wrapper is given. Moving the tree out avoids copying a deep one.
    auto v = leDecode(input, peek);
    if (!v)
      throw v.error();
    return std::move(*v);
  });
  if (!tree)
    return;
  std::string shown;
  showStoryTree(shown, 0, *tree, showsIntPayload);
  size_t written = leEncode([&](LeWriter &w) { poke(w, *tree); }).size();
  // The callback gives 8 because pokeIndex writes an index as a 64-bit integer. The computed size
  // must equal the bytes really written.
  gvm::fuzz::require(sizeStoryTree(*tree, [](int64_t) { return size_t{8}; }) == written,
                     "sizeStoryTree differs from the bytes written", shown);
  gvm::fuzz::leRoundTrip(*tree, poke, peek, shown);
}
