-- A probe of the script game API, for trying the Char, NLG, Tech, Skill and Recipe functions by hand and
-- for the end-to-end tests. The main script does not load it; an installation that wants it adds
--   dofile("lua/probe.lua")
-- to lua/init.lua and an Event NPC whose script file holds the line "luac probe". Turning toward
-- that NPC opens window 1000. Each answer "<case> [<number>]" runs that case of the table below and
-- sends every result as a system message "<case>: <values>", then opens the window again. The
-- number names a character (its index; the one who answered when it is left out) unless the case
-- says otherwise. The answer text is only ever a key of the table and an integer: it is never run.

local PROBE_WINDOW = 1000
local WINDOW_TYPE = 1   -- a text line to type the case into
local BUTTON_OK = 1
local PROBE_TEXT = "probe"

-- Who asked for each callback, so its calls are reported to that player.
local loopAsker, postOverAsker, talkedAsker = {}, {}, {}

-- One value as the probe reports it: nil, true/false, integers without a fraction, other numbers
-- with 14 significant digits, strings as they are.
local function show(v)
  local t = type(v)
  if t == "nil" then return "nil" end
  if t == "boolean" then return v and "true" or "false" end
  if t == "number" then
    if v ~= v then return "nan" end
    if v == math.huge then return "inf" end
    if v == -math.huge then return "-inf" end
    if v == math.floor(v) and math.abs(v) < 2 ^ 53 then return string.format("%d", v) end
    return string.format("%.14g", v)
  end
  return tostring(v)
end

-- The results of a protected call as one text: the values joined by blanks, or the error message.
local function results(ok, ...)
  if not ok then return show((...)) end
  local parts = {}
  for i = 1, select("#", ...) do parts[#parts + 1] = show((select(i, ...))) end
  return table.concat(parts, " ")
end

local function report(player, name, text)
  NLG.SystemMessage(player, name .. ": " .. text)
end

-- The first character other than a player standing on the cell (floor, x, y) of map set 0, found by
-- scanning the character table; -1 when there is none.
local KIND_PLAYER = 1
local function characterAt(floor, x, y)
  for i = 0, 65535 do
    local kind = Char.GetData(i, 3)
    if kind and kind ~= KIND_PLAYER and Char.GetData(i, 6) == 0 and Char.GetData(i, 7) == floor and
        Char.GetData(i, 8) == x and Char.GetData(i, 9) == y then
      return i
    end
  end
  return -1
end

local BILLBOARD = {floor = 1000, x = 133, y = 142}   -- the sample town's billboard

-- Callbacks the cases attach. Their reports are named "<kind>_call", apart from the cases' answers.
function Probe_Loop(index)
  local asker = loopAsker[index]
  if asker then report(asker, "loop_call", results(pcall(function()
    return index, Char.GetData(index, 639), Char.GetData(index, 640)
  end))) end
end

function Probe_PostOver(owner, stepper)
  local asker = postOverAsker[owner]
  if asker then report(asker, "postover_call", show(owner) .. " " .. show(stepper)) end
end

function Probe_Talked(npc, talker, text, a, b)
  local asker = talkedAsker[npc] or talker
  report(asker, "talked_call", results(true, npc, talker, text, a, b))
end

-- Refuses every step of the character it is attached to, keeping the two values as they were.
function Probe_WalkPre(index, first, second, mode)
  return second, first, false
end

-- Values that scripts should never be able to turn into a crash.
local NAN, INF, HUGE = 0 / 0, math.huge, 2 ^ 70

-- The cases. Each gets (the answering player, the number or nil, the probe NPC) and returns what it
-- reports. "t" is the character named by the number, the answering player when there is none.
local cases = {}
local function case(name, fn) cases[name] = fn end
-- The cases whose number is a plain number, not a character.
local plainNumber = {addgold = true, delete = true, setfp = true, ride = true}

-- Who the answering player is.
case("me", function(p) return p end)

-- Char data.
case("name", function(p, t) return Char.GetData(t, 4000) end)
case("field12000", function(p, t) return Char.GetData(t, 12000) end)
case("getdata_onearg", function(p, t) return Char.GetData(t) end)
case("getdata_nil", function(p, t) return Char.GetData(nil, 1) end)
case("flag5_settrue", function(p, t) return Char.SetData(t, 10005, 0) end)
case("flag5", function(p, t) return Char.GetData(t, 6005) end)
case("flag5_clear", function(p, t) return Char.SetData(t, 6005, 0) end)
case("longtitle", function(p, t)
  local r = Char.SetData(t, 4001, string.rep("t", 40))
  return r, #Char.GetData(t, 4001)
end)
case("setdata_refused", function(p, t) return Char.SetData(t, 416, 1), Char.SetData(t, 700, 1) end)
case("errorstr", function(p, t)
  Char.GetData(t, 4000)
  return NL.GetErrorStr()
end)
case("pos", function(p, t) return Char.GetData(t, 7), Char.GetData(t, 8), Char.GetData(t, 9) end)

-- Event flags and counters.
case("nowevent1030", function(p, t) return Char.NowEvent(t, 1030, 1) end)
case("nowevent_word32", function(p, t) return Char.GetExtData(t, "NowEvent32") end)
case("global31", function(p, t)
  local w = Char.GlobalEvent(t, 31, 1)
  return w, Char.GlobalEvent(t, 31)
end)
case("localcount40_set", function(p, t) return Char.LocalCount(t, 40, 7) end)
case("localcount40", function(p, t) return Char.LocalCount(t, 40) end)

-- Gold and items. "addgold <amount>" adds to the answering player.
case("gold", function(p, t) return Char.GetGold(t) end)
case("addgold", function(p, amount)
  local r = Char.AddGold(p, amount or 0)
  return r, Char.GetGold(p)
end)
case("crystal_slot", function(p, t) return Char.FindItemId(t, 9200) end)
case("crystal_count", function(p, t) return Char.ItemNum(t, 9200) end)
case("setitem28", function(p, t) return Char.SetItemIndex(t, 28, 1) end)

-- Identifiers, extension data and temporary data.
case("uuid", function(p, t) return Char.GetUUID(t), Char.GetExtData(t, "-1") end)
case("ext_set", function(p, t)
  return Char.SetExtData(t, "probe_int", 5), Char.SetExtData(t, "probe_double", 5.5),
      Char.SetExtData(t, "probe_text", "5"), Char.SetExtData(t, "probe_wide", 4294967297),
      Char.SetTempData(t, "probe_temp", 5)
end)
case("ext_get", function(p, t)
  local out = {}
  for _, k in ipairs({"probe_int", "probe_double", "probe_text", "probe_wide"}) do
    local v = Char.GetExtData(t, k)
    out[#out + 1] = type(v) .. ":" .. show(v)
  end
  local temp = Char.GetTempData(t, "probe_temp")
  out[#out + 1] = type(temp) .. ":" .. show(temp)
  return table.concat(out, " ")
end)
case("ext_bool", function(p, t) return Char.SetExtData(t, "probe_int", true) end)
case("ext_minus1", function(p, t) return Char.SetExtData(t, "-1", 1) end)

-- Per-character callbacks.
case("loop", function(p, t)
  loopAsker[t] = p
  return Char.SetLoopEvent(nil, "Probe_Loop", t, 1000)
end)
case("unloop", function(p, t)
  local r = Char.UnsetLoopEvent(t)
  loopAsker[t] = nil
  return r
end)
case("billboard_talked", function(p)
  local npc = characterAt(BILLBOARD.floor, BILLBOARD.x, BILLBOARD.y)
  talkedAsker[npc] = p
  return npc, Char.SetTalkedEvent(nil, "Probe_Talked", npc)
end)
case("walkpre", function(p, t) return Char.SetWalkPreEvent(nil, "Probe_WalkPre", t) end)
case("unwalkpre", function(p, t) return Char.UnsetWalkPreEvent(t) end)
case("postover", function(p, t)
  postOverAsker[t] = p
  return Char.SetPostOverEvent(nil, "Probe_PostOver", t)
end)

-- NLG: talk, messages and players.
case("talk_all", function(p) return NLG.TalkToCli(-1, -1, "hi") end)
case("talk_twoargs", function(p) return NLG.TalkToCli(-1, -1) end)
case("sysmsg", function(p, t) return NLG.SystemMessage(t, "x") end)
case("center10", function(p) return NLG.c("0123456789") end)
case("finduser", function(p, t) return NLG.FindUser(Char.GetData(t, 4002)) end)
case("ip", function(p, t) return NLG.GetIp(t) end)
case("window", function(p, t) return NLG.ShowWindowTalked(p, t, 0, 1, 1000, "@Chi") end)
case("watch", function(p, t) return NLG.WatchBattle(p, t) end)
case("drop", function(p, t) return NLG.DropPlayer(t) end)
-- "delete <data place>": the character of the answering player's account at that place.
case("delete", function(p, place) return NLG.DeleteCharacter(Char.GetData(p, 4002), place or 0) end)

-- Script-made floors (map set 5) and gathering areas. "map_copy" copies the market; "map_use <slot>"
-- names the copy the cases below work on; "map_warp" puts a warp east of the answering player onto
-- a cell of that copy whose east neighbour is walkable too. The cases with a character number look
-- at the cell east of that character on the copy.
local MARKET = 1001
local mapSlot = 0
local function eastOf(t) return Char.GetData(t, 8) + 1, Char.GetData(t, 9) end
case("map_copy", function(p) return Map.MakeCopyMap(0, MARKET) end)
case("map_use", function(p, slot) mapSlot = slot or 0 return mapSlot end)
case("map_warp", function(p)
  local w, h = Map.GetMapSize(5, mapSlot)
  if not h then return w end
  for y = 0, h - 1 do
    for x = 0, w - 3 do
      if Map.IsWalkable(5, mapSlot, x, y) == 1 and Map.IsWalkable(5, mapSlot, x + 1, y) == 1 and
          Map.IsWalkable(5, mapSlot, x + 2, y) == 1 then
        local ex, ey = eastOf(p)
        return Obj.AddWarp(Char.GetData(p, 6), Char.GetData(p, 7), ex, ey, 5, mapSlot, x, y), x, y
      end
    end
  end
  return -1
end)
case("mappos", function(p, t)
  return Char.GetData(t, 6), Char.GetData(t, 7), Char.GetData(t, 8), Char.GetData(t, 9)
end)
case("map_image", function(p, t)
  local x, y = eastOf(t)
  return Map.SetImage(5, mapSlot, x, y, nil, nil), Map.GetImage(5, mapSlot, x, y)
end)
case("map_block", function(p, t)
  local x, y = eastOf(t)
  local before = Map.IsWalkable(5, mapSlot, x, y)
  return before, Map.SetWalkable(5, mapSlot, x, y, -1), Map.IsWalkable(5, mapSlot, x, y)
end)
case("map_unblock", function(p, t)
  local x, y = eastOf(t)
  return Map.SetWalkable(5, mapSlot, x, y, 0), Map.IsWalkable(5, mapSlot, x, y)
end)
case("map_del", function(p, slot) return Map.DelLuaMap(slot or mapSlot) end)
case("map_ext", function(p)
  return Map.SetExtData(5, mapSlot, "probe", 7), Map.GetExtData(5, mapSlot, "probe"), Map.GetMapSize(5, mapSlot)
end)
-- "map_reenter <character>": at that character's next warp the warp's script event tries to make and
-- delete floors, and reports to the one who asked (inside a deletion both are refused).
local reenterAsker, reenterWho
case("map_reenter", function(p, t)
  reenterAsker, reenterWho = p, t
  return t
end)
function Probe_AfterWarp(index)
  if not reenterAsker or index ~= reenterWho then return end
  local asker = reenterAsker
  reenterAsker = nil
  report(asker, "reenter_call", results(pcall(function()
    return Map.MakeCopyMap(0, MARKET), Map.DelLuaMap(mapSlot)
  end)))
end
NL.RegCallback("AfterWarpEvent", "Probe_AfterWarp")
-- A 2 x 2 area at (10, 10) of the town: how many areas each of three cells lists, then removed.
case("techarea", function(p)
  local args = {0, 1000, 10, 10, 2, 2, "probe area", 99, 1, 0, -1}
  for i = 1, 10 do args[#args + 1] = -1 args[#args + 1] = 0 end
  local index = TechArea.CreateTechArea(unpack(args))
  local a = TechArea.GetIndexList(0, 1000, 10, 10, 99)
  local b = TechArea.GetIndexList(0, 1000, 12, 12, 99)
  local c = TechArea.GetIndexList(0, 1000, 13, 12, 99)
  return a, b, c, TechArea.GetData(index, 4000), TechArea.RemoveTechArea(index)
end)
-- Wrong arguments of both modules: each call's error, in order, separated by ";".
case("map_bad", function(p)
  local calls = {
    function() return Map.MakeCopyMap(0) end,
    function() return Map.DelLuaMap("x") end,
    function() return Map.GetImage(0, 1000, 1, {}) end,
    function() return Map.SetImage(0, 1000, 1, 1, 1, "x") end,
    function() return Map.GetExtData(0, 999, "k") end,
    function() return TechArea.GetData(NAN, INF) end,
    function() return TechArea.SetData(0, 3, "x") end,
    function() return Map.IsWalkable(0, 1000, HUGE, -HUGE) end,
  }
  local out = {}
  for _, f in ipairs(calls) do out[#out + 1] = results(pcall(f)) end
  return table.concat(out, ";")
end)

-- Bad input: each call's results, or its error, in order, separated by ";".
case("bad_input", function(p, t)
  local calls = {
    function() return Char.GetData(NAN, 1) end,
    function() return Char.GetData(t, INF) end,
    function() return Char.GetData(t, -INF) end,
    function() return Char.GetData(t, HUGE) end,
    function() return Char.GetData(t, NAN) end,
    function() return Char.GetData("x", 1) end,
    function() return Char.SetData(t, INF, 1) end,
    function() return Char.SetData(t, 12, NAN) end,
    function() return Char.NowEvent(t, -INF) end,
    function() return Char.NowEvent(t, 5, "x") end,
    function() return Char.AddGold(t, NAN) end,
    function() return Char.AddGold(t, HUGE) end,
    function() return Char.AddGold(t, -HUGE) end,
    function() return Char.FindItemId(t, INF) end,
    function() return Char.SetItemIndex(t, HUGE, 1) end,
    function() return Char.LocalCount(t, HUGE, 1) end,
    function() return Char.SetExtData(t, "probe_nan", NAN) end,
    function() return Char.SetLoopEvent(nil, "Probe_Loop", t, NAN) end,
    function() return Char.UnsetLoopEvent(HUGE) end,
    function() return NLG.TalkToCli(t, -1, "x", NAN, INF) end,
    function() return NLG.SystemMessage(HUGE, "x") end,
    function() return NLG.ShowWindowTalked(p, t, NAN, INF, HUGE, "x") end,
    function() return NLG.GetIp(NAN) end,
    function() return NLG.c(5) end,
    function() return NLG.FindUser() end,
  }
  local out = {}
  for _, f in ipairs(calls) do out[#out + 1] = results(pcall(f)) end
  return table.concat(out, ";")
end)
-- A thousand raising calls: how many raised, whether they all raised the same error, and that a
-- call afterwards still answers.
case("raise1000", function(p, t)
  local first, same, raised = nil, 0, 0
  for _ = 1, 1000 do
    local ok, err = pcall(Char.GetData, t)
    if not ok then
      raised = raised + 1
      first = first or err
      if err == first then same = same + 1 end
    end
  end
  return raised, same, Char.GetData(t, 4000)
end)

-- Floors, looks and moves on the map, script-made NPCs, gifts and removals of items and pets.
case("setpal", function(p) return NLG.SetPal(p, 5) end)
case("setobj", function(p) return NLG.SetObj(0, 1000, 143, 150, 200123) end)
case("walksouth", function(p) return NLG.WalkMove(p, 4) end)
case("walknorth", function(p) return NLG.WalkMove(p, 0) end)
-- A Lua NPC placed two cells east of the player who asked for it.
local makerOf
function Probe_MakeNpc(index)
  Char.SetData(index, 7, Char.GetData(makerOf, 7))
  Char.SetData(index, 8, Char.GetData(makerOf, 8) + 2)
  Char.SetData(index, 9, Char.GetData(makerOf, 9))
  return true
end
case("mknpc", function(p)
  makerOf = p
  return NL.CreateNpc(nil, "Probe_MakeNpc")
end)
case("delnpc", function(p, t) return NL.DelNpc(t) end)
-- A town person two cells south-west of the login point, with the sample's first town line.
case("argnpc", function(p) return NL.CreateArgNpc("townpeople", "20", "Elder2", 100300, 0, 1000, 139, 150, 1) end)
case("argnpc_bad", function(p)
  return NL.CreateArgNpc("x", "", "n", 1, 0, 1000, 139, 151, 0), select(2, pcall(NLG.GetArgNpc, p))
end)
case("getargnpc", function(p, t) return NLG.GetArgNpc(t) end)
-- Gifts: what the bag holds of the potion (id 12) and how many bag slots are taken afterwards.
case("give45", function(p)
  Char.DelItem(p, 12, 1000, false)
  local before = Char.ItemSlot(p)
  local i = Char.GiveItem(p, 12, 45)
  return i > 0, Char.ItemNum(p, 12), Char.ItemSlot(p) - before
end)
case("del3of10", function(p)
  Char.DelItem(p, 12, 1000, false)
  Char.GiveItem(p, 12, 10, false)
  return Char.DelItem(p, 12, 3), Char.ItemNum(p, 12)
end)
-- Pets until the five slots are full, then one more.
case("givepet6", function(p)
  local made = 0
  while made < 6 and Char.GivePet(p, 1) >= 0 do made = made + 1 end
  return made, Char.GivePet(p, 1)
end)

-- Techniques, skills and recipes. The sample's judging technique has id 6000, its crafting skill id 60
-- and its first recipe id 1; recipe numbers from 2048 on are kept in the character's extension data.
local JUDGE_TECH, CRAFT_SKILL, SAMPLE_RECIPE = 6000, 60, 1
case("tech_judge", function(p)
  local i = Tech.GetTechIndex(JUDGE_TECH)
  return i, Tech.GetData(i, 4001), Tech.GetData(i, 12), Tech.GetData(-1, 0)
end)
case("tech_longoption", function(p)
  local i = Tech.GetTechIndex(JUDGE_TECH)
  local long = Tech.SetData(i, 4002, string.rep("o", 256))
  local kept = #Tech.GetData(i, 4002)
  local fits = Tech.SetData(i, 4002, string.rep("o", 255))
  return long, kept, fits, #Tech.GetData(i, 4002), Tech.SetData(i, 4002, ""), Tech.SetData(i, 99, 1)
end)
case("skill_craft", function(p)
  local i = Skill.GetSkillIndex(CRAFT_SKILL)
  return i, Skill.GetData(i, 0), Skill.GetData(i, 4000), Skill.GetMaxSkillLevelOfJob(i, 1),
      Skill.GetSkillIndex(-1)
end)
case("recipe_data", function(p)
  return Recipe.GetData(SAMPLE_RECIPE, 1), Recipe.GetData(SAMPLE_RECIPE, 2), Recipe.GetData(9999, 0),
      Recipe.SetData(SAMPLE_RECIPE, 20, 5)
end)
-- "recipe_give <number>", "recipe_has <number>", "recipe_remove <number>": on the answering player.
case("recipe_give", function(p, n) return Recipe.GiveRecipe(p, n or SAMPLE_RECIPE) end)
case("recipe_has", function(p, n) return Recipe.HasRecipe(p, n or SAMPLE_RECIPE) end)
case("recipe_remove", function(p, n) return Recipe.RemoveRecipe(p, n or SAMPLE_RECIPE) end)
case("recipe_bad", function(p)
  local calls = {
    function() return Recipe.GiveRecipe(p) end,
    function() return Recipe.HasRecipe(p, "x") end,
    function() return Recipe.HasRecipe(-1, 5) end,
    function() return Recipe.GiveRecipe(p, -1) end,
    function() return Tech.GetData("x", 0) end,
    function() return Tech.SetData(0, 4000, 5) end,
  }
  local out = {}
  for _, f in ipairs(calls) do out[#out + 1] = results(pcall(f)) end
  return table.concat(out, ";")
end)
-- "setfp <n>": the answering player's force points; "enemies": how many enemy characters are in use.
case("setfp", function(p, n) return Char.SetData(p, 13, n or 0), Char.GetData(p, 13) end)
-- The character table of the sample holds fdnum + dummynum + petnum + othercharnum entries (setup.cf).
local KIND_ENEMY, CHARACTERS = 2, 128 + 16 + 2000 + 2000
case("enemies", function(p)
  local n = 0
  for i = 0, CHARACTERS - 1 do
    if Char.GetData(i, 3) == KIND_ENEMY then n = n + 1 end
  end
  return n
end)
-- Dummies: "dummy_make" puts one on the cell east of the answering player; "dummy_del" deletes the last
-- one made, "dummy_del <character>" tries to delete that character.
local lastDummy = -1
case("dummy_make", function(p)
  local floor, x, y = Char.GetData(p, 7), Char.GetData(p, 8), Char.GetData(p, 9)
  lastDummy = Char.CreateDummy({floor = floor, x = x + 1, y = y, image = 100002, name = "dummy"})
  return lastDummy
end)
case("dummy_del", function(p, t)
  if t == p then t = lastDummy end
  return Char.DelDummy(t)
end)

-- Pet equipment. "peteq_setup" gives the answering player a pet and, into its first free bag slots,
-- the sample's pet armour and pet amulet; the pet is made level 1. Answers the pet's index and level
-- and the two bag slots.
-- "peteq_where" tells where the two items are: the pet's five item slots ("a" armour, "m" amulet,
-- "-" anything else), then the bag slots of the armour and the amulet (-3 when not in the bag).
local PET_ARMOUR, PET_AMULET, WOOD = 2200, 2201, 2104
local equip = {pet = -1, armour = -1, amulet = -1}
case("peteq_setup", function(p)
  equip.pet = Char.GivePet(p, 1)
  Char.SetData(equip.pet, 11, 1)
  equip.armour = Char.GiveItem(p, PET_ARMOUR, 1)
  equip.amulet = Char.GiveItem(p, PET_AMULET, 1)
  return equip.pet, Char.GetData(equip.pet, 11), Char.FindItemId(p, PET_ARMOUR), Char.FindItemId(p, PET_AMULET)
end)
case("peteq_where", function(p)
  local worn = {}
  for s = 0, 4 do
    local i = Char.GetItemIndex(equip.pet, s)
    worn[#worn + 1] = i == equip.armour and "a" or i == equip.amulet and "m" or "-"
  end
  return table.concat(worn), Char.FindItemId(p, PET_ARMOUR), Char.FindItemId(p, PET_AMULET)
end)
-- Pet.MoveItem from bag slot 8 onto the pet of pet slot 0 (its item slot 2), then from a bag slot
-- past the bag.
case("petmove", function(p)
  return Pet.MoveItem(p, 0, 8, 1, 2), Pet.MoveItem(p, 0, 99, 1, 2)
end)
-- "ride <pet slot>": sets and answers the answering player's ride pet (-1 none); "ridden" answers it.
case("ride", function(p, slot) return Char.SetData(p, 502, slot or -1), Char.GetData(p, 502) end)
case("ridden", function(p) return Char.GetData(p, 502) end)

-- Custom item types and the owner link and extension data of items.
case("newtype", function(p)
  local made = Item.CreateNewItemType(70, "lance", 12345, 3, 1)
  local t, name, place, image, flags = Item.GetNewItemType(70)
  return made, t, name, place, image, flags, Item.IsWeaponType(70)
end)
-- A number stored whole reads back as a number without a fraction; the key "-1" is refused.
case("item_ext", function(p)
  local i = Item.MakeItem(WOOD)
  local set = Item.SetExtData(i, "k", 3.0)
  local v = Item.GetExtData(i, "k")
  local ok, err = pcall(Item.SetExtData, i, "-1", 1)
  Item.UnlinkItem(i)
  return set, type(v), v, ok, err
end)
-- "cp_move <character>": a piece of wood given to the answering player goes to that character with
-- Item.SetCharPointer. Answers the wood's bag slot before, the result, its owner afterwards ("giver",
-- "taker" or "none"), the taker's first wood slot and the wood the giver still holds. "unlink" removes
-- the last wood handed and answers the result, the item's owner pointer and the giver's wood.
local handed = -1
case("cp_move", function(p, t)
  handed = Char.GiveItem(p, WOOD, 1)
  local from = Char.FindItemId(p, WOOD)
  local r = Item.SetCharPointer(handed, t)
  local owner = Item.GetOwner(handed)
  local who = owner == p and "giver" or owner == t and "taker" or "none"
  return from, r, who, Char.FindItemId(t, WOOD), Char.ItemNum(p, WOOD)
end)
case("unlink", function(p)
  return Item.UnlinkItem(handed), Item.GetCharPointer(handed), Char.ItemNum(p, WOOD)
end)

-- Skills, fever, pets and parties.
-- "skill_add": skill 1 with 500 experience; answers its slot, level and experience. "skill_readd":
-- skill 1 taken away (its slot keeps level 0) and added again; answers the slot it left, then as
-- "skill_add". "skill_lv3 <slot>" sets the slot's level to 3, "skill_lv3q <slot>" the same without
-- notices; each answers what SetSkillLevel did.
local FIRST_SKILL, FEVER_SECONDS = 1, 260
case("skill_add", function(p)
  local s = Char.AddSkill(p, FIRST_SKILL, 500)
  return s, Char.GetSkillLevel(p, s), Char.GetSkillExp(p, s)
end)
case("skill_readd", function(p)
  local left = Char.DelSkill(p, FIRST_SKILL)
  local s = Char.AddSkill(p, FIRST_SKILL, 500)
  return left, s, Char.GetSkillLevel(p, s), Char.GetSkillExp(p, s)
end)
case("skill_lv3", function(p, s) return Char.SetSkillLevel(p, s, 3) end)
case("skill_lv3q", function(p, s) return Char.SetSkillLevel(p, s, 3, 0) end)
plainNumber.skill_lv3 = true
plainNumber.skill_lv3q = true
-- One stored fever second, then two starts: the second finds the fever running.
case("fever", function(p)
  Char.SetData(p, FEVER_SECONDS, 1)
  return Char.FeverStart(p), Char.FeverStart(p), Char.IsFeverTime(p)
end)
-- "carry_pet": a pet of enemy 1; answers its slot and enemy id. "pet_slots": the indexes in the five pet
-- slots (-1 empty), the battle pet slot and the state of each slot's pet ("-" empty).
local PET_STATE, DEFAULT_PET = 73, 67
case("carry_pet", function(p)
  local pet = Char.GivePet(p, 1)
  for s = 0, 4 do
    if Char.GetPet(p, s) == pet then return s, Char.GetPetEnemyId(p, s) end
  end
  return -1
end)
case("pet_slots", function(p)
  local at, states = {}, {}
  for s = 0, 4 do
    local pet = Char.GetPet(p, s)
    at[#at + 1] = tostring(pet)
    states[#states + 1] = pet >= 0 and tostring(Char.GetData(pet, PET_STATE)) or "-"
  end
  return table.concat(at, ","), Char.GetData(p, DEFAULT_PET), table.concat(states, ",")
end)
-- "delpet <enemy id>": the first pet of that enemy of level 10 or below; "droppet <slot>".
case("delpet", function(p, id) return Char.DelPet(p, id, 10, 0) end)
case("droppet", function(p, s) return Char.DropPet(p, s) end)
plainNumber.delpet = true
plainNumber.droppet = true
-- "party_join <character>": the answering player joins that character's party; "partynum": its size.
case("party_join", function(p, t) return Char.JoinParty(p, t) end)
case("partynum", function(p, t) return Char.PartyNum(t) end)
-- "party_warp <character>": the answering player and its party to the market (1001), five cells in from its
-- west door; answers the result and the floor, x and y of that character afterwards.
case("party_warp", function(p, t)
  return Char.Warp(p, 0, 1001, 5, 20), Char.GetData(t, 7), Char.GetData(t, 8), Char.GetData(t, 9)
end)


-- Battles and the Pet module.
-- "pvp <character>": a duel of the answering player against that player. Answers the battle index,
-- the character of side 1's first entry and the result of naming Probe_Won as the battle's win event,
-- which reports "won_call: <battle> <win side>" to the one who asked when the battle ends.
local wonAsker, pveInitAsker = {}, nil
function Probe_Won(battle)
  local asker = wonAsker[battle]
  if asker then report(asker, "won_call", show(battle) .. " " .. show(Battle.GetWinSide(battle))) end
end
case("pvp", function(p, t)
  local b = Battle.PVP(p, t)
  if b < 0 then return b end
  wonAsker[b] = p
  return b, Battle.GetPlayer(b, 10), Battle.SetWinEvent(nil, "Probe_Won", b)
end)
-- "pve <enemy id>": a battle of the answering player against one enemy of that id at level 1, with
-- the probe NPC as its opponent. Probe_PveInit reports "pveinit_call: <battle>" before it starts.
function Probe_PveInit(battle)
  if pveInitAsker then report(pveInitAsker, "pveinit_call", show(battle)) end
end
case("pve", function(p, id, npc)
  pveInitAsker = p
  return Battle.PVE(p, npc, "Probe_PveInit", {id or -1}, {1})
end)
plainNumber.pve = true
-- An enemy id below 0: the console names it with the size of the id map; no battle. That text ends
-- in no line break, so the case ends the console line for whoever reads it.
case("pve_bad", function(p, t, npc)
  local r = Battle.PVE(p, npc, nil, {-5})
  print()
  return r, Char.GetData(p, 422)
end)
-- The answering player goes to the first walkable cell of the market's encounter area (floor 1001,
-- x and y 30-38) and meets the enemies of that place there. Answers the warp's result and the
-- encounter's.
case("encount", function(p)
  for y = 30, 38 do
    for x = 30, 38 do
      if Map.IsWalkable(0, MARKET, x, y) == 1 then
        return Char.Warp(p, 0, MARKET, x, y), Battle.Encount(p, p)
      end
    end
  end
  return -1
end)
-- The Pet module. "petmod_give" gives the answering player a pet of enemy id 1 and answers its index.
case("petmod_give", function(p) return Char.GivePet(p, 1) end)
-- "artrank <pet>": rank 1 set to 63, read back, then set to 64 (past the highest rank).
case("artrank", function(p, t)
  return Pet.SetArtRank(t, 1, 63), Pet.GetArtRank(t, 1), Pet.SetArtRank(t, 1, 64)
end)
-- "rebirth <pet>": the pet of the answering player, raised to level 5, is born again; answers the
-- result and its level afterwards.
case("rebirth", function(p, t)
  Char.SetData(t, 11, 5)
  return Pet.ReBirth(p, t), Char.GetData(t, 11)
end)
-- "uppet <pet>": the pet's level-ups with the answering player as its owner.
case("uppet", function(p, t) return Pet.UpPet(p, t) end)


-- Item data, trade, pools, dummies, routes, objects and guilds.
-- "item_up": every shown slot again in one message. "item_kill": a sword and a piece of wood are given;
-- answers removing the sword from the wood's slot, then from its own slot, the sword's slot and what it
-- holds afterwards, and removing the wood.
local SHIELD, SWORD10, RING = 2300, 2301, 2302
local ITEM_ID, ITEM_JUDGED = 0, 63
case("item_up", function(p) return Item.UpItem(p, -1) end)
case("item_kill", function(p)
  local sword, wood = Char.GiveItem(p, SWORD10, 1), Char.GiveItem(p, WOOD, 1)
  local swordSlot, woodSlot = Char.FindItemId(p, SWORD10), Char.FindItemId(p, WOOD)
  local wrong = Item.Kill(p, sword, woodSlot)
  local right = Item.Kill(p, sword, swordSlot)
  return wrong, right, swordSlot, Char.GetItemIndex(p, swordSlot), Item.Kill(p, wood, woodSlot)
end)
-- "trade_item <character>": a shield given to the answering player goes to that character. Answers
-- the giver's slot, the result, whether the giver still holds it and whether the taker's slot does.
case("trade_item", function(p, t)
  local i = Char.GiveItem(p, SHIELD, 1)
  local s = Char.FindItemId(p, SHIELD)
  local r = Char.TradeItem(p, s, t)
  return s, r, Char.GetItemIndex(p, s) == i, r >= 0 and Char.GetItemIndex(t, r) == i
end)
-- "trade_pet <character>": a pet given to the answering player (into its first free pet slot, which
-- must be 0) goes to that character. Answers the result, whether the giver's slot 0 still holds it and
-- whether the taker's slot does.
case("trade_pet", function(p, t)
  local pet = Char.GivePet(p, 1)
  local r = Char.TradePet(p, 0, t)
  return r, Char.GetPet(p, 0) == pet, r >= 0 and Char.GetPet(t, r) == pet
end)
-- "pool_set": a ring given to the answering player goes into its pool place 0. Answers the result,
-- whether the place holds it, the ring's bag slot afterwards (-3 none), the ring's item index and
-- its bag slot before.
-- "pool_take <item>": the answering player tries to pool that item. "pool_get": the item id in place 0.
case("pool_set", function(p)
  local i = Char.GiveItem(p, RING, 1)
  local before = Char.FindItemId(p, RING)
  local r = Char.SetPoolItem(p, 0, i)
  return r, Char.GetPoolItem(p, 0) == i, Char.FindItemId(p, RING), i, before
end)
case("pool_take", function(p, i) return Char.SetPoolItem(p, 0, i) end)
plainNumber.pool_take = true
case("pool_get", function(p) return Item.GetData(Char.GetPoolItem(p, 0), ITEM_ID) end)
-- "sword_wear": a judged sword of attack 10 given and worn. Answers the move's result and whether the
-- left hand holds it. "del_slot <slot>": deletes what the answering player's slot holds.
case("sword_wear", function(p)
  local i = Char.GiveItem(p, SWORD10, 1)
  Item.SetData(i, ITEM_JUDGED, 1)
  return Char.MoveItem(p, Char.FindItemId(p, SWORD10), 2), Char.GetItemIndex(p, 2) == i
end)
case("del_slot", function(p, n) return Char.DelItemBySlot(p, n) end)
plainNumber.del_slot = true
case("dummy", function(p) return Char.SetDummy(p), Char.IsDummy(p) end)
case("route", function(p) return Char.MoveArray(p, {2, 4, "x", 6}) end)
case("obj_nan", function(p) return Obj.GetX(0 / 0) end)
case("guild_name", function(p) return Guild.GetName(1) end)


local function openWindow(player, npc)
  NLG.ShowWindowTalked(player, npc, WINDOW_TYPE, BUTTON_OK, PROBE_WINDOW, "probe: <case> [<number>]")
end

function Probe_WindowTalked(npc, player, seqNo, button, data)
  if seqNo ~= PROBE_WINDOW then return end
  local name, number = string.match(data or "", "^%s*([%w_]+)%s*(%-?%d*)%s*$")
  local fn = name and cases[name]
  if not fn then
    report(player, name or "?", "unknown case")
  else
    local arg = number ~= "" and tonumber(number) or nil
    local target = arg or player
    if plainNumber[name] or name:sub(1, 7) == "recipe_" then target = arg end
    report(player, name, results(pcall(fn, player, target, npc)))
  end
  openWindow(player, npc)
end

-- "luac probe" of the probe NPC's script: takes the NPC's window answers and opens the window.
function Probe_ScriptCall(npc, talker, text, talkText)
  if text ~= PROBE_TEXT then return 0 end
  Char.SetWindowTalkedEvent(nil, "Probe_WindowTalked", npc)
  openWindow(talker, npc)
  return 0
end

NL.RegCallback("ScriptCallEvent", "Probe_ScriptCall")
