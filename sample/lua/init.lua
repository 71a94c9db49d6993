-- Main script of the sample installation: registers the start-up handler.

-- What lies on the ground next to the login point (map set 0, floor 1000, 141/148) when the world
-- starts: a sword to the east, body armour to the south-east, a stack of potions to the south and
-- a pile of gold to the west.
local groundItems = {
  {id = 10, x = 142, y = 148},
  {id = 11, x = 142, y = 149},
  {id = 12, x = 141, y = 149},
}

-- Only on a world's first start: afterwards the backup of the ground ("data/store/itemgold") brings
-- back what still lies there, and laying the items again would add a copy at every restart.
local function firstStart()
  local f = io.open("data/store/itemgold", "rb")
  if f then
    f:close()
    return false
  end
  return true
end

function OnInit()
  if firstStart() then
    for _, g in ipairs(groundItems) do
      local item = Item.MakeItem(g.id)
      if item >= 0 then Obj.AddItem(0, 1000, g.x, g.y, item) end
    end
    Obj.AddGold(0, 1000, 140, 148, 5000)
  end
  print("[LUA] sample scripts ready")
end

NL.RegInit(nil, "OnInit")

dofile("lua/services.lua")
