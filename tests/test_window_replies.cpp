// The answers to windows ("xD"): the duel choice, the item-give choices, the windows a player opens
// on itself and the window answers of NPCs, in-process on the battle fixture's floors.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_view.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_object.h"
#include "net/encounter_handlers.h"
#include "net/kwel_dispatch.h"
#include "npc/npc_types.h"
#include "support/battle_fixture.h"
#include "support/queued_random.h"

namespace {

using chartest::b62;

constexpr int kMsgDuelNotStarted = 728;
constexpr int kTypeOther = 26;  // an item type that nobody wears

// What the recording handlers below saw.
struct Seen {
    // One entry per handler call, in call order: "use:<slot>" from recordUse,
    // "window:<seqNo>:<button>:<data>" from recordWindow. Comparing the whole vector therefore
    // also checks that a handler ran just once.
    std::vector<std::string> calls;
    // recordUse adds one pointer, recordWindow adds two (the NPC, then the player), so an index
    // here doesn't match the same index in `calls` once a window was recorded.
    std::vector<Chara*> targets;
};
// Global because the handlers are plain function pointers and can carry no context. SetUp resets
// it, and tests that loop over cases on one set-up must reset it again for each case.
Seen g_seen;

// Stands in for an item's use function and only notes the slot and the receiver. It leaves the
// item alone, so the same potion can serve several cases in a row.
void recordUse(Chara*, Chara* target, int slot, int) {
    g_seen.calls.push_back("use:" + std::to_string(slot));
    g_seen.targets.push_back(target);
}

void recordWindow(Chara* npc, Chara* player, int seqNo, int button, const char* data) {
    g_seen.calls.push_back("window:" + std::to_string(seqNo) + ":" + std::to_string(button) + ":" + data);
    g_seen.targets.push_back(npc);
    g_seen.targets.push_back(player);
}

class WindowReplyTest : public battletest::BattleFixture {
  protected:
    // The cases use up the battle pool to reach the "no free battle" answer, so it is kept small.
    WindowReplyTest() : BattleFixture({.battles = 4}) {}
    void SetUp() override {
        BattleFixture::SetUp();
        // Replaces the character array made by the base fixture. This has to happen before a test
        // creates its characters, because pointers into the old array mean nothing afterwards.
        CHAR_endCharArray();
        ASSERT_EQ(CHAR_initCharArray(14, 4, 4), 1);
        g_seen = Seen{};
    }

    // The answer of connection fd's client to window `window` on `object`, sent from where its character
    // stands; the console output.
    std::string reply(int fd, int window, int object, int button, const std::string& text) {
        // A connection without a character reports position (0, 0). Otherwise the position is the
        // server's own, so the answer doesn't move the character; a test that needs a differing
        // position has to fill the arguments itself.
        const Chara* c = ConnectTable[fd].chara;
        KwelArgs args{};
        args.ints[1] = c ? c->data[CHAR_X] : 0;
        args.ints[2] = c ? c->data[CHAR_Y] : 0;
        args.ints[3] = window;
        args.ints[4] = object;
        args.ints[5] = button;
        // Only the pointer is stored: `text` has to outlive the handler call below, which it does
        // as the caller's argument.
        args.strs[6] = text.c_str();
        const std::string out = maptest::captured([&] { kwelproto_xD_recv(fd, args); });
        flush(fd);
        return out;
    }
    // Keeps only exact "dAgg 0 0 " lines, one entry per line sent. Comparing the result with a
    // one-element vector thus fails both when the line is absent and when it was sent twice.
    static std::vector<std::string> dAggZero(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "dAgg"))
            if (l == "dAgg 0 0 ") out.push_back(l);
        return out;
    }
};

// ---- window 2: the duel choice ---------------------------------------------------------------------------

class DuelChoiceTest : public WindowReplyTest {
  protected:
    // Puts bob and carol on the one cell alice faces, then sends her duel request. With two
    // candidates the server opens the choice window and stores the list: entry 0 is bob and entry
    // 1 is carol, so the answer "1" means bob and "2" means carol.
    void SetUp() override {
        WindowReplyTest::SetUp();
        a = player(1, "alice", 5, 5);
        a->data[CHAR_DIR] = 0;  // north, towards (5, 4)
        b = willing(2, "bob");
        c = willing(3, "carol");
        KwelArgs args{};
        args.ints[1] = 5;
        args.ints[2] = 5;
        maptest::captured([&] { kwelproto_ik_recv(1, args); });
        flush(1);
        ASSERT_EQ(named(1, "BZ").size(), 1u);  // two candidates: the choice window
        ASSERT_EQ(CHAR_getDuelCandidate(a, 0), b);
        ASSERT_EQ(CHAR_getDuelCandidate(a, 1), c);
        // Drops the choice window's own BZ line, so that the cases see only what the answer
        // causes.
        clearSent();
    }
    // A player on the cell in front of alice with the duel flag on; without the flag it would not
    // count as a candidate, as the "no longer willing" case shows.
    Chara* willing(int fd, const char* name) {
        Chara* p = player(fd, name, 5, 4);
        CHAR_onFlg(__FILE__, __LINE__, p, CHAR_FLG_DUEL);
        return p;
    }

  public:  // the cases below shape them
    // A TEST_F body is a class derived from this one, and C++ gives it no access to protected
    // members through a plain DuelChoiceTest& or &DuelChoiceTest::c. The case table uses both
    // forms, so these are public.
    Chara *a = nullptr, *b = nullptr, *c = nullptr;
};

TEST_F(DuelChoiceTest, TheChosenCandidateIsChallengedOrTheChallengerHearsNoDuel) {
    const struct Case {
        const char* name;
        // Runs after the list was stored and before the answer is sent, so it changes the world
        // between the request and the choice. The server has to check the candidate again and
        // can't rely on the stored list.
        std::function<void(DuelChoiceTest&)> shape;
        int button;
        const char* text;
        // A member pointer and not a Chara*, because SetUp runs again for each case and assigns
        // the characters anew. It is resolved only after that.
        Chara* DuelChoiceTest::*opponent;  // who fights alice; null: nobody
        bool message728;
    } cases[] = {
        {"the second candidate", [](DuelChoiceTest&) {}, 0, "2", &DuelChoiceTest::c, false},
        {"cancel", [](DuelChoiceTest&) {}, NPC_BUTTON_CLOSE, "1", nullptr, false},
        {"no number", [](DuelChoiceTest&) {}, 0, "one", nullptr, false},
        {"number zero", [](DuelChoiceTest&) {}, 0, "0", nullptr, false},
        {"past the list", [](DuelChoiceTest&) {}, 0, "3", nullptr, false},
        {"past the longest list", [](DuelChoiceTest&) {}, 0, "11", nullptr, false},
        {"walked away", [](DuelChoiceTest& t) { t.b->data[CHAR_Y] = 3; }, 0, "1", nullptr, false},
        {"no longer willing", [](DuelChoiceTest& t) { CHAR_offFlg(__FILE__, __LINE__, t.b, CHAR_FLG_DUEL); },
         0, "1", nullptr, false},
        {"fighting elsewhere", [](DuelChoiceTest& t) { t.b->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT; },
         0, "1", nullptr, false},
        {"logged out", [](DuelChoiceTest& t) { t.b->data[CHAR_USE] = 0; }, 0, "1", nullptr, false},
        {"a member stands for its leader",
         [](DuelChoiceTest& t) {
             // Bob is in the list, but as a party member with carol in party[0], the leader's
             // place. The answer "1" picks bob and the battle goes to carol.
             t.b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
             CHAR_getPlayerExt(t.b)->party[0] = t.c;
         },
         0, "1", &DuelChoiceTest::c, false},
        {"a member without a leader",
         [](DuelChoiceTest& t) {
             t.b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
             CHAR_getPlayerExt(t.b)->party[0] = nullptr;
         },
         0, "1", nullptr, false},
        {"a member led by no player",
         [](DuelChoiceTest& t) {
             t.b->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
             // The leader's place holds a character of another type than player, which must end
             // like an empty place: no battle, and the "dAgg 0 0 " line.
             CHAR_getPlayerExt(t.b)->party[0] = worldtest::newChara(2, CHAR_TYPEENEMY);
         },
         0, "1", nullptr, false},
        {"no free battle",
         [](DuelChoiceTest&) {
             // Takes every battle record, so the candidate is valid but no battle can be created.
             // It is the one case that also expects the message.
             for (int i = 0; i < BattleNum; ++i) ASSERT_GE(BATTLE_CreateBattle(), 0);
         },
         0, "1", nullptr, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The framework has already run SetUp once before the body, so each round tears down
        // first. The set-up of the last round is cleaned by the framework's own TearDown.
        TearDown();
        SetUp();
        k.shape(*this);
        // Read before the answer: the "no free battle" case fills the records itself, and the
        // check further down that none is in use could not hold for it.
        const bool recordsTaken = anyRecordInUse();
        QueuedRandom rnd;
        // Rolls that aren't queued give 0, so starting a battle doesn't depend on chance.
        rnd.setFallback(0);
        reply(1, 2, -1, k.button, k.text);
        Chara* expected = k.opponent ? this->*k.opponent : nullptr;
        if (expected) {
            // Checked first because the comparison below would also hold if both characters had
            // the same negative index, that is, no battle at all.
            ASSERT_GE(a->data[CHAR_BATTLEINDEX], 0);
            EXPECT_EQ(expected->data[CHAR_BATTLEINDEX], a->data[CHAR_BATTLEINDEX]);
            EXPECT_TRUE(dAggZero(1).empty());
        } else {
            EXPECT_EQ(a->data[CHAR_BATTLEMODE], 0);
            if (!recordsTaken) {
                EXPECT_FALSE(anyRecordInUse());
            }
            EXPECT_EQ(dAggZero(1), std::vector<std::string>{"dAgg 0 0 "});
        }
        // Compares the full list of messages, so the other cases also prove that nothing was said
        // to alice.
        EXPECT_EQ(messages(1), k.message728 ? std::vector<std::string>{text(kMsgDuelNotStarted)}
                                            : std::vector<std::string>{});
    }
}

TEST_F(DuelChoiceTest, TheNextLoginOnTheRecordAnswersNoCandidateOfTheLastChallenge) {
    // Loading a character clears and refills its record; alice's list must go with her.
    CHAR_clearChara(a);
    // The same record is used again, so `a` stays valid. The fields set below put the new
    // character on the old cell and connection; only the candidate list could still tie it to the
    // earlier challenge.
    CHAR_initChara(a, CHAR_TYPEPLAYER);
    a->data[CHAR_USE] = 1;
    a->data[CHAR_MAPID] = MAPSET_NORMAL;
    a->data[CHAR_FLOOR] = kFloorA;
    a->data[CHAR_X] = 5;
    a->data[CHAR_Y] = 5;
    a->data[CHAR_FD] = 1;
    // Looks at every entry up to CHAR_DUELLISTMAX, not just the two that were filled.
    for (int n = 0; n < CHAR_DUELLISTMAX; ++n) EXPECT_EQ(CHAR_getDuelCandidate(a, n), nullptr) << n;
    QueuedRandom rnd;
    rnd.setFallback(0);
    reply(1, 2, -1, 0, "1");  // bob still stands in front, willing
    EXPECT_EQ(dAggZero(1), std::vector<std::string>{"dAgg 0 0 "});
    EXPECT_FALSE(anyRecordInUse());
    EXPECT_EQ(b->data[CHAR_BATTLEMODE], 0);
}

// ---- windows 7 and 8: giving an item to a chosen character or pet ------------------------------------

class GiveItemTest : public WindowReplyTest {
  protected:
    // Builds a giver with one usable item and a filled give list, as if the first window were
    // already open. The tests then only send answers to window 7 or 8.
    void SetUp() override {
        WindowReplyTest::SetUp();
        openBareScript();  // the use of an item asks the script events first
        setPages(1);
        giver = bagPlayer(1, "giver", 5, 5);
        near = player(2, "near", 9, 5);  // 4 cells away
        far = player(3, "far", 10, 5);   // 5 cells away
        pet = petOf(giver, 0);
        for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) giver->data[CHAR_ITEMINDEX + s] = -1;
        // The second bag page is shown: client slot 8 is slot 28.
        giver->data[CHAR_SHOWNBAGPAGE] = 1;
        potion = worldtest::makeItem(100, kTypeOther);
        ITEM_itemArray[potion].part.data[ITEMSET_ABLEUSEFIELD] = 1;
        // The handler table starts at ITEMSET_INITFUNC, so that value is subtracted to get the
        // index. The cast switches off type checking: recordUse has to keep the parameters with
        // which the server calls a use function.
        ITEM_itemArray[potion].part.handlers[ITEMSET_USEFUNC - ITEMSET_INITFUNC] =
            reinterpret_cast<ItemFunction>(&recordUse);
        CHAR_setItemIndex(__FILE__, __LINE__, giver, 28, potion);
        ASSERT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, giver, 28), potion);
        CharaPlayerExt* ext = CHAR_getPlayerExt(giver);
        // Answers count from 1: "1" is the giver, "2" near and "3" far.
        ext->giveList[0] = giver;
        ext->giveList[1] = near;
        ext->giveList[2] = far;
        // The slot is stored as the client numbers it. The expected "use:28" shows that it is
        // translated with the shown page: 8 + 20 on page 1.
        ext->giveSlot = 8;
    }

  public:  // the cases below name them
    Chara *giver = nullptr, *near = nullptr, *far = nullptr, *pet = nullptr;
    int potion = -1;
};

// Near stands at x 9 and the giver at x 5, a distance of 4, which is accepted; far at x 10 is 5
// away and refused. "4" and "11" name no filled entry, and "2x" is refused although it begins with
// a valid number.
TEST_F(GiveItemTest, AnotherCharacterWithinFourCellsReceivesTheItemOfTheShownPage) {
    const struct {
        int button;
        const char* text;
        Chara* GiveItemTest::*receiver;  // null: nobody
    } cases[] = {
        {0, "2", &GiveItemTest::near},
        {NPC_BUTTON_CLOSE, "2", nullptr},
        {0, "3", nullptr},
        {0, "4", nullptr},
        {0, "0", nullptr},
        {0, "11", nullptr},
        {0, "2x", nullptr},
        {0, "", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " button " + std::to_string(k.button));
        // All cases share one set-up, so the recorder is cleared or the first case's call would
        // show up in the later ones.
        g_seen = Seen{};
        reply(1, 7, -1, k.button, k.text);
        if (k.receiver) {
            EXPECT_EQ(g_seen.calls, std::vector<std::string>{"use:28"});
            EXPECT_EQ(g_seen.targets, std::vector<Chara*>{this->*k.receiver});
        } else {
            EXPECT_TRUE(g_seen.calls.empty());
        }
    }
    // Giving to somebody else goes straight to the use function; the second window is only for
    // choosing oneself.
    EXPECT_TRUE(named(1, "BZ").empty());
}

// Answering "1" to window 7 uses nothing yet: it stores the giver as giveTarget and opens window
// 8. The answers to that window then depend on the stored target.
TEST_F(GiveItemTest, ChoosingOneselfOffersOnesPetsAndTheSecondWindowGivesToThem) {
    reply(1, 7, -1, 0, "1");
    EXPECT_TRUE(g_seen.calls.empty());
    EXPECT_EQ(CHAR_getPlayerExt(giver)->giveTarget, giver);
    // BZ <type 14> <buttons: close> <window 8> <no object> <empty text>
    EXPECT_EQ(named(1, "BZ"),
              std::vector<std::string>{"BZ " + b62(14) + " " + b62(2) + " " + b62(8) + " " + b62(-1) + "  "});
    // In window 8 "1" is the stored character itself and "2" its pet in slot 0. "3" would be pet
    // slot 1, which is empty here, and "7" pet slot 6.
    const struct {
        int button;
        const char* text;
        Chara* GiveItemTest::*receiver;  // null: nobody
    } cases[] = {
        {0, "1", &GiveItemTest::giver},
        {0, "2", &GiveItemTest::pet},
        {0, "3", nullptr},
        {0, "7", nullptr},
        {0, "0", nullptr},
        {NPC_BUTTON_CLOSE, "2", nullptr},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.text) + " button " + std::to_string(k.button));
        g_seen = Seen{};
        reply(1, 8, -1, k.button, k.text);
        if (k.receiver) {
            EXPECT_EQ(g_seen.calls, std::vector<std::string>{"use:28"});
            EXPECT_EQ(g_seen.targets, std::vector<Chara*>{this->*k.receiver});
        } else {
            EXPECT_TRUE(g_seen.calls.empty());
        }
    }
}

// Three refusals come first: no target, a target 5 cells away, and a near one no longer in use.
// The recorder isn't cleared between them, so one check covers all three. The last answer succeeds
// after only CHAR_USE is restored, which shows that the refusal before it came from that field.
TEST_F(GiveItemTest, ThePetWindowNeedsAStoredCharacterStillThereAndNear) {
    reply(1, 8, -1, 0, "1");  // nobody chosen yet
    CharaPlayerExt* ext = CHAR_getPlayerExt(giver);
    ext->giveTarget = far;
    reply(1, 8, -1, 0, "1");
    ext->giveTarget = near;
    near->data[CHAR_USE] = 0;
    reply(1, 8, -1, 0, "1");
    EXPECT_TRUE(g_seen.calls.empty());
    near->data[CHAR_USE] = 1;
    reply(1, 8, -1, 0, "1");
    EXPECT_EQ(g_seen.targets, std::vector<Chara*>{near});
}

// ---- which window an answer reaches -------------------------------------------------------------------

class WindowRouteTest : public WindowReplyTest {
  protected:
    void SetUp() override {
        WindowReplyTest::SetUp();
        hero = player(1, "hero", 5, 5);
        other = player(2, "other", 6, 5);
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 5, 6);
        // The callback is what makes this NPC answer windows; the tests recognise a delivered
        // answer by what recordWindow noted.
        CHAR_setCallback<NpcWindowTalkedFunc>(npc, CHAR_WINDOWTALKEDFUNC_PTR, recordWindow);
    }
    static bool cheatLine(const std::string& out) { return out.find(" Talker cheat! ") != std::string::npos; }
    Chara *hero = nullptr, *other = nullptr, *npc = nullptr;
};

// Sends the arguments by hand because reply() would report the server's position. The record says
// x 4 and the client says 5, and afterwards the hero stands on 5. In the text, backslash-n becomes
// a line break and backslash-c a comma, so the handler gets "a", a line break, "b,c".
TEST_F(WindowRouteTest, AnNpcsWindowReachesItsHandlerWithTheTextUnescaped) {
    hero->data[CHAR_X] = 4;  // the client shows the hero one cell further
    KwelArgs args{};
    args.ints[1] = 5;
    args.ints[2] = 5;
    args.ints[3] = 301;
    args.ints[4] = obj(npc);
    args.ints[5] = NPC_BUTTON_OK;
    args.strs[6] = "a\\nb\\cc";
    maptest::captured([&] { kwelproto_xD_recv(1, args); });
    EXPECT_EQ(hero->data[CHAR_X], 5);
    EXPECT_EQ(g_seen.calls, std::vector<std::string>{"window:301:1:a\nb,c"});
    EXPECT_EQ(g_seen.targets, (std::vector<Chara*>{npc, hero}));
}

TEST_F(WindowRouteTest, AnswersAreDroppedInBattleHiddenOrForObjectsThatAreNoLiveCharacter) {
    const int item = worldtest::makeItem(5, kTypeOther);
    const int itemObj = addObject(OBJTYPE_ITEM, MAPSET_NORMAL, kFloorA, 5, 6, item);
    Chara* gone = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 5, 7);
    CHAR_setCallback<NpcWindowTalkedFunc>(gone, CHAR_WINDOWTALKEDFUNC_PTR, recordWindow);
    // The number is read while the object still exists, so the answer names one that was valid
    // earlier, as a client with an old window would.
    const int goneObj = obj(gone);
    OBJECT_removeObject(goneObj);
    Chara* asleep = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 4, 6);
    CHAR_setCallback<NpcWindowTalkedFunc>(asleep, CHAR_WINDOWTALKEDFUNC_PTR, recordWindow);
    asleep->data[CHAR_USE] = 0;
    Chara* mute = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 6, 6);  // no window handler
    // An item-give list the built-in window 7 would use: none of these answers may reach it.
    CHAR_getPlayerExt(hero)->giveList[0] = other;
    const struct {
        const char* name;
        int object;
        // `before` puts the hero in the state under test and `after` takes it back, so that the
        // next case is refused for its own reason only.
        std::function<void()> before, after;
    } cases[] = {
        {"an item object", itemObj, [] {}, [] {}},
        {"a removed object", goneObj, [] {}, [] {}},
        {"a character not in use", obj(asleep), [] {}, [] {}},
        {"an NPC without a window handler", obj(mute), [] {}, [] {}},
        {"in battle", obj(npc), [&] { hero->data[CHAR_BATTLEMODE] = BATTLE_CHARMODE_C_WAIT; },
         [&] { hero->data[CHAR_BATTLEMODE] = 0; }},
        {"work flag 6", obj(npc),
         [&] { CHAR_setWorkFlg(__FILE__, __LINE__, hero, CHAR_WORKFLG_INVISIBLE, 1); },
         [&] { CHAR_setWorkFlg(__FILE__, __LINE__, hero, CHAR_WORKFLG_INVISIBLE, 0); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g_seen = Seen{};
        k.before();
        // Window 7 with "1" would pick `other`, one cell away, if the answer fell through to the
        // built-in windows.
        reply(1, 7, k.object, 0, "1");
        k.after();
        EXPECT_TRUE(g_seen.calls.empty());
        EXPECT_TRUE(sent(1).empty());
        clearSent();
    }
}

TEST_F(WindowRouteTest, OutsideTheObjectTableOnlyTheBuiltInWindowsAnswer) {
    // Two negative numbers, the first number past the table, and one far beyond it: each must be
    // treated as "no object" and not used as an index.
    for (const int object : {-1, -5, SetupConfig.objnum, 1 << 30}) {
        SCOPED_TRACE(object);
        // The empty string is the console output: the refusal is sent to the client but prints
        // nothing.
        EXPECT_EQ(reply(1, 2, object, 0, "1"), "");  // the duel choice: nobody listed
        EXPECT_EQ(dAggZero(1), std::vector<std::string>{"dAgg 0 0 "});
        clearSent();
        reply(1, 12345, object, 0, "1");  // no such window
        // The text is a single backslash, an escape with nothing after it, together with a
        // negative window and button number.
        reply(1, -1, object, -7, "\\");
        EXPECT_TRUE(sent(1).empty());
    }
}

// An answer naming the hero's own object is accepted if CHAR_TALKTARGET is the hero's own index,
// or the bag slot in CHAR_WINDOWBUFFER2 combined with 0x10000000. With slot 9 that is 0x10000009,
// so 0x10000008 from slot 8 is reported. Another player's object is reported even with a matching
// talk state.
TEST_F(WindowRouteTest, OwnWindowsNeedTheTalkStateOfTheOpenWindow) {
    const int32_t self = hero->data[CHAR_INDEX];
    hero->data[CHAR_WINDOWBUFFER2] = 9;  // an item script started from bag slot 9
    const struct {
        const char* name;
        int object;
        int32_t talked;
        bool cheat;
    } cases[] = {
        {"last talked to itself", obj(hero), self, false},
        {"an item's script", obj(hero), 9 | 0x10000000, false},
        {"last talked to an NPC", obj(hero), npc->data[CHAR_INDEX], true},
        {"another item's script", obj(hero), 8 | 0x10000000, true},
        {"another player's object", obj(other), self, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        hero->data[CHAR_TALKTARGET] = k.talked;
        const std::string out = reply(1, 326, k.object, NPC_BUTTON_OK, "");
        EXPECT_EQ(cheatLine(out), k.cheat) << out;
        // Accepted or reported, the answer sends nothing to either player; the console line is the
        // only difference.
        EXPECT_TRUE(sent(1).empty());
        EXPECT_TRUE(sent(2).empty());
    }
    hero->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];
    const std::string out = reply(1, 326, obj(hero), NPC_BUTTON_YES, "");
    char expected[128];
    // The line gives the account, the name, the talk state found and the value the item script
    // would need, both in hex: the last one is 10000009 here.
    std::snprintf(expected, sizeof expected, " Talker cheat! acc_hero hero %x %x\n",
                  static_cast<unsigned>(npc->data[CHAR_INDEX]), 9u | 0x10000000u);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    // Nothing of the other player changed for an answer naming it.
    EXPECT_EQ(other->data[CHAR_USE], 1);
    EXPECT_EQ(ConnectTable[2].state, CONNECT_STATE_LOGIN);
}

// The answer's text is the bag slot, here "8". The item must leave the slot and the same item
// index must lie on the hero's cell, so an item that was merely destroyed would fail the test.
TEST_F(WindowRouteTest, TheShovelWindowBuriesTheItemOfTheNamedSlot) {
    hero->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    for (int s = 0; s < CHAR_ITEMSLOT_MAX; ++s) hero->data[CHAR_ITEMINDEX + s] = -1;
    const int item = worldtest::makeItem(7, kTypeOther);
    CHAR_setItemIndex(__FILE__, __LINE__, hero, 8, item);
    ASSERT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, hero, 8), item);
    hero->data[CHAR_TALKTARGET] = npc->data[CHAR_INDEX];  // the shovel needs no talk state
    const std::string out = reply(1, 370, obj(hero), 0, "8");
    EXPECT_FALSE(cheatLine(out)) << out;
    EXPECT_EQ(CHAR_getItemIndex(__FILE__, __LINE__, hero, 8), -1);
    bool onTheCell = false;
    // Walks the whole chain of the cell, because the hero stands there too and the item need not
    // be the top object.
    for (ObjectRecord* o = MAP_getTopObj(__FILE__, __LINE__, MAPSET_NORMAL, kFloorA, 5, 5); o; o = o->next)
        onTheCell = onTheCell || (o->type == OBJTYPE_ITEM && o->index == item);
    EXPECT_TRUE(onTheCell);
}

}  // namespace
