// SPDX-License-Identifier: GPL-3.0-or-later
#include "GVM/Test/StoryTreeTests.hpp"

#include "GVM/BeEncoding.hpp"
#include "GVM/FileTree.hpp"
#include "GVM/StoryTree/Apply.hpp"
#include "GVM/StoryTree/BeCodec.hpp"
#include "GVM/StoryTree/Merged.hpp"
#include "GVM/StoryTree/Times.hpp"
#include "GVM/StoryTree/Views.hpp"
#include "GVM/Test/Checks.hpp"
#include "GVM/Utils/Time.hpp"

#include <string>

namespace gvm {

// Builds story trees from numbered identities and checks or measures them. The builders apply one
// change per time step, starting at time 1, so the expected counts at a time follow from simple
// arithmetic. The checks compare those counts with the tree's list of times, its views and its
// merged view. The encoding benchmark instead walks a larger tree and counts the bytes of its
// encoding.
FileId numberedFileId(int64_t i) { return fileIdFromInt(i); }

std::vector<FileId> numberedFileIds(int64_t n) {
  std::vector<FileId> out;
  for (int64_t i = 1; i <= n; ++i)
    out.push_back(numberedFileId(i));
  return out;
}

Text leadingDigitPath(int64_t t) {
  const std::string d = std::to_string(t);
  return d.substr(0, 1) + "/" + d;
}

namespace {

// Takes the tree by value and returns the changed one, so the builders move their tree in and
// assign the result back.
StoryTree<FileId> changed(StoryTree<FileId> tree, std::string_view path, const FileId &f,
                          TimeStamp ts) {
  const std::vector<Text> keys = storyPathComponents(path);
  return applyStoryChangeAt(ts, keys, StoryTree<FileId>::File(f), std::move(tree));
}

int64_t countTreeFiles(const FileTree<FileId> &t) {
  return static_cast<int64_t>(treeLeaves(t).size());
}

// The times must be exactly 1 .. n.
TestResult checkTimesUpTo(const StoryTree<FileId> &tree, int64_t n) {
  const std::vector<TimeStamp> times = storyTimeList(tree);
  bool same = static_cast<int64_t>(times.size()) == std::max<int64_t>(n, 0);
  for (size_t k = 0; same && k < times.size(); ++k)
    same = times[k] == static_cast<TimeStamp>(k + 1);
  if (!same)
    return fail("Mismatch in allTimes");
  return {};
}

} // namespace

StoryTree<FileId> buildTestStoryTree(const std::vector<FileId> &files) {
  StoryTree<FileId> tree;
  int64_t k = 1;
  for (const FileId &f : files) {
    // k is both the path's number and the time: the 12th identity appears at "1/12" from time 12
    // on.
    tree = changed(std::move(tree), leadingDigitPath(k), f, k);
    ++k;
  }
  return tree;
}

const StoryTree<FileId> &testStoryTree100() {
  // Built on the first call and kept until the process ends, so the returned reference stays valid
  // and later callers share the tree.
  static const StoryTree<FileId> tree = buildTestStoryTree(numberedFileIds(100));
  return tree;
}

const StoryTree<FileId> &testStoryTree10() {
  static const StoryTree<FileId> tree = buildTestStoryTree(numberedFileIds(10));
  return tree;
}

int64_t countViewFiles(const FileTreeChildren<FileId> &view) {
  return countTreeFiles(FileTree<FileId>::Dir(view));
}

TestResult testStoryTreeChange() {
  const StoryTree<FileId> &tree = testStoryTree100();
  if (TestResult r = checkTimesUpTo(tree, 100); !r)
    return r;
  // Holds because the 100 paths are distinct and none is written twice. At time 12 there are 1/1,
  // 1/10, 1/11, 1/12 and 2/2 to 9/9, which makes 12.
  for (int64_t t = 1; t <= 100; ++t)
    if (TestResult r = checkEqual("number of files at time " + std::to_string(t), t,
                                  countViewFiles(storyChildrenAt(t, tree)));
        !r)
      return r;
  return {};
}

TestResult testMergedStoryTree() {
  static const int64_t mergedTestFileCount = countTreeFiles(storyTreeMerged(testStoryTree10()));
  return checkEqual("Number of merged files = " + std::to_string(10), 10, mergedTestFileCount);
}

StoryTree<FileId> buildOverlayTree(int64_t n) {
  StoryTree<FileId> tree;
  // i = 3 and i = 13 both go to "3/3", the later one replacing the earlier from time 13 on; i = 10
  // goes to "0/0".
  for (int64_t i = 1; i <= n; ++i)
    tree = changed(std::move(tree), leadingDigitPath(i % 10), numberedFileId(i), i);
  return tree;
}

TestResult checkOverlayTree(int64_t n) {
  const StoryTree<FileId> tree = buildOverlayTree(n);
  if (TestResult r = checkTimesUpTo(tree, n); !r)
    return r;
  // The count grows until all ten paths exist and then stays: 7 files at time 7, 10 at time 25.
  for (int64_t t = 1; t <= n; ++t)
    if (TestResult r = checkEqual("number of files at time " + std::to_string(t),
                                  std::min<int64_t>(t, 10), countViewFiles(storyChildrenAt(t, tree)));
        !r)
      return r;
  // The merged view keeps replaced versions too, so it counts every identity written, not just the
  // ten paths.
  return checkEqual("number of merged files " + std::to_string(n), n,
                    countViewFiles(storyRootChildrenMerged(tree)));
}

Test benchStoryTreeOverlay(int64_t n) {
  return {"Change in StoryTree", [n](const TestSink &) { return checkOverlayTree(n); }};
}

Text prefixChainPath(int64_t i) {
  const std::string d = std::to_string(i);
  Text path;
  // For 123 the rounds add "1", "/12" and "/123".
  for (size_t len = 1; len <= d.size(); ++len)
    path += (len == 1 ? "" : "/") + d.substr(0, len);
  return path;
}

StoryTree<FileId> buildBenchStoryTree(int64_t n) {
  StoryTree<FileId> tree;
  // Paths nest: 1 is written as a file at "1", and from time 10 on "1" must be a directory to hold
  // "1/10".
  for (int64_t i = 1; i <= n; ++i)
    tree = changed(std::move(tree), prefixChainPath(i), numberedFileId(i), i);
  return tree;
}

namespace {

// putStoryTree's walk, with the bytes written so far counted and dropped
// after every version.
class EncodedLength {
public:
  // The total is never reset, so an instance serves one tree. The last drain counts the bytes
  // still in the buffer.
  int64_t of(const StoryTree<FileId> &tree) {
    node(tree);
    drain();
    return total_;
  }

private:
  void drain() {
    total_ += static_cast<int64_t>(buf_.size());
    buf_.clear();
  }
  void node(const StoryTree<FileId> &t) {
    // A node that is no directory has no versions below it to walk, so the ordinary encoder writes
    // it whole.
    if (!t.isDir()) {
      putStoryTree(w_, t, [](BeWriter &w, const FileId &f) { putFileId(w, f); });
      return;
    }
    // These writes must match putStoryTree's layout for a directory byte for byte, or the length
    // would differ from the real encoding's.
    w_.putChar(U'D');
    w_.putCount(t.children().size());
    for (const auto &[name, story] : t.children()) {
      w_.putBytes(name.view());
      w_.putCount(story.size());
      for (const auto &v : story) {
        w_.putInt64(v.time);
        node(v.value);
        // Checked after each version, so the buffer stays near 65536 bytes however large the tree
        // is.
        if (buf_.size() > (1u << 16))
          drain();
      }
    }
  }

  // Declared before w_, which is constructed on it; members are initialised in declaration order.
  std::string buf_;
  BeWriter w_{buf_};
  int64_t total_ = 0;
};

} // namespace

int64_t encodedStoryTreeLength(const StoryTree<FileId> &tree) { return EncodedLength().of(tree); }

Test benchStoryTree(int64_t n) {
  return {"Generating StoryTree with " + showNumberGrouped(n) + " files",
          [n](const TestSink &err) -> TestResult {
            // Written before the tree is built, so the text already stands on the progress line
            // during the long part.
            err(" computing length ");
            const StoryTree<FileId> tree = buildBenchStoryTree(n);
            err(showNumberGrouped(encodedStoryTreeLength(tree)));
            return {};
          }};
}

} // namespace gvm
