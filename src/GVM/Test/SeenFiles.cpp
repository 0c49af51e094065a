// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/SeenFiles.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Knowledge/Component.hpp"
#include "GVM/Show.hpp"

namespace gvm {

// Collects the paths of the FileSeen facts it learns, as a knowledge component that tests can use
// alone or in a pair. Facts arrive through learn and end up in one ordered set, which equality,
// display and measuring all read. seenFilePaths gets that set back out of a composition.
KnowledgePtr SeenFilesKnowledge::emptyKnowledge() const {
  return std::make_unique<SeenFilesKnowledge>();
}

KnowledgePtr SeenFilesKnowledge::clone() const {
  return std::make_unique<SeenFilesKnowledge>(*this);
}

// Other kinds of fact are ignored, and inserting a path already in the set changes nothing.
void SeenFilesKnowledge::learn(const FactContext &c) {
  if (const auto *seen = std::get_if<FileSeen>(&c.fact))
    value.sf_files.insert(seen->fact_path);
}

void SeenFilesKnowledge::measure(MemoryMeter &m) const {
  // The object's own block already includes the set's header, so the loop adds only the nodes and
  // what each path holds on the heap.
  m.add(MemoryMeter::block(sizeof(*this)));
  for (const Text &p : value.sf_files) {
    m.add(MemoryMeter::treeNode(sizeof(p)));
    m.addHeap(p);
  }
}

bool SeenFilesKnowledge::equals(const Knowledge &o) const {
  // Knowledge of another class makes the cast null, so the answer is false rather than an error.
  const auto *other = dynamic_cast<const SeenFilesKnowledge *>(&o);
  return other && other->value == value;
}

void SeenFilesKnowledge::showsPrecOther(std::string &out, int prec) const {
  showParen(out, prec >= kArgPrec, [&] {
    out += "SeenFiles {sf_files = ";
    showsSet(out, 0, value.sf_files, [](std::string &o, const Text &t) { showsText(o, t); });
    out += '}';
  });
}

namespace {
// Being noreturn lets get and peek call it without returning a value.
[[noreturn]] void noCacheForm() { fatalError("test-seenfiles has no cache form"); }
} // namespace

void SeenFilesKnowledge::put(BeWriter &) const { noCacheForm(); }
KnowledgePtr SeenFilesKnowledge::get(BeReader &) const { noCacheForm(); }
void SeenFilesKnowledge::poke(LeWriter &) const { noCacheForm(); }
KnowledgePtr SeenFilesKnowledge::peek(LeReader &) const { noCacheForm(); }

KnowledgePtr seenFilesAlone() { return std::make_unique<SeenFilesKnowledge>(); }

KnowledgePtr seenFilesKnowledge() {
  // SeenFiles has to be the first member: seenFilePaths looks there and nowhere else in a pair.
  return makePair(seenFilesAlone(), makeComponent<FactCounter>());
}

KnowledgePtr storageDataKnowledge() { return scanKnowledge(); }

// The reference points into k, so it must not outlive it. Only one level is opened: a pair whose
// first member is again a pair stops the program.
const std::set<Text> &seenFilePaths(const Knowledge &k) {
  const Knowledge *at = &k;
  if (k.kind() == ComponentKind::Pair)
    at = &static_cast<const KnowledgePair &>(k).first();
  const auto *seen = dynamic_cast<const SeenFilesKnowledge *>(at);
  if (!seen)
    fatalError("The knowledge holds no SeenFiles");
  return seen->value.sf_files;
}

} // namespace gvm
