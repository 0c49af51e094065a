// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Knowledge/KnowledgeFixture.hpp"
#include "GVM/Knowledge/TestBytes.hpp"

#include <gtest/gtest.h>

namespace gvm {
namespace {

using namespace gvm::test;

// The order matters to the tests that fold this log. 2020/b.jpg is seen at 100 and missed at 104,
// sto1 is labelled twice, and sto2 first appears through a file at 102, before its own StorageSeen
// at 105. That is eleven facts in all.
std::vector<Fact> sampleLog() {
  return {StorageSeen{100, "env1", "sto1", "/mnt/a"},
          LabelStorage{"sto1", "photos"},
          FileSeen{100, content(11), "sto1", "2020/a.jpg"},
          FileSeen{100, content(12), "sto1", "2020/b.jpg"},
          PathAttr{101, "sto1", "2020", {requirePath(Priority::numbered(3))}},
          FileSeen{102, content(11), "sto2", "backup/a.jpg"},
          FileAttr{103, content(12), {tagFile("keep")}},
          FileMiss{104, "sto1", "2020/b.jpg"},
          LabelEnvironment{"env1", "laptop"},
          LabelStorage{"sto1", "disk"},
          StorageSeen{105, "env2", "sto2", "/media/b"}};
}

TEST(KnowledgeComposition, Names) {
  // A pair is named C, its first member, an underscore, its second member, D. So Cc_fD is the pair
  // of c and f, and the full name is four pairs nested to the right: k3 with (s with (e with (c
  // with f))). The unit's name is empty, which is why a pair of c and the unit reads Cc_D below.
  EXPECT_EQ(appKnowledge()->knowledgeName(), "Ck3_Cs_Ce_Cc_fDDDD");
  EXPECT_EQ(scanKnowledge()->knowledgeName(), "Cs_k3D");
  EXPECT_EQ(statsKnowledge()->knowledgeName(), "Cc_fD");
  EXPECT_EQ(knownDataKnowledge()->knowledgeName(), "k3");
  EXPECT_EQ(storagesKnowledge()->knowledgeName(), "s");
  EXPECT_EQ(unitKnowledge()->knowledgeName(), "");
  EXPECT_EQ(makePair(makeComponent<FactCounter>(), unitKnowledge())->knowledgeName(), "Cc_D");
  Folding f;
  f.learnAll(sampleLog());
  // Neither folding facts nor asking for the empty knowledge changes the shape, so the name stays
  // the same.
  EXPECT_EQ(f.k->knowledgeName(), "Ck3_Cs_Ce_Cc_fDDDD");
  EXPECT_EQ(f.k->emptyKnowledge()->knowledgeName(), "Ck3_Cs_Ce_Cc_fDDDD");
}

TEST(KnowledgeComposition, OneFactPerComponent) {
  // What the components hold after this one fact, folded into a fresh knowledge.
  struct Case {
    Fact fact;
    int64_t storages, environments, files;
    bool knownDataEmpty;
  };
  // A fact may reach several components or just one. StorageSeen enters an environment but no
  // storage in SeenStorages, though it does change the known data; FileMiss and PathAttr enter the
  // storage and leave the known data empty, as no file was seen there before.
  std::vector<Case> cases = {
      {LabelStorage{"s", "L"}, 1, 0, 0, true},
      {StorageSeen{1, "e", "s", "/p"}, 0, 1, 0, false},
      {LabelEnvironment{"e", "L"}, 0, 1, 0, true},
      {FileAttr{1, content(5), {}}, 0, 0, 1, true},
      {FileSeen{1, content(5), "s", "p"}, 1, 0, 1, false},
      {FileMiss{1, "s", "p"}, 1, 0, 0, true},
      {PathAttr{1, "s", "p", {tagPath("t")}}, 1, 0, 0, true},
  };
  for (const auto &c : cases) {
    Folding f;
    f.learn(c.fact);
    EXPECT_EQ(factCounter(*f.k), 1);
    EXPECT_EQ(static_cast<int64_t>(seenStorages(*f.k).size()), c.storages);
    EXPECT_EQ(static_cast<int64_t>(seenEnvironments(*f.k).size()), c.environments);
    EXPECT_EQ(static_cast<int64_t>(fs_files(*f.k).size()), c.files);
    EXPECT_EQ(f.kd() == KnownData{}, c.knownDataEmpty);
  }
  Folding s;
  // An environment that was seen but never labelled is present with an empty list, not absent.
  s.learn(StorageSeen{1, "e", "s", "/p"});
  EXPECT_EQ(seenEnvironments(*s.k).at("e"), LabelList{});
  Folding l;
  // Labels are kept in the order they came, repeats included: A, B, A stays three entries, and the
  // FileSeen in between adds none.
  l.learnAll({LabelStorage{"s", "A"}, LabelStorage{"s", "B"}, FileSeen{1, content(1), "s", "x"},
              LabelStorage{"s", "A"}});
  EXPECT_EQ(seenStorages(*l.k).at("s"), (LabelList{"A", "B", "A"}));
}

// The full composition serves as the reference: each smaller one folds the same log, and each
// component it has must equal the full one's. A component's result therefore can't depend on its
// neighbours.
TEST(KnowledgeComposition, EveryCompositionFoldsLikeItsComponents) {
  std::vector<Fact> log = sampleLog();
  Folding app;
  app.learnAll(log);
  EXPECT_EQ(factCounter(*app.k), static_cast<int64_t>(log.size()));
  std::vector<KnowledgePtr> starts;
  starts.push_back(scanKnowledge());
  starts.push_back(statsKnowledge());
  starts.push_back(knownDataKnowledge());
  starts.push_back(storagesKnowledge());
  starts.push_back(makeComponent<SeenEnvironments>());
  starts.push_back(makePair(makeComponent<FileSet>(), unitKnowledge()));
  for (auto &start : starts) {
    // The loop takes each start by non-const reference because the Folding is given it by move.
    Folding other(std::move(start));
    other.learnAll(log);
    // findComponent gives null where the composition lacks the component, so a start is compared
    // only on what it holds.
    if (auto *kd = findComponent<KnownData>(*other.k)) {
      EXPECT_EQ(*kd, app.kd());
    }
    if (auto *ss = findComponent<SeenStorages>(*other.k)) {
      EXPECT_EQ(*ss, componentOf<SeenStorages>(*app.k));
    }
    if (auto *se = findComponent<SeenEnvironments>(*other.k)) {
      EXPECT_EQ(*se, componentOf<SeenEnvironments>(*app.k));
    }
    if (auto *fc = findComponent<FactCounter>(*other.k)) {
      EXPECT_EQ(*fc, componentOf<FactCounter>(*app.k));
    }
    if (auto *fs = findComponent<FileSet>(*other.k)) {
      EXPECT_EQ(*fs, componentOf<FileSet>(*app.k));
    }
  }
  // The unit has nothing to compare by component; it must come out of the whole log unchanged.
  Folding unit(unitKnowledge());
  unit.learnAll(log);
  EXPECT_TRUE(unit.k->equals(*unitKnowledge()));
}

TEST(KnowledgeComposition, AccessorsFindTheRightComponent) {
  Folding app, scan(scanKnowledge());
  app.learnAll(sampleLog());
  scan.learnAll(sampleLog());
  EXPECT_EQ(kd_files(*app.k), kd_files(*scan.k));
  EXPECT_EQ(seenStorages(*app.k), seenStorages(*scan.k));
  // The first member of a pair is taken before a component deeper in.
  KnowledgePtr twoSets = makePair(makeComponent(FileSet{{1}, 10}), makePair(makeComponent<FactCounter>(),
                                                                           makeComponent(FileSet{{2}, 20})));
  // Both sets would fit the accessor, with sizes 10 and 20; the outer one wins.
  EXPECT_EQ(fs_size(*twoSets), 10);
  // An update touches that field only.
  KnowledgePtr stats = makePair(makeComponent(FactCounter{41}), makeComponent(FileSet{{3}, 30}));
  // The accessor gives a reference into the knowledge, so this writes to the component itself: 41
  // becomes 42.
  factCounter(*stats) += 1;
  EXPECT_EQ(factCounter(*stats), 42);
  EXPECT_EQ(componentOf<FileSet>(*stats), (FileSet{{3}, 30}));
  KnowledgePtr before = app.k->clone();
  // The size is a field of its own: setting it to 7 leaves the files alone, yet the two knowledges
  // no longer compare equal.
  fs_size(*app.k) = 7;
  EXPECT_EQ(fs_files(*app.k), fs_files(*before));
  EXPECT_EQ(componentOf<KnownData>(*app.k), componentOf<KnownData>(*before));
  EXPECT_FALSE(app.k->equals(*before));
  // A composition without the component cannot serve the accessor.
  try {
    (void)kd_files(*statsKnowledge());
    FAIL();
  } catch (const FatalError &e) {
    // The message names the whole composition first and then the component that was looked for.
    EXPECT_EQ(e.message(), "The knowledge Cc_fD has no k3 component");
  }
  // An id the log never mentions gives the empty file data instead of an error.
  EXPECT_EQ(fileDataOf(*app.k, 12345), emptyFileData());
}

TEST(KnowledgeComposition, SizeReport) {
  // Keeps the labels in report order and drops the sizes, so the lists below check the order as
  // well as the names.
  auto labels = [](const SizeReport &r) {
    std::vector<Text> out;
    for (const auto &[l, n] : r)
      out.push_back(l);
    return out;
  };
  EXPECT_EQ(labels(unitKnowledge()->knowledgeSizes()), std::vector<Text>{""});
  EXPECT_EQ(labels(makeComponent<FactCounter>()->knowledgeSizes()), std::vector<Text>{"c"});
  // The members' rows come before the row of the pair that holds them, so the whole composition is
  // last. Known data likewise lists its four fields before its own k3 row.
  EXPECT_EQ(labels(statsKnowledge()->knowledgeSizes()), (std::vector<Text>{"c", "f", "Cc_fD"}));
  EXPECT_EQ(labels(scanKnowledge()->knowledgeSizes()),
            (std::vector<Text>{"s", "k3.files", "k3.storages", "k3.contents", "k3.priorities", "k3", "Cs_k3D"}));
  std::vector<Text> thirteen{"k3.files", "k3.storages", "k3.contents", "k3.priorities", "k3", "s", "e", "c", "f",
                             "Cc_fD", "Ce_Cc_fDD", "Cs_Ce_Cc_fDDD", "Ck3_Cs_Ce_Cc_fDDDD"};
  SizeReport empty = appKnowledge()->knowledgeSizes();
  EXPECT_EQ(labels(empty), thirteen);
  // Even an empty component has a size above zero.
  for (const auto &[l, n] : empty)
    EXPECT_GT(n, 0u) << l;
  Folding f;
  f.learnAll(sampleLog());
  KnowledgePtr before = f.k->clone();
  SizeReport r = f.k->knowledgeSizes();
  // Measuring twice gives the same report, and the next line checks that it left the knowledge
  // unchanged.
  EXPECT_EQ(r, f.k->knowledgeSizes());
  EXPECT_TRUE(f.k->equals(*before));
  // A label that isn't in the report reads as 0.
  auto at = [&](const Text &l) {
    for (const auto &[k, n] : r)
      if (k == l)
        return n;
    return uint64_t{0};
  };
  for (const char *field : {"k3.files", "k3.storages", "k3.contents", "k3.priorities"})
    EXPECT_GE(at("k3"), at(field));
  // A pair is at least the sum of its members; the comparison leaves room for what the pair itself
  // takes.
  EXPECT_GE(at("Cc_fD"), at("c") + at("f"));
  EXPECT_GE(at("Ce_Cc_fDD"), at("Cc_fD"));
  EXPECT_GE(at("Ck3_Cs_Ce_Cc_fDDDD"), at("k3") + at("Cs_Ce_Cc_fDDD"));
  // Row 0 of the empty report is k3.files, so this compares the same field before and after the
  // log.
  EXPECT_GT(at("k3.files"), empty[0].second);
}

} // namespace
} // namespace gvm
