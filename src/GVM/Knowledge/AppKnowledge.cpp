// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/AppKnowledge.hpp"

namespace gvm {

// Builds each composition from new empty components nested in right-leaning pairs; appKnowledge()
// takes statsKnowledge() as its innermost tail, so reordering or extending that pair also changes
// the encoded form of the whole application knowledge.
KnowledgePtr statsKnowledge() { return makePair(makeComponent<FactCounter>(), makeComponent<FileSet>()); }

KnowledgePtr appKnowledge() {
  return makePair(makeComponent<KnownData>(),
                  makePair(makeComponent<SeenStorages>(), makePair(makeComponent<SeenEnvironments>(), statsKnowledge())));
}

KnowledgePtr scanKnowledge() { return makePair(makeComponent<SeenStorages>(), makeComponent<KnownData>()); }
KnowledgePtr knownDataKnowledge() { return makeComponent<KnownData>(); }
KnowledgePtr storagesKnowledge() { return makeComponent<SeenStorages>(); }
KnowledgePtr unitKnowledge() { return std::make_unique<UnitKnowledge>(); }

} // namespace gvm
