// Battle gear against the real server on a copy of the sample installation: equipment worn down by the
// training stump's hits until it breaks (a guard amulet saving it once, an unbreakable ring staying
// worn), escapes by the script's answer, by escape smoke and in a duel, changing what the hands hold,
// a fire scroll that casts attack magic, and commands the server must refuse. Every player's gear is
// stored on its character before it enters the world; the scripts pin the rolls the lines depend on:
// no surprise, no dodge, no critical hit, one point of damage from the stump, and a player's first
// blow fells it before it strikes.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_battle.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::decodeInt;
using dravo_client::Line;
using e2e::Player;
using testenv::gbk;

// Sample items of the battle gear rows.
constexpr int kShield = 2300, kSword = 2301, kRing = 2302, kAmulet = 2303, kSmoke = 2304, kScroll = 2305,
              kBigSword = 2306;
constexpr int kWood = 2104;
constexpr int kShieldType = 7, kSwordType = 0, kRingType = 15, kOtherType = 26;
constexpr int kUnbreakable = 32;
constexpr int kGuardEffect = 17, kEscapeEffect = 16;

// Item slots: the hands, the first accessory, the bag.
constexpr int kLeftHand = 2, kRightHand = 3, kAccessory = 5, kFirstBag = 8, kBagEnd = 28;

// The base image of a new character and its sword look (the weapon image table's first row).
constexpr const char* kBaseImage = "186A2";   // 100002
constexpr const char* kSwordImage = "186A3";  // 100003

// The same looks as the character descriptions give them.
constexpr const char* kBaseLook = "100002";
constexpr const char* kSwordLook = "100003";

constexpr int kMostTurns = 40;
constexpr size_t kItemParts = 7;  // parts of an item lying on the floor in a description line

// The image of the character named `name` in a description line, "" when it is not described there.
std::string lookOf(const std::string& nsYLine, const std::string& name) {
    const auto d = e2e::describedIn(nsYLine, name);
    return d.size() > 5 ? d[5] : "";
}

const std::string kRules = std::string("\nplayerSlots = 144\n") + e2e::kNoDodge + e2e::kNoCritical +
                           e2e::kNoSurprise +
                           "function PinDamage(attacker, defender, damage, ...)\n"
                           "  if attacker >= playerSlots and defender >= 0 and defender < playerSlots then\n"
                           "    return 1\n"
                           "  end\n"
                           "  return 99\n"
                           "end\n"
                           "function PinDex(battle, actor, action, side, speed)\n"
                           "  if actor < playerSlots then return 3000 - action * 2000 end\n"
                           "  return 2000\n"
                           "end\n"
                           // Every wear roll is shown on the console; the kind stays the answer.
                           "function SeenWear(item, old, new, change, kind)\n"
                           "  print('[wear] ' .. old .. '->' .. new)\n"
                           "  return kind\n"
                           "end\n"
                           // The escape roll is the script's for the players it names.
                           "escapeAnswers = {carol_hero = 1, dave_hero = 0, eve_hero = 0}\n"
                           "function PinEscape(battle, chara, rolled)\n"
                           "  local a = escapeAnswers[Char.GetData(chara, 4000)]\n"
                           "  if a == nil then return rolled end\n"
                           "  return a\n"
                           "end\n"
                           "function GiveCarolAPet(player)\n"
                           "  if Char.GetData(player, 4000) ~= 'carol_hero' or carolsPet then return 0 end\n"
                           "  carolsPet = Char.GivePet(player, 3)\n"
                           "  Char.SetData(carolsPet, 73, 2)\n"
                           "  Char.SetData(player, 67, 0)\n"
                           "  return 0\n"
                           "end\n"
                           "NL.RegCallback('DamageCalculateEvent', 'PinDamage')\n"
                           "NL.RegCallback('BattleCalcDexEvent', 'PinDex')\n"
                           "NL.RegCallback('ItemDurabilityChangedEvent', 'SeenWear')\n"
                           "NL.RegCallback('BattleEscapeEvent', 'PinEscape')\n"
                           "NL.RegCallback('LoginEvent', 'GiveCarolAPet')\n";

struct Stored {
    int slot, id, type;
    std::string name;
    int maxDur = 0, dur = 0, otherFlag = 0, effect = -1, remain = 1, bothHands = 0;
    std::string useFunc;
};

Stored sword(int slot, int dur = 1) {
    return {slot, kSword, kSwordType, "短剑", 100, dur};
}
Stored shield(int slot) {
    return {slot, kShield, kShieldType, "铁盾", 100, 100};
}
Stored ring(int slot) {
    return {slot, kRing, kRingType, "铜戒指", 100, 1, kUnbreakable};
}
Stored amulet(int slot) {
    return {slot, kAmulet, kOtherType, "护身符", 0, 0, 0, kGuardEffect, 1};
}
Stored smoke(int slot) {
    return {slot, kSmoke, kOtherType, "烟雾弹", 0, 0, 0, kEscapeEffect, 2};
}
Stored bigSword(int slot) {
    return {slot, kBigSword, kSwordType, "双手大剑", 100, 100, 0, -1, 1, 1};
}
Stored scroll(int slot) {
    Stored s{slot, kScroll, kOtherType, "火焰卷轴"};
    s.useFunc = "IuMA";
    return s;
}
Stored wood(int slot) {
    return {slot, kWood, kOtherType, "木材"};
}

void store(const std::string& account, int regNo, const Stored& it) {
    const auto n = [](int v) { return std::to_string(v); };
    e2e::exec(
        "INSERT INTO tbl_item (CdKey, RegistNumber, IsPoolItem, ItemDataPlaceNumber, Id, BaseImageNumber, "
        "Type, OtherFlg, EquipBothHand, AbleUseField, AbleUseBattle, Level, LeakLevel, Remain, MaxRemain, "
        "MaxDurability, Durability, SpecialEffect, Material_Weapon, CanPetMail, CanSell, FirstName, "
        "TrueName, UseFunc) "
        "VALUES ('" +
        account + "', " + n(regNo) + ", 0, " + n(it.slot) + ", " + n(it.id) + ", 24010, " + n(it.type) +
        ", " + n(it.otherFlag) + ", " + n(it.bothHands) + ", 1, 1, 1, 1, " + n(it.remain) + ", " +
        n(it.remain) + ", " + n(it.maxDur) + ", " + n(it.dur) + ", " + n(it.effect) + ", -1, 1, 1, '" +
        gbk(it.name) + "', '" + gbk(it.name) + "', '" + it.useFunc + "')");
}

std::string stored(const std::string& account, int slot, const std::string& column) {
    const auto rows = e2e::count("SELECT COUNT(*) FROM tbl_item WHERE CdKey='" + account +
                                 "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot));
    if (rows == 0) return "none";
    return std::to_string(e2e::value("SELECT " + column + " FROM tbl_item WHERE CdKey='" + account +
                                     "' AND IsPoolItem=0 AND ItemDataPlaceNumber=" + std::to_string(slot)));
}

int occurrences(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class GearTest : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override {
        return {"alice", "bob",   "carol", "dave", "eve",  "frank",
                "gina",  "henry", "ivy",   "jack", "kate", "lena"};
    }
    void configure() override {
        inst->setKey("dravo.cf", "anitcheatingflg", "0");
        addToScript(kRules);
    }

    // Makes the account's character, stores its items and enters the world with it.
    void enterWith(Player& p, const std::string& account, const std::vector<Stored>& items) {
        ASSERT_TRUE(p.c.connect("127.0.0.1", static_cast<uint16_t>(inst->port())));
        p.c.sendLine(e2e::loginLine(account, e2e::password(account)));
        ASSERT_EQ(p.next("whV").value_or(""), "whV 0  \n");
        p.c.sendLine(e2e::create(account + "_hero"));
        const auto made = p.next("DZ");
        ASSERT_TRUE(made);
        const auto f = e2e::fieldsOf(*made, e2e::TrailingEmpty::Drop);
        ASSERT_EQ(f[1], "successful") << *made;
        const int regNo = decodeInt(f[2]);
        for (const Stored& it : items) store(account, regNo, it);
        p.c.sendLine(e2e::enterLine(regNo));
        ASSERT_EQ(p.next("hPUd").value_or(""), "hPUd successful  \n");
    }

    // Walks into the stump's area and waits for the first command request.
    static void meetTheStump(Player& p) {
        ASSERT_TRUE(e2e::walkIntoStumpArea(p)) << "no battle started";
        ASSERT_TRUE(e2e::battleText(p, 0, "A|")) << "no command request";
    }
    // One turn with the two commands; the turn's movie ("" when none came).
    static std::string turn(Player& p, const std::string& first, const std::string& second = "N") {
        const size_t from = p.lines.size();
        p.c.sendLine(Line("Rg").s(first));
        if (!second.empty()) p.c.sendLine(Line("Rg").s(second));
        return e2e::battleText(p, from, "M|").value_or("");
    }
    // Fights turns of doing nothing until `done` holds for all movies so far; the movies joined.
    static std::string sufferUntil(Player& p, const std::function<bool(const std::string&)>& done,
                                   int turns = kMostTurns) {
        std::string all;
        for (int t = 0; t < turns && !done(all); ++t) {
            const std::string m = turn(p, "N");
            if (m.empty()) break;
            all += m;
        }
        return all;
    }
    // Fells the stump with the first blow of a turn, before it strikes again.
    static void win(Player& p) {
        const std::string m = turn(p, "H|A", "N");
        EXPECT_EQ(m.find("aA|"), std::string::npos) << "the stump struck: " << m;
        EXPECT_TRUE(p.next("Gn")) << "the battle was not won";
    }
    void leave(Player& p) {
        e2e::leave(p.c);
        p.c.close();
    }
    bool serverRuns() const { return kill(server->pid(), 0) == 0; }

    // The sections of the one run on this server.
    void wearToPieces();
    void guardAmulet();
    void escapes();
    void duelEscape();
    void handsChange();
    void fullHands();
    void badCommands();
    void fireScroll();
};

// ---- wear ------------------------------------------------------------------------------------------------

// The damage record of the stump's hit on entry 0: its flags, and the text after it.
struct Hit {
    unsigned flags = 0;
    std::string after;
};
std::vector<Hit> hitsOnTheLead(const std::string& movies) {
    std::vector<Hit> out;
    static const std::regex record(R"(aA\|d0\|([0-9A-F]+)\|1\|)");
    for (std::sregex_iterator it(movies.begin(), movies.end(), record), end; it != end; ++it)
        out.push_back({static_cast<unsigned>(std::stoul((*it)[1], nullptr, 16)), it->suffix().str()});
    return out;
}
const Hit* firstWith(const std::vector<Hit>& hits, unsigned bit) {
    for (const Hit& h : hits)
        if (h.flags & bit) return &h;
    return nullptr;
}

void GearTest::wearToPieces() {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWith(a, "alice", {sword(kRightHand), ring(kAccessory)}));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(a));
    const std::string swordBroken = gbk("CHT|14|4|3|0|alice_hero的 短剑 被破坏了。|");
    const std::string ringBroken = gbk("alice_hero的 铜戒指 被破坏了。|");
    std::string movies = sufferUntil(a, [&](const std::string& all) {
        return all.find(swordBroken) != std::string::npos && all.find(ringBroken) != std::string::npos;
    });
    movies += turn(a, "N") + turn(a, "N");  // the ring at 0 is not reported again

    ASSERT_NE(movies.find(swordBroken), std::string::npos) << movies;
    const auto hits = hitsOnTheLead(movies);
    const Hit* broke = firstWith(hits, 0x800000);
    ASSERT_TRUE(broke) << movies;
    // The three image fields follow: the base image, no ridden pet, no head icon.
    EXPECT_EQ(broke->after.rfind(std::string(kBaseImage) + "|0|0|", 0), 0u) << broke->after.substr(0, 80);
    EXPECT_NE(movies.find("CBC|0|" + std::string(kBaseImage) + "|"), std::string::npos) << movies;
    EXPECT_EQ(occurrences(movies, ringBroken), 1) << movies;
    EXPECT_TRUE(firstWith(hits, 0x2000000)) << "the ring at 0 is marked";
    EXPECT_NE(server->output().find("[wear] 1->0"), std::string::npos);

    ASSERT_NO_FATAL_FAILURE(win(a));
    leave(a);
    EXPECT_EQ(stored("alice", kRightHand, "Id"), "none") << "the broken sword left the hand";
    EXPECT_EQ(stored("alice", kAccessory, "Id"), std::to_string(kRing)) << "the ring stays worn";
    EXPECT_EQ(stored("alice", kAccessory, "Durability"), "0");
    const std::string log = testenv::readFile(inst->file("log/item.log"));
    EXPECT_NE(log.find(std::to_string(kSword) + ":" + gbk("短剑") + "=ItemBreak,(0,1000,"), std::string::npos)
        << log;
}

void GearTest::guardAmulet() {
    Player b;
    ASSERT_NO_FATAL_FAILURE(enterWith(b, "bob", {sword(kRightHand), amulet(kFirstBag)}));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(b));
    const std::string saved = gbk("CHT|14|4|3|0|bob_hero的短剑因为受到护身符的保护，没有遭到破坏。|");
    const std::string movies =
        sufferUntil(b, [&](const std::string& all) { return all.find(saved) != std::string::npos; });
    ASSERT_NE(movies.find(saved), std::string::npos) << movies;
    const auto hits = hitsOnTheLead(movies);
    const Hit* kept = firstWith(hits, 0x2000000);
    ASSERT_TRUE(kept) << movies;
    EXPECT_FALSE(kept->flags & 0x800000) << "saved, not broken";
    EXPECT_EQ(movies.find(gbk("被破坏了。|")), std::string::npos) << movies;

    ASSERT_NO_FATAL_FAILURE(win(b));
    leave(b);
    EXPECT_EQ(stored("bob", kFirstBag, "Id"), "none") << "the amulet of one use is gone";
    EXPECT_EQ(stored("bob", kRightHand, "Durability"), "1") << "the sword kept its durability";
}

// ---- escape ----------------------------------------------------------------------------------------------

void GearTest::escapes() {
    Player c, d, e;
    ASSERT_NO_FATAL_FAILURE(enterWith(c, "carol", {}));
    ASSERT_NO_FATAL_FAILURE(enterWith(d, "dave", {smoke(kFirstBag)}));
    ASSERT_NO_FATAL_FAILURE(enterWith(e, "eve", {}));

    // The script lets carol go: she and her battle pet (entry 5) leave the battle.
    ASSERT_NO_FATAL_FAILURE(meetTheStump(c));
    const std::string mc = turn(c, "E", "W|0|A");
    EXPECT_NE(mc.find("ESC|e0|f1|"), std::string::npos) << mc;
    EXPECT_EQ(mc.find("a5|"), std::string::npos) << "the pet left before it acted: " << mc;
    EXPECT_FALSE(e2e::battleText(c, c.lines.size(), "A|", 2000)) << "no further command request";
    // Out of the battle, her next step in the area meets the stump again.
    c.c.sendLine(Line("eL").i(0));
    EXPECT_TRUE(c.next("TeD")) << "no floor name after the reset";
    c.skipAll();
    e2e::walk(c, e2e::kStumpAreaEastX, e2e::kLoginY, "g");
    EXPECT_TRUE(c.next("dAgg")) << "still in the battle";

    // Refused by the script, dave gets away on his smoke, one use of two spent.
    ASSERT_NO_FATAL_FAILURE(meetTheStump(d));
    const size_t fromD = d.lines.size();
    const std::string md = turn(d, "E");
    EXPECT_NE(md.find("ESC|e0|f1|"), std::string::npos) << md;
    EXPECT_TRUE(d.toldFrom(fromD, gbk("受到【烟雾弹】的加持，顺利脱离战场！")));

    // Eve has neither smoke nor the escape skill: she stays.
    ASSERT_NO_FATAL_FAILURE(meetTheStump(e));
    const std::string me = turn(e, "E");
    EXPECT_NE(me.find("ESC|e0|f0|"), std::string::npos) << me;
    ASSERT_NO_FATAL_FAILURE(win(e));

    d.pump(500);
    leave(d);
    EXPECT_EQ(stored("dave", kFirstBag, "Remain"), "1");
}

void GearTest::duelEscape() {
    Player h, i;
    ASSERT_NO_FATAL_FAILURE(enterWith(h, "henry", {}));
    ASSERT_NO_FATAL_FAILURE(enterWith(i, "ivy", {}));
    i.c.sendLine(Line("dcMv").i(4));
    ASSERT_TRUE(i.next("SkBD"));
    // Ivy steps north of the login point; henry turns north to face her and challenges her.
    e2e::walk(i, e2e::kLoginX, e2e::kLoginY, "a");
    i.pump(800);
    h.c.sendLine(Line("fIM").i(e2e::kLoginX).i(e2e::kLoginY).i(0));
    h.pump(500);
    const size_t from = h.lines.size();
    h.c.sendLine(Line("ik").i(e2e::kLoginX).i(e2e::kLoginY));
    ASSERT_TRUE(h.sawLine(from, "dAgg 2 5YD \n"));
    ASSERT_TRUE(e2e::battleText(h, from, "A|"));
    const size_t turnFrom = h.lines.size();
    h.c.sendLine(Line("Rg").s("E"));
    h.c.sendLine(Line("Rg").s("N"));
    i.c.sendLine(Line("Rg").s("N"));
    i.c.sendLine(Line("Rg").s("N"));
    const auto m = e2e::battleText(h, turnFrom, "M|");
    ASSERT_TRUE(m);
    EXPECT_NE(m->find("ESC|e0|f1|"), std::string::npos) << *m;
}

// ---- equipment change -------------------------------------------------------------------------------------

void GearTest::handsChange() {
    // Kate at the login point sees frank come with the sword's look.
    Player k, f;
    ASSERT_NO_FATAL_FAILURE(enterWith(k, "kate", {}));
    // The sample's battle gear lies east of the login point.
    std::set<std::pair<int, int>> gear;
    const std::set<std::pair<int, int>> laid = {{143, 147}, {143, 148}, {143, 149}, {144, 147},
                                                {144, 148}, {144, 149}, {145, 148}};
    k.find("nsY", [&](const std::string& l) {
        const auto f = e2e::fieldsOf(l);
        if (f.size() > 1)
            for (const std::string& one : e2e::split(f[1], '\t')) {
                const auto o = e2e::split(one, '|');
                if (o.size() == kItemParts) gear.insert({std::atoi(o[1].c_str()), std::atoi(o[2].c_str())});
            }
        return std::includes(gear.begin(), gear.end(), laid.begin(), laid.end());
    });
    EXPECT_TRUE(std::includes(gear.begin(), gear.end(), laid.begin(), laid.end()));
    ASSERT_NO_FATAL_FAILURE(enterWith(f, "frank", {sword(kRightHand, 100), shield(kFirstBag)}));
    EXPECT_TRUE(k.find("nsY", [](const std::string& l) { return lookOf(l, "frank_hero") == kSwordLook; }));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(f));
    const auto list = e2e::battleText(f, 0, "C|");
    ASSERT_TRUE(list);
    EXPECT_NE(list->find(std::string("|") + kSwordImage + "|"), std::string::npos)
        << "the sword's look in the battle: " << *list;

    // The shield goes to the right hand and the sword to the bag slot the shield came from.
    const std::string one = turn(f, "Q|8");
    EXPECT_NE(one.find("EQU|0|" + std::string(kBaseImage) + "|" + kBaseImage + "|"), std::string::npos)
        << one;
    // The sword back from the bag: the left hand takes it, the look is the sword's again.
    const std::string two = turn(f, "Q|8");
    EXPECT_NE(two.find("EQU|0|" + std::string(kSwordImage) + "|" + kSwordImage + "|"), std::string::npos)
        << two;
    // Putting the weapon away with a sword and a shield moves only the sword.
    const std::string three = turn(f, "Q|FF");
    EXPECT_NE(three.find("EQU|0|" + std::string(kBaseImage) + "|" + kBaseImage + "|"), std::string::npos)
        << three;
    ASSERT_NO_FATAL_FAILURE(win(f));
    leave(f);
    EXPECT_EQ(stored("frank", kRightHand, "Id"), std::to_string(kShield));
    EXPECT_EQ(stored("frank", kLeftHand, "Id"), "none");
    EXPECT_EQ(stored("frank", kFirstBag, "Id"), std::to_string(kSword));

    // Back with the shield alone, frank shows his base look.
    const size_t fromK = k.mark();
    Player again;
    ASSERT_NO_FATAL_FAILURE(e2e::enterAgain(again, inst->port(), "frank"));
    EXPECT_TRUE(
        k.findFrom(fromK, "nsY", [](const std::string& l) { return lookOf(l, "frank_hero") == kBaseLook; }));
}

void GearTest::fullHands() {
    Player g;
    std::vector<Stored> items = {sword(kLeftHand, 100), shield(kRightHand), bigSword(kFirstBag)};
    for (int s = kFirstBag + 1; s < kBagEnd; ++s) items.push_back(wood(s));
    ASSERT_NO_FATAL_FAILURE(enterWith(g, "gina", items));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(g));
    // The two-handed sword with both hands full and no free bag slot; putting away with a full bag.
    const std::string m = turn(g, "Q|8", "Q|FF");
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m.find("EQU|"), std::string::npos) << m;
    ASSERT_NO_FATAL_FAILURE(win(g));
    leave(g);
    EXPECT_EQ(stored("gina", kLeftHand, "Id"), std::to_string(kSword));
    EXPECT_EQ(stored("gina", kRightHand, "Id"), std::to_string(kShield));
    EXPECT_EQ(stored("gina", kFirstBag, "Id"), std::to_string(kBigSword));
}

// ---- bad input ------------------------------------------------------------------------------------------

void GearTest::badCommands() {
    Player f;
    ASSERT_NO_FATAL_FAILURE(enterWith(f, "jack", {sword(kRightHand, 100), shield(kFirstBag)}));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(f));
    // Past the bag's last slot, a hand slot, a slot far off, and an unreadable rebirth switch.
    for (const auto& [first, second] : std::vector<std::pair<std::string, std::string>>{
             {"Q|1C", "Q|3"}, {"Q|7FFFFFFF", "Q|zz"}, {"R|zz", "R|"}}) {
        const std::string m = turn(f, first, second);
        ASSERT_FALSE(m.empty()) << first << " " << second;
        EXPECT_EQ(m.find("EQU|"), std::string::npos) << m;
        EXPECT_EQ(m.find("REB|"), std::string::npos) << m;
    }
    ASSERT_NO_FATAL_FAILURE(win(f));
    leave(f);
    EXPECT_TRUE(serverRuns());
    EXPECT_EQ(stored("jack", kRightHand, "Id"), std::to_string(kSword));
    EXPECT_EQ(stored("jack", kFirstBag, "Id"), std::to_string(kShield));
}

// ---- attack magic from the bag -----------------------------------------------------------------------

void GearTest::fireScroll() {
    Player l;
    ASSERT_NO_FATAL_FAILURE(enterWith(l, "lena", {scroll(kFirstBag)}));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(l));
    // Technique 1900 at no force points on the stump, which falls to the pinned damage.
    const std::string m = turn(l, "I|8|A");
    EXPECT_NE(m.find("SKL|s76C|f0|i49|l1E|pFFFFFFFF|0|a0|A|f61|d63|FF|"), std::string::npos) << m;
    EXPECT_TRUE(l.next("Gn")) << "the battle was not won";
    leave(l);
    EXPECT_EQ(stored("lena", kFirstBag, "Id"), "none") << "the scroll of one use is spent";
    const std::string log = testenv::readFile(inst->file("log/item.log"));
    EXPECT_NE(
        log.find("lena:lena_hero\t" + std::to_string(kScroll) + ":" + gbk("火焰卷轴") + "=Use,(0,1000,"),
        std::string::npos)
        << log;
}

// ---- one server for all of them ----------------------------------------------------------------------

TEST_F(GearTest, WearEscapeHandsScrollAndBadInput) {
    {
        SCOPED_TRACE("wear");
        wearToPieces();
    }
    {
        SCOPED_TRACE("guard amulet");
        guardAmulet();
    }
    {
        SCOPED_TRACE("escapes");
        escapes();
    }
    {
        SCOPED_TRACE("duel escape");
        duelEscape();
    }
    {
        SCOPED_TRACE("hands");
        handsChange();
    }
    {
        SCOPED_TRACE("full hands");
        fullHands();
    }
    {
        SCOPED_TRACE("bad commands");
        badCommands();
    }
    {
        SCOPED_TRACE("fire scroll");
        fireScroll();
    }
    EXPECT_TRUE(serverRuns());
}

// ---- a duel floor ---------------------------------------------------------------------------------------

// The town counts as a duel floor here: the stump's hits wear nothing.
class DuelFloorGearTest : public GearTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice"}; }
    void configure() override {
        GearTest::configure();
        inst->setKey("dravo.cf", "duelmap", "1000");
    }
};

TEST_F(DuelFloorGearTest, NoWearOnADuelFloor) {
    Player a;
    ASSERT_NO_FATAL_FAILURE(enterWith(a, "alice", {sword(kRightHand), ring(kAccessory)}));
    ASSERT_NO_FATAL_FAILURE(meetTheStump(a));
    const std::string movies = sufferUntil(
        a, [](const std::string&) { return false; }, 12);
    EXPECT_EQ(hitsOnTheLead(movies).size(), 12u) << movies;
    EXPECT_EQ(movies.find(gbk("被破坏了")), std::string::npos) << movies;
    EXPECT_EQ(server->output().find("[wear]"), std::string::npos) << "no wear roll";
    ASSERT_NO_FATAL_FAILURE(win(a));
    leave(a);
    EXPECT_EQ(stored("alice", kRightHand, "Durability"), "1");
}

}  // namespace
