-- Script-kept values are looked up by key and scope, also across accounts. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 8, "GlobalRegValue key index")

m:AddStep([[create index IX_globalregvalue_str on tbl_globalregvalue (str, type)]])

return m:Execute()
