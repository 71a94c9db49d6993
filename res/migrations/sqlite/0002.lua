-- Item extension rows: slots 100-999 move up by 100; slots 200-207 are copied back to 100-107. Each SQLite migration runs in one transaction: a failure leaves no half-made schema behind.
local m = newMigration("_system_", 2, "ItemExt fix")

m:AddStep([[update hook_itemext set slot = slot + 10000 where slot >= 100 and slot<1000;]])
m:AddStep([[update hook_itemext set slot = slot - 10000 + 100 where slot >= 10000;]])
m:AddStep([[insert into hook_itemext select cdKey, regNo, slot - 100, sKey, val, valType from hook_itemext where slot >= 200 and slot < 208;]])

return m:Execute(true)
