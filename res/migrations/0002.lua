-- Extension table of items. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 2, "v0.2.7")

m:AddStep([[
create table if not exists hook_itemext
(
    cdKey varchar(32) not null,
    regNo int not null,
    slot int not null,
    sKey varchar(128) not null,
    val mediumtext null,
    valType int not null,
    primary key (cdKey, regNo, slot, sKey)
)
]])

return m:Execute()
