// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the scan records for one path it examined, and the thread that
// records it while the walk goes on.
//
// The walk decides what a path leaves in the session (a ScanRecord) and
// hands it over; recording it (encoding the operations, registering the
// identity, learning the facts) is most of a new file's cost, so while the
// walk reads ahead it goes to a thread of its own (ScanRecorder), which
// records in the order the walk handed them over: the session's bytes and
// the state are those of recording each at once. The walk prints, logs and
// marks the expected files itself; the recorder only records.
//
// The recorder owns the state while it records: the walk reads the registry
// (the identities expected at known paths) only while it holds the records
// back (hold), and waits for every record before it records anything
// itself (finish). A stop in recording (a fatal stop of the registry) is
// thrown to the walk when it next hands a record over or finishes; the
// records handed over before it are made. However the walk ends, the
// recorder makes what it was handed, then its thread is joined.

#include "GVM/Actions/Common.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <vector>

namespace gvm {

// The operations of one examined path, in this order: its storage; for each
// path of `missing` (known files its place replaced) the storage again, the
// path and Missing; then, for a new content, Missing at its path first when
// another content was known there (`missFirst`), its identity, its path,
// its attributes and SeenMark.
struct ScanRecord {
  Text sid, sPath;
  std::vector<Text> missing;
  bool seen = false;
  bool missFirst = false;
  Text relPath;
  FileId fid;
  PathAttrs properties;

  // Empty for the next path; its texts keep their room.
  void clear() {
    missing.clear();
    seen = false;
    missFirst = false;
    properties.clear();
  }
};

// Records r in the running session (its identity is taken).
void recordScanned(ActionContext &ctx, ScanRecord &r);

class ScanRecorder {
public:
  // Records into ctx's state on a thread of its own, or at once on the
  // caller's thread where the system refuses one.
  explicit ScanRecorder(ActionContext &ctx);
  // Makes what was handed over, then joins the thread.
  ~ScanRecorder();
  ScanRecorder(const ScanRecorder &) = delete;
  ScanRecorder &operator=(const ScanRecorder &) = delete;

  // The record to fill for the next path, emptied (waits while every slot
  // is taken); then submit() hands it over. Either may throw the stop the
  // recorder met.
  ScanRecord &next();
  void submit();
  // Returns once every record handed over is made; throws the stop the
  // recorder met, if any. The state is then the caller's until it hands
  // over another record.
  void finish();

  // While it lives, nothing is recorded: the caller may read the state.
  class Hold {
  public:
    explicit Hold(ScanRecorder *r)
        : lock_(r ? std::unique_lock(r->state_) : std::unique_lock<std::mutex>()) {}

  private:
    std::unique_lock<std::mutex> lock_;
  };

private:
  // Hands over every record filled; throws the stop the recorder met.
  void publish();
  // Waits until every record handed over is made or recording stopped;
  // the stop, if any.
  std::exception_ptr waitMade();
  void throwStop(std::unique_lock<std::mutex> &l);
  void serve();

  static constexpr size_t kSlots = 1024;
  // Records go over this many at a time: each hand-over costs a lock.
  static constexpr size_t kGroup = 16;

  ActionContext &ctx_;
  std::vector<ScanRecord> slots_;
  bool atOnce_ = false; // no thread: submit records
  // The walk's own counts: records filled, handed over, and known made.
  size_t filled_ = 0;
  size_t handed_ = 0;
  size_t madeSeen_ = 0;

  // Plain mutexes and condition variables: the recorder lets go of the
  // queue's lock while it records, which the scoped MutexLock cannot say.
  std::mutex queue_;
  std::condition_variable work_, room_;
  // Guarded by queue_: records [made_, published_) are the recorder's.
  size_t published_ = 0;
  size_t made_ = 0;
  bool closing_ = false;
  bool stopped_ = false; // failure_ holds the stop
  std::exception_ptr failure_;
  // Held while a record is made; a Hold takes it.
  std::mutex state_;
  // Last: joined first.
  TaskGroup thread_;
};

} // namespace gvm
