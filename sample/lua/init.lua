-- Main script of the sample installation: registers the start-up handler.

-- What lies on the ground next to the login point (map set 0, floor 1000, 141/148) when the world
-- starts: a sword to the east, body armour to the south-east, a stack of potions to the south, a pile
-- of gold to the west, a little further north a treasure box, a chest and its key, on the way to the
-- guild hall a guild-monster call, and battle gear a little further east.
local groundItems = {
  {id = 10, x = 142, y = 148},
  {id = 11, x = 142, y = 149},
  {id = 12, x = 141, y = 149},
  -- Three steps north of the login point: a treasure box (picked up, it opens), a chest that only its
  -- key opens, and that key.
  {id = 18002, x = 141, y = 145},
  {id = 18601, x = 142, y = 145},
  {id = 18602, x = 140, y = 145},
  -- Two steps south-west, on the way to the guild hall's warp (136, 153): the call (item 20120), which
  -- in a battle there brings a guild monster in the next turn.
  {id = 20120, x = 140, y = 150},
  -- Battle gear two and three steps east: a shield, a sword, a ring, a guard amulet that saves worn
  -- gear from breaking, escape smoke, a fire scroll that casts attack magic and a two-handed sword.
  {id = 2300, x = 143, y = 147},
  {id = 2301, x = 143, y = 148},
  {id = 2302, x = 143, y = 149},
  {id = 2303, x = 144, y = 147},
  {id = 2304, x = 144, y = 148},
  {id = 2305, x = 144, y = 149},
  {id = 2306, x = 145, y = 148},
  -- A ring that a pet carrying mail may not take along.
  {id = 2307, x = 145, y = 147},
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

-- The pigeon keeper in the market hall's south-east corner (floor 1001): a player who speaks to it
-- with a free pet place gets a carrier pigeon (enemy 7), a pet born with the mail technique (8900),
-- and can send it with a letter and an item to a card holder.
local PIGEON_ENEMY = 7

function Sample_PigeonKeeperInit(index)
  Char.SetData(index, 4000, "Pigeon Keeper")
  Char.SetData(index, 4, 100300)
  Char.SetData(index, 5, 100300)
  Char.SetData(index, 7, 1001)
  Char.SetData(index, 8, 35)
  Char.SetData(index, 9, 35)
  return true
end

function Sample_PigeonKeeperTalked(npc, player)
  if player >= 0 then Char.AddPet(player, PIGEON_ENEMY) end
end

function OnInit()
  if firstStart() then
    for _, g in ipairs(groundItems) do
      local item = Item.MakeItem(g.id)
      if item >= 0 then Obj.AddItem(0, 1000, g.x, g.y, item) end
    end
    Obj.AddGold(0, 1000, 140, 148, 5000)
  end
  -- Made at every start: script NPCs are not kept over a restart.
  local keeper = NL.CreateNpc(nil, "Sample_PigeonKeeperInit")
  if keeper >= 0 then Char.SetTalkedEvent(nil, "Sample_PigeonKeeperTalked", keeper) end
  print("[LUA] sample scripts ready")
end

NL.RegInit(nil, "OnInit")

-- Pets may wear armour (item type 58) in their item slot 2; no other item type is meant for pets here.
Item.SetPetEquipPlace(58, 2, true)

dofile("lua/services.lua")
