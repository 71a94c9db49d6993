// A seeded random run of two players against the real server on a copy of the sample installation:
// alice and bob stand next to each other on the town floor with a few tradable items, pets and gold, and
// for a bounded number of steps one of them offers (again, with a slot twice, with a bad slot), confirms,
// cancels, moves an item in the bag, opens a stall that the other browses and buys from, closes it, or
// drops its connection and logs in again. At the end both log out, and the database must hold the same
// items (id, count), pets and gold total as were seeded, each item in one slot; the item slots the
// clients were last shown must agree. SEED picks the run; the seed is printed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/translate.h"
#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_craft.h"
#include "support/e2e_login.h"
#include "support/e2e_npc.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

constexpr int kSteps = 150;
constexpr int kRunSeconds = 25;  // the walk stops early past this, so the program stays bounded
constexpr int kAnswerMs = 3000;  // the bound of every wait for one answer
constexpr int kTradeSwitch = 1 << 5;
constexpr int kFaceNorth = 0, kFaceEast = 2, kFaceWest = 6;
constexpr int kMsgCancelled = 1385, kMsgDone = 1386;
constexpr int kFirstBag = 8, kLastUsed = 13;  // the bag slots the run plays with
constexpr int kPetSlots = 2;
constexpr const char* kAccounts[2] = {"alice", "bob"};
constexpr int kStandX[2] = {e2e::kLoginX - 1, e2e::kLoginX};
constexpr int kFace[2] = {kFaceEast, kFaceWest};

// The seeded goods: each item has a name of its own, so the clients' slots can be told apart.
struct Goods {
    int slot, id, remain, maxRemain;
    const char* name;
};
const std::vector<Goods> kItems[2] = {
    {{8, 2, 1, 1, "ga1"}, {9, 3, 1, 1, "ga2"}, {10, 5, 1, 1, "ga3"}, {11, 4, 3, 10, "ga4"}},
    {{8, 10, 1, 1, "gb1"}, {9, 11, 1, 1, "gb2"}, {10, 13, 1, 1, "gb3"}, {12, 12, 2, 10, "gb4"}},
};
const std::vector<std::string> kPets[2] = {{"pa1", "pa2"}, {"pb1"}};
constexpr int kGold[2] = {3000, 2000};

std::string bothChars() {
    return "CdKey IN ('alice','bob')";
}

// What the database holds of both players' goods.
struct Holdings {
    std::string items, pets;
    int64_t gold = -1;
    int itemsInOneSlot = -1, petsInOneSlot = -1;
};

Holdings readHoldings() {
    Holdings h;
    h.items = e2e::text(
        "SELECT group_concat(k, ',') FROM (SELECT Id || ':' || Remain AS k FROM tbl_item "
        "WHERE IsPoolItem=0 AND " +
        bothChars() + " ORDER BY Id, Remain)");
    h.pets =
        e2e::text("SELECT group_concat(Name, ',') FROM (SELECT Name FROM tbl_pet WHERE IsPoolPet=0 AND " +
                  bothChars() + " ORDER BY Name)");
    h.gold = e2e::value("SELECT SUM(Gold) FROM tbl_character WHERE " + bothChars());
    // Rows sharing a slot of one character: there must be none.
    h.itemsInOneSlot =
        e2e::count("SELECT COUNT(*) FROM (SELECT CdKey FROM tbl_item WHERE IsPoolItem=0 AND " + bothChars() +
                   " GROUP BY CdKey, RegistNumber, ItemDataPlaceNumber HAVING COUNT(*) > 1)");
    h.petsInOneSlot =
        e2e::count("SELECT COUNT(*) FROM (SELECT CdKey FROM tbl_pet WHERE IsPoolPet=0 AND " + bothChars() +
                   " GROUP BY CdKey, RegistNumber, PetDataPlaceNumber HAVING COUNT(*) > 1)");
    return h;
}

class GoodsRunE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }

    void SetUp() override {
        e2e::ServerTest::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        for (int w = 0; w < 2; ++w) {
            const int regNo = e2e::makeStoredChar(inst->port(), kAccounts[w]);
            ASSERT_GE(regNo, 0);
            for (const Goods& g : kItems[w]) {
                e2e::StoredItem it;
                it.slot = g.slot;
                it.id = g.id;
                it.image = 24001;
                it.remain = g.remain;
                it.maxRemain = g.maxRemain;
                it.firstName = it.trueName = g.name;
                e2e::putItem(kAccounts[w], regNo, it);
            }
            for (size_t k = 0; k < kPets[w].size(); ++k) {
                e2e::StoredPet pet;
                pet.slot = static_cast<int>(k);
                pet.level = 1;
                pet.name = kPets[w][k];
                e2e::putPet(kAccounts[w], regNo, pet);
            }
            e2e::exec("UPDATE tbl_character SET Gold=" + std::to_string(kGold[w]) + " WHERE CdKey='" +
                      kAccounts[w] + "'");
        }
        seeded = readHoldings();
        for (int w = 0; w < 2; ++w) ASSERT_TRUE(enterWorld(w)) << kAccounts[w];
    }

    // Logs the player in and enters with its stored character, trying again while the server still
    // holds the last connection's logout; then the trade switch on, and the player at its cell, facing
    // the other.
    bool enterWorld(int w) {
        const std::string account = kAccounts[w];
        const int regNo = static_cast<int>(
            e2e::value("SELECT RegistNumber FROM tbl_character WHERE CdKey='" + account + "'"));
        const auto end = e2e::Clock::now() + std::chrono::seconds(8);
        while (e2e::Clock::now() < end) {
            p[w] = Player{};
            if (p[w].c.connect("127.0.0.1", static_cast<uint16_t>(inst->port()))) {
                p[w].c.sendLine(e2e::loginLine(account, e2e::password(account)));
                const auto ok = p[w].next("whV", kAnswerMs);
                if (ok && *ok == "whV 0  \n") {
                    p[w].c.sendLine(e2e::enterLine(regNo));
                    const auto in = p[w].next("hPUd", kAnswerMs);
                    if (in && *in == "hPUd successful  \n") {
                        online[w] = true;
                        p[w].c.sendLine(Line("dcMv").i(kTradeSwitch));
                        // Turning north first: a turn to the way it already faces would pick up
                        // what lies ahead (the sample's gold lies on alice's cell).
                        p[w].c.sendLine(Line("fIM").i(kStandX[w]).i(e2e::kLoginY).i(kFaceNorth));
                        p[w].c.sendLine(Line("fIM").i(kStandX[w]).i(e2e::kLoginY).i(kFace[w]));
                        return sync(w);
                    }
                }
            }
            p[w].c.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Takes the lines that arrived, without waiting; where the next ones will start.
    size_t take(int w) {
        while (auto l = p[w].c.readLine(0)) p[w].lines.push_back(*l);
        return p[w].lines.size();
    }
    // Waits (reading as soon as bytes come) for a line from `from` on that pred accepts.
    bool waitLine(int w, size_t from, const std::function<bool(const std::string&)>& pred, int ms) {
        const auto end = e2e::Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            take(w);
            for (; from < p[w].lines.size(); ++from)
                if (pred(p[w].lines[from])) return true;
            if (e2e::Clock::now() >= end || !p[w].c.pump(10)) return false;
        }
    }

    // Waits until the server answered everything the player sent so far (the echo comes after it).
    bool sync(int w) {
        if (!online[w]) return true;
        const std::string token = "sync" + std::to_string(++echoes);
        const size_t from = take(w);
        p[w].c.sendLine(Line("Or").s(token));
        const bool answered = waitLine(
            w, from,
            [&](const std::string& l) {
                if (e2e::nameOf(l) != "LOh") return false;
                const auto f = e2e::fieldsOf(l);
                return f.size() > 1 && f[1] == token;
            },
            kAnswerMs);
        if (!answered) broken = true;
        if (!answered) ADD_FAILURE() << kAccounts[w] << " got no echo:\n" << e2e::linesFrom(p[w], from);
        return answered;
    }
    // The actor's messages are answered, then the other's (whose lines the actor's step queued first).
    void settle(int w) {
        sync(w);
        sync(1 - w);
    }

    bool told(int w, size_t from, int msg) {
        for (size_t k = from; k < p[w].lines.size(); ++k) {
            if (e2e::nameOf(p[w].lines[k]) != "Zd") continue;
            const auto f = e2e::fieldsOf(p[w].lines[k]);
            if (f.size() > 1 && f[1] == TRANSLATE_getText(msg)) return true;
        }
        return false;
    }
    // The first integer of the last line named `name` from `from` on, -1000 when none.
    int lastCode(int w, size_t from, const char* name) {
        int code = -1000;
        for (size_t k = from; k < p[w].lines.size(); ++k) {
            if (e2e::nameOf(p[w].lines[k]) != name) continue;
            const auto f = e2e::fieldsOf(p[w].lines[k]);
            if (f.size() > 1) code = dravo_client::decodeInt(f[1]);
        }
        return code;
    }
    // Notes what the step's answers say of the trade.
    void noteTrade(const size_t from[2]) {
        bool done = false;
        for (int w = 0; w < 2; ++w) {
            if (!online[w]) continue;
            if (told(w, from[w], kMsgDone)) done = true;
            if (told(w, from[w], kMsgCancelled) || lastCode(w, from[w], "We") == 0) trading = false;
        }
        if (done) ++tradesDone, trading = false;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
    bool chance(int percent) { return pick(100) < percent; }

    // ---- the actions -------------------------------------------------------------------------------

    void startTrade(int w) {
        const size_t from = take(1 - w);
        p[w].c.sendLine(Line("ixH"));
        p[w].c.sendLine(Line("QeuC").i(0));
        settle(w);
        if (online[1 - w] && e2e::cameFrom(p[1 - w], from, "ms")) trading = true;
    }

    void offer(int w) {
        std::string items;
        std::vector<int> slots;
        for (int s = kFirstBag; s <= kLastUsed; ++s)
            if (chance(30)) slots.push_back(s);
        if (!slots.empty() && chance(10)) slots.push_back(slots[pick(static_cast<int>(slots.size()))]);
        if (chance(5)) slots.push_back(chance(50) ? 3 : 40);
        for (int s : slots) items += std::to_string(s) + "|" + std::to_string(s) + "|";
        std::string pets;
        for (int s = 0; s < kPetSlots; ++s)
            if (chance(25)) pets += std::to_string(s) + "|" + std::to_string(s) + "|";
        const int gold = chance(10) ? (chance(50) ? -50 : 2147483647) : pick(4) * 100;
        p[w].c.sendLine(Line("aiAb").s(items).s(pets).i(gold));
        settle(w);
    }

    void confirm(int w) {
        p[w].c.sendLine(Line("OU").i(1));
        settle(w);
    }

    // The partner confirms; the player confirms too and drops its connection at once, so the exchange
    // and its save meet the logout.
    void confirmAndDrop(int w) {
        confirm(1 - w);
        p[w].c.sendLine(Line("OU").i(1));
        dropAndReturn(w);
    }

    // Both confirm without waiting for each other.
    void confirmBoth(int w) {
        p[w].c.sendLine(Line("OU").i(1));
        p[1 - w].c.sendLine(Line("OU").i(1));
        settle(w);
    }

    void cancel(int w) {
        p[w].c.sendLine(chance(50) ? Line("suI") : Line("OU").i(0));
        settle(w);
    }

    void bagMove(int w) {
        const int from = kFirstBag + pick(kLastUsed - kFirstBag + 1);
        const int to = kFirstBag + pick(kLastUsed - kFirstBag + 1);
        p[w].c.sendLine(Line("yi").i(from).i(to).i(-1));
        settle(w);
    }

    // Seller w opens a stall with every slot priced; the other browses and buys one or two goods; the
    // seller sometimes moves an item in between, sometimes closes.
    void stall(int w) {
        std::string prices;
        for (int i = 0; i < 20; ++i) prices += std::to_string(1 + pick(3) * 10) + "|";
        for (int i = 0; i < 5; ++i) prices += std::to_string(chance(70) ? 20 : 0) + "|";
        size_t from = take(w);
        p[w].c.sendLine(Line("ylGN").s("shop").s("desc").s(prices));
        settle(w);
        if (lastCode(w, from, "Tmrx") == 0) ++stallsOpened;
        const int b = 1 - w;
        const std::string obj = objectOf(b, std::string(kAccounts[w]) + "_hero");
        if (!obj.empty()) {
            from = take(b);
            p[b].c.sendLine(Line("ElVN").i(dravo_client::decodeInt(obj)));
            settle(b);
            for (int k = pick(2) + 1; k > 0; --k) {
                if (chance(30)) bagMove(w);
                const int position =
                    chance(30) ? pick(kPetSlots) : kFirstBag + pick(kLastUsed - kFirstBag + 1);
                const size_t at = take(b);
                p[b].c.sendLine(Line("wAo").i(position));
                // Now and then the seller is gone the moment the purchase arrives.
                if (chance(15)) dropAndReturn(w);
                settle(b);
                if (lastCode(b, at, "Yx") == 0) ++sales;
            }
        }
        if (chance(70)) closeStall(w);
    }

    void closeStall(int w) {
        p[w].c.sendLine(Line("JMh"));
        p[w].c.sendLine(Line("dcMv").i(kTradeSwitch));
        settle(w);
    }

    // The object of the character named `name` in the latest description the player was sent.
    std::string objectOf(int w, const std::string& name) {
        for (size_t k = p[w].lines.size(); k-- > 0;) {
            if (e2e::nameOf(p[w].lines[k]) != "nsY") continue;
            const auto d = e2e::describedIn(p[w].lines[k], name);
            if (!d.empty()) return d[1];
        }
        return "";
    }

    void dropAndReturn(int w) {
        const size_t from = take(1 - w);
        // Mostly the socket just closes; now and then the player logs out first, which saves it.
        if (chance(25)) p[w].c.sendLine(Line("WA"));
        p[w].c.close();
        online[w] = false;
        // The partner learns the trade ended before the player comes back.
        if (trading && online[1 - w])
            waitLine(
                1 - w, from, [](const std::string& l) { return e2e::nameOf(l) == "We"; }, kAnswerMs);
        trading = false;
        ++drops;
        EXPECT_TRUE(enterWorld(w)) << kAccounts[w] << " could not come back";
        sync(1 - w);
    }

    void leave(int w) {
        p[w].c.sendLine(Line("WA"));
        EXPECT_EQ(p[w].next("HMNy", 8000).value_or(""), "HMNy successful  \n") << kAccounts[w];
        online[w] = false;
    }

    // The item slots as the player's client shows them: the entries of "rU", and "vWpn a b", which
    // swaps two shown slots (a bag move).
    e2e::SlotEntries view(int w) {
        e2e::SlotEntries shown;
        for (const std::string& l : p[w].lines) {
            const std::string name = e2e::nameOf(l);
            if (name == "rU") {
                for (const auto& [slot, fields] : e2e::slotEntries(l)) shown[slot] = fields;
            } else if (name == "vWpn") {
                const auto f = e2e::fieldsOf(l);
                if (f.size() < 3) continue;
                const int a = dravo_client::decodeInt(f[1]), b = dravo_client::decodeInt(f[2]);
                if (a < 0 || b < 0 || a == b) continue;
                std::swap(shown[a], shown[b]);
            }
        }
        return shown;
    }
    // The seeded item a shown entry names, "" when none.
    static std::string seededName(const std::vector<std::string>& fields) {
        for (const std::string& f : fields)
            for (const auto& side : kItems)
                for (const Goods& g : side)
                    if (f == g.name) return f;
        return "";
    }
    // The seeded items the player was last shown, slot by slot, for a failure's message.
    std::string lastShown(int w) {
        std::string all = std::string(kAccounts[w]) + ":";
        for (const auto& [slot, fields] : view(w)) {
            const std::string name = seededName(fields);
            if (!name.empty()) all += " " + std::to_string(slot) + "=" + name;
        }
        return all;
    }
    // How many shown slots of both clients name each seeded item.
    std::map<std::string, int> shownItems() {
        std::map<std::string, int> seen;
        for (int w = 0; w < 2; ++w)
            for (const auto& [slot, fields] : view(w)) {
                const std::string name = seededName(fields);
                if (!name.empty()) ++seen[name];
            }
        return seen;
    }

    Player p[2];
    bool online[2] = {false, false};
    bool trading = false, broken = false;
    int echoes = 0, tradesDone = 0, sales = 0, stallsOpened = 0, drops = 0;
    std::mt19937 rng;
    Holdings seeded;
};

TEST_F(GoodsRunE2E, ASeededRunKeepsEveryItemPetAndCoin) {
    const char* given = std::getenv("SEED");
    const unsigned seed = given && *given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10))
                                          : static_cast<unsigned>(std::random_device{}());
    std::printf("goods run seed %u (SEED=%u repeats it)\n", seed, seed);
    RecordProperty("seed", std::to_string(seed));
    rng.seed(seed);

    const auto started = e2e::Clock::now();
    int steps = 0;
    for (; steps < kSteps; ++steps) {
        if (e2e::Clock::now() - started > std::chrono::seconds(kRunSeconds)) break;
        const int w = pick(2);
        const size_t from[2] = {take(0), take(1)};
        // Choices lean on the trade's state, so trades run to their end now and then.
        const int roll = pick(100);
        if (!trading) {
            if (roll < 45)
                startTrade(w);
            else if (roll < 65)
                bagMove(w);
            else if (roll < 85)
                stall(w);
            else if (roll < 93)
                closeStall(w);
            else
                dropAndReturn(w);
        } else {
            if (roll < 35)
                offer(w);
            else if (roll < 62)
                confirm(w);
            else if (roll < 70)
                confirmBoth(w);
            else if (roll < 78)
                cancel(w);
            else if (roll < 88)
                bagMove(w);
            else if (roll < 91)
                stall(w);
            else if (roll < 96)
                confirmAndDrop(w);
            else
                dropAndReturn(w);
        }
        noteTrade(from);
        if (HasFatalFailure()) return;
        // A lost echo is a server that stopped answering: a crash or a hang.
        ASSERT_FALSE(broken) << "no answer at step " << steps << "\n" << server->output();
    }
    std::printf(
        "goods run: %d steps in %lld ms, %d trades, %d stalls opened, %d sales, %d drops\n", steps,
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(e2e::Clock::now() - started).count()),
        tradesDone, stallsOpened, sales, drops);

    // What the clients were shown: each seeded item in one slot of one of them.
    const auto shown = shownItems();
    for (const auto& side : kItems)
        for (const Goods& g : side) {
            const auto it = shown.find(g.name);
            EXPECT_EQ(it == shown.end() ? 0 : it->second, 1) << g.name << " shown in that many slots\n"
                                                             << lastShown(0) << "\n"
                                                             << lastShown(1);
        }

    for (int w = 0; w < 2; ++w) leave(w);
    const Holdings now = readHoldings();
    EXPECT_EQ(now.items, seeded.items);
    EXPECT_EQ(now.pets, seeded.pets);
    EXPECT_EQ(now.gold, seeded.gold)
        << e2e::text("SELECT group_concat(CdKey || '=' || Gold, ' ') FROM tbl_character WHERE " + bothChars())
        << "\n"
        << testenv::readFile(inst->file("log/gold.log"));
    EXPECT_EQ(now.itemsInOneSlot, 0);
    EXPECT_EQ(now.petsInOneSlot, 0);
    for (const auto& side : kItems)
        for (const Goods& g : side)
            EXPECT_EQ(e2e::count("SELECT COUNT(*) FROM tbl_item WHERE IsPoolItem=0 AND FirstName='" +
                                 std::string(g.name) + "'"),
                      1)
                << g.name;
}

}  // namespace
