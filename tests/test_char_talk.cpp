// Chat lines to one client: the spoken line with its speaker and the sickness words, the "zdr"
// line to a listener (plain and microphone colours), without speaker, from an NPC and to a party,
// on real records with the connection output captured.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "core/translate.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"

namespace {

using chartest::decodeInt;
using chartest::fields;
using chartest::unescape;

using chartest::Zdr;

// Uses its own record and object arrays, made in `SetUp`, on top of the base world; what a client
// receives is read back per descriptor with `zdr`.
class CharTalk : public chartest::CharFixture {
  protected:
    void SetUp() override {
        chartest::CharFixture::SetUp();
        // The base's arrays are released before new ones are made, and before any test places a
        // record, because records belong to the array they were taken from.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(6, 4, 4), 1);
        OBJECT_endObjectArray();
        ASSERT_EQ(OBJECT_initObjectArray(64), 1);
    }

    Chara* npc(const char* name, int x, int y) {
        Chara* c = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, x, y);
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
        return c;
    }
    // A player of the world whose connection has closed (the record keeps its descriptor).
    Chara* disconnected(int fd, const char* name) {
        Chara* c = player(fd, name, 10, 10);
        ConnectTable[fd].use = 0;
        return c;
    }
    // The buffer is filled with 'x' so that a missing terminator would show. The text is copied
    // into the returned string before the buffer goes.
    static std::string talk(Chara* speaker, const char* text, size_t size = 256) {
        std::vector<char> dst(size, 'x');
        const char* r = CHAR_makeTalkMessage(speaker, text, dst.data(), dst.size());
        EXPECT_EQ(r, dst.data());
        return r;
    }
    // The five sickness words are consecutive messages from 1963, so n runs from 0 to 4.
    static std::string word(int n) { return TRANSLATE_getText(1963 + n); }
};

// ---- the spoken line -----------------------------------------------------------------------------

TEST_F(CharTalk, TheSpokenLineNamesALiveSpeaker) {
    Chara* guard = npc("Guard", 5, 5);
    Chara* freed = npc("Gone", 6, 6);
    freed->data[CHAR_USE] = 0;
    // Marked as in use, so that only its place outside the table can be the reason for leaving out
    // the name.
    Chara outside{};  // a record outside the table
    outside.data[CHAR_USE] = 1;
    // Left empty: the check at the end proves that neither an NPC nor a missing speaker costs a
    // roll.
    QueuedRandom rolls;  // no roll is asked of any of these
    EXPECT_EQ(talk(nullptr, "hello"), "hello");
    EXPECT_EQ(talk(guard, "hello"), "Guard: hello");
    EXPECT_EQ(talk(freed, "hello"), "hello");
    EXPECT_EQ(talk(&outside, "hello"), "hello");
    EXPECT_EQ(talk(guard, nullptr), "Guard: ");
    // Six bytes hold the five letters of the name and the terminator.
    EXPECT_EQ(talk(guard, "hello", 6), "Guard");  // cut to the destination, terminated
    EXPECT_TRUE(rolls.asked().empty());
}

TEST_F(CharTalk, SicknessPutsAWordOfADyingVoiceIntoAPlayersSpeech) {
    for (int n = 0; n < 5; ++n) EXPECT_FALSE(word(n).empty()) << "sickness word " << n;
    Chara* ann = player(1, "Ann", 5, 5);
    struct Case {
        int sickness, roll, wordRoll;  // wordRoll -1: no word is drawn
        std::string expected;
    };
    // A roll from 1 to 100 at or below the sickness level brings a word: at level 50, 51 gives
    // plain speech and 50 a word. At level 0 even the lowest roll of 1 is too high.
    const std::vector<Case> cases = {
        {0, 1, -1, "Ann: hi"},
        {50, 51, -1, "Ann: hi"},
        {50, 50, 2, "Ann#:#" + word(2) + " hi"},
        {100, 100, 4, "Ann#:#" + word(4) + " hi"},
        {100, 1, 0, "Ann#:#" + word(0) + " hi"},
    };
    for (const Case& c : cases) {
        ann->data[CHAR_SICKLEVEL] = c.sickness;
        QueuedRandom rolls;
        rolls.push(c.roll);
        if (c.wordRoll >= 0) rolls.push(c.wordRoll);
        EXPECT_EQ(talk(ann, "hi"), c.expected) << "sickness " << c.sickness << " roll " << c.roll;
        // The ranges asked for, in order. The first roll is made even at level 0; the second, 0 to
        // 4, only when a word is needed.
        std::vector<std::pair<int, int>> asked = {{1, 100}};
        if (c.wordRoll >= 0) asked.emplace_back(0, 4);
        EXPECT_EQ(rolls.asked(), asked);
    }
}

// ---- one line to one listener ----------------------------------------------------------------------

TEST_F(CharTalk, ALineToAListenerEscapesTheSpokenTextAndMarksMicrophoneColours) {
    Chara* ann = player(1, "Ann", 5, 5);
    Chara* guard = npc("Guard", 5, 4);
    struct Case {
        int color;
        Zdr expected;
    };
    // Colours 1000 to 1009 are the microphone: the line gets "[MIC]" and the colour is sent less
    // 1000, so 1003 becomes 3. The neighbours 999 and 1010 pass unchanged. In the spoken text the
    // bar becomes \z and the comma \c, while the bar after "P" stays as the separator.
    const std::vector<Case> cases = {
        {3, {obj(guard), "P|Guard: a\\zb\\cc", 3, 1}},
        {999, {obj(guard), "P|Guard: a\\zb\\cc", 999, 1}},
        {1000, {obj(guard), "P|[MIC]Guard: a\\zb\\cc", 0, 1}},
        {1003, {obj(guard), "P|[MIC]Guard: a\\zb\\cc", 3, 1}},
        {1009, {obj(guard), "P|[MIC]Guard: a\\zb\\cc", 9, 1}},
        {1010, {obj(guard), "P|Guard: a\\zb\\cc", 1010, 1}},
    };
    for (const Case& c : cases) {
        clearSent();
        EXPECT_EQ(CHAR_talkToCli(ann, guard, "a|b,c", c.color, 1), 1);
        EXPECT_EQ(zdr(1), std::vector<Zdr>{c.expected}) << "colour " << c.color;
    }
    clearSent();
    // Without a speaker the object is -1 and no name is put in front; a backslash is escaped as
    // \y.
    EXPECT_EQ(CHAR_talkToCliNoCheck(ann, nullptr, "a\\b", 4, 2), 1);
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{-1, "P|a\\yb", 4, 2}}));
}

TEST_F(CharTalk, OnlyAConnectedPlayerIsTalkedToAfterTheCheck) {
    Chara* guard = npc("Guard", 5, 4);
    Chara* bob = disconnected(2, "Bob");
    Chara* leaving = player(3, "Cid", 7, 7);
    CHAR_getPlayerExt(leaving)->leaving = 1;
    Chara* freed = player(4, "Dan", 8, 8);
    freed->data[CHAR_USE] = 0;
    // Each listener fails for another reason: not a player, closed connection, leaving, freed
    // record, null. The cast is needed because the list's element type can't be deduced from a
    // bare nullptr.
    for (Chara* listener : {guard, bob, leaving, freed, static_cast<Chara*>(nullptr)})
        EXPECT_EQ(CHAR_talkToCli(listener, guard, "hi", 0, 0), 0);
    EXPECT_TRUE(named(2, "zdr").empty());
    EXPECT_TRUE(named(3, "zdr").empty());
    EXPECT_TRUE(named(4, "zdr").empty());
    // The unchecked form writes to the descriptor the record names; a null listener has none.
    EXPECT_EQ(CHAR_talkToCliNoCheck(bob, guard, "hi", 0, 0), 1);
    EXPECT_EQ(zdr(2), std::vector<Zdr>({{obj(guard), "P|Guard: hi", 0, 0}}));
    EXPECT_EQ(CHAR_talkToCliNoCheck(nullptr, guard, "hi", 0, 0), 0);
}

TEST_F(CharTalk, ALineWithoutSpeakerReachesOnlyAConnectedPlayer) {
    Chara* ann = player(1, "Ann", 5, 5);
    ann->data[CHAR_SICKLEVEL] = 100;  // no speaker: no sickness word
    Chara* bob = disconnected(2, "Bob");
    Chara* guard = npc("Guard", 5, 4);
    // Gives the NPC Ann's descriptor, so a line wrongly sent to it would turn up among hers.
    guard->data[CHAR_FD] = 1;
    QueuedRandom rolls;
    // The charged item's notice, as the catalogue gives it (GBK).
    const std::string gone = TRANSLATE_format(nullptr, 0, 1363, "Potion|x");
    CHAR_talkToCliNoSpeaker(ann, gone.c_str(), 5);
    CHAR_talkToCliNoSpeaker(bob, "lost", 0);
    CHAR_talkToCliNoSpeaker(guard, "lost", 0);
    CHAR_talkToCliNoSpeaker(nullptr, "lost", 0);
    // The first 8 characters of the notice are the argument "Potion|x", whose bar must arrive as
    // \z; `substr(8)` adds the rest of the message as the catalogue has it.
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{-1, "P|Potion\\zx" + gone.substr(8), 5, 0}}));
    EXPECT_TRUE(named(2, "zdr").empty());
    EXPECT_TRUE(rolls.asked().empty());
}

// ---- an NPC's line and a party's line ----------------------------------------------------------------

TEST_F(CharTalk, AnNpcSpeaksToAConnectedPlayerInColourAndSizeZero) {
    Chara* ann = player(1, "Ann", 5, 5);
    Chara* bob = disconnected(2, "Bob");
    Chara* guard = npc("Guard", 5, 4);
    CHAR_sendNpcTalk(ann, guard, "Welcome, traveller.");
    CHAR_sendNpcTalk(ann, nullptr, "The gate is closed.");
    CHAR_sendNpcTalk(bob, guard, "Welcome.");
    CHAR_sendNpcTalk(guard, guard, "Welcome.");
    CHAR_sendNpcTalk(nullptr, guard, "Welcome.");
    // Exactly two lines, both for Ann: the calls for the closed connection, the NPC and null add
    // none. Without a speaker the line has no name and -1 as its object.
    EXPECT_EQ(zdr(1), std::vector<Zdr>({{obj(guard), "P|Guard: Welcome, traveller.", 0, 0},
                                        {-1, "P|The gate is closed.", 0, 0}}));
    EXPECT_TRUE(named(2, "zdr").empty());
}

TEST_F(CharTalk, APartyLineReachesEveryConnectedMemberFromAnyMember) {
    Chara* ann = player(1, "Ann", 5, 5);
    Chara* bob = player(2, "Bob", 5, 6);
    Chara* cid = disconnected(3, "Cid");
    Chara* dan = player(4, "Dan", 20, 20, kFloorB);  // another floor: a party line still reaches him
    Chara* eve = player(5, "Eve", 6, 6);             // in no party
    Chara* guard = npc("Guard", 5, 4);
    makeParty(ann, {bob, cid, dan});
    // Colour 1002 falls in the microphone range, so it arrives as 2 with the mark.
    const Zdr line{obj(guard), "P|[MIC]Guard: Well fought!", 2, 1};
    // The first argument only picks the party, so each member, even the disconnected Cid, must
    // give the same result: Ann, Bob and Dan get the line, Cid and the outsider Eve do not.
    for (Chara* from : {ann, bob, cid, dan}) {
        clearSent();
        CHAR_talkToParty(from, guard, "Well fought!", 1002, 1);
        for (int fd : {1, 2, 4}) EXPECT_EQ(zdr(fd), std::vector<Zdr>{line}) << "fd " << fd;
        EXPECT_TRUE(named(3, "zdr").empty());
        EXPECT_TRUE(named(5, "zdr").empty());
    }
    clearSent();
    // A player in no party gets the line alone.
    CHAR_talkToParty(eve, guard, "Alone", 0, 0);
    EXPECT_EQ(zdr(5), std::vector<Zdr>({{obj(guard), "P|Guard: Alone", 0, 0}}));
    EXPECT_TRUE(named(1, "zdr").empty());
    clearSent();
    // An NPC or null as the starting point reaches nobody, not even the party made above.
    CHAR_talkToParty(guard, guard, "Nobody", 0, 0);
    CHAR_talkToParty(nullptr, guard, "Nobody", 0, 0);
    for (int fd = 1; fd <= 5; ++fd) EXPECT_TRUE(named(fd, "zdr").empty()) << "fd " << fd;
}

}  // namespace
