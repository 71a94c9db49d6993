-- Script services of the sample world: its HTTP routes, timed tasks and client-message handlers.

-- cron
-- Runs of the sample's two timed tasks, which the "status" route reports: one task every second and
-- one at each whole minute, which also keeps the time of its last run.
CronIntervalCount = 0
CronMinuteCount = 0
CronLastTime = 0

Cron.AddInterval(1000, function()
  CronIntervalCount = CronIntervalCount + 1
end)

Cron.AddCron("* * * * *", function()
  CronMinuteCount = CronMinuteCount + 1
  CronLastTime = os.time()
end)
