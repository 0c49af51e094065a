// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The states of the in-memory file systems that the built-in tests run the
// actions on (MockFS): what such a state offers for reading
// (MockROFSState) and, when it can be changed, for writing (MockFSState).
// Three kinds implement them: MemFS (files in memory), VirtualFS (a
// generated read-only tree) and Overlay (a writable top over a read-only
// bottom).
//
// Paths are Texts used verbatim: nothing is normalised or resolved, so /a,
// /a/ and /a/. are three paths, and a relative path is joined to nothing.
// Files and directories are two separate collections: a directory exists
// only where one was recorded, a file's parent need not be one, and one path
// may be both. Contents are bytes.
//
// States are values: a copy (clone) is independent of the original, which
// is how an older state stays valid. A MockFS changes its one state in place.

#include "GVM/Text.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace gvm {

// A path cut into its components as directory listings see it: a run of
// separators counts as one, a leading separator gives the component "/"
// first, separators at the end are dropped. "/a/b/" is ["/", "a", "b"], "/"
// is ["/"], "a//b" is ["a", "b"], "" is [].
using PathComponents = std::vector<Text>;
PathComponents mockPathComponents(std::string_view path);

// One entry of a directory listing: the path as the state holds it, and its
// last component.
struct MockChild {
  Text path;
  Text name;
  bool operator==(const MockChild &) const = default;
};

class MockROFSState {
public:
  virtual ~MockROFSState() = default;
  virtual std::unique_ptr<MockROFSState> cloneRO() const = 0;

  // Every file's path, each once (MemFS and Overlay: ascending).
  virtual std::vector<Text> mockListFiles() const = 0;
  // The content of the file at the path, or nothing.
  virtual std::optional<Bytes> mockLookupFile(const Text &path) const = 0;
  // Every directory's path, each once (MemFS and Overlay: ascending).
  virtual std::vector<Text> mockListDirs() const = 0;
  // Whether the state marks the path deleted; only an Overlay's listing of
  // its bottom's files asks. Default: no path is.
  virtual bool mockIsDeleted(const Text &) const { return false; }

  // ---- answers of the same collections at the cost of the answer alone
  // Whether the file exists, and its size; the content is not copied.
  virtual std::optional<int64_t> mockFileSize(const Text &path) const = 0;
  // Up to `length` bytes of the file from `offset` (fewer at its end), or
  // nothing when there is no file. Default: from the lookup.
  virtual std::optional<Bytes> mockReadAt(const Text &path, int64_t offset, int64_t length) const;
  // Whether the directory list holds the path exactly.
  virtual bool mockIsDir(const Text &path) const = 0;
  // The files (directories) whose components are `dir` and one more, as
  // (path, last component), in ascending path order, each path once.
  virtual std::vector<MockChild> mockFileChildren(const PathComponents &dir) const = 0;
  virtual std::vector<MockChild> mockDirChildren(const PathComponents &dir) const = 0;
};

class MockFSState : public MockROFSState {
public:
  std::unique_ptr<MockROFSState> cloneRO() const override { return clone(); }
  virtual std::unique_ptr<MockFSState> clone() const = 0;

  // The file at the path holds the content (added or replaced); deletion
  // marks, directories and the clock are unchanged.
  virtual void mockWriteFile(const Text &path, Bytes content) = 0;
  // The same as writing the file's content (none when absent) followed by
  // the bytes, extending a stored content in place.
  virtual void mockAppendFile(const Text &path, std::string_view bytes) = 0;
  // Removes the file (when there is one) and marks the path deleted (also
  // when there was none).
  virtual void mockDeleteFile(const Text &path) = 0;
  // Records exactly this path as a directory.
  virtual void mockMakeDir(const Text &path) = 0;
  // The clock, in seconds; nothing changes it but mockSetNow.
  virtual int64_t mockNow() const = 0;
  virtual void mockSetNow(int64_t now) = 0;
};

// Up to `length` bytes of `content` from `offset`; none outside it.
Bytes sliceOf(std::string_view content, int64_t offset, int64_t length);

// ---- the reference rules, over the full listings (tests compare the
// states' own answers with them)

// The names of the immediate children of `dir` among the directories and
// files of the state: both listings gathered into one set of paths, walked
// in ascending order, each path whose components are those of `dir` and one
// more giving its last component.
std::vector<Text> referenceDirectoryContents(const MockROFSState &s, std::string_view dir);

// The parent that createDirectoryIfMissing without parents requires: up to
// the last "/", separators at its end dropped unless it is made of them
// only; "." when there is no "/". /a/b -> /a, /a -> /, /a//b -> /a,
// /a/b/ -> /a/b, a/b -> a, a -> ".".
Text mockParentDirectory(std::string_view path);

} // namespace gvm
