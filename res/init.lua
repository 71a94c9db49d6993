-- Prelude of the script engine: run once when the script state is built, before any game script.
-- It defines NL.newEvent (which makes NL.Reg<Event>), the CONST table, the dungeon expiry helpers
-- of the Map module and newMigration. Keep this file ASCII: it is compiled as it stands.

NL = NL or {}
Map = Map or {}
CONST = CONST or {}

-- NL.Reg<Event>(luaFile, callback): runs luaFile (if given), then registers callback, the name of
-- a global function, for the event; without a callback the event's registration is removed.
function NL.newEvent(event, defaultRet)
  NL["Reg" .. event] = function(luaFile, callback)
    if luaFile then
      local ok, err = pcall(dofile, luaFile)
      if not ok then
        print("[LUA] NL.Reg" .. event .. " error: " .. tostring(err or ""))
      end
    end
    if callback then
      NL.RegCallback(event, callback)
    else
      NL.RemoveCallback(event)
    end
  end
end

-- Seconds left until a dungeon expires: a negative expiry passes through, a past one gives 0.
local function secondsLeft(t)
  if t < 0 then
    return t
  end
  local left = t - os.time()
  if left <= 0 then
    return 0
  end
  return left
end

function Map.GetDungeonExpireTimeByDungeonId(dungeonId)
  return secondsLeft(Map.GetDungeonExpireAtByDungeonId(dungeonId))
end

function Map.GetDungeonExpireTime(floor)
  return secondsLeft(Map.GetDungeonExpireAt(floor))
end

function Map.SetDungeonExpireAt(floor, time)
  local id = Map.GetDungeonId(floor)
  if id < 0 then
    return -1
  end
  return Map.SetDungeonExpireAtByDungeonId(id, time)
end

function Map.GetDungeonExpireAt(floor)
  local id = Map.GetDungeonId(floor)
  if id < 0 then
    return -1
  end
  return Map.GetDungeonExpireAtByDungeonId(id)
end

-- Schema migrations written in script: steps of SQL run in order, recorded in lua_migration.
local Migration = {}
Migration.__index = Migration

function newMigration(type, ver, name)
  return setmetatable({ type = type, ver = ver, name = name, steps = {} }, Migration)
end

function Migration:AddStep(sql, param, opt)
  self.steps[#self.steps + 1] = { sql, opt or {}, param or {} }
end

-- A step fails on a status other than 0 (unless opt.ignoreCheck is true) or when opt.checkFn
-- refuses the answer.
local function stepFailed(answer, opt)
  local status = type(answer) == "table" and answer.status or -1
  if status ~= 0 and opt.ignoreCheck ~= true then
    return true, status
  end
  if opt.checkFn and not opt.checkFn(answer) then
    return true, status
  end
  return false, status
end

function Migration:Execute(trans)
  local conn = SQL.GetConn()
  if not conn then
    return 0
  end
  if trans then
    conn:BeginTrans()
  end
  local result = 1
  for i, step in ipairs(self.steps) do
    local answer = conn:Query(step[1], unpack(step[3]))
    local failed, status = stepFailed(answer, step[2])
    if failed then
      NL.PrintError(string.format("Do migration %s:%d step: %d failed. status: %d",
        tostring(self.type), self.ver, i, status or -1))
      result = 0
      break
    end
  end
  if result == 1 then
    local answer = conn:Query("insert into lua_migration (module, id, name) values ( ? , ? , ? )",
      self.type, self.ver, self.name)
    local status = type(answer) == "table" and answer.status or -1
    if status ~= 0 then
      NL.PrintError(string.format("Do migration %s:%d step: %d failed. status: %d",
        tostring(self.type), self.ver, #self.steps + 1, status))
      result = 0
    end
  end
  if trans then
    if result == 1 then
      conn:Commit()
    else
      conn:Rollback()
    end
  end
  conn:Release()
  return result
end
