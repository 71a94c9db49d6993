#pragma once
// Threads of the server over POSIX threads: creation with a crash stack, join, cancel, processor
// affinity, prepared priorities, and mutex / condition / read-write lock wrappers whose waits are
// cancellation points that unwind cleanly.

#include <pthread.h>

#include <cstdint>

struct PlatformThread;  // opaque handle; stays valid until PLATFORM_threadRelease
using PlatformThreadBody = void* (*)(void*);

// Starts `body(arg)` on a new thread with default scheduling and its own alternate signal stack (so
// a stack overflow still reaches the crash report). Null on failure, with the error code in *error.
PlatformThread* PLATFORM_threadCreate(PlatformThreadBody body, void* arg, int* error = nullptr);
// Waits for the thread to end; its result (or PLATFORM_THREAD_CANCELED) goes to *result. 0 or an error code.
int PLATFORM_threadJoin(PlatformThread* t, void** result = nullptr);
// Asks the thread to stop at its next cancellation point. 0, or an error code (ESRCH once it was joined).
int PLATFORM_threadCancel(PlatformThread* t);
// Frees a handle whose thread was joined (or never ran). Null does nothing.
void PLATFORM_threadRelease(PlatformThread* t);
// 1 when the calling thread is `t`.
int PLATFORM_isCurrentThread(const PlatformThread* t);
// The POSIX thread behind a handle.
pthread_t PLATFORM_threadNative(const PlatformThread* t);
// 1 while the thread's body has not returned (or been cancelled).
int PLATFORM_threadIsRunning(const PlatformThread* t);
// A cancellation point.
void PLATFORM_threadTestCancel();
// Waits `seconds` whole seconds, offering cancellation points, for a thread that has stopped and waits
// to be cancelled. Cancelled inside, it leaves no frame of its own with stack locals to unwind.
void PLATFORM_threadLingerSeconds(int seconds);
// Parks the calling thread, offering cancellation points, until it is cancelled. Never returns.
[[noreturn]] void PLATFORM_threadParkUntilCancelled();
// Result of a join of a cancelled thread.
extern void* const PLATFORM_THREAD_CANCELED;

// Processors this process may run on.
int PLATFORM_processorCount();
// Pins the calling thread to the first processor / to every processor but the first, only when more
// than one processor is available. 1 pinned, 0 nothing to do (one processor), -1 the system refused.
int PLATFORM_pinToFirstProcessor();
int PLATFORM_pinToOtherProcessors();

// The priority prepared for a server thread slot (0 main loop, 1-2 dungeon, 3-4 authentication, 5-6
// database). Computed from the system's ranges and never applied: the threads run at the default.
int PLATFORM_preparedPriority(int slot);

// A mutex; BasicLockable, so std::lock_guard / std::unique_lock work with it. Constant-initialised,
// so a global one is usable from any static initialiser.
class PlatformMutex {
  public:
    constexpr PlatformMutex() = default;
    ~PlatformMutex();
    PlatformMutex(const PlatformMutex&) = delete;
    PlatformMutex& operator=(const PlatformMutex&) = delete;
    void lock();
    void unlock();
    bool try_lock();
    pthread_mutex_t* native() { return &m_; }

  private:
    pthread_mutex_t m_ = PTHREAD_MUTEX_INITIALIZER;
};

// A condition variable over PlatformMutex. Unlike std::condition_variable its waits may be left by
// thread cancellation (the mutex is held again and destructors run).
class PlatformCond {
  public:
    PlatformCond();
    ~PlatformCond();
    PlatformCond(const PlatformCond&) = delete;
    PlatformCond& operator=(const PlatformCond&) = delete;
    void wait(PlatformMutex& m);
    // false when `ms` milliseconds passed without a signal.
    bool waitMs(PlatformMutex& m, int ms);
    void signal();
    void broadcast();

  private:
    pthread_cond_t c_;
};

// A read-write lock; SharedLockable, so std::shared_lock works with it.
class PlatformRwLock {
  public:
    constexpr PlatformRwLock() = default;
    ~PlatformRwLock();
    PlatformRwLock(const PlatformRwLock&) = delete;
    PlatformRwLock& operator=(const PlatformRwLock&) = delete;
    void lock();
    void unlock();
    void lock_shared();
    void unlock_shared();

  private:
    pthread_rwlock_t l_ = PTHREAD_RWLOCK_INITIALIZER;
};
