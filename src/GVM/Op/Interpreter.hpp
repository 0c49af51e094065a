// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The interpreter: the one place that gives operations their meaning. It
// applies one operation to the running context and yields the facts the
// operation states. It has no other effect; its only failures are broken
// invariants (fatalError): a fact that needs the session's start time or
// environment outside a session, BackupPath without a current file, an
// unknown registry key, and the registry's own stops.

#include "GVM/Op/Op.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace gvm {

// Applies `op` to `env` in place and appends its facts (none, one or two) to
// `facts`, in order. Operations must be applied one after another, each on
// the environment the previous one left. On a fatal stop neither `env` nor
// `facts` is to be used again.
void interpretOp(OpEnv &env, const Op &op, std::vector<Fact> &facts);

// The same, returning the facts.
std::vector<Fact> interpretOp(OpEnv &env, const Op &op);

// The facts of one operation, held for a long replay: each operation's facts
// overwrite the previous one's in place, so their strings and lists keep
// their capacity and a fact costs no allocation once the buffer is warm.
//
// With each fact the buffer keeps the file index of its identity when the
// interpreter could tell it without a search (the index the registry gave
// the identity when the current file was set, confirmed; see
// confirmedFileIndex), so the fold need not look it up again. With
// resolveFileIndexes set, every file fact gets its index (or its miss)
// looked up at once, so the fold never reads the registry.
class FactBuffer {
public:
  const Fact *begin() const { return slots_.data(); }
  const Fact *end() const { return slots_.data() + used_; }
  size_t size() const { return used_; }
  bool empty() const { return used_ == 0; }
  const Fact &operator[](size_t k) const { return slots_[k]; }
  const FactFileIndex &fileIndexAt(size_t k) const { return indexes_[k]; }

  // Drops the facts (their storage stays for the next ones); truncate
  // keeps the first n.
  void clear() { used_ = 0; }
  void truncate(size_t n) { used_ = std::min(used_, n); }

  // The next fact, as alternative T: the slot's previous T when it held
  // one (its fields still hold old values: every one is to be assigned),
  // otherwise a fresh T. Its file index is unknown.
  template <class T> T &add() {
    if (used_ == slots_.size()) {
      slots_.emplace_back(std::in_place_type<T>);
      indexes_.emplace_back();
    }
    indexes_[used_] = FactFileIndex{};
    Fact &slot = slots_[used_++];
    if (T *t = std::get_if<T>(&slot))
      return *t;
    return slot.emplace<T>();
  }

  // For the interpreter: the index the registry gave the current file, and
  // the file index of the fact added last.
  void noteCurrentIndex(FidIndex i) {
    current_ = i;
    settled_.reset();
  }
  FidIndex currentIndex() const { return current_; }
  // The same for a current file that its recorder registered itself, with
  // the file index its facts get (what the lookups above would find then):
  // its facts need no registry.
  void settleCurrentIndex(FidIndex i, FactFileIndex facts) {
    current_ = i;
    settled_ = facts;
  }
  const std::optional<FactFileIndex> &settledIndex() const { return settled_; }
  void setLastFileIndex(FactFileIndex i) { indexes_[used_ - 1] = i; }

  bool resolveFileIndexes = false;

private:
  std::vector<Fact> slots_;
  std::vector<FactFileIndex> indexes_;
  size_t used_ = 0;
  FidIndex current_ = 0;
  std::optional<FactFileIndex> settled_;
};

// Applies `op` to `env` like the forms above and replaces the buffer's facts
// with the operation's own.
void interpretOp(OpEnv &env, const Op &op, FactBuffer &facts);
// The same, adding the operation's facts after those the buffer holds. On a
// fatal stop the buffer may hold some of them: truncate it to its size
// before the call.
void interpretOpAppending(OpEnv &env, const Op &op, FactBuffer &facts);

// Stops the program: no registered identity has a digest that starts with
// `key`. "No known fid with prefix "\171\SOH"("ab01")".
[[noreturn]] void noKnownFidError(std::string_view key);

} // namespace gvm
