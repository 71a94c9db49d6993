#pragma once
// Whole-line reading of the tab-separated data files: a line is taken whole however long it is, so a
// long line is never read as two rows, and the physical line numbers of reports stay right.

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// A line that counts as data: its first byte is neither "#" nor a line feed.
bool DATA_isDataLine(const char* line);

// Reads a data file one physical line at a time from where the file stands.
class DataLineReader {
  public:
    explicit DataLineReader(FILE* f) : file_(f) {}
    // The next physical line whole, its line feed included; false at the end of the file.
    bool nextLine();
    // The next data line (lines beginning with "#" or a line feed are passed over), cut at its first
    // carriage return or line feed; false at the end of the file.
    bool nextDataLine();
    // The current line (text up to a NUL byte inside it, if any) and its physical number (1-based).
    const char* text() const { return line_.c_str(); }
    size_t length() const { return line_.size(); }
    int lineNo() const { return lineNo_; }

  private:
    FILE* file_;
    std::string line_;
    int lineNo_ = 0;
};

// The data lines from where the file stands to its end.
int DATA_countDataLines(FILE* f);

// The tab-separated fields of a line in order; a line without a tab is one field.
std::vector<std::string_view> DATA_splitTabs(std::string_view line);
