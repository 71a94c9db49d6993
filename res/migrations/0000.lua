-- Migration record and the extension tables of characters and pets. (MySQL; the base tables come from db/schema/mysql_base.sql.)
local m = newMigration("_system_", 0, "v0.2.5")

m:AddStep([[
create table if not exists lua_migration
(
    module varchar(100) not null,
    id int not null,
    name varchar(255) not null,
    primary key (module, id)
)
]])
m:AddStep([[
create table if not exists hook_charaExt
(
    cdKey varchar(32) not null,
    regNo int not null,
    sKey int not null,
    val mediumtext null,
    valType int not null,
    primary key (cdKey, regNo, sKey)
)
]])
m:AddStep([[
create table if not exists hook_petExt
(
    cdKey varchar(32) not null,
    regNo int not null,
    slot int not null,
    sKey int not null,
    val mediumtext null,
    valType int not null,
    primary key (cdKey, regNo, slot, sKey)
)
]])

return m:Execute()
