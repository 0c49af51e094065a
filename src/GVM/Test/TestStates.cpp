// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/TestStates.hpp"

#include "GVM/Error.hpp"
#include "GVM/Knowledge/Accessors.hpp"
#include "GVM/Knowledge/AppKnowledge.hpp"
#include "GVM/Knowledge/Component.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "GVM/Test/SeenFiles.hpp"

namespace gvm {

namespace {

// Builds the application states that tests start from and finds one known file in their knowledge.
// The standard states pass through one helper that takes only the question mode and the knowledge,
// while the file-id state is built directly because its database and verbosity differ too. Each
// call takes a newly made knowledge value and moves it into the state.
GVMState standardState(Interactivity mode, KnowledgePtr knowledge) {
  return mkGVMState(MetaDB{testDatabasePath}, Verbosity{VerbosityLevel::Quiet, true},
                    std::move(mode), false, false, initialOpEnv(), std::nullopt, {}, 0,
                    std::move(knowledge));
}

} // namespace

GVMState testStateFull() { return standardState(UseDefault{}, appKnowledge()); }
GVMState testStateAnswer1() { return standardState(Use{"1"}, appKnowledge()); }
GVMState testStateAnswer2() { return standardState(Use{testAnswer}, appKnowledge()); }
GVMState testStateStorages() { return standardState(UseDefault{}, storageDataKnowledge()); }
GVMState testStateSeenFilesCounter() { return standardState(UseDefault{}, seenFilesKnowledge()); }
GVMState testStateSeenFiles() { return standardState(UseDefault{}, seenFilesAlone()); }
GVMState testStateCounter() { return standardState(UseDefault{}, makeComponent<FactCounter>()); }

GVMState fidTestState() {
  return mkGVMState(MetaDB{"/tmp/no-gvm-db"}, Verbosity{VerbosityLevel::Chatty, true},
                    UseDefault{}, false, false, initialOpEnv(), std::nullopt, {}, 0,
                    knownDataKnowledge());
}

std::string showTestState(const GVMState &s) { return showGVMState(s); }

FidIndex mutableFileIndex(const Knowledge &k) {
  const auto &contents = kd_contents(k);
  if (contents.empty())
    fatalError("mutableFileIndex: no storage in the known data");
  // The path has a single component, so the lookup starts at the root of the first storage's tree
  // and goes one level down.
  const Text name[] = {testFileName};
  const ContentTree *node =
      storyLookupPath(latestStoryTime, std::span<const Text>(name), contents.begin()->second);
  // A null node means the path leads nowhere. A node that is not a file is refused as well,
  // because the payload is read as a file's index.
  if (!node || !node->isFile())
    fatalError("mutableFileIndex: no file " + testFileName + " in the first storage");
  return node->payload();
}

} // namespace gvm
