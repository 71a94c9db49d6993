-- Main script of the sample installation: registers the start-up handler.

function OnInit()
  print("[LUA] sample scripts ready")
end

NL.RegInit(nil, "OnInit")
