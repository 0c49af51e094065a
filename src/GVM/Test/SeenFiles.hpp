// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in tests' own knowledge component and the small compositions
// they read a database back into:
//
//   SeenFiles           the paths of every FileSeen fact   test-seenfiles
//   seenFilesKnowledge  (SeenFiles, FactCounter)           Ctest-seenfiles_cD
//   storageDataKnowledge (SeenStorages, KnownData)         Cs_k3D
//
// SeenFiles keeps a path once, whatever storage or identity it was seen
// with, and no other fact removes it (a FileMiss leaves it). It has no cache
// form: asking it for bytes is a broken invariant.

#include "GVM/Knowledge/Knowledge.hpp"

#include <set>

namespace gvm {

struct SeenFiles {
  std::set<Text> sf_files;
  bool operator==(const SeenFiles &) const = default;
};

class SeenFilesKnowledge final : public Knowledge {
public:
  SeenFiles value;

  ComponentKind kind() const override { return ComponentKind::Other; }
  KnowledgePtr emptyKnowledge() const override;
  KnowledgePtr clone() const override;
  void learn(const FactContext &c) override;
  Text knowledgeName() const override { return "test-seenfiles"; }
  void measure(MemoryMeter &m) const override;
  bool equals(const Knowledge &o) const override;
  // "SeenFiles {sf_files = fromList [\"a\",\"b\"]}".
  void showsPrecOther(std::string &out, int prec) const override;

  bool serializable() const override { return false; }
  void put(BeWriter &) const override;
  KnowledgePtr get(BeReader &) const override;
  void poke(LeWriter &) const override;
  KnowledgePtr peek(LeReader &) const override;
};

KnowledgePtr seenFilesAlone();
KnowledgePtr seenFilesKnowledge();
KnowledgePtr storageDataKnowledge();

// The paths of the composition's SeenFiles: itself, or the first member of
// a pair. REQUIRES: it holds one there.
const std::set<Text> &seenFilePaths(const Knowledge &k);

} // namespace gvm
