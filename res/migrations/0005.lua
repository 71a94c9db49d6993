-- Pool flags of items default to 0. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 5, "PET_EQUIP_v2")

m:AddStep([[alter table tbl_item modify IsPoolItem int default 0 not null]])
m:AddStep([[alter table tbl_item_bak modify IsPoolItem int default 0 not null]])
m:AddStep([[alter table tbl_item_down modify IsPoolItem int default 0 not null]])

return m:Execute()
