-- Script-kept values are looked up by key and scope, also across accounts. (MySQL; the base tables come from db/schema/mysql_base.sql.)
-- A key is matched byte for byte, as SQLite does: "@Gold", "@gold" and "@gold " are three keys. The
-- table's default collation would fold case and ignore trailing spaces, and the primary key would then
-- let one key's REPLACE overwrite another's row; the no-pad binary collation keeps them apart.
local m = newMigration("_system_", 8, "GlobalRegValue key index")

m:AddStep([[alter table tbl_globalregvalue modify `str` varchar(255) character set utf8mb4 collate utf8mb4_nopad_bin default '' not null]])
m:AddStep([[create index IX_globalregvalue_str on tbl_globalregvalue (str, type)]])

return m:Execute()
