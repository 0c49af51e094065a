// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The story-tree self-tests: their fixtures (numbered identities, the fixed
// trees of 10 and 100 files), the change test "st", the merge test "st-m",
// the overlay benchmarks "stov-*" and the encoding benchmarks "st-*". No
// file system is involved; the fixed trees are built once per process.

#include "GVM.hpp"
#include "GVM/FileTree.hpp"
#include "GVM/StoryTree/Types.hpp"
#include "GVM/Test/Records.hpp"

#include <cstdint>
#include <vector>

namespace gvm {

// Size i, digest i least significant byte first over 20 bytes.
FileId numberedFileId(int64_t i);
// numberedFileId 1 .. n (none for n < 1).
std::vector<FileId> numberedFileIds(int64_t n);

// The first digit of t, "/", t: 42 gives "4/42", 0 gives "0/0".
Text leadingDigitPath(int64_t t);
// The k-th identity (from 1) at leadingDigitPath(k) from time k on.
StoryTree<FileId> buildTestStoryTree(const std::vector<FileId> &files);
const StoryTree<FileId> &testStoryTree100();
const StoryTree<FileId> &testStoryTree10();

// The number of files of a view (its leaves; directories count nothing).
int64_t countViewFiles(const FileTreeChildren<FileId> &view);

// "st": the change times of the 100-file tree are 1 .. 100 and its view at
// each time t holds t files.
TestResult testStoryTreeChange();
// "st-m": the merged view of the 10-file tree lists its 10 files once each.
TestResult testMergedStoryTree();

// Identity i at leadingDigitPath(i mod 10) from time i on, i = 1 .. n: ten
// paths, each written again every ten times.
StoryTree<FileId> buildOverlayTree(int64_t n);
// Checks the overlay tree's times, its view at every time and its merged
// view (n files).
TestResult checkOverlayTree(int64_t n);
Test benchStoryTreeOverlay(int64_t n);

// The prefixes of i's digits joined by "/": 123 gives "1/12/123".
Text prefixChainPath(int64_t i);
// numberedFileId(i) at prefixChainPath(i) from time i on, i = 1 .. n.
StoryTree<FileId> buildBenchStoryTree(int64_t n);
// The length of the tree's big-endian encoding, counted piece by piece
// without holding the whole encoding.
int64_t encodedStoryTreeLength(const StoryTree<FileId> &tree);
// Writes " computing length " and the grouped length of the tree of n.
Test benchStoryTree(int64_t n);

} // namespace gvm
