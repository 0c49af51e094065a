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
// Two threads make the records, in the order the walk handed them over: a
// registrar registers each new content (the registry's part of recording
// it, RegisteredFid), then the recorder records the rest. While records are
// out the registry is out of the state, the registrar's: the walk reads
// the identities expected at known paths from it only while it holds the
// registrar back (Hold); the recorder never reads it. The registry goes
// back into the state once every record is made (finish), and the walk
// waits for that before it records anything itself. A stop in either (a
// fatal stop of the registry or of recording) is thrown to the walk when it
// next hands a record over or finishes; the records registered before it
// are made. However the walk ends, what it handed over is made, then the
// threads are joined.

#include "GVM/Actions/Common.hpp"
#include "GVM/Actions/Ops/PathOps.hpp"
#include "GVM/FidStore.hpp"
#include "GVM/Utils/TaskGroup.hpp"

#include <condition_variable>
#include <exception>
#include <functional>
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
  RegisteredFid registered; // fid's, by the walk
  PathAttrs properties;

  // Empty for the next path; its texts keep their room.
  void clear() {
    missing.clear();
    seen = false;
    missFirst = false;
    properties.clear();
  }
};

// Registers r's new content, if any, filling r.registered.
void registerScanned(FidStore &fids, ScanRecord &r);
// Records r in the running session as registered (its identity is taken).
void recordScanned(ActionContext &ctx, ScanRecord &r);

class ScanRecorder {
public:
  // Records into ctx's state on threads of its own, or at once on the
  // caller's thread where the system refuses one.
  explicit ScanRecorder(ActionContext &ctx);
  // Makes what was handed over, then joins the threads.
  ~ScanRecorder();
  ScanRecorder(const ScanRecorder &) = delete;
  ScanRecorder &operator=(const ScanRecorder &) = delete;

  // The record to fill for the next path, emptied (waits while every slot
  // is taken); then submit() hands it over. Either may throw the stop the
  // recorder met.
  ScanRecord &next();
  void submit();
  // Returns once every record handed over is made; throws the stop the
  // recorder met, if any. The state is then the caller's, registry and
  // all, until it hands over another record.
  void finish();

  // The registry, to read while a Hold lives: out of the state from the
  // first record after the start or a finish (when none is out) to the
  // next finish; the state's own otherwise.
  const FidStore &registry() const;

  // While it lives, nothing is registered: the caller may read the
  // registry.
  class Hold {
  public:
    explicit Hold(ScanRecorder *r)
        : lock_(r ? std::unique_lock(r->registryLock_) : std::unique_lock<std::mutex>()) {}

  private:
    std::unique_lock<std::mutex> lock_;
  };

  // For tests: called where a thread of the recorder is about to make a
  // stretch of records (on that thread, before it takes anything) and where
  // the walk may wait for a free slot (on the walk's, before it waits). A
  // hook may block, or throw: a stop of that thread. Empty in the program;
  // set only while no recorder lives.
  enum class Moment { Registering, Recording, WaitingForRoom };
  static inline std::function<void(Moment)> testHook;

private:
  // Hands over every record filled; throws the stop the recorder met.
  void publish();
  // Waits until every record handed over is made or recording stopped;
  // the stop, if any.
  std::exception_ptr waitMade();
  void throwStop(std::unique_lock<std::mutex> &l);
  // Under queue_: the first stop is kept, and every thread hears of it.
  void stop(std::exception_ptr e);
  // Under queue_, for a walk about to wait: every record published is
  // made without waiting for more.
  void hurry();
  void serveRegistrar();
  void serveRecorder();
  // The registry out of the state and back; only while no record is out.
  void lendRegistry();
  void putRegistryBack();

  static constexpr size_t kSlots = 1024;
  // Records go over this many at a time: each hand-over costs a lock.
  static constexpr size_t kGroup = 16;
  // A thread made a few at a time, so that the next one hears of them soon.
  static constexpr size_t kStretch = 64;
  // A thread that caught up sleeps until this many wait for it (or the walk
  // waits for them): a wake-up costs more than many records.
  static constexpr size_t kWake = 256;

  ActionContext &ctx_;
  std::vector<ScanRecord> slots_;
  bool atOnce_ = false; // no thread: submit records
  // The walk's own counts: records filled, handed over, and known made.
  size_t filled_ = 0;
  size_t handed_ = 0;
  size_t madeSeen_ = 0;

  // Plain mutexes and condition variables: the threads let go of the
  // queue's lock while they work, which the scoped MutexLock cannot say.
  std::mutex queue_;
  // Records published (work_), registered (ready_), made (room_).
  std::condition_variable work_, ready_, room_;
  // Guarded by queue_: records [registered_, published_) are the
  // registrar's, [made_, registered_) the recorder's.
  size_t published_ = 0;
  size_t registered_ = 0;
  size_t made_ = 0;
  size_t flushTo_ = 0;       // the walk waits for the records below
  bool registering_ = false; // the registrar is at work
  bool registrarIdle_ = false;
  bool recorderIdle_ = false;
  bool closing_ = false;
  bool stopped_ = false;       // failure_ holds the stop
  bool recorderEnded_ = false; // by a stop of its own
  std::exception_ptr failure_;
  // The state's registry while it is out (lent_); the registrar changes
  // it holding registryLock_.
  FidStore registry_;
  bool lent_ = false;
  std::mutex registryLock_;
  // Last: joined first.
  TaskGroup threads_;
};

} // namespace gvm
