-- Item place numbers default to 0. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 3, "v0.2.30")

m:AddStep([[alter table tbl_item modify ItemDataPlaceNumber int default 0 not null]])
m:AddStep([[alter table tbl_item_bak modify ItemDataPlaceNumber int default 0 not null]])
m:AddStep([[alter table tbl_item_down modify ItemDataPlaceNumber int default 0 not null]])

return m:Execute()
