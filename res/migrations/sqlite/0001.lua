-- Crystal count on characters and their copies. Each SQLite migration runs in one transaction: a failure leaves no half-made schema behind.
local m = newMigration("_system_", 1, "CrystalExt")

m:AddStep([[alter table tbl_character add Crystal integer default 0 not null]])
m:AddStep([[alter table tbl_character_bak add Crystal integer default 0 not null]])
m:AddStep([[alter table tbl_character_down add Crystal integer default 0 not null]])

return m:Execute(true)
