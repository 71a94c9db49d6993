/*
 * Moves players by sending "zA" walk lines and reads the battle data that comes back. The Player
 * overload of walk sends a whole route in one line and looks the sequence up in the GmNM line. The
 * Walker functions cut a route into pairs of steps, send the seq the Walker holds without changing
 * it, and advance x and y themselves from the letters sent. Battle lines are matched by the start
 * of their second field.
 */
#include "support/e2e_battle.h"

#include "dravo_client.h"

namespace e2e {

std::string payloadOf(const std::string& line) {
    const auto f = fieldsOf(line);
    return f.size() > 1 ? f[1] : "";
}

bool startsWith(const std::string& s, const std::string& prefix) {
    // compare clamps to the length of s, so a string shorter than the prefix gives false, and an
    // empty prefix matches everything.
    return s.compare(0, prefix.size(), prefix) == 0;
}

int walkSequence(Player& p) {
    const auto info = p.find("GmNM", [](const std::string&) { return true; });
    return info ? dravo_client::decodeInt(fieldsOf(*info)[12]) : 0;
}

void walk(Player& p, int x, int y, const std::string& route) {
    p.c.sendLine(Line("zA").i(x).i(y).s(route).i(walkSequence(p)));
}

std::optional<std::string> walkIntoStumpArea(Player& p) {
    // 141 - 134 gives seven 'g' steps, ending on the area's easternmost column.
    walk(p, kLoginX, kLoginY, std::string(static_cast<size_t>(kLoginX - kStumpAreaEastX), 'g'));
    return p.next("dAgg");
}

void enterAgain(Player& again, int port, const std::string& account) {
    const int regNo =
        static_cast<int>(value("SELECT RegistNumber FROM tbl_character WHERE CdKey='" + account + "'"));
    again.c = loggedIn(port, account);
    again.c.sendLine(enterLine(regNo));
    // A fatal assertion returns only from this helper, so the calling test runs on unless it
    // checks for the failure itself.
    ASSERT_EQ(again.next("hPUd").value_or(""), "hPUd successful  \n");
}

std::optional<std::string> battleText(Player& p, size_t from, const std::string& prefix, int ms) {
    auto line = p.findFrom(
        from, "LYIm", [&](const std::string& l) { return startsWith(payloadOf(l), prefix); }, ms);
    return line ? std::optional<std::string>(payloadOf(*line)) : std::nullopt;
}

void walk(Walker& w, const std::string& path) {
    for (size_t i = 0; i < path.size(); i += 2) {
        const std::string chunk = path.substr(i, 2);
        w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(chunk).i(w.seq));
        for (char ch : chunk) {
            // The letters are directions: 'c' east, 'g' west, 'e' south, 'a' north; another letter
            // leaves the tracked position as it is.
            w.x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
            w.y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
        }
        w.p.pump(600);
    }
}

void walkStaggered(const std::vector<std::pair<Walker*, std::string>>& ways) {
    constexpr size_t kChunk = 2;
    constexpr int kRoundMs = 600;  // what two steps take
    for (size_t round = 0;; ++round) {
        bool any = false;
        for (size_t k = 0; k < ways.size() && k <= round; ++k) {
            // Walker k lags k rounds: in round 3 the second walker sends the steps from offset (3
            // - 1) * 2 = 4.
            const size_t at = (round - k) * kChunk;
            if (at >= ways[k].second.size()) continue;
            any = true;
            Walker& w = *ways[k].first;
            const std::string chunk = ways[k].second.substr(at, kChunk);
            w.p.c.sendLine(Line("zA").i(w.x).i(w.y).s(chunk).i(w.seq));
            for (char ch : chunk) {
                w.x += ch == 'c' ? 1 : ch == 'g' ? -1 : 0;
                w.y += ch == 'e' ? 1 : ch == 'a' ? -1 : 0;
            }
        }
        if (!any) break;
        // The round's time is shared out, so three walkers pump 200 ms each. An empty list has
        // already left the loop, which keeps this division from dividing by zero.
        for (const auto& way : ways) way.first->p.pump(kRoundMs / static_cast<int>(ways.size()));
    }
    for (const auto& way : ways) way.first->p.pump(200);
}

std::optional<std::vector<int>> battleListRecord(const std::string& list, const std::string& entry) {
    const std::vector<std::string> f = split(list, '|');
    constexpr size_t kRecord = 12;  // entry, name, image, field, level, hp, max hp, fp, max fp, state, ...
    // Two leading fields come before the first record, so records start at 2, 14, 26; a cut-off
    // last record is not read.
    for (size_t i = 2; i + kRecord <= f.size(); i += kRecord) {
        if (f[i] != entry) continue;
        std::vector<int> v;
        for (size_t k = 4; k <= 9; ++k) v.push_back(static_cast<int>(std::stoul(f[i + k], nullptr, 16)));
        return v;
    }
    return std::nullopt;
}

}  // namespace e2e
