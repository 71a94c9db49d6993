// Clocks of the server over the POSIX clocks.
#include "platform/clock.h"

#include <cerrno>
#include <cstdio>

namespace {

int64_t readMs(clockid_t id) {
    struct timespec ts;
    if (clock_gettime(id, &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int64_t PLATFORM_tickMs() {
    // The boot-time clock keeps counting while the machine sleeps, like a tick count since start.
    int64_t ms = readMs(CLOCK_BOOTTIME);
    return ms >= 0 ? ms : readMs(CLOCK_MONOTONIC);
}

int64_t PLATFORM_monotonicUs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void PLATFORM_realTime(int32_t* sec, int32_t* usec) {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    if (sec) *sec = int32_t(ts.tv_sec);
    if (usec) *usec = int32_t(ts.tv_nsec / 1000);
}

void PLATFORM_localTime(int64_t sec, struct tm* out) {
    time_t t = time_t(sec);
    if (!localtime_r(&t, out)) *out = {};
}

void PLATFORM_dateTimeText(int64_t sec, char* buf, size_t size) {
    if (!buf || size == 0) return;
    struct tm tm;
    PLATFORM_localTime(sec, &tm);
    // The asctime layout, written with snprintf so the buffer size is respected.
    static const char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    int wd = (tm.tm_wday >= 0 && tm.tm_wday < 7) ? tm.tm_wday : 0;
    int mo = (tm.tm_mon >= 0 && tm.tm_mon < 12) ? tm.tm_mon : 0;
    std::snprintf(buf, size, "%s %s %2d %02d:%02d:%02d %d\n", kDays[wd], kMonths[mo], tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
}

void PLATFORM_sleepMs(int ms) {
    if (ms <= 0) return;
    struct timespec req {
        ms / 1000, long(ms % 1000) * 1000000L
    }, rem;
    while (nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
}
