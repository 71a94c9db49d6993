// Whole-line reading of the tab-separated data files.

#include "core/data_lines.h"

#include <cstring>

// Looks at the first byte alone, so a "#" after a space doesn't make a comment, and an empty
// string counts as data.
bool DATA_isDataLine(const char* line) {
    return line != nullptr && line[0] != '#' && line[0] != '\n';
}

bool DataLineReader::nextLine() {
    line_.clear();
    if (file_ == nullptr) return false;
    // Byte by byte: a NUL inside a binary line must not hide the line feed behind it.
    int c;
    // c is an int so that a 0xFF byte stays distinct from EOF.
    while ((c = std::getc(file_)) != EOF) {
        line_.push_back(static_cast<char>(c));
        if (c == '\n') break;
    }
    // A last line without a line feed is still delivered.
    if (line_.empty()) return false;
    ++lineNo_;
    return true;
}

bool DataLineReader::nextDataLine() {
    while (nextLine()) {
        if (!DATA_isDataLine(line_.c_str())) continue;
        const size_t cut = line_.find_first_of("\r\n");
        if (cut != std::string::npos) line_.resize(cut);
        return true;
    }
    return false;
}

int DATA_countDataLines(FILE* f) {
    DataLineReader reader(f);
    int n = 0;
    while (reader.nextLine())
        if (DATA_isDataLine(reader.text())) ++n;
    return n;
}

// The views point into the caller's buffer, which must outlive them. "a\t\tb" gives "a", "" and
// "b"; an empty line gives one empty field.
std::vector<std::string_view> DATA_splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, tab - start));
        start = tab + 1;
    }
}
