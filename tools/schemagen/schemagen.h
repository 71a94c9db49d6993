#pragma once
// Writes tbl_character and its _bak and _down copies, for MySQL and for SQLite, from the character
// column list into the marked part of the checked-in schema files, and checks those files against a
// fresh run.

#include <string>
#include <vector>

namespace schemagen {

// A checked-in file with a generated part: its path below the source root and what goes between its
// marker lines.
struct SchemaFile {
    const char* path;
    std::string (*generate)(const std::vector<std::string>& columns);
};
extern const SchemaFile kSchemaFiles[2];

// The lines that open and close the generated part of a file.
extern const char* const kBeginMarker;
extern const char* const kEndMarker;

// The three tables with their keys and indexes: "create table if not exists" statements for MySQL,
// migration steps (one per table and per index) for SQLite.
std::string mysqlCharacterTables(const std::vector<std::string>& columns);
std::string sqliteCharacterSteps(const std::vector<std::string>& columns);

// `text` with the lines between its two marker lines replaced by `generated`. False (and `error`) when
// the markers are missing, repeated or out of order.
bool splice(const std::string& text, const std::string& generated, std::string& out, std::string& error);

// Regenerates every schema file of sourceRoot into the same path below outRoot (outRoot may be
// sourceRoot itself).
bool writeFiles(const std::string& sourceRoot, const std::string& outRoot,
                const std::vector<std::string>& columns, std::string& error);

// Regenerates into scratchRoot and lists the schema files of sourceRoot whose text differs from the
// fresh run.
bool checkFiles(const std::string& sourceRoot, const std::string& scratchRoot,
                const std::vector<std::string>& columns, std::vector<std::string>& differing,
                std::string& error);

}  // namespace schemagen
