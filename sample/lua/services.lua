-- Script services of the sample world: HTTP routes for outside tools, timed tasks and client
-- messages taken over by scripts. Run by lua/init.lua.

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

-- protocol
-- Values kept in the database over the client line: "fldS <key> <value>" stores a value for the
-- sender's character (Field.Set: "@" keys for the whole server, "#" for the account, others for the
-- character; an empty value erases it), "fldG <key>" reads one (Field.Get). Both answer "fldR" with
-- the result: a code or the value, no field for a value not set. A connection without a character in
-- the game is answered "fldR -1". The keys and values come escaped as the client sends every text.
local function fieldArgs(fields)
  local key = Protocol.kwelprotoUnescapeString(fields[1] or "")
  local value = fields[2] and Protocol.kwelprotoUnescapeString(fields[2]) or nil
  return key, value
end

local function answerField(index, result)
  if result == nil then
    Protocol.Send(index, "fldR")
  else
    Protocol.Send(index, "fldR", result)
  end
end

function OnFieldSet(fd, name, fields)
  local index = Protocol.GetCharIndexFromFd(fd)
  if index < 0 then
    Protocol.SendToFd(fd, "fldR", -1)
    return 1
  end
  local key, value = fieldArgs(fields)
  answerField(index, Field.Set(index, key, value))
  return 1
end

function OnFieldGet(fd, name, fields)
  local index = Protocol.GetCharIndexFromFd(fd)
  if index < 0 then
    Protocol.SendToFd(fd, "fldR", -1)
    return 1
  end
  local key = fieldArgs(fields)
  answerField(index, Field.Get(index, key))
  return 1
end

Protocol.OnRecv(nil, "fldS", "OnFieldSet")
Protocol.OnRecv(nil, "fldG", "OnFieldGet")
