#pragma once
// Clocks of the server: the tick count since boot, the real-time clock, local time and sleeping.

#include <cstddef>
#include <cstdint>
#include <ctime>

// Milliseconds since the machine started, monotonic (suspend included where the system counts it).
// Async-signal-safe: the crash report reads it.
int64_t PLATFORM_tickMs();
// Microseconds of a monotonic clock, for measuring short spans.
int64_t PLATFORM_monotonicUs();
// Real-time clock: seconds since 1970 and the microseconds within that second (truncated).
void PLATFORM_realTime(int32_t* sec, int32_t* usec);
// Calendar fields of `sec` (seconds since 1970) in the local time zone.
void PLATFORM_localTime(int64_t sec, struct tm* out);
// The standard date-and-time text of `sec` in local time, e.g. "Thu Mar  5 07:08:09 2026\n".
void PLATFORM_dateTimeText(int64_t sec, char* buf, size_t size);
// Sleeps at least `ms` milliseconds (interrupted sleeps go on). A thread cancellation point.
void PLATFORM_sleepMs(int ms);
