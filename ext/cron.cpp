// Cron expressions, their next matching minute in local time, and the scheduler of timed tasks that
// the main loop runs once a pass.

#include "ext/cron.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <utility>

namespace {

// A decimal number as the standard conversion reads it: leading white space, an optional sign, then
// at least one digit; reading stops at the first other character. No digits, or a value beyond 32
// bits, is a syntax error.
int32_t readNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        throw CronSyntaxError("cron field '" + text + "' is not a number");
    int64_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        v = v * 10 + (text[i] - '0');
        if (v > int64_t{INT32_MAX} + 1) break;
    }
    if (negative) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) throw CronSyntaxError("cron number '" + text + "' is out of range");
    return static_cast<int32_t>(v);
}

struct Span {
    int64_t first;
    int64_t last;
};

// "a-b": the number before the first "-" and the number after it.
Span readRange(const std::string& text) {
    const size_t dash = text.find('-');
    return {readNumber(text.substr(0, dash)), readNumber(text.substr(dash + 1))};
}

void addSpan(std::set<int32_t>& out, Span span, int64_t step, int32_t min, int32_t max) {
    // Values past the field's maximum are dropped anyway: stepping through them would let a range such
    // as "0-2147483647" hold the main loop for seconds.
    const int64_t last = std::min<int64_t>(span.last, max);
    for (int64_t v = span.first; v <= last; v += step)
        if (v >= min) out.insert(static_cast<int32_t>(v));
}

void addElement(std::set<int32_t>& out, const std::string& element, int32_t min, int32_t max) {
    if (element == "*") return addSpan(out, {min, max}, 1, min, max);
    const size_t slash = element.find('/');
    if (slash != std::string::npos) {
        const std::string base = element.substr(0, slash);
        const int32_t step = readNumber(element.substr(slash + 1));
        // A step below 1 would never end the stepping.
        if (step < 1) throw CronSyntaxError("cron step '" + element + "' must be 1 or more");
        Span span{0, 0};
        if (base == "*") {
            span = {min, max};
        } else if (base.find('-') != std::string::npos) {
            span = readRange(base);
        } else {
            const int32_t n = readNumber(base);
            span = {n, n};
        }
        return addSpan(out, span, step, min, max);
    }
    if (element.find('-') != std::string::npos) return addSpan(out, readRange(element), 1, min, max);
    const int32_t n = readNumber(element);
    addSpan(out, {n, n}, 1, min, max);
}

bool leapYear(int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int monthLength(int64_t year, int month) {
    static const int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leapYear(year) ? 29 : kLengths[month - 1];
}

// The weekday of a calendar date, 0 = Monday: the calendar alone decides it, whatever the zone.
int weekdayOf(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;  // since 1970-01-01, a Thursday
    return static_cast<int>(((days + 3) % 7 + 7) % 7);
}

class SystemClock final : public CronClock {
  public:
    int64_t wallSeconds() override {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    int64_t monotonicNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

// The Unix time of a local minute at or after `from`; the zone decides whether daylight saving holds.
// A minute that the autumn change makes happen twice has two readings: the earlier one at or after
// `from` is taken, so a search from inside the repeated hour neither skips it nor jumps an hour ahead.
// -1 when no reading lies at or after `from`.
int64_t localMinute(int64_t y, int m, int d, int h, int n, time_t from) {
    int64_t best = -1;
    for (int dst : {-1, 0, 1}) {
        std::tm c{};
        c.tm_year = static_cast<int>(y - 1900);
        c.tm_mon = m - 1;
        c.tm_mday = d;
        c.tm_hour = h;
        c.tm_min = n;
        c.tm_isdst = dst;
        const time_t T = std::mktime(&c);
        if (T == static_cast<time_t>(-1) || T < from || (best >= 0 && T >= best)) continue;
        // A forced reading counts only when it names the same local minute.
        std::tm back{};
        if (dst != -1 && !(localtime_r(&T, &back) && back.tm_year == y - 1900 && back.tm_mon == m - 1 &&
                           back.tm_mday == d && back.tm_hour == h && back.tm_min == n))
            continue;
        best = static_cast<int64_t>(T);
    }
    return best;
}

// Native callers may pass any interval or time: the nanosecond figures are held within 64 bits.
int64_t limitOf(bool negative) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

// The monotonic time `ms` milliseconds after `now`.
int64_t afterMs(int64_t now, int64_t ms) {
    int64_t ns = 0, at = 0;
    if (__builtin_mul_overflow(ms, int64_t{1000000}, &ns)) return limitOf(ms < 0);
    if (__builtin_add_overflow(now, ns, &at)) return limitOf(ns < 0);
    return at;
}

}  // namespace

// ---- expressions ---------------------------------------------------------------------------------

std::set<int32_t> CronParseField(const std::string& field, int32_t min, int32_t max) {
    std::vector<std::string> elements;
    size_t from = 0;
    while (true) {
        const size_t comma = field.find(',', from);
        if (comma == std::string::npos) {
            // A comma at the very end adds no element.
            if (from < field.size() || elements.empty()) elements.push_back(field.substr(from));
            break;
        }
        elements.push_back(field.substr(from, comma - from));
        from = comma + 1;
    }
    std::set<int32_t> out;
    for (const std::string& e : elements) {
        if (e.empty()) throw CronSyntaxError("cron field '" + field + "' has an empty element");
        addElement(out, e, min, max);
    }
    return out;
}

std::unique_ptr<CronExpression> CronParseExpression(const std::string& text) {
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        const size_t end = text.find(' ', i);
        pieces.push_back(text.substr(i, end == std::string::npos ? std::string::npos : end - i));
        if (end == std::string::npos) break;
        i = end;
    }
    if (pieces.size() != 5) return nullptr;
    auto e = std::make_unique<CronExpression>();
    e->minutes = CronParseField(pieces[0], 0, 59);
    e->hours = CronParseField(pieces[1], 0, 23);
    e->days = CronParseField(pieces[2], 1, 31);
    e->months = CronParseField(pieces[3], 1, 12);
    e->weekdays = CronParseField(pieces[4], 0, 6);
    return e;
}

int64_t CronNextTime(const CronExpression& ex, int64_t now) {
    std::tm start{};
    time_t t = static_cast<time_t>(now);
    if (!localtime_r(&t, &start)) return 0;
    const time_t s = static_cast<time_t>(now + 60 - start.tm_sec);
    if (!localtime_r(&s, &start)) return 0;
    // The search keeps this copy of the start fields; the conversions below work on their own.
    const int64_t startYear = int64_t{start.tm_year} + 1900;
    const int startMonth = start.tm_mon + 1, startDay = start.tm_mday;
    const int startHour = start.tm_hour, startMinute = start.tm_min;

    for (int64_t y = startYear; y <= startYear + 1; ++y) {
        for (int m = y == startYear ? startMonth : 1; m <= 12; ++m) {
            if (!ex.months.count(m)) continue;
            const bool firstMonth = y == startYear && m == startMonth;
            const int length = monthLength(y, m);
            for (int d = firstMonth ? startDay : 1; d <= length; ++d) {
                if (!ex.days.count(d) || !ex.weekdays.count(weekdayOf(y, m, d))) continue;
                const bool firstDay = firstMonth && d == startDay;
                for (auto h = ex.hours.lower_bound(firstDay ? startHour : 0); h != ex.hours.end(); ++h) {
                    const bool firstHour = firstDay && *h == startHour;
                    for (auto n = ex.minutes.lower_bound(firstHour ? startMinute : 0); n != ex.minutes.end();
                         ++n) {
                        const int64_t T = localMinute(y, m, d, *h, *n, s);
                        if (T >= 0) return T;
                    }
                }
            }
        }
    }
    return 0;
}

// ---- tasks and the scheduler ---------------------------------------------------------------------

CronTask::~CronTask() {
    if (release) {
        // Taken out first, so that a release action that reaches the scheduler finds nothing to run.
        std::function<void()> r = std::move(release);
        release = nullptr;
        r();
    }
}

CronClock& CRON_systemClock() {
    static SystemClock clock;
    return clock;
}

CronScheduler::CronScheduler(CronClock& clock) : clock_(clock) {}

CronScheduler::~CronScheduler() {
    clear();
}

void CronScheduler::clear() {
    std::vector<std::shared_ptr<CronTask>> gone;
    gone.swap(tasks_);
    gone.clear();
}

int64_t CronScheduler::toMonotonic(int64_t unixSeconds) {
    const int64_t wall = clock_.wallSeconds();
    int64_t seconds = 0, ns = 0, at = 0;
    if (__builtin_sub_overflow(unixSeconds, wall, &seconds)) return limitOf(unixSeconds < wall);
    if (__builtin_mul_overflow(seconds, int64_t{1000000000}, &ns)) return limitOf(seconds < 0);
    if (__builtin_add_overflow(clock_.monotonicNs(), ns, &at)) return limitOf(ns < 0);
    return at;
}

int64_t CronScheduler::cronNextRun(const CronExpression& expression) {
    const int64_t T = CronNextTime(expression, clock_.wallSeconds());
    return T == 0 ? CRON_NEVER : toMonotonic(T);
}

int64_t CronScheduler::add(std::shared_ptr<CronTask> task, std::function<void()> release) {
    task->release = std::move(release);
    tasks_.push_back(std::move(task));
    return tasks_.back()->id;
}

int64_t CronScheduler::addCron(const std::string& expression, std::function<void()> run,
                               std::function<void()> release, bool repeat) {
    auto task = std::make_shared<CronTask>();
    task->id = nextId_++;
    task->kind = CRON_KIND_EXPRESSION;
    task->run = std::move(run);
    task->repeat = repeat;
    try {
        task->expression = CronParseExpression(expression);
    } catch (...) {
        if (release) release();
        throw;
    }
    if (!task->expression) {
        if (release) release();
        return 0;
    }
    task->nextRun = cronNextRun(*task->expression);
    return add(std::move(task), std::move(release));
}

int64_t CronScheduler::addInterval(int64_t ms, std::function<void()> run, std::function<void()> release,
                                   bool repeat) {
    auto task = std::make_shared<CronTask>();
    task->id = nextId_++;
    task->kind = CRON_KIND_INTERVAL;
    task->value = ms;
    task->run = std::move(run);
    task->repeat = repeat;
    task->nextRun = afterMs(clock_.monotonicNs(), ms);
    return add(std::move(task), std::move(release));
}

int64_t CronScheduler::runAt(int64_t seconds, std::function<void()> run, std::function<void()> release) {
    auto task = std::make_shared<CronTask>();
    task->id = nextId_++;
    task->kind = CRON_KIND_TIME;
    task->value = seconds;
    task->run = std::move(run);
    task->repeat = false;
    task->nextRun = toMonotonic(seconds);
    return add(std::move(task), std::move(release));
}

int CronScheduler::removeTask(int64_t id) {
    int erased = 0;
    std::vector<std::shared_ptr<CronTask>> gone;
    for (auto it = tasks_.begin(); it != tasks_.end();) {
        if ((*it)->id == id) {
            gone.push_back(std::move(*it));
            it = tasks_.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    // Destroyed after the list is consistent again: a release action may reach the scheduler.
    gone.clear();
    return erased;
}

void CronScheduler::runDue() {
    const int64_t now = clock_.monotonicNs();
    std::vector<std::shared_ptr<CronTask>> due;
    due.swap(due_);  // a nested run step gets an empty array of its own
    for (const auto& t : tasks_)
        if (t->nextRun <= now) due.push_back(t);
    for (const auto& t : due) {
        if (!t->repeat) {
            removeTask(t->id);
        } else if (t->kind == CRON_KIND_EXPRESSION) {
            t->nextRun = cronNextRun(*t->expression);
        }
        if (t->run) t->run();
        if (t->kind == CRON_KIND_INTERVAL && t->repeat) t->nextRun = afterMs(clock_.monotonicNs(), t->value);
    }
    due.clear();
    if (due_.capacity() < due.capacity()) due_.swap(due);
}

CronScheduler* CRON_getScheduler() {
    static CronScheduler* scheduler = [] {
        auto* s = new CronScheduler();
        std::atexit(CRON_atExit);
        return s;
    }();
    return scheduler;
}

void CRON_atExit() {
    CRON_getScheduler()->clear();
}
