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
