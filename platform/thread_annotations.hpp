// thread_annotations.hpp - lock annotations that clang's -Wthread-safety
// checks, and a mutex that carries them. Not part of the public API.
//
// Data a mutex guards is declared FW_GUARDED_BY(that mutex); a function that
// expects its caller to hold a lock says FW_REQUIRES. The standard library's
// std::mutex carries no annotations, so guarded state uses fw::Mutex and
// fw::MutexLock. Other compilers see plain declarations.
#ifndef FW_PLATFORM_THREAD_ANNOTATIONS_HPP
#define FW_PLATFORM_THREAD_ANNOTATIONS_HPP

#include <mutex>

#if defined(__clang__)
#define FW_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FW_THREAD_ANNOTATION(x)
#endif

#define FW_CAPABILITY(x) FW_THREAD_ANNOTATION(capability(x))
#define FW_SCOPED_CAPABILITY FW_THREAD_ANNOTATION(scoped_lockable)
#define FW_GUARDED_BY(x) FW_THREAD_ANNOTATION(guarded_by(x))
#define FW_PT_GUARDED_BY(x) FW_THREAD_ANNOTATION(pt_guarded_by(x))
#define FW_ACQUIRED_BEFORE(...) FW_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define FW_ACQUIRED_AFTER(...) FW_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define FW_REQUIRES(...) FW_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define FW_ACQUIRE(...) FW_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define FW_RELEASE(...) FW_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define FW_TRY_ACQUIRE(...) FW_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define FW_EXCLUDES(...) FW_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define FW_RETURN_CAPABILITY(x) FW_THREAD_ANNOTATION(lock_returned(x))
#define FW_NO_THREAD_SAFETY_ANALYSIS FW_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace fw {

// std::mutex with the annotations. Also a BasicLockable, so that
// std::condition_variable_any can wait on it.
class FW_CAPABILITY("mutex") Mutex {
  public:
    void lock() FW_ACQUIRE() { mutex_.lock(); }
    void unlock() FW_RELEASE() { mutex_.unlock(); }
    bool try_lock() FW_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    // For std::condition_variable, which waits on the std::mutex itself.
    std::mutex &native() FW_RETURN_CAPABILITY(this) { return mutex_; }

  private:
    std::mutex mutex_;
};

// Holds a Mutex for its scope.
class FW_SCOPED_CAPABILITY MutexLock {
  public:
    explicit MutexLock(Mutex &mutex) FW_ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() FW_RELEASE() { mutex_.unlock(); }
    MutexLock(const MutexLock &) = delete;
    MutexLock &operator=(const MutexLock &) = delete;

  private:
    Mutex &mutex_;
};

}  // namespace fw

#endif
