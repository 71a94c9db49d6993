-- Crystal count on characters and their copies. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 6, "CrystalExt")

m:AddStep([[alter table tbl_character add Crystal integer default 0 not null]])
m:AddStep([[alter table tbl_character_bak add Crystal integer default 0 not null]])
m:AddStep([[alter table tbl_character_down add Crystal integer default 0 not null]])

return m:Execute()
