#pragma once
// Start-up schema migrations: the numbered scripts compiled into the program bring the database up to
// date and are recorded in lua_migration under the module "_system_".

// Runs every embedded script of the engine's set whose number is above the recorded version. A script
// that fails prints "Do migration %d failed(%d:%s)." and ends the process (status 255) after one
// character of standard input. Without a database session it prints "cannot get connection" and
// returns. Needs the session pool and the script state with its prelude.
void DB_runMigrations();

// The directory of the embedded set for a `dbengine` value: "res/migrations" for 0 (MySQL, which expects
// the base tables of db/schema/mysql_base.sql), "res/migrations/sqlite" for any other.
const char* DB_migrationDirectory(int dbengine);
