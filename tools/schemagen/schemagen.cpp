// The character tables of both schema files, made from the character column list: the column forms
// that differ from the usual one, the keys and indexes, and the text of each dialect.

#include "schemagen.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace schemagen {

namespace {

// SQLite declares most integer columns "integer" and some "int" (the same 32-bit type); both
// spellings are kept as the tables were first written. MySQL writes "int" for both.
enum class ColumnType { Integer, Int, Text };

// How a column is declared. The usual form is integer, default 0, not null.
struct ColumnForm {
    const char* name;  // a column, or a numbered family without its number ("Title" is Title1 .. Title64)
    ColumnType type = ColumnType::Integer;
    const char* defaultValue = "0";
    int mysqlWidth = 0;   // varchar width of a text column on MySQL
    bool created = true;  // false: a later migration appends the column, the base tables lack it
};

// Every column of tbl_character whose form is not the usual one. A new column of the usual form
// needs no row here.
const ColumnForm kForms[] = {
    {"Quick", ColumnType::Int},
    {"EatTime", ColumnType::Int},
    {"ThankFlower", ColumnType::Int},
    {"JobAncestry", ColumnType::Int, "-1"},
    {.name = "Crystal", .created = false},  // appended by the "CrystalExt" migrations
    {"Power", ColumnType::Int},
    {"Dex", ColumnType::Int},
    {"Intelligence", ColumnType::Int},
    {"Fame", ColumnType::Int},
    {"DungeonClr_", ColumnType::Int},
    {"LastSaveTime", ColumnType::Int},
    {"FeverResetTime", ColumnType::Int},
    {"FeverHaveTime", ColumnType::Int},
    {"Name", ColumnType::Text, "''", 64},
    {"OwnTitle", ColumnType::Text, "''", 64},
    {"CdKey", ColumnType::Text, "''", 32},
    {"DataFlg1", ColumnType::Int},
    {"PetSeqNo", ColumnType::Integer, "-1"},
    {"Title", ColumnType::Integer, "-1"},
    {"TitleMakeId", ColumnType::Integer, "-1"},
    {"guildID", ColumnType::Integer, "-1"},
    {"titleID", ColumnType::Integer, "-1"},
    {"sequence", ColumnType::Integer, "-1"},
};

// Column names that are SQL keywords: SQLite gets them in double quotes (MySQL quotes every name).
const char* const kKeywordColumns[] = {"SavePoint"};

const std::vector<std::string> kPrimaryKey = {"CdKey", "RegistNumber"};

struct Index {
    const char* name;
    std::vector<std::string> columns;
    bool onCopies;  // the copies repeat it, under the copy's suffix
};
const Index kIndexes[] = {
    {"INDEX_GUILDID", {"guildID"}, false},
    {"INDEX_JOBANCESTRY", {"Debugger", "JobAncestry"}, true},
    {"INDEX_JOBRANK", {"Debugger", "JobRank", "LastSaveTime"}, true},
    {"INDEX_MAINJOB", {"Debugger", "MainJob"}, true},
    {"INDEX_NAME", {"Name"}, false},
};

// The base table and its two copies: same columns in the same order, same primary key.
struct CharacterTable {
    const char* name;
    const char* indexSuffix;
    bool copy;
};
const CharacterTable kTables[] = {
    {"tbl_character", "", false},
    {"tbl_character_bak", "_bak", true},
    {"tbl_character_down", "_d", true},
};

const ColumnForm& formOf(const std::string& column) {
    static const ColumnForm usual{""};
    auto find = [](const std::string& key) -> const ColumnForm* {
        for (const ColumnForm& f : kForms)
            if (key == f.name) return &f;
        return nullptr;
    };
    if (const ColumnForm* f = find(column)) return *f;
    const size_t last = column.find_last_not_of("0123456789");
    if (last != std::string::npos && last + 1 < column.size())
        if (const ColumnForm* f = find(column.substr(0, last + 1))) return *f;
    return usual;
}

struct Dialect {
    std::string (*name)(const std::string& column);
    std::string (*type)(const ColumnForm& form);
};

std::string mysqlName(const std::string& column) {
    return "`" + column + "`";
}

std::string mysqlType(const ColumnForm& form) {
    return form.type == ColumnType::Text ? "varchar(" + std::to_string(form.mysqlWidth) + ")" : "int";
}

std::string sqliteName(const std::string& column) {
    for (const char* keyword : kKeywordColumns)
        if (column == keyword) return "\"" + column + "\"";
    return column;
}

std::string sqliteType(const ColumnForm& form) {
    static const char* const types[] = {"integer", "int", "text"};  // in ColumnType order
    return types[static_cast<int>(form.type)];
}

const Dialect kMysql = {mysqlName, mysqlType};
const Dialect kSqlite = {sqliteName, sqliteType};

// "    <name> <type> default <value> not null,\n" for each column the base tables are made with.
std::string columnLines(const Dialect& d, const std::vector<std::string>& columns) {
    std::string s;
    for (const std::string& c : columns) {
        const ColumnForm& f = formOf(c);
        if (!f.created) continue;
        s += "    " + d.name(c) + " " + d.type(f) + " default " + f.defaultValue + " not null,\n";
    }
    return s;
}

// "(a, b)"
std::string nameList(const Dialect& d, const std::vector<std::string>& columns) {
    std::string s = "(";
    for (size_t i = 0; i < columns.size(); ++i) s += (i ? ", " : "") + d.name(columns[i]);
    return s + ")";
}

std::vector<const Index*> indexesOf(const CharacterTable& t) {
    std::vector<const Index*> out;
    for (const Index& i : kIndexes)
        if (!t.copy || i.onCopies) out.push_back(&i);
    return out;
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out.flush());
}

// Where `line` stands as a whole line of `text`, at or after `from`; npos when it does not.
size_t findLine(const std::string& text, const std::string& line, size_t from) {
    for (size_t pos = text.find(line, from); pos != std::string::npos; pos = text.find(line, pos + 1)) {
        const size_t end = pos + line.size();
        if ((pos == 0 || text[pos - 1] == '\n') && (end == text.size() || text[end] == '\n')) return pos;
    }
    return std::string::npos;
}

}  // namespace

const char* const kBeginMarker =
    "-- BEGIN generated by dravo-schemagen (tools/schemagen) from DB_characterColumns(): "
    "edit the column list or the generator, not these lines";
const char* const kEndMarker = "-- END generated by dravo-schemagen";

const SchemaFile kSchemaFiles[2] = {
    {"db/schema/mysql_base.sql", mysqlCharacterTables},
    {"res/migrations/sqlite/0000.lua", sqliteCharacterSteps},
};

std::string mysqlCharacterTables(const std::vector<std::string>& columns) {
    const std::string body = columnLines(kMysql, columns);
    std::string s;
    for (const CharacterTable& t : kTables) {
        if (!s.empty()) s += "\n";
        s += "create table if not exists " + mysqlName(t.name) + "\n(\n" + body;
        s += "    primary key " + nameList(kMysql, kPrimaryKey);
        for (const Index* i : indexesOf(t))
            s += ",\n    key " + mysqlName(std::string(i->name) + t.indexSuffix) + " " +
                 nameList(kMysql, i->columns);
        s += "\n) engine = InnoDB default charset = utf8mb4;\n";
    }
    return s;
}

std::string sqliteCharacterSteps(const std::vector<std::string>& columns) {
    const std::string body = columnLines(kSqlite, columns);
    std::string s;
    for (const CharacterTable& t : kTables) {
        s += "m:AddStep([[\ncreate table " + std::string(t.name) + "\n(\n" + body;
        s += "    primary key " + nameList(kSqlite, kPrimaryKey) + "\n)\n]])\n";
        for (const Index* i : indexesOf(t))
            s += "m:AddStep([[create index " + std::string(i->name) + t.indexSuffix + " on " + t.name + " " +
                 nameList(kSqlite, i->columns) + "]])\n";
    }
    return s;
}

bool splice(const std::string& text, const std::string& generated, std::string& out, std::string& error) {
    const std::string begin = kBeginMarker, end = kEndMarker;
    const size_t b = findLine(text, begin, 0);
    if (b == std::string::npos) {
        error = "no line \"" + begin + "\"";
        return false;
    }
    const size_t e = findLine(text, end, b + begin.size());
    if (e == std::string::npos) {
        error = "no line \"" + end + "\" after the line \"" + begin + "\"";
        return false;
    }
    if (findLine(text, begin, b + 1) != std::string::npos ||
        findLine(text, end, e + 1) != std::string::npos || findLine(text, end, 0) != e) {
        error = "more than one generated part";
        return false;
    }
    out = text.substr(0, b + begin.size() + 1) + generated + text.substr(e);
    return true;
}

bool writeFiles(const std::string& sourceRoot, const std::string& outRoot,
                const std::vector<std::string>& columns, std::string& error) {
    for (const SchemaFile& f : kSchemaFiles) {
        std::string text, out;
        if (!readFile(sourceRoot + "/" + f.path, text)) {
            error = sourceRoot + "/" + f.path + ": cannot read";
            return false;
        }
        if (!splice(text, f.generate(columns), out, error)) {
            error = sourceRoot + "/" + f.path + ": " + error;
            return false;
        }
        if (!writeFile(outRoot + "/" + f.path, out)) {
            error = outRoot + "/" + f.path + ": cannot write";
            return false;
        }
    }
    return true;
}

bool checkFiles(const std::string& sourceRoot, const std::string& scratchRoot,
                const std::vector<std::string>& columns, std::vector<std::string>& differing,
                std::string& error) {
    differing.clear();
    if (!writeFiles(sourceRoot, scratchRoot, columns, error)) return false;
    for (const SchemaFile& f : kSchemaFiles) {
        std::string checkedIn, fresh;
        if (!readFile(sourceRoot + "/" + f.path, checkedIn) || !readFile(scratchRoot + "/" + f.path, fresh)) {
            error = std::string(f.path) + ": cannot read";
            return false;
        }
        if (checkedIn != fresh) differing.emplace_back(f.path);
    }
    return true;
}

}  // namespace schemagen
