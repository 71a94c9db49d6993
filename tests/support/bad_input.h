#pragma once
// What the bad-input tables of the script modules share: the values a script may pass where a number
// belongs that count as no number, and a call written with one of them in its number's place.

#include <string>
#include <vector>

namespace badinput {

// NaN, both infinities, values past 32 bits either way, a table, a text that reads as no number and a
// boolean.
inline const std::vector<std::string>& nonNumbers() {
    static const std::vector<std::string> values = {"0/0",   "1/0", "-1/0", "2^31",
                                                    "-2^40", "{}",  "'x'",  "true"};
    return values;
}

// `expr` with every "#" replaced by `value`.
inline std::string with(std::string expr, const std::string& value) {
    for (size_t at = expr.find('#'); at != std::string::npos; at = expr.find('#', at + value.size()))
        expr.replace(at, 1, value);
    return expr;
}

// A row of a module's table: a call with "#" where its number goes (or none: the call as it is), and
// the answer it must give for each value of nonNumbers(); a flag argument takes a boolean as its
// value, so its row leaves the boolean out.
struct Row {
    std::string expr, want;
    bool flag = false;
};

// Every row's call with every non-number (once for a row without "#") and the answer `call` got for
// it, where that is not the row's.
template <typename Call>
std::vector<std::string> mismatches(const std::vector<Row>& rows, Call call) {
    std::vector<std::string> out;
    for (const Row& row : rows) {
        const bool plain = row.expr.find('#') == std::string::npos;
        for (const std::string& value : plain ? std::vector<std::string>{""} : nonNumbers()) {
            if (row.flag && value == "true") continue;
            const std::string expr = plain ? row.expr : with(row.expr, value);
            const std::string got = call(expr);
            if (got != row.want) out.push_back(expr + " -> " + got + " (want " + row.want + ")");
        }
    }
    return out;
}

}  // namespace badinput
