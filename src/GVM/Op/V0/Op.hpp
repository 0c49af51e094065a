// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The legacy operations: what sessions of version V0 hold. The tool only
// reads them (GVM/Op/V0/Decoder.hpp) and turns each into a current operation
// (vopToOp in GVM/Op/Op.hpp); it never records them.
//
// Compared with the current form there is WithRequire (a merge or override
// requirement) where the current form has WithPriority, there is MTag, and
// there is neither MarkPath nor Nop.

#include "GVM.hpp"
#include "GVM/Op/Operations.hpp"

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
struct WithRequire {
  Requirement requirement;
  bool operator==(const WithRequire &) const = default;
};
struct MTag {
  Text text;
  bool operator==(const MTag &) const = default;
};

// The kinds whose fields the current form has too.
using op::EndSession;
using op::AddEnvironmentLabel;
using op::AddStorageLabel;
using op::WithStorage;
using op::RetailPath;
using op::PatchPath;
using op::BackupPath;
using op::WithFid;
using op::WithKnownFid;
using op::WithTag;
using op::WithProperty;
using op::Seen;
using op::Mark;
using op::SeenMark;
using op::Missing;

// A legacy operation; the alternative index is the declaration order.
// Equality: same alternative and equal fields.
using Op = std::variant<StartSession, EndSession, AddEnvironmentLabel, AddStorageLabel,
                        WithStorage, WithRequire, MTag, RetailPath, PatchPath, BackupPath,
                        WithFid, WithKnownFid, WithTag, WithProperty, Seen, Mark, SeenMark,
                        Missing>;

} // namespace gvm::v0
