#pragma once
// The answers of techniques used outside battle ("JgO") as the tests read them from a client's lines.

#include <ostream>
#include <string>
#include <vector>

#include "test_char_fixture.h"

namespace techtest {

// One answer: success flag, operation and text.
struct Reply {
    int flag = -1, operation = -1;
    std::string text;
    bool operator==(const Reply& o) const {
        return flag == o.flag && operation == o.operation && text == o.text;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Reply& r) {
    return os << "JgO{" << r.flag << ", " << r.operation << ", \"" << r.text << "\"}";
}

// The answers among `jgoLines` (the captured "JgO" lines of one client), in order.
inline std::vector<Reply> repliesIn(const std::vector<std::string>& jgoLines) {
    std::vector<Reply> out;
    for (const std::string& l : jgoLines) {
        const auto f = chartest::fields(l);
        out.push_back({chartest::decodeInt(f.at(1)), chartest::decodeInt(f.at(2)),
                       f.size() > 3 ? chartest::unescape(f[3]) : ""});
    }
    return out;
}

}  // namespace techtest
