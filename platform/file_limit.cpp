// The process's limit on open descriptors (RLIMIT_NOFILE).
#include "platform/file_limit.h"

#include <sys/resource.h>

namespace {

// The kernel's "no limit" marker becomes -1, matching PlatformFileLimit.
long long fromRlim(rlim_t v) {
    return v == RLIM_INFINITY ? -1 : static_cast<long long>(v);
}

}  // namespace

PlatformFileLimit PLATFORM_openFileLimit() {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return {-1, -1};
    return {fromRlim(r.rlim_cur), fromRlim(r.rlim_max)};
}

PlatformFileLimit PLATFORM_raiseOpenFileLimit(long long wanted) {
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) != 0) return {-1, -1};
    // The sign test comes first: cast to the unsigned rlim_t, a negative request would turn into a
    // huge target.
    if (wanted > 0 && r.rlim_cur != RLIM_INFINITY && static_cast<rlim_t>(wanted) > r.rlim_cur) {
        rlim_t target = static_cast<rlim_t>(wanted);
        // With soft 1024, hard 4096 and wanted 10000, the target is 4096.
        if (r.rlim_max != RLIM_INFINITY && target > r.rlim_max) target = r.rlim_max;
        rlimit raised = r;
        raised.rlim_cur = target;
        // A refused change leaves r at the old limits, which are then returned.
        if (setrlimit(RLIMIT_NOFILE, &raised) == 0) r = raised;
    }
    return {fromRlim(r.rlim_cur), fromRlim(r.rlim_max)};
}
