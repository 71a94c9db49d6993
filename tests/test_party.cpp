// Parties on real floors and records with the connection output captured: joining a lone player or a
// party, the request to the players in front and its choice window, leaving, disbanding and closing
// ranks, and the "PartyEvent" script that may refuse a join or a leave (but not the leave at logout).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_party.h"
#include "char/char_services.h"
#include "core/const_source.h"
#include "core/translate.h"
#include "core/util.h"
#include "lua/npc_lua.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

constexpr int kEast = 2;  // direction whose front cell is x + 1

class Party : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // Room for a whole choice window of players, each with its own connection.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(16, 4, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
        SetupConfig.fdnum = 16;
        ASSERT_EQ(CONNECT_initTable(), 1);
        NPC_Lua_ClearEvents();
        openScript(CONST_buildScriptConstTable());
        ASSERT_EQ(exec("Answer = 1 function Party(a, b, mode) Seen = a .. ',' .. b .. ',' .. mode "
                       "return Answer end"),
                  "");
    }
    void TearDown() override {
        closeScript();
        NPC_Lua_ClearEvents();
        chartest::CharFixture::TearDown();
    }
    // A player that accepts party requests.
    Chara* open(int fd, const char* name, int x, int y) {
        Chara* c = player(fd, name, x, y);
        c->data[CHAR_FLG] |= 1 << CHAR_FLG_PARTY;
        return c;
    }
    static CharaPlayerExt* ext(Chara* c) { return CHAR_getPlayerExt(c); }
    static std::string escaped(const std::string& s) {
        char buf[2048];
        return UTIL_escapeField(s.c_str(), buf, sizeof buf);
    }
    static std::string text(int id, const char* name = "") {
        char buf[256];
        TRANSLATE_format(buf, sizeof buf, id, name);
        return buf;
    }
    // The two integers of each "bNY" line of fd, as "kind result".
    static std::vector<std::string> bny(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "bNY")) {
            const auto f = fields(l);
            out.push_back(
                f.size() == 3 ? std::to_string(decodeInt(f[1])) + " " + std::to_string(decodeInt(f[2])) : l);
        }
        return out;
    }
    static std::vector<int> tfcu(int fd) {
        std::vector<int> out;
        for (const std::string& l : named(fd, "TFCu")) out.push_back(decodeInt(fields(l)[1]));
        return out;
    }
    // The leader marks (action 41) the watcher at fd saw, as their data values.
    static std::vector<std::string> leaderMarks(int fd) {
        flush(fd);
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "NI")) {
            const auto parts = e(unescape(fields(l)[1]));
            if (parts.size() >= 6 && parts[3] == "41") out.push_back(parts[5]);
        }
        return out;
    }
    static std::vector<std::string> e(const std::string& s) {
        std::vector<std::string> out;
        size_t p = 0;
        for (size_t q; (q = s.find('|', p)) != std::string::npos; p = q + 1)
            out.push_back(s.substr(p, q - p));
        out.push_back(s.substr(p));
        return out;
    }
    void partyOn() { NPC_Lua_RegisterEvent("PartyEvent", "Party"); }
};

// ---- joining ------------------------------------------------------------------------------------

TEST_F(Party, RequestToALonePlayerMakesItLeader) {
    Chara* a = open(1, "ann", 10, 10);
    Chara* b = open(2, "bob", 11, 10);
    player(3, "watcher", 12, 12);
    a->data[CHAR_DIR] = kEast;
    std::snprintf(CHAR_getWalkQueue(a), CHAR_WALKQUEUE_SIZE, "%s", "ccc");
    CHAR_JoinPartyRequest(a);

    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_LEADER);
    EXPECT_EQ(ext(b)->party[0], b);
    EXPECT_EQ(ext(b)->party[1], a);
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_CLIENT);
    EXPECT_EQ(ext(a)->party[0], b);
    EXPECT_STREQ(CHAR_getWalkQueue(a), "");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(499)});
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 1"});
    EXPECT_EQ(tfcu(1), std::vector<int>{0});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{text(498, "ann")});
    EXPECT_EQ(tfcu(2), std::vector<int>{0});
    EXPECT_TRUE(bny(2).empty());
    EXPECT_EQ(named(1, "JJQj").size(), 2u);  // both places of the new party
    EXPECT_EQ(leaderMarks(3), std::vector<std::string>{"1"});

    // A third player facing the member joins the member's leader, in the next free place.
    Chara* c = open(4, "cid", 9, 10);
    c->data[CHAR_DIR] = kEast;
    clearSent();
    CHAR_JoinPartyRequest(c);
    EXPECT_EQ(ext(b)->party[2], c);
    EXPECT_EQ(ext(c)->party[0], b);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(498, "cid")});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{text(498, "cid")});
    EXPECT_EQ(bny(4), std::vector<std::string>{"1 1"});
    EXPECT_TRUE(leaderMarks(3).empty());
}

TEST_F(Party, RequestsThatFindNobodyOrAreRefused) {
    Chara* a = open(1, "ann", 10, 10);
    a->data[CHAR_DIR] = kEast;
    struct Case {
        const char* what;
        bool text500;
    };
    // An empty front cell.
    CHAR_JoinPartyRequest(a);
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 0"});
    EXPECT_TRUE(systemMessages(1).empty());
    // Players there, but in battle, switched off or hidden: text 500.
    Chara* b = player(2, "bob", 11, 10);
    Chara* c = open(3, "cid", 11, 10);
    c->data[CHAR_BATTLEMODE] = 1;
    Chara* d = open(4, "dan", 11, 10);
    d->data[CHAR_WORKFLG] |= 1 << CHAR_WORKFLG_INVISIBLE;
    clearSent();
    CHAR_JoinPartyRequest(a);
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 0"});
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(500)});
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    // A player in a party or in battle is answered at once.
    a->data[CHAR_BATTLEMODE] = 1;
    clearSent();
    CHAR_JoinPartyRequest(a);
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 0"});
    EXPECT_TRUE(systemMessages(1).empty());
    a->data[CHAR_BATTLEMODE] = 0;
    // A script that refuses the join: text 500.
    d->data[CHAR_WORKFLG] = 0;
    ASSERT_EQ(exec("Answer = 0"), "");
    partyOn();
    clearSent();
    CHAR_JoinPartyRequest(a);
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 0"});
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(500)});
    EXPECT_EQ(global("Seen"),
              std::to_string(a->data[CHAR_INDEX]) + "," + std::to_string(d->data[CHAR_INDEX]) + ",0");
    EXPECT_EQ(d->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

TEST_F(Party, SeveralCandidatesOpenTheChoiceWindow) {
    Chara* a = open(1, "ann", 10, 10);
    a->data[CHAR_DIR] = kEast;
    Chara* lead = open(2, "lead", 12, 10);
    Chara* member = open(3, "mem", 11, 10);
    makeParty(lead, {member});
    Chara* solo = open(4, "solo", 11, 10);
    CHAR_JoinPartyRequest(a);
    ASSERT_EQ(named(1, "BZ").size(), 1u);
    const auto f = fields(named(1, "BZ")[0]);
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(decodeInt(f[1]), 2);
    EXPECT_EQ(decodeInt(f[2]), 2);
    EXPECT_EQ(decodeInt(f[3]), 4);
    EXPECT_EQ(decodeInt(f[4]), -1);
    EXPECT_EQ(unescape(f[5]), escaped(text(501) + "mem\nsolo\n"));
    EXPECT_TRUE(bny(1).empty());
    // The member stands for its party: the join goes to its leader.
    EXPECT_EQ(ext(a)->partyCandidates[0], member);

    struct Refused {
        int button;
        const char* row;
    };
    for (const Refused& r : {Refused{2, "1"}, Refused{1, "0"}, Refused{1, "11"}, Refused{1, "x"},
                             Refused{1, "3"}, Refused{1, ""}, Refused{1, "99999999999999999999"}}) {
        SCOPED_TRACE(r.row);
        clearSent();
        CHAR_answerPartyWindow(a, r.button, r.row);
        EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(785)});
        EXPECT_EQ(bny(1), std::vector<std::string>{"1 0"});
        EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    }
    // A leader that moved away is refused too; the answer goes through every test again.
    lead->data[CHAR_X] = 30;
    clearSent();
    CHAR_answerPartyWindow(a, 1, "1");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(785)});
    lead->data[CHAR_X] = 11;
    clearSent();
    CHAR_answerPartyWindow(a, 1, "1");
    EXPECT_EQ(bny(1), std::vector<std::string>{"1 1"});
    EXPECT_EQ(ext(lead)->party[2], a);
    EXPECT_EQ(ext(a)->party[0], lead);
    // Already in a party: refused.
    clearSent();
    CHAR_answerPartyWindow(a, 1, "2");
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(785)});
    EXPECT_EQ(solo->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

TEST_F(Party, TheWindowListsAtMostTenPlayers) {
    Chara* a = open(1, "ann", 10, 10);
    a->data[CHAR_DIR] = kEast;
    std::string names;
    for (int i = 0; i < 11; ++i) {
        const std::string name = "p" + std::to_string(i);
        open(2 + i, name.c_str(), 11, 10);
        if (i < 10) names += name + "\n";
    }
    CHAR_JoinPartyRequest(a);
    ASSERT_EQ(named(1, "BZ").size(), 1u);
    EXPECT_EQ(unescape(fields(named(1, "BZ")[0])[5]), escaped(text(501) + names));
}

TEST_F(Party, JoinRefusesWhatWouldBreakTheParty) {
    Chara* lead = open(1, "lead", 10, 10);
    Chara* m[4];
    for (int i = 0; i < 4; ++i) m[i] = open(2 + i, ("m" + std::to_string(i)).c_str(), 11, 10);
    makeParty(lead, {m[0], m[1], m[2], m[3]});
    Chara* late = open(6, "late", 12, 10);
    testing::internal::CaptureStdout();
    EXPECT_EQ(CHAR_JoinParty(late, m[1]), 0);
    EXPECT_NE(stdoutText().find("err none empty party slot"), std::string::npos);
    EXPECT_EQ(late->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    // Joining oneself, or joining a second party, is refused.
    EXPECT_EQ(CHAR_JoinParty(late, late), 0);
    EXPECT_EQ(CHAR_JoinParty(m[0], late), 0);
    EXPECT_EQ(late->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    // An inactive lone target cannot lead.
    Chara* idle = open(7, "idle", 13, 10);
    idle->data[CHAR_ACTIVE] = 0;
    EXPECT_EQ(CHAR_JoinParty(late, idle), 0);
    EXPECT_EQ(idle->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
}

// ---- leaving ------------------------------------------------------------------------------------

TEST_F(Party, AMemberLeavesAndTheOthersCloseRanks) {
    Chara* lead = open(1, "lead", 10, 10);
    Chara* a = open(2, "a", 10, 11);
    Chara* b = open(3, "b", 10, 12);
    Chara* c = open(4, "c", 10, 13);
    makeParty(lead, {a, b, c});
    EXPECT_EQ(CHAR_LeaveParty(b), 1);
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(ext(b)->party[0], nullptr);
    EXPECT_EQ(ext(lead)->party[1], a);
    EXPECT_EQ(ext(lead)->party[2], nullptr);
    EXPECT_EQ(ext(lead)->party[3], c);  // members keep their places
    EXPECT_EQ(systemMessages(3), std::vector<std::string>{text(504)});
    EXPECT_EQ(tfcu(3), std::vector<int>{1});
    EXPECT_EQ(bny(3), std::vector<std::string>{"0 1"});
    for (int fd : {1, 2, 4}) {
        SCOPED_TRACE(fd);
        EXPECT_EQ(systemMessages(fd), std::vector<std::string>{text(503, "b")});
        EXPECT_EQ(tfcu(fd), std::vector<int>{1});
        EXPECT_TRUE(bny(fd).empty());
    }
    // c was two cells behind a: it stepped onto the cell b left.
    EXPECT_EQ(c->data[CHAR_X], 10);
    EXPECT_EQ(c->data[CHAR_Y], 12);
    EXPECT_EQ(a->data[CHAR_Y], 11);
    EXPECT_EQ(lead->data[CHAR_PARTYMODE], CHAR_PARTY_LEADER);
}

TEST_F(Party, TheLastMemberLeavingEndsTheParty) {
    Chara* lead = open(1, "lead", 10, 10);
    Chara* a = open(2, "a", 11, 10);
    player(3, "watcher", 12, 12);
    makeParty(lead, {a});
    EXPECT_EQ(CHAR_LeaveParty(a), 1);
    EXPECT_EQ(lead->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(ext(lead)->party[0], lead);
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{text(504)});
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(503, "a")});
    EXPECT_EQ(leaderMarks(3), std::vector<std::string>{"0"});
    // The next joiner takes place 1 of a new party.
    clearSent();
    EXPECT_EQ(CHAR_JoinParty(a, lead), 1);
    EXPECT_EQ(ext(lead)->party[1], a);
    EXPECT_EQ(leaderMarks(3), std::vector<std::string>{"1"});
}

TEST_F(Party, ALeaderDisbandsWithOrWithoutTexts) {
    struct Case {
        int notify;
        int fd;  // the leader's; the members follow
        std::vector<std::string> texts;
        std::vector<int> tfcu;
    };
    player(7, "watcher", 12, 12);
    for (const Case& k : {Case{1, 1, {text(502)}, {1}}, Case{0, 4, {}, {}}}) {
        SCOPED_TRACE(k.notify);
        clearSent();
        Chara* lead = open(k.fd, "lead", 10, 10);
        Chara* a = open(k.fd + 1, "a", 11, 10);
        Chara* b = open(k.fd + 2, "b", 12, 10);
        makeParty(lead, {a, nullptr, b});
        EXPECT_EQ(CHAR_DischargeParty(lead, k.notify), 1);
        for (Chara* m : {lead, a, b}) {
            const int fd = m->data[CHAR_FD];
            EXPECT_EQ(m->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
            EXPECT_EQ(ext(m)->party[0], nullptr);
            EXPECT_EQ(systemMessages(fd), k.texts);
            EXPECT_EQ(tfcu(fd), k.tfcu);
            EXPECT_EQ(bny(fd), std::vector<std::string>{"0 1"});
        }
        for (Chara* p : ext(lead)->party) EXPECT_EQ(p, nullptr);
        EXPECT_EQ(leaderMarks(7), std::vector<std::string>{"0"});
    }
}

TEST_F(Party, DischargeAnswers) {
    Chara* lead = open(1, "lead", 10, 10);
    Chara* a = open(2, "a", 11, 10);
    makeParty(lead, {a});
    Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 5, 5);
    EXPECT_EQ(CHAR_DischargeParty(pet, 1), 0);
    EXPECT_EQ(CHAR_DischargeParty(nullptr, 1), 0);
    // A member whose leader is gone cannot leave through the discharge, but is in no party after it.
    lead->data[CHAR_USE] = 0;
    EXPECT_EQ(CHAR_DischargeParty(a, 1), 0);
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    // A player in no party: nothing to do, still 1.
    EXPECT_EQ(CHAR_DischargeParty(a, 1), 1);
}

TEST_F(Party, AScriptMayRefuseALeaveButNotTheOneAtLogout) {
    Chara* lead = open(1, "lead", 10, 10);
    Chara* a = open(2, "a", 11, 10);
    makeParty(lead, {a});
    ASSERT_EQ(exec("Answer = 0"), "");
    partyOn();
    EXPECT_EQ(CHAR_LeaveParty(a), 0);
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_CLIENT);
    EXPECT_EQ(global("Seen"),
              std::to_string(a->data[CHAR_INDEX]) + "," + std::to_string(lead->data[CHAR_INDEX]) + ",1");
    CHAR_leavePartyAtLogout(a);
    EXPECT_EQ(a->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(ext(lead)->party[1], nullptr);
    EXPECT_EQ(lead->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    // A leader logging out releases its members whatever the script says.
    Chara* b = open(3, "b", 12, 10);
    makeParty(lead, {b});
    CHAR_leavePartyAtLogout(lead);
    EXPECT_EQ(b->data[CHAR_PARTYMODE], CHAR_PARTY_NONE);
    EXPECT_EQ(ext(b)->party[0], nullptr);
}

}  // namespace
