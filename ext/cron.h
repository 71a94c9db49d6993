#pragma once
// Timed tasks of scripts and native code: five-field cron expressions with the search for their next
// matching minute, and the one scheduler that the main loop runs once a pass. Everything here runs on
// the main-loop thread; the scheduler has no lock.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

// ---- cron expressions ----------------------------------------------------------------------------

// The minutes a cron expression names: five ordered sets, an empty set matches nothing.
struct CronExpression {
    std::set<int32_t> minutes;   // 0-59
    std::set<int32_t> hours;     // 0-23
    std::set<int32_t> days;      // 1-31
    std::set<int32_t> months;    // 1-12, 1 = January
    std::set<int32_t> weekdays;  // 0-6, 0 = Monday ... 6 = Sunday
};

// An element that needs a number and has none, a number beyond 32 bits, or a step below 1. The script
// module turns it into a script error of the calling script.
class CronSyntaxError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The set of one field with its range [min, max]; values outside the range are dropped. Throws
// CronSyntaxError.
std::set<int32_t> CronParseField(const std::string& field, int32_t min, int32_t max);
// The expression of a text of exactly five blank-separated fields; null when it has another number of
// fields. Throws CronSyntaxError.
std::unique_ptr<CronExpression> CronParseExpression(const std::string& text);
// The Unix time of the first matching minute after `now` (local time zone), searched in the year of
// the next minute and the one after it; 0 when none matches there.
int64_t CronNextTime(const CronExpression& expression, int64_t now);

// ---- the scheduler -------------------------------------------------------------------------------

// The scheduler's two clocks: the wall clock in whole Unix seconds and a monotonic clock in
// nanoseconds, which decides when a task is due. Tests put their own in place.
class CronClock {
  public:
    virtual ~CronClock() = default;
    virtual int64_t wallSeconds() = 0;
    virtual int64_t monotonicNs() = 0;
};
// The process's real clocks.
CronClock& CRON_systemClock();

enum CronTaskKind : int32_t { CRON_KIND_EXPRESSION = 0, CRON_KIND_INTERVAL = 1, CRON_KIND_TIME = 2 };

// One scheduled task, held by shared handles (the scheduler's list and a run step's snapshot); the
// last handle to go performs its release action.
struct CronTask {
    int64_t id = 0;
    CronTaskKind kind = CRON_KIND_EXPRESSION;
    std::unique_ptr<CronExpression> expression;  // kind 0
    int64_t value = 0;                           // kind 1: interval ms; kind 2: Unix seconds
    std::function<void()> run;
    std::function<void()> release;  // a no-op until the task is set up completely
    int64_t nextRun = 0;            // monotonic ns at or after which the task is due
    bool repeat = true;

    CronTask() = default;
    CronTask(const CronTask&) = delete;
    CronTask& operator=(const CronTask&) = delete;
    ~CronTask();
};

// A monotonic time that no clock reaches: a cron task whose expression matches no minute waits there
// until it is removed.
constexpr int64_t CRON_NEVER = INT64_MAX;

class CronScheduler {
  public:
    explicit CronScheduler(CronClock& clock = CRON_systemClock());
    virtual ~CronScheduler();
    CronScheduler(const CronScheduler&) = delete;
    CronScheduler& operator=(const CronScheduler&) = delete;

    // The new task's id, or 0 when the expression is not five fields (then `release` has been
    // performed). A syntax error performs `release` and throws CronSyntaxError; the id is used up in
    // both cases.
    virtual int64_t addCron(const std::string& expression, std::function<void()> run,
                            std::function<void()> release, bool repeat);
    // Due first `ms` milliseconds from now; repeating ones again `ms` after the end of each run.
    virtual int64_t addInterval(int64_t ms, std::function<void()> run, std::function<void()> release,
                                bool repeat);
    // Due once at the Unix time `seconds` (a passed time: at the next run step).
    virtual int64_t runAt(int64_t seconds, std::function<void()> run, std::function<void()> release);
    // The number of tasks erased with this id (0 or 1).
    virtual int removeTask(int64_t id);
    // Runs the tasks that are due now, in the order they were added.
    virtual void runDue();

    // Tasks scheduled now (tests and status).
    size_t taskCount() const { return tasks_.size(); }
    // Erases every task, performing their release actions (process exit).
    void clear();

  private:
    int64_t add(std::shared_ptr<CronTask> task, std::function<void()> release);
    int64_t toMonotonic(int64_t unixSeconds);
    int64_t cronNextRun(const CronExpression& expression);

    CronClock& clock_;
    std::vector<std::shared_ptr<CronTask>> tasks_;
    std::vector<std::shared_ptr<CronTask>> due_;  // the run step's snapshot, kept for its capacity
    int64_t nextId_ = 1;
};

// The process's scheduler, made on first use; CRON_atExit is then registered to run at exit.
CronScheduler* CRON_getScheduler();
// Releases every remaining task.
void CRON_atExit();
