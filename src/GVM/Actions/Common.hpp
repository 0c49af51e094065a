// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Settling the results of actions, the rich path, and small helpers of the
// action context.
//
// Outcomes: a Result is settled by warning and going on with a default
// (warnOnError: "Warning: <message>" as a Quiet line), by going on with a
// default silently (valueOrDefault) or by a fatal stop (dieOnLeft; for a
// file system's failure, dieOnIOFailure). The
// default comes first, the action's result second.

#include "GVM/Error.hpp"
#include "GVM/GVMMonad.hpp"
#include "GVM/Utils/PathSplit.hpp"

#include <compare>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace gvm {

// ---------------------------------------------------------------- outcomes
template <class T> T warnOnError(VerboseMonad &v, T defaultValue, Result<T> r) {
  if (r)
    return std::move(*r);
  v.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + r.error().line());
  return defaultValue;
}

template <class T> std::optional<T> warnOnErrorMaybe(VerboseMonad &v, Result<T> r) {
  if (r)
    return std::move(*r);
  v.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + r.error().line());
  return std::nullopt;
}

inline void warnOnErrorUnit(VerboseMonad &v, const Result<void> &r) {
  if (!r)
    v.sayAtLevel(VerbosityLevel::Quiet, "Warning: " + r.error().line());
}

template <class T> T valueOrDefault(T defaultValue, Result<T> r) {
  return r ? std::move(*r) : std::move(defaultValue);
}

// The value, or a fatal stop with the failure's message.
template <class T> T dieOnLeft(Result<T> r) {
  if (!r)
    fatalError(r.error().line());
  if constexpr (!std::is_void_v<T>)
    return std::move(*r);
}

// The same for a result whose failure is the file system's text: the stop
// is an IOFailureStop, reported in one line.
template <class T> T dieOnIOFailure(Result<T> r) {
  if (!r)
    ioFailureStop(r.error().line());
  if constexpr (!std::is_void_v<T>)
    return std::move(*r);
}

// ---------------------------------------------------------------- rich paths
// A path resolved against the storage that contains it.
struct RichPath {
  Text rp_sid;     // the storage id
  Text rp_sPath;   // the storage root
  Text rp_relPath; // the path below the root ("" for the root itself)
  Text rp_canPath; // the canonical absolute path
  bool operator==(const RichPath &) const = default;
};

// "RichPath {rp_sid = \"s\", rp_sPath = \"/a\", rp_relPath = \"\", rp_canPath =
// \"/a\"}", parenthesised at precedence 11.
template <class V, RecordOf<RichPath> R> void fields(V &v, R &rp) {
  v("rp_sid", rp.rp_sid);
  v("rp_sPath", rp.rp_sPath);
  v("rp_relPath", rp.rp_relPath);
  v("rp_canPath", rp.rp_canPath);
}
constexpr std::string_view recordName(const RichPath &) { return "RichPath"; }
std::string showRichPaths(const std::vector<RichPath> &rps);

// a and b joined by POSIX rules: b when it is absolute or a is empty, a
// when b is empty, else one "/" between them.
Text joinPosixPath(const Text &a, const Text &b);
// The rich path of the entry `name` of the directory rp.
RichPath richPathChild(const Text &name, const RichPath &rp);
// The same made in `out`, whose texts keep their room (a walk that makes a
// child for every file reuses one).
void richPathChildInto(RichPath &out, const Text &name, const RichPath &rp);

// (storage id, path) pairs ordered by storage id, then by the component
// lists of the paths, so the paths inside a path come right after it.
std::strong_ordering compareSidPath(const std::pair<Text, Text> &a, const std::pair<Text, Text> &b);

// ---------------------------------------------------------------- helpers
// Runs the action on every n-th call (counted in _st_debugCounter, which
// goes back to 0 when it runs); on every call when n <= 1.
template <class F> void everyNthCall(ActionContext &ctx, int64_t n, F &&action) {
  int64_t &c = ctx.state()._st_debugCounter;
  if (c < n - 1) {
    ++c;
    return;
  }
  c = 0;
  std::forward<F>(action)();
}

// The first state of a command: the given settings, the initial operation
// environment, an empty storage cache, counter 0 and the empty value of the
// prototype's composition.
GVMState initialGVMState(const Knowledge &prototype, MetaDB db, Verbosity verbosity,
                         Interactivity interactive, bool withExif, bool withRescan,
                         std::optional<ActiveSession> session);

// Ignores its argument and does nothing.
template <class T> void sayNothing(const T &) {}

} // namespace gvm
