// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A mutex and its lock that clang's thread-safety analysis (-Wthread-safety,
// on in every clang build) can follow: shared state is declared
// GVM_GUARDED_BY its mutex, and a read or write of it without the mutex held
// fails the build. Other compilers see plain std::mutex and std::lock_guard.

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define GVM_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define GVM_THREAD_ANNOTATION(x)
#endif

#define GVM_CAPABILITY(x) GVM_THREAD_ANNOTATION(capability(x))
#define GVM_SCOPED_CAPABILITY GVM_THREAD_ANNOTATION(scoped_lockable)
#define GVM_GUARDED_BY(x) GVM_THREAD_ANNOTATION(guarded_by(x))
#define GVM_REQUIRES(...) GVM_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define GVM_ACQUIRE(...) GVM_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define GVM_RELEASE(...) GVM_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define GVM_EXCLUDES(...) GVM_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

namespace gvm {

class GVM_CAPABILITY("mutex") Mutex {
public:
  void lock() GVM_ACQUIRE() { m_.lock(); }
  void unlock() GVM_RELEASE() { m_.unlock(); }

private:
  friend class MutexLock;
  std::mutex m_;
};

// Holds the mutex for its scope; a condition variable waits on it (the
// analysis takes the mutex as held throughout the wait, as it is on return).
class GVM_SCOPED_CAPABILITY MutexLock {
public:
  explicit MutexLock(Mutex &m) GVM_ACQUIRE(m) : lock_(m.m_) {}
  ~MutexLock() GVM_RELEASE() {}
  MutexLock(const MutexLock &) = delete;
  MutexLock &operator=(const MutexLock &) = delete;

  template <class Predicate> void wait(std::condition_variable &cv, Predicate done) {
    cv.wait(lock_, done);
  }

private:
  std::unique_lock<std::mutex> lock_;
};

} // namespace gvm
