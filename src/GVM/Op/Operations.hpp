// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The kinds of operation, one struct each. The current operation (GVM/Op/
// Op.hpp) is a variant of all of them; the legacy operation (GVM/Op/V0/Op.hpp)
// shares those whose fields it has in common.

#include "GVM.hpp"

namespace gvm {

using EnvironmentId = Text;

namespace op {

struct StartSession {
  SessionVersion version = SessionVersion::V0_1;
  Text sessionId;
  EnvironmentId envId;
  TimeStamp timestamp = 0;
  int64_t bodyLength = 0;  // bytes of the session body that follows a header
  bool operator==(const StartSession &) const = default;
};
struct EndSession {
  bool operator==(const EndSession &) const = default;
};
struct AddEnvironmentLabel {
  EnvironmentId envId;
  Text label;
  bool operator==(const AddEnvironmentLabel &) const = default;
};
struct AddStorageLabel {
  Text storageId;
  Text label;
  bool operator==(const AddStorageLabel &) const = default;
};
struct WithStorage {
  Text storageId;
  Text rootPath;
  bool operator==(const WithStorage &) const = default;
};
struct WithTag {
  Text tag;
  bool operator==(const WithTag &) const = default;
};
struct WithPriority {
  Priority priority;
  bool operator==(const WithPriority &) const = default;
};
struct WithProperty {
  Text key;
  Text value;
  bool operator==(const WithProperty &) const = default;
};
// The current path loses its last n characters, then `text` is appended.
struct RetailPath {
  int64_t n = 0;
  Text text;
  bool operator==(const RetailPath &) const = default;
};
// The current path loses its last a characters, then `text` and the last b
// characters of the path before the edit are appended.
struct PatchPath {
  int64_t a = 0;
  int64_t b = 0;
  Text text;
  bool operator==(const PatchPath &) const = default;
};
struct BackupPath {
  bool operator==(const BackupPath &) const = default;
};
struct WithFid {
  FileId fid;
  bool operator==(const WithFid &) const = default;
};
// Names a registered identity by its registry key (a digest prefix).
struct WithKnownFid {
  Bytes key;
  bool operator==(const WithKnownFid &) const = default;
};
struct MarkPath {
  bool operator==(const MarkPath &) const = default;
};
struct Seen {
  bool operator==(const Seen &) const = default;
};
struct Mark {
  bool operator==(const Mark &) const = default;
};
struct SeenMark {
  bool operator==(const SeenMark &) const = default;
};
struct Missing {
  bool operator==(const Missing &) const = default;
};
// Stands for a legacy operation without a current meaning; never written.
struct Nop {
  bool operator==(const Nop &) const = default;
};

} // namespace op

} // namespace gvm
