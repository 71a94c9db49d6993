#pragma once
// What the guild database files share inside the guild folder: the console line of a missing
// connection, a column read with a fallback for NULL, and which guilds this server writes rows for.

class SqlRow;
struct GuildRecord;

// The console line of a save or load that got no database connection at `line`.
void GUILD_DB_noConn(int line);
// The column's integer, or `fallback` when it is NULL.
int GUILD_DB_intOr(const SqlRow& row, int col, int fallback);
// Whether this server writes the guild's rows: an active guild founded here.
bool GUILD_DB_writtenHere(const GuildRecord* g);
