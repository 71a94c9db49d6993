-- Script-kept values are looked up by key and scope, also across accounts. Each SQLite migration runs in one transaction: a failure leaves no half-made schema behind.
local m = newMigration("_system_", 3, "GlobalRegValue key index")

m:AddStep([[create index if not exists IX_globalregvalue_str on tbl_globalregvalue (str, type)]])

return m:Execute(true)
