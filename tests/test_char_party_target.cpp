// Parties as the server reads them, the injury marks, the target list with its candidate and detail
// answers, the technique target check and the facing check, on real floors and records with the
// connection output captured.

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "char/char_data.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "char/char_target.h"
#include "npc/npc_services.h"
#include "skill/skill_services.h"
#include "test_char_fixture.h"

namespace {

using chartest::fields;
using chartest::unescape;

class PartyTarget : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // More entries than the view tests need: whole candidate lists of ten.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(12, 8, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
    }

    // A character standing in the world without a connection.
    Chara* standing(int list, int kind, const char* name, int x, int y, int floor = kFloorA) {
        Chara* c = placeChara(list, kind, MAPSET_NORMAL, floor, x, y);
        c->data[CHAR_ACTIVE] = 1;
        c->data[CHAR_RIDEPET] = -1;
        c->data[CHAR_WALKINGPET] = -1;
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
        return c;
    }
    Chara* pet(Chara* owner, int slot, const char* name, int x, int y) {
        Chara* p = standing(1, CHAR_TYPEPET, name, x, y);
        if (owner) {
            CHAR_setPtr(p, CHAR_PET_OWNER_PTR, owner);
            CHAR_setPet(owner, slot, p);
        }
        return p;
    }
    static void acceptsParty(Chara* c) { c->data[CHAR_FLG] |= 1 << CHAR_FLG_PARTY; }
    static std::string text(int fd, const char* name) {
        const auto lines = named(fd, name);
        if (lines.size() != 1) return "<" + std::to_string(lines.size()) + " lines>";
        const auto f = fields(lines[0]);
        return f.size() > 1 ? unescape(f[1]) : "";
    }
    static std::vector<Chara*> list(const Chara* c) {
        std::vector<Chara*> out;
        for (int i = 0; i < CHAR_TARGETLISTMAX; ++i) out.push_back(CHAR_getTargetListEntry(c, i));
        while (!out.empty() && !out.back()) out.pop_back();
        return out;
    }
    static std::string entry(const Chara* c, const char* name) {
        return std::string(name) + "|" + std::to_string(c->data[CHAR_LV]) + "|" +
               std::to_string(c->data[CHAR_INJURY]) + "|" + std::to_string(c->data[CHAR_HP]) + "|" +
               std::to_string(c->data[CHAR_MAXHP]) + "|" + std::to_string(c->data[CHAR_FP]) + "|" +
               std::to_string(c->data[CHAR_MAXFP]) + "|";
    }
};

// ---- parties ------------------------------------------------------------------------------------

TEST_F(PartyTarget, PartyArrayAndMembership) {
    Chara* lead = player(1, "lead", 10, 10);
    Chara* a = player(2, "a", 11, 10);
    Chara* b = player(3, "b", 12, 10);
    Chara* solo = player(4, "solo", 13, 10);
    Chara* out[CHAR_PARTYMAX];

    EXPECT_EQ(CHAR_getPartyArray(solo, out), 1);
    EXPECT_EQ(out[0], solo);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(CHAR_isPartyMember(solo, solo), 0);  // no party, empty place 0

    makeParty(lead, {a, nullptr, b});
    struct Case {
        Chara* asker;
    } askers[] = {{lead}, {a}, {b}};
    for (const Case& c : askers) {
        ASSERT_EQ(CHAR_getPartyArray(c.asker, out), 3);
        EXPECT_EQ(out[0], lead);
        EXPECT_EQ(out[1], a);
        EXPECT_EQ(out[2], b);  // packed in place order
        EXPECT_EQ(out[3], nullptr);
        EXPECT_EQ(CHAR_isPartyMember(c.asker, lead), 1);
        EXPECT_EQ(CHAR_isPartyMember(c.asker, a), 1);
        EXPECT_EQ(CHAR_isPartyMember(c.asker, b), 1);
        EXPECT_EQ(CHAR_isPartyMember(c.asker, solo), 0);
        EXPECT_EQ(CHAR_isPartyMember(c.asker, nullptr), 0);
    }
    // A member that left the world is no longer counted.
    b->data[CHAR_USE] = 0;
    EXPECT_EQ(CHAR_getPartyArray(a, out), 2);
    EXPECT_EQ(CHAR_isPartyMember(a, b), 0);
    b->data[CHAR_USE] = 1;

    // A member whose leader place is empty is alone; one whose leader's array is empty has nobody.
    CHAR_getPlayerExt(a)->party[0] = nullptr;
    EXPECT_EQ(CHAR_getPartyArray(a, out), 1);
    EXPECT_EQ(out[0], a);
    CHAR_getPlayerExt(a)->party[0] = lead;
    for (Chara*& m : CHAR_getPlayerExt(lead)->party) m = nullptr;
    EXPECT_EQ(CHAR_getPartyArray(a, out), 0);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(CHAR_isPartyMember(a, lead), 0);
    // Read as "the party or itself", that member stands alone.
    EXPECT_EQ(CHAR_getPartyOrSelf(a, out), 1);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(out[1], nullptr);
    // A mode outside 0-2 counts as no party.
    a->data[CHAR_PARTYMODE] = 7;
    EXPECT_EQ(CHAR_getPartyArray(a, out), 1);
    EXPECT_EQ(out[0], a);
    EXPECT_EQ(CHAR_getPartyArray(nullptr, out), 0);
}

TEST_F(PartyTarget, SystemMessageToParty) {
    Chara* lead = player(1, "lead", 10, 10);
    Chara* a = player(2, "a", 11, 10);
    Chara* solo = player(3, "solo", 13, 10);
    makeParty(lead, {a});
    CHAR_sendSystemMessageToParty(a, "hello");
    EXPECT_EQ(text(1, "Zd"), "hello");
    EXPECT_EQ(text(2, "Zd"), "hello");
    EXPECT_TRUE(named(3, "Zd").empty());
    clearSent();
    CHAR_sendSystemMessageToParty(solo, "alone");
    EXPECT_EQ(text(3, "Zd"), "alone");
    EXPECT_TRUE(named(1, "Zd").empty());
}

// ---- injury marks -------------------------------------------------------------------------------

TEST_F(PartyTarget, InjuryMarks) {
    Chara* v = player(1, "v", 20, 20);
    player(2, "watcher", 22, 20);
    Chara* p = pet(v, 0, "rover", 20, 21);
    v->data[CHAR_WALKINGPET] = 0;
    auto lastAction = [&]() -> std::string {
        flush(2);
        const auto ni = named(2, "NI");
        clearSent();
        if (ni.size() != 1) return "<" + std::to_string(ni.size()) + " lines>";
        // object|x|y|action|dir|data
        return unescape(fields(ni[0])[1]);
    };
    const std::string head = chartest::b62(obj(v)) + "|20|20|";

    p->data[CHAR_INJURY] = 30;
    CHAR_sendPetInjuryAction(v, 0);
    EXPECT_EQ(lastAction(), head + "48|5|1");
    p->data[CHAR_INJURY] = 0;
    CHAR_sendPetInjuryAction(v, 0);
    EXPECT_EQ(lastAction(), head + "48|5|0");
    // Not the walking pet, no pet slot, or a player in a party: nothing.
    CHAR_sendPetInjuryAction(v, 1);
    CHAR_sendPetInjuryAction(v, -1);
    v->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
    CHAR_sendPetInjuryAction(v, 0);
    EXPECT_EQ(lastAction(), "<0 lines>");
    v->data[CHAR_PARTYMODE] = CHAR_PARTY_NONE;

    // The player's own injury, else its ride pet's injury grade.
    v->data[CHAR_INJURY] = 5;
    CHAR_sendInjuryAction(v);
    EXPECT_EQ(lastAction(), head + "45|5|1");
    v->data[CHAR_INJURY] = 0;
    CHAR_sendInjuryAction(v);
    EXPECT_EQ(lastAction(), head + "45|5|0");
    v->data[CHAR_RIDEPET] = 0;
    p->data[CHAR_INJURY] = 60;
    CHAR_sendInjuryAction(v);
    EXPECT_EQ(lastAction(), head + "45|5|1");
    p->data[CHAR_USE] = 0;  // a ride pet that is gone shows nothing
    CHAR_sendInjuryAction(v);
    EXPECT_EQ(lastAction(), head + "45|5|0");
    // Only players show the mark.
    CHAR_sendInjuryAction(p);
    EXPECT_EQ(lastAction(), "<0 lines>");
}

// ---- the target list ------------------------------------------------------------------------------

TEST_F(PartyTarget, TargetListTakesWhatStandsInFront) {
    Chara* v = player(1, "v", 20, 20);
    v->data[CHAR_DIR] = 2;  // facing +x: the cell in front is (21, 20)
    Chara* mate = player(2, "mate", 21, 20);
    makeParty(v, {mate});
    // On the cell in front, in this order: a pet, players of each kind, a resting pet, an NPC.
    Chara* walker = pet(nullptr, 0, "walker", 21, 20);
    Chara* open = standing(0, CHAR_TYPEPLAYER, "open", 21, 20);
    acceptsParty(open);
    standing(0, CHAR_TYPEPLAYER, "closed", 21, 20);
    Chara* fighting = standing(0, CHAR_TYPEPLAYER, "fighting", 21, 20);
    acceptsParty(fighting);
    fighting->data[CHAR_BATTLEMODE] = 1;
    Chara* hidden = standing(0, CHAR_TYPEPLAYER, "hidden", 21, 20);
    acceptsParty(hidden);
    hidden->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_INVISIBLE;
    Chara* resting = pet(nullptr, 0, "resting", 21, 20);
    resting->data[CHAR_PET_DEPARTUREBATTLESTATUS] = CHAR_PETWALK_WALKING;
    standing(2, CHAR_TYPENPC, "npc", 21, 20);
    // A party member in front is already on the list.
    acceptsParty(mate);
    Chara* far = standing(0, CHAR_TYPEPLAYER, "far", 22, 20);
    acceptsParty(far);

    CHAR_sendTargetList(v, CHAR_TARGETLIST_USE, 0);
    EXPECT_EQ(text(1, "LY"), "open|0|walker|1|");
    EXPECT_TRUE(named(1, "ysVc").empty());
    EXPECT_EQ(list(v), (std::vector<Chara*>{v, mate, open, walker}));

    clearSent();
    CHAR_sendTargetList(v, CHAR_TARGETLIST_SKILL, 0);
    EXPECT_EQ(text(1, "ysVc"), "open|0|walker|1|");
    EXPECT_TRUE(named(1, "LY").empty());

    // Restricted use: the player and its party only, and an empty text is still sent.
    clearSent();
    CHAR_sendTargetList(v, CHAR_TARGETLIST_RESTRICTED, 0);
    EXPECT_EQ(text(1, "LY"), "");
    EXPECT_EQ(list(v), (std::vector<Chara*>{v, mate}));

    // Nothing for a player without a connection, nor for a pet.
    clearSent();
    CHAR_sendTargetList(open, CHAR_TARGETLIST_USE, 0);
    CHAR_sendTargetList(walker, CHAR_TARGETLIST_USE, 0);
    EXPECT_TRUE(chartest::g_sent.empty());
}

TEST_F(PartyTarget, TargetListKeepsToTenPlacesAndWholeEntries) {
    Chara* v = player(1, "v", 20, 20);
    v->data[CHAR_DIR] = 4;  // facing +y: (20, 21)
    // Names of 31 bytes: entries of 34 bytes, of which seven fit in 255.
    auto name = [](char first, int i) {
        return std::string(1, first) + std::string(29, 'x') + char('a' + i);
    };
    const char kinds[] = "ppPPPpppppp";  // pets and players on the cell in front, in this order
    for (int i = 0; kinds[i]; ++i) {
        if (kinds[i] == 'p') {
            pet(nullptr, 0, name('n', i).c_str(), 20, 21);
        } else {
            acceptsParty(standing(0, CHAR_TYPEPLAYER, name('P', i).c_str(), 20, 21));
        }
    }
    CHAR_sendTargetList(v, CHAR_TARGETLIST_USE, 0);
    const auto places = list(v);
    ASSERT_EQ(places.size(), 10u);  // the player and nine of the eleven
    const std::string t = text(1, "LY");
    EXPECT_LE(t.size(), 255u);
    // Whole entries only: each ends with "|1|" or "|0|".
    EXPECT_EQ(t.substr(t.size() - 3), "|1|");
    // The three players first, then the first four pets found.
    EXPECT_EQ(t, name('P', 2) + "|0|" + name('P', 3) + "|0|" + name('P', 4) + "|0|" + name('n', 0) + "|1|" +
                     name('n', 1) + "|1|" + name('n', 5) + "|1|" + name('n', 6) + "|1|");
}

TEST_F(PartyTarget, CharListReplyNarrowsAndDescribes) {
    Chara* v = player(1, "v", 20, 20);
    v->data[CHAR_DIR] = 2;
    v->data[CHAR_LV] = 12;
    Chara* own = pet(v, 0, "own", 19, 20);
    pet(v, 1, "sleepy", 19, 20)->data[CHAR_PET_DEPARTUREBATTLESTATUS] = CHAR_PETWALK_WALKING;
    Chara* other = standing(0, CHAR_TYPEPLAYER, "other", 21, 20);
    acceptsParty(other);
    other->data[CHAR_LV] = 30;
    other->data[CHAR_HP] = 77;
    other->data[CHAR_MAXHP] = 90;
    Chara* otherPet = pet(other, 2, "kitty", 21, 20);
    std::snprintf(CHAR_getChar(otherPet, CHAR_OWNTITLE), 32, "%s", "Kit");
    otherPet->data[CHAR_INJURY] = 3;

    // A place above 9: the error line and an empty ND whatever the kind.
    testing::internal::CaptureStdout();
    CHAR_sendCharListReply(v, 10, CHAR_LISTREPLY_NFV);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("err: cdkey = acc_v charname=v"), std::string::npos) << out;
    EXPECT_EQ(text(1, "ND"), "");
    EXPECT_TRUE(named(1, "nFV").empty());

    // An empty place answers empty in the asked kind.
    clearSent();
    CHAR_sendCharListReply(v, 3, CHAR_LISTREPLY_NFV);
    EXPECT_EQ(text(1, "nFV"), "");

    // The player itself: the list becomes it and its pets that are not resting, no details.
    CHAR_sendTargetList(v, CHAR_TARGETLIST_USE, 0);
    clearSent();
    CHAR_sendCharListReply(v, 0, CHAR_LISTREPLY_ND);
    EXPECT_EQ(text(1, "ND"), "");
    EXPECT_EQ(list(v), (std::vector<Chara*>{v, own}));

    // Its own pet, though neither in a party nor in front.
    clearSent();
    CHAR_sendCharListReply(v, 1, CHAR_LISTREPLY_ND);
    EXPECT_EQ(text(1, "ND"), entry(own, "own"));
    EXPECT_EQ(list(v), (std::vector<Chara*>{own}));

    // Another player in front: its entry and one per pet under the pet's own name.
    CHAR_sendTargetList(v, CHAR_TARGETLIST_USE, 0);
    ASSERT_EQ(list(v), (std::vector<Chara*>{v, other, otherPet}));
    clearSent();
    CHAR_sendCharListReply(v, 1, CHAR_LISTREPLY_NFV);
    EXPECT_EQ(text(1, "nFV"), entry(other, "other") + entry(otherPet, "Kit"));
    EXPECT_EQ(list(v), (std::vector<Chara*>{other, otherPet}));

    // The other player stepped away: not in front, not in the party, so an empty answer and the
    // list stays.
    other->data[CHAR_Y] = 25;
    clearSent();
    CHAR_sendCharListReply(v, 0, CHAR_LISTREPLY_NFV);
    EXPECT_EQ(text(1, "nFV"), "");
    EXPECT_EQ(list(v), (std::vector<Chara*>{other, otherPet}));
    // Its pet is reached through its owner, which is away as well.
    CHAR_sendCharListReply(v, 1, CHAR_LISTREPLY_ND);
    EXPECT_EQ(text(1, "ND"), "");
    // In the same party it is reached from anywhere.
    makeParty(v, {other});
    clearSent();
    CHAR_sendCharListReply(v, 1, CHAR_LISTREPLY_ND);
    EXPECT_EQ(text(1, "ND"), entry(otherPet, "kitty"));
    EXPECT_EQ(list(v), (std::vector<Chara*>{otherPet}));
    // A character that left the world answers empty.
    otherPet->data[CHAR_USE] = 0;
    clearSent();
    CHAR_sendCharListReply(v, 0, CHAR_LISTREPLY_ND);
    EXPECT_EQ(text(1, "ND"), "");
}

// ---- technique targets --------------------------------------------------------------------------

TEST_F(PartyTarget, TechniqueTargetIsCheckedAgain) {
    Chara* v = player(1, "v", 20, 20);
    v->data[CHAR_DIR] = 2;
    Chara* front = standing(0, CHAR_TYPEPLAYER, "front", 21, 20);
    Chara* mate = standing(0, CHAR_TYPEPLAYER, "mate", 40, 40);
    Chara* ownPet = pet(v, 0, "own", 30, 30);
    Chara* stray = pet(nullptr, 0, "stray", 21, 20);
    Chara* morph = standing(2, CHAR_TYPENPC, "morph", 21, 20);
    morph->data[CHAR_BASEBASEIMAGENUMBER] = 101500;
    Chara* plain = standing(2, CHAR_TYPENPC, "plain", 21, 20);
    plain->data[CHAR_BASEBASEIMAGENUMBER] = 5000;
    CharaPlayerExt* ext = CHAR_getPlayerExt(v);
    Chara* places[] = {v, front, mate, ownPet, stray, morph, plain};
    for (int i = 0; i < 7; ++i) ext->targetList[i] = places[i];

    v->data[CHAR_X] = 5;  // the user itself, wherever it stands
    EXPECT_EQ(TECH_getTargetChara(v, 0), v);
    v->data[CHAR_X] = 20;
    EXPECT_EQ(TECH_getTargetChara(v, 1), front);
    front->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(TECH_getTargetChara(v, 1), nullptr);
    front->data[CHAR_BATTLEMODE] = 0;
    front->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_INVISIBLE;
    EXPECT_EQ(TECH_getTargetChara(v, 1), nullptr);
    // A party member counts from anywhere, even in battle.
    EXPECT_EQ(TECH_getTargetChara(v, 2), nullptr);
    makeParty(v, {mate});
    mate->data[CHAR_BATTLEMODE] = 1;
    EXPECT_EQ(TECH_getTargetChara(v, 2), mate);
    EXPECT_EQ(TECH_getTargetChara(v, 3), ownPet);
    EXPECT_EQ(TECH_getTargetChara(v, 4), stray);
    stray->data[CHAR_X] = 22;
    EXPECT_EQ(TECH_getTargetChara(v, 4), nullptr);
    // A resting pet must stand in front itself.
    ownPet->data[CHAR_PET_DEPARTUREBATTLESTATUS] = CHAR_PETWALK_WALKING;
    EXPECT_EQ(TECH_getTargetChara(v, 3), nullptr);
    EXPECT_EQ(TECH_getTargetChara(v, 5), morph);
    EXPECT_EQ(TECH_getTargetChara(v, 6), nullptr);
    EXPECT_EQ(TECH_getTargetChara(v, 7), nullptr);  // empty place
    morph->data[CHAR_USE] = 0;
    EXPECT_EQ(TECH_getTargetChara(v, 5), nullptr);
    EXPECT_EQ(TECH_getTargetChara(v, 10), nullptr);
    EXPECT_EQ(TECH_getTargetChara(v, -1), nullptr);
    EXPECT_EQ(TECH_getTargetChara(nullptr, 0), nullptr);
}

// ---- facing -----------------------------------------------------------------------------------

TEST_F(PartyTarget, InFrontOf) {
    Chara* a = standing(0, CHAR_TYPEPLAYER, "a", 20, 20);
    Chara* b = standing(0, CHAR_TYPEPLAYER, "b", 20, 20);
    struct Case {
        int dir, bx, by, n, floor, expected;
    } cases[] = {
        {2, 20, 20, 1, kFloorA, 0},       // same cell
        {2, 21, 20, 1, kFloorA, 1},       // one ahead
        {2, 22, 20, 1, kFloorA, 0},       // beyond n
        {2, 22, 20, 2, kFloorA, 1},       //
        {1, 22, 18, 2, kFloorA, 1},       // diagonal two ahead
        {1, 22, 19, 2, kFloorA, 0},       // off the diagonal
        {2, 19, 20, 5, kFloorA, 0},       // behind
        {2, 21, 20, 0, kFloorA, 0},       // n = 0
        {2, 21, 20, -3, kFloorA, 0},      // negative n
        {2, 21, 20, 1, kFloorB, 0},       // another floor
        {10, 21, 20, 1, kFloorA, 1},      // only the low three bits of the direction
        {0, 20, 0, INT_MAX, kFloorA, 1},  // far ahead with a huge n
        {0, 21, 0, INT_MAX, kFloorA, 0},
    };
    for (const Case& c : cases) {
        a->data[CHAR_DIR] = c.dir;
        b->data[CHAR_X] = c.bx;
        b->data[CHAR_Y] = c.by;
        b->data[CHAR_FLOOR] = c.floor;
        EXPECT_EQ(NPC_isInFrontOf(a, b, c.n), c.expected)
            << "dir " << c.dir << " at " << c.bx << "," << c.by << " n " << c.n;
    }
    EXPECT_EQ(NPC_isInFrontOf(nullptr, b, 1), 0);
    EXPECT_EQ(NPC_isInFrontOf(a, nullptr, 1), 0);
}

}  // namespace
