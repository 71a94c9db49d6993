// Threads over POSIX threads.
#include "platform/thread.h"

#include <errno.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <new>

#include "platform/crash.h"

void* const PLATFORM_THREAD_CANCELED = PTHREAD_CANCELED;

struct PlatformThread {
    pthread_t tid{};
    PlatformThreadBody body = nullptr;
    void* arg = nullptr;
    void* result = nullptr;
    // Guards tid and `joined`: a cancel must never reach a thread that a join has already reaped.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t ended = PTHREAD_COND_INITIALIZER;
    bool finished = false;  // the body returned or was cancelled (under lock)
    bool joined = false;    // pthread_join ran (under lock)
    std::atomic<int> running{1};
};

namespace {

// Marks the handle finished on every way out of the body, normal return or cancellation unwind.
struct FinishGuard {
    PlatformThread* t;
    ~FinishGuard() {
        t->running.store(0);
        pthread_mutex_lock(&t->lock);
        t->finished = true;
        pthread_cond_broadcast(&t->ended);
        pthread_mutex_unlock(&t->lock);
    }
};

void* trampoline(void* p) {
    auto* t = static_cast<PlatformThread*>(p);
    // The creator holds the lock until tid is stored, so the body always sees its own handle complete.
    pthread_mutex_lock(&t->lock);
    pthread_mutex_unlock(&t->lock);
    PLATFORM_crashPrepareThread();
    FinishGuard guard{t};
    t->result = PTHREAD_CANCELED;  // stays when the body is cancelled
    t->result = t->body(t->arg);
    return t->result;
}

// The processors the process may use, read once before any thread pins itself.
struct ProcessorSet {
    cpu_set_t all;
    int count = 1;
    int first = 0;
    ProcessorSet() {
        CPU_ZERO(&all);
        if (sched_getaffinity(0, sizeof all, &all) == 0) {
            count = CPU_COUNT(&all);
            for (int i = 0; i < CPU_SETSIZE; ++i)
                if (CPU_ISSET(i, &all)) {
                    first = i;
                    break;
                }
        } else {
            long n = sysconf(_SC_NPROCESSORS_ONLN);
            count = n > 0 ? int(n) : 1;
            for (int i = 0; i < count && i < CPU_SETSIZE; ++i) CPU_SET(i, &all);
        }
        if (count < 1) count = 1;
    }
};

const ProcessorSet& processors() {
    static const ProcessorSet set;
    return set;
}
[[maybe_unused]] const ProcessorSet& g_processorsAtLoad = processors();

void unlockMutex(void* m) {
    pthread_mutex_unlock(static_cast<pthread_mutex_t*>(m));
}

int pinTo(const cpu_set_t& mask) {
    return pthread_setaffinity_np(pthread_self(), sizeof mask, &mask) == 0 ? 1 : -1;
}

}  // namespace

PlatformThread* PLATFORM_threadCreate(PlatformThreadBody body, void* arg, int* error) {
    auto* t = new (std::nothrow) PlatformThread;
    if (!t) {
        if (error) *error = ENOMEM;
        return nullptr;
    }
    t->body = body;
    t->arg = arg;
    pthread_mutex_lock(&t->lock);
    int rc = pthread_create(&t->tid, nullptr, trampoline, t);
    pthread_mutex_unlock(&t->lock);
    if (error) *error = rc;
    if (rc != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

int PLATFORM_threadJoin(PlatformThread* t, void** result) {
    if (!t) return EINVAL;
    if (PLATFORM_isCurrentThread(t)) return EDEADLK;
    pthread_mutex_lock(&t->lock);
    // pthread_cond_wait is a cancellation point; release the lock if the joiner itself is cancelled.
    pthread_cleanup_push(unlockMutex, &t->lock);
    while (!t->finished) pthread_cond_wait(&t->ended, &t->lock);
    pthread_cleanup_pop(0);
    int rc = 0;
    if (!t->joined) {
        // The body is done; this only waits for the thread's last instructions.
        rc = pthread_join(t->tid, nullptr);
        t->joined = true;
    }
    pthread_mutex_unlock(&t->lock);
    if (result) *result = t->result;
    return rc;
}

int PLATFORM_threadCancel(PlatformThread* t) {
    if (!t) return EINVAL;
    pthread_mutex_lock(&t->lock);
    int rc = t->joined ? ESRCH : pthread_cancel(t->tid);
    pthread_mutex_unlock(&t->lock);
    return rc;
}

void PLATFORM_threadRelease(PlatformThread* t) {
    if (!t) return;
    pthread_mutex_lock(&t->lock);
    if (!t->joined && !t->finished) {
        // Still running: it keeps using the handle, so let it go on detached and keep the handle.
        pthread_detach(t->tid);
        t->joined = true;
        pthread_mutex_unlock(&t->lock);
        return;
    }
    if (!t->joined) pthread_join(t->tid, nullptr);
    t->joined = true;
    pthread_mutex_unlock(&t->lock);
    pthread_mutex_destroy(&t->lock);
    pthread_cond_destroy(&t->ended);
    delete t;
}

int PLATFORM_isCurrentThread(const PlatformThread* t) {
    return t && pthread_equal(t->tid, pthread_self()) ? 1 : 0;
}

pthread_t PLATFORM_threadNative(const PlatformThread* t) {
    return t ? t->tid : pthread_t{};
}

int PLATFORM_threadIsRunning(const PlatformThread* t) {
    return t && t->running.load() ? 1 : 0;
}

void PLATFORM_threadTestCancel() {
    pthread_testcancel();
}

namespace {
// Not on the stack: a thread cancelled in its sleep unwinds no frame holding locals.
const struct timespec kOneSecond { 1, 0 };
}  // namespace

void PLATFORM_threadLingerSeconds(int seconds) {
    for (int i = 0; i < seconds; ++i) {
        nanosleep(&kOneSecond, nullptr);  // a cancellation point
        pthread_testcancel();
    }
}

void PLATFORM_threadParkUntilCancelled() {
    for (;;) PLATFORM_threadLingerSeconds(1);
}

int PLATFORM_processorCount() {
    return processors().count;
}

int PLATFORM_pinToFirstProcessor() {
    const ProcessorSet& p = processors();
    if (p.count <= 1) return 0;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(p.first, &mask);
    return pinTo(mask);
}

int PLATFORM_pinToOtherProcessors() {
    const ProcessorSet& p = processors();
    if (p.count <= 1) return 0;
    cpu_set_t mask = p.all;
    CPU_CLR(p.first, &mask);
    return pinTo(mask);
}

int PLATFORM_preparedPriority(int slot) {
    int fifoMax = sched_get_priority_max(SCHED_FIFO);
    int rrMin = sched_get_priority_min(SCHED_RR);
    int rrMax = sched_get_priority_max(SCHED_RR);
    if (slot == 0) return fifoMax;
    if (slot == 1 || slot == 2) return (rrMin + rrMax) / 2;
    return rrMax * 8 / 10;
}

PlatformMutex::~PlatformMutex() {
    pthread_mutex_destroy(&m_);
}
void PlatformMutex::lock() {
    pthread_mutex_lock(&m_);
}
void PlatformMutex::unlock() {
    pthread_mutex_unlock(&m_);
}
bool PlatformMutex::try_lock() {
    return pthread_mutex_trylock(&m_) == 0;
}

PlatformCond::PlatformCond() {
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&c_, &a);
    pthread_condattr_destroy(&a);
}
PlatformCond::~PlatformCond() {
    pthread_cond_destroy(&c_);
}
void PlatformCond::wait(PlatformMutex& m) {
    pthread_cond_wait(&c_, m.native());
}
bool PlatformCond::waitMs(PlatformMutex& m, int ms) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    if (ms < 0) ms = 0;
    ts.tv_sec += ms / 1000;
    ts.tv_nsec += long(ms % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
        ts.tv_sec += 1;
        ts.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(&c_, m.native(), &ts) == 0;
}
void PlatformCond::signal() {
    pthread_cond_signal(&c_);
}
void PlatformCond::broadcast() {
    pthread_cond_broadcast(&c_);
}

PlatformRwLock::~PlatformRwLock() {
    pthread_rwlock_destroy(&l_);
}
void PlatformRwLock::lock() {
    pthread_rwlock_wrlock(&l_);
}
void PlatformRwLock::unlock() {
    pthread_rwlock_unlock(&l_);
}
void PlatformRwLock::lock_shared() {
    pthread_rwlock_rdlock(&l_);
}
void PlatformRwLock::unlock_shared() {
    pthread_rwlock_unlock(&l_);
}
