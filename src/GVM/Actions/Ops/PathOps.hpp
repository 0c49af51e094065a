// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Recording paths and file identities compactly, against the operation
// environment as every earlier operation left it.
//
// A path is recorded as an edit of the current path: what it shares at the
// start with the current path is kept; what the two then share at their ends
// (two characters or more) is kept by PatchPath, otherwise RetailPath sends
// the new rest whole. A path that is the backup path of the current file
// identity is a bare BackupPath. Counts are characters, and the log keeps
// each in one byte: more than 255 characters to drop are dropped by
// RetailPath 255 "" steps first, the final edit computed against the
// shortened path (the shared end lies within what is dropped, so it too
// stays within 255). Every recorded sequence replays to exactly the path
// recorded.
//
// A file identity the registry already holds is recorded by its registry key
// (WithKnownFid), any other in full (WithFid).

#include "GVM/FidStore.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Op/Op.hpp"

#include <optional>

namespace gvm {

// Moves the current path to `path` (nothing recorded when it is the current
// path already).
void recordPath(ActionContext &ctx, const Text &path);
void recordFid(ActionContext &ctx, const FileId &f);

// recordFid in two halves, for a recorder that keeps the registry apart
// from the state it records into (the scan's, whose registrar registers ahead
// of its recorder). registerFid registers f, taking what recording it needs of
// the registry: the key it had (none for a new identity), the index the
// registry gave it, and the file index its facts are folded under.
// recordRegisteredFid then records f by those alone, as recordFid would
// have with the registry as registerFid left it; the state's registry is
// neither read nor changed.
struct RegisteredFid {
  std::optional<Bytes> knownKey;
  FidIndex index = 0;
  FactFileIndex facts;
};
RegisteredFid registerFid(FidStore &fids, const FileId &f);
void recordRegisteredFid(ActionContext &ctx, FileId &&f, RegisteredFid &&r);

// The operation that states the attribute: WithPriority, WithTag or
// WithProperty.
template <class M> Op attrToOp(const FilePathAttr<M> &a) {
  return std::visit(
      [](const auto &x) -> Op {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, AttrRequire>)
          return op::WithPriority{x.priority};
        else if constexpr (std::is_same_v<T, AttrTag>)
          return op::WithTag{x.tag};
        else
          return op::WithProperty{x.key, x.value};
      },
      a.attr);
}

// The operations that move the current path `from` to `to` by the rules
// above, without BackupPath (nothing when they are equal).
std::vector<Op> pathEdits(const Text &from, const Text &to);

} // namespace gvm
