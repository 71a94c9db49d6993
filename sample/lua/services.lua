-- Script services of the sample world: HTTP routes for outside tools, timed tasks and client
-- messages taken over by scripts. Run by lua/init.lua.

-- http
-- Outside tools call the world through /api/<name>: "echo" answers what it was asked, "status" the
-- counts of the timed tasks. Each route is a row of HttpRoutes by its name in small letters.
dofile("lua/services_conf.lua")

-- The parameters as "name=value" joined by "&", ordered by name.
local function paramText(params)
  local names = {}
  for name in pairs(params) do names[#names + 1] = name end
  table.sort(names)
  local parts = {}
  for i, name in ipairs(names) do parts[i] = name .. "=" .. params[name] end
  return table.concat(parts, "&")
end

HttpRoutes = {
  echo = function(method, api, params, body)
    return method .. "|" .. api .. "|" .. paramText(params) .. "|" .. body
  end,
  status = function()
    return "interval=" .. tostring(CronIntervalCount or 0) .. "|minute=" .. tostring(CronMinuteCount or 0)
      .. "|last=" .. tostring(CronLastTime or 0)
  end,
}

function OnHttpRequest(method, api, params, body)
  local route = HttpRoutes[string.lower(api)]
  if route then return route(method, api, params, body) end
  return ""
end

-- Results of the scripts' outgoing requests by id, for whoever sent them.
HttpResults = {}
function OnHttpResult(id, url, ok, status, body, err)
  HttpResults[id] = {url = url, ok = ok, status = status, body = body, err = err}
end

NL.RegHttpRequestEvent(nil, "OnHttpRequest")
NL.RegHttpResultEvent(nil, "OnHttpResult")
Http.Init()
for name in pairs(HttpRoutes) do Http.RegApi(name) end
-- A second run of the script (a reload) finds the server running: 2.
if Http.Start("127.0.0.1", HttpPort) == -1 then print("[LUA] the HTTP service could not listen on " .. HttpPort) end

-- cron
-- Runs of the sample's two timed tasks, which the "status" route reports: one task every second and
-- one at each whole minute, which also keeps the time of its last run. A second run of the script (a
-- reload) takes the tasks of the first away before adding its own, so each runs once.
CronIntervalCount = 0
CronMinuteCount = 0
CronLastTime = 0

if CronIntervalTask then Cron.RemoveTask(CronIntervalTask) end
if CronMinuteTask then Cron.RemoveTask(CronMinuteTask) end

CronIntervalTask = Cron.AddInterval(1000, function()
  CronIntervalCount = CronIntervalCount + 1
end)

CronMinuteTask = Cron.AddCron("* * * * *", function()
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
