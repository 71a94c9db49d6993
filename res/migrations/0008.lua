-- Script-kept values are looked up by key and scope, also across accounts. (MySQL; the base tables come from db/schema/mysql_base.sql.)
-- A key is matched byte for byte, as SQLite does: "@Gold", "@gold" and "@gold " are three keys. The
-- table's default collation would fold case and ignore trailing spaces, and the primary key would then
-- let one key's REPLACE overwrite another's row. A binary column keeps them apart on MySQL and
-- MariaDB alike (a binary collation would still ignore trailing spaces on MariaDB).
local m = newMigration("_system_", 8, "GlobalRegValue key index")

m:AddStep([[alter table tbl_globalregvalue modify `str` varbinary(255) default '' not null]])
m:AddStep([[create index IX_globalregvalue_str on tbl_globalregvalue (str, type)]])

return m:Execute()
