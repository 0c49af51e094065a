// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The legacy operations: what sessions of version V0 hold. The tool only
// reads them (GVM/V0/Op/Decoder.hpp) and turns each into a current operation
// (vopToOp in GVM/Op/Op.hpp); it never records them.
//
// Compared with the current form there is WithRequire (a merge or override
// requirement) where the current form has WithPriority, there is MTag, and
// there is neither MarkPath nor Nop.

#include "GVM.hpp"

#include <variant>

namespace gvm::v0 {

// The priority requirement of WithRequire. The two kinds differ only in
// their bytes, printed form and equality; both become the same WithPriority.
struct Requirement {
  enum class Kind : uint8_t { MergePriority = 0, OverridePriority = 1 };
  Kind kind = Kind::MergePriority;
  Priority priority;
  bool operator==(const Requirement &) const = default;
};

struct StartSession {
  SessionVersion version = SessionVersion::V0;
  Text sessionId;
  Text envId;
  TimeStamp timestamp = 0;
  int64_t bodyLength = 0;
  bool operator==(const StartSession &) const = default;
};
struct EndSession {
  bool operator==(const EndSession &) const = default;
};
struct AddEnvironmentLabel {
  Text envId;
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
struct WithRequire {
  Requirement requirement;
  bool operator==(const WithRequire &) const = default;
};
struct MTag {
  Text text;
  bool operator==(const MTag &) const = default;
};
struct RetailPath {
  int64_t n = 0;
  Text text;
  bool operator==(const RetailPath &) const = default;
};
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
struct WithKnownFid {
  Bytes key;
  bool operator==(const WithKnownFid &) const = default;
};
struct WithTag {
  Text tag;
  bool operator==(const WithTag &) const = default;
};
struct WithProperty {
  Text key;
  Text value;
  bool operator==(const WithProperty &) const = default;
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

// A legacy operation; the alternative index is the declaration order.
// Equality: same alternative and equal fields.
using Op = std::variant<StartSession, EndSession, AddEnvironmentLabel, AddStorageLabel,
                        WithStorage, WithRequire, MTag, RetailPath, PatchPath, BackupPath,
                        WithFid, WithKnownFid, WithTag, WithProperty, Seen, Mark, SeenMark,
                        Missing>;

} // namespace gvm::v0
