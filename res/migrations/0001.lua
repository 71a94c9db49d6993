-- Extension keys become text. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 1, "v0.2.6")

m:AddStep([[alter table hook_charaext modify sKey varchar(128) not null]])
m:AddStep([[alter table hook_petext modify sKey varchar(128) not null]])

return m:Execute()
