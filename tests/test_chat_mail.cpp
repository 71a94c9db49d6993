// The mail, address-book and notice commands of game masters on a fixture world, typed as the chat
// hands them to the dispatcher: the notice to everybody, system mail to an account online here, the
// floor effects, the address-book aids and the mail pet in front; an unlisted account typing them
// gets nothing and changes nothing, and bad argument texts are answered without a crash.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_loop.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/chat_magic.h"
#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_chat_gm_fixture.h"
#include "test_world_fixture.h"

namespace {

// Types game-master chat commands into CHATMAGIC_dispatch and checks both the lines each client is
// sent and the state left on characters, pets and address books. The fixture stands up four
// players on file descriptors 1 to 4, of whom only Keeper is listed as a game master. Each test
// sets up state directly, calls type(), then reads the output through helpers that parse it by
// descriptor. Since type() drops earlier output first, a check sees only the latest command, while
// character and address-book state carries over from one command to the next within a test.
constexpr int kGmFd = 1, kBFd = 2, kCFd = 3, kPFd = 4;

class ChatMail : public worldtest::ItemFixture {
  protected:
    // The base SetUp runs first because the steps after it use its temporary directory and world.
    // Cora is moved to the second floor so that floor-wide commands have a player they must skip.
    // The final clearSent drops whatever the setup itself sent.
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load(nullptr);
        ASSERT_NO_FATAL_FAILURE(chattest::listGameMasters(tmp, "acc_Keeper\n"));
        gm = bagPlayer(kGmFd, "Keeper", 20, 20);
        gm->data[CHAR_DIR] = 2;  // facing east: the cell in front is (21, 20)
        b = bagPlayer(kBFd, "Bram", 30, 30);
        c = bagPlayer(kCFd, "Cora", 10, 10);
        c->data[CHAR_FLOOR] = kFloorB;
        p = bagPlayer(kPFd, "Pim", 40, 40);
        // Accounts are looked up by name together with this number, so each player gets a
        // different one: "acc_Bram" goes with 1 and "acc_Cora" with 2 in the tests below.
        gm->data[CHAR_REGISTNUMBER] = 0;
        b->data[CHAR_REGISTNUMBER] = 1;
        c->data[CHAR_REGISTNUMBER] = 2;
        p->data[CHAR_REGISTNUMBER] = 3;
        clearSent();
    }
    // A set next pointer is taken to mean that the entry is linked into the address-book hash.
    // Such entries are deleted while their characters still exist, before the base fixture takes
    // the world down; a card that was filled in by hand but not linked is passed over.
    void TearDown() override {
        for (Chara* who : {gm, b, c, p})
            for (int i = 0; i < ADDRESSBOOK_MAX; ++i)
                if (CHAR_getPlayerExt(who)->addressBook[i].next) ADDRESSBOOK_deleteEntry(who, i);
        chattest::clearGameMasters(tmp);
        ItemFixture::TearDown();
    }
    // Without a second argument the game master is the typist. Console output is captured, and its
    // text is not kept.
    void type(const std::string& line, Chara* who = nullptr) {
        clearSent();
        maptest::captured([&] { CHATMAGIC_dispatch(who ? who : gm, line.c_str(), 1); });
    }
    // Builds an expected reply from its message id and arguments through the translation table, so
    // a test pins which message was sent and with what values, not its wording.
    static std::string fmt(int id, const char* a) { return TRANSLATE_format(nullptr, 0, id, a); }
    static std::string fmt(int id, const char* a, int n) { return TRANSLATE_format(nullptr, 0, id, a, n); }
    // The "zzd" lines of fd as (effect, value) pairs.
    static std::vector<std::pair<int, int>> effects(int fd) {
        // Field 0 is the message name, so the pair starts at field 1. A line with too few fields
        // makes at() throw, which fails the test instead of reading past the end.
        std::vector<std::pair<int, int>> out;
        for (const std::string& l : named(fd, "zzd")) {
            const auto f = chartest::fields(l);
            out.emplace_back(chartest::decodeInt(f.at(1)), chartest::decodeInt(f.at(2)));
        }
        return out;
    }
    // Points at the live entries, not a copy: writes through it change the character at once, but
    // do not touch the hash, which needs ADDRESSBOOK_linkEntry.
    AddressBookEntry* book(Chara* who) { return CHAR_getPlayerExt(who)->addressBook; }
    // The cell (21, 20) is the one Keeper faces from (20, 20) after SetUp, so commands aimed at
    // the character in front find this pet.
    Chara* petInFront(const char* name) {
        Chara* pet = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 21, 20);
        std::snprintf(CHAR_getChar(pet, CHAR_NAME), 32, "%s", name);
        return pet;
    }
    // A line in another colour records a failure but is still returned. The first two characters
    // of each text are cut off before comparing.
    std::vector<std::string> yellow(int fd) {
        std::vector<std::string> out;
        for (const auto& z : zdr(fd)) {
            EXPECT_EQ(z.color, 4);
            out.push_back(z.text.substr(2));
        }
        return out;
    }

    Chara* gm = nullptr;
    Chara* b = nullptr;
    Chara* c = nullptr;
    Chara* p = nullptr;
};

TEST_F(ChatMail, AnnounceReachesEveryActivePlayerWithTheWholeText) {
    // An inactive player keeps the connection, so silence on it shows that the active flag decides
    // who is reached.
    p->data[CHAR_ACTIVE] = 0;
    // A bare command still sends one line, with empty text. The last case holds a separator and a
    // single backslash, which must arrive unchanged.
    const struct {
        const char* line;
        const char* text;
    } cases[] = {{"announce hi there", "hi there"}, {"announce", ""}, {"announce a|b\\c", "a|b\\c"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        type(k.line);
        for (int fd : {kGmFd, kBFd, kCFd}) EXPECT_EQ(messages(fd), std::vector<std::string>{k.text});
        EXPECT_TRUE(messages(kPFd).empty());
    }
}

TEST_F(ChatMail, SystemMailDeliversTheFirstWordOnlineAndRefusesAShortOrOverlongScan) {
    const std::string sent = fmt(618, "acc_Bram", 1);
    const std::string longWord(600, 'x');
    const std::string longId(300, 'a');
    // The text ends at the first blank, and a typed backslash followed by n splits it into two
    // chat lines. A missing or non-numeric number, a 600-character text and a 300-character
    // account are all refused with the fixed failure line, and Bram gets nothing.
    const struct {
        std::string line;
        std::vector<std::string> toB, toGm;
    } cases[] = {
        {"systemmail acc_Bram 1 hello", {"hello"}, {sent}},
        {"systemmail acc_Bram 1 hello world", {"hello"}, {sent}},
        {"systemmail acc_Bram 1 a\\nb", {"a", "b"}, {sent}},
        {"systemmail acc_Bram 1 a|b", {"a|b"}, {sent}},
        {"systemmail x", {}, {"system mail failed"}},
        {"systemmail", {}, {"system mail failed"}},
        {"systemmail acc_Bram one hello", {}, {"system mail failed"}},
        {"systemmail acc_Bram 1 " + longWord, {}, {"system mail failed"}},
        {"systemmail " + longId + " 1 hi", {}, {"system mail failed"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line.substr(0, 40));
        type(k.line);
        EXPECT_EQ(messages(kBFd), k.toB);
        EXPECT_EQ(messages(kGmFd), k.toGm);
    }
    // A number beyond 32 bits is held and finds nobody here; the answer still names what was asked.
    type("systemmail acc_Bram 99999999999 hi");
    EXPECT_TRUE(messages(kBFd).empty());
    // The typed 99999999999 is held at 2147483647, the largest 32-bit signed value, which matches
    // no player's number.
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(618, "acc_Bram", 2147483647)});
}

TEST_F(ChatMail, SystemMailForAnAccountAwayGoesToItsCardsServerOrTheCompanion) {
    constexpr int kLink = 7;  // the companion link; its lines are read from its write buffer
    SetupConfig.servernumber = 1;
    chartest::openCompanionLink(kLink);  // its lines are read from its write buffer
    // Splits the pending output into lines of fields, keeping a last line that lacks a newline.
    // Resetting writeFill empties the buffer, so the next call returns only what was written
    // since.
    auto linkMessages = [&] {
        Connect& k = ConnectTable[kLink];
        const std::string all(k.wb, static_cast<size_t>(k.writeFill));
        k.writeFill = 0;
        std::vector<std::vector<std::string>> out;
        for (size_t at = 0; at < all.size();) {
            size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            out.push_back(chartest::fields(all.substr(at, end - at)));
            at = end + 1;
        }
        return out;
    };
    // A card of the account on server 2, held by B: the mail goes to that server.
    book(b)[0] = AddressBookEntry{};
    book(b)[0].use = 1;
    book(b)[0].registNumber = 5;
    book(b)[0].serverNumber = 2;
    std::snprintf(book(b)[0].cdkey, 32, "away");
    // Linking comes after the fields are filled, because cards are found in the hash by their
    // account.
    ADDRESSBOOK_linkEntry(b, 0);
    type("systemmail away 5 hello");
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(618, "away", 5)});
    auto lines = linkMessages();
    ASSERT_EQ(lines.size(), 1u);
    ASSERT_EQ(lines[0].size(), 9u);
    EXPECT_EQ(chartest::unescape(lines[0][3]), "away");
    // The last field names the target server: 2 here, taken from the card, as against -1 below
    // when no card tells where the account lives.
    EXPECT_EQ(chartest::decodeInt(lines[0][8]), 2);
    // No card anywhere: a mail from "system" (number 0), option 4, this server, -1.
    type("systemmail nobody 7 a|b");
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(618, "nobody", 7)});
    lines = linkMessages();
    ASSERT_EQ(lines.size(), 1u);
    const auto& f = lines[0];
    // The message name and eight arguments. The separator inside "a|b" travels escaped, so it does
    // not add a tenth field.
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[0], "Message");
    EXPECT_EQ(chartest::unescape(f[1]), "system");
    EXPECT_EQ(chartest::decodeInt(f[2]), 0);
    EXPECT_EQ(chartest::unescape(f[3]), "nobody");
    EXPECT_EQ(chartest::decodeInt(f[4]), 7);
    EXPECT_EQ(chartest::unescape(f[5]), "a|b");
    EXPECT_EQ(chartest::decodeInt(f[6]), 4);
    EXPECT_EQ(chartest::decodeInt(f[7]), 1);
    EXPECT_EQ(chartest::decodeInt(f[8]), -1);
    chartest::closeCompanionLink(kLink);
}

TEST_F(ChatMail, EffectSetsTheBitsOfTheFloorAndAllOffClearsOnlyThoseOn) {
    Chara* otherSet = p;
    otherSet->data[CHAR_MAPID] = 1;  // the same floor id in another map set
    type("effect 100 4 1");
    // Pim is reached although his map set differs: the command matches on the floor id alone.
    for (Chara* who : {gm, b, otherSet}) {
        EXPECT_EQ(effects(who->data[CHAR_FD]), (std::vector<std::pair<int, int>>{{4, 1}}));
        EXPECT_EQ(who->data[CHAR_EFFECTBITS], 4);
    }
    EXPECT_TRUE(effects(kCFd).empty());
    EXPECT_EQ(c->data[CHAR_EFFECTBITS], 0);
    // Bits add up and are cleared one by one: 4 with 1 gives 5, and switching 4 off leaves 1.
    type("effect 100 1 1");
    EXPECT_EQ(gm->data[CHAR_EFFECTBITS], 5);
    type("effect 100 4 0");
    EXPECT_EQ(gm->data[CHAR_EFFECTBITS], 1);
    // With an argument missing, nothing is sent and the bits stay at 1.
    for (const char* incomplete : {"effect 100 4", "effect", "effect 100"}) {
        type(incomplete);
        EXPECT_TRUE(effects(kGmFd).empty()) << incomplete;
        EXPECT_EQ(gm->data[CHAR_EFFECTBITS], 1);
    }
    type("effect alloff");
    // One (0, 0) line clears everything for a player with bits set. Cora has none, so she is sent
    // nothing.
    EXPECT_EQ(effects(kGmFd), (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_TRUE(effects(kCFd).empty());
    for (Chara* who : {gm, b, c, p}) EXPECT_EQ(who->data[CHAR_EFFECTBITS], 0);
}

TEST_F(ChatMail, FillAddressBookWritesACardOfEveryOtherActivePlayerFromSlotZero) {
    // With Pim inactive, only Bram and Cora qualify; they take slots 0 and 1, and slot 2 must stay
    // unused.
    p->data[CHAR_ACTIVE] = 0;
    book(gm)[5].use = 1;  // a card beyond the written slots stays
    std::snprintf(book(gm)[5].cdkey, 32, "kept");
    type("filladdressbook");
    EXPECT_TRUE(sent(kGmFd).empty());
    EXPECT_STREQ(book(gm)[0].cdkey, "acc_Bram");
    EXPECT_STREQ(book(gm)[1].cdkey, "acc_Cora");
    EXPECT_EQ(book(gm)[2].use, 0);
    EXPECT_STREQ(book(gm)[5].cdkey, "kept");
    // The fill is one-sided: the others do not receive a card of the game master, unlike in the
    // exchange of the next test.
    for (Chara* who : {b, c}) EXPECT_EQ(book(who)[0].use, 0);
    // The cards are found by their account, and a second fill leaves no stale card in the hash.
    type("filladdressbook");
    EXPECT_EQ(ADDRESSBOOK_FindHashEntry("acc_Bram", 1, nullptr), &book(gm)[0]);
    EXPECT_EQ(ADDRESSBOOK_getIndex(gm, "acc_Cora", 2), 1);
}

TEST_F(ChatMail, RandomAddressBookExchangesWithTheFirstPlayerWithoutACardOnce) {
    // The choice follows a fixed order despite the command's name: the first call serves Bram on
    // both sides and leaves Cora for the second.
    type("randomaddressbook");
    EXPECT_EQ(ADDRESSBOOK_getIndex(gm, "acc_Bram", 1), 0);
    EXPECT_GE(ADDRESSBOOK_getIndex(b, "acc_Keeper", 0), 0);
    EXPECT_LT(ADDRESSBOOK_getIndex(gm, "acc_Cora", 2), 0);
    EXPECT_FALSE(messages(kGmFd).empty());
    type("randomaddressbook");
    EXPECT_GE(ADDRESSBOOK_getIndex(gm, "acc_Cora", 2), 0);
    // Bram and Cora already have their cards, so Pim is the one left; calls after his exchange
    // find nobody.
    type("randomaddressbook");
    type("randomaddressbook");
    // Everybody holds a card of the game master: nothing more happens.
    type("randomaddressbook");
    EXPECT_TRUE(sent(kGmFd).empty());
}

TEST_F(ChatMail, InfoPetMailShowsTheCharacterInFront) {
    type("infopetmail 1");
    EXPECT_TRUE(zdr(kGmFd).empty());  // nobody in front: the console only
    Chara* pet = petInFront("Fido");
    pet->data[CHAR_PET_MAILFROMFLOOR] = 100;
    pet->data[CHAR_PET_OWNERREGISTNUMBER] = 3;  // the registration number a pet keeps
    pet->data[CHAR_PET_SIZE] = 9;               // the slot after it is the pet's size, not shown
    pet->data[CHAR_PET_MAILIDLETIME] = 61;
    // The argument makes no difference to the answer: in range, out of range or absent, the same
    // four lines come back.
    for (const char* line : {"infopetmail 1", "infopetmail 0", "infopetmail 99", "infopetmail"}) {
        SCOPED_TRACE(line);
        type(line);
        const auto lines = yellow(kGmFd);
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[0], "Name:Fido UserPetName: CdKey:");
        EXPECT_EQ(lines[2], "RegistNum:3 PetTime:0 MailMode:0 MailIndex:0 IdleTime:61");
        // The floor is the 100 stored in the pet's mail field above. X and Y read 0 although the
        // pet stands at (21, 20), so this line does not give its current position.
        EXPECT_EQ(lines[3], "MapId:0 FloorId:100 X:0 Y:0 PetMailEffect=0");
    }
    // The fifth line, with the loop timing, appears once the pet has PETMAIL_Proc as its loop
    // function.
    CHAR_setCallback<CharLoopFunc>(pet, CHAR_LOOPFUNC_PTR, &PETMAIL_Proc);
    pet->data[CHAR_LOOPINTERVAL] = 500;
    type("infopetmail 1");
    const auto lines = yellow(kGmFd);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "Sec:0 MSec:0 LoopInterval=500");
}

TEST_F(ChatMail, SetMailModeAnswersForTheTargetInFront) {
    type("setmailmode Fido 4");
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(1776, "Fido")});
    Chara* pet = petInFront("Fido");
    type("setmailmode Fido 4");
    // The name now matches, but the pet's mail mode is still 0, so it is refused with a different
    // message from the one for a wrong name.
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(1792, "Fido")});
    type("setmailmode Rex 4");
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(1776, "Rex")});
    type("setmailmode");
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(1776, "")});
    type("setmailmode " + std::string(200, 'n') + " 4");
    // Only the number of replies is pinned for an overlong name, not which reply it is.
    EXPECT_EQ(messages(kGmFd).size(), 1u);

    pet->data[CHAR_PET_MAILMODE] = 1;  // a pet on an errand
    // The rows run in order on one pet, so each starts from what the last one left. Mode 4 sets an
    // interval of 500, modes 5 and 6 set 5000. Value 7 gets the usual reply but leaves mode 6 in
    // place. Value 100 installs the loop function without changing the mode, and 200 is silent and
    // leaves it installed.
    const struct {
        const char* line;
        std::string reply;
        int mode, interval;
        bool proc;
    } cases[] = {
        {"setmailmode Fido 4", fmt(1794, "Fido", 4), 4, 500, false},
        {"setmailmode Fido 5", fmt(1794, "Fido", 5), 5, 5000, false},
        {"setmailmode Fido 6", fmt(1794, "Fido", 6), 6, 5000, false},
        {"setmailmode Fido 7", fmt(1794, "Fido", 7), 6, 5000, false},
        {"setmailmode Fido 100", fmt(1793, "Fido"), 6, 5000, true},
        {"setmailmode Fido 200", "", 6, 5000, true},
    };
    // The clock is set to a known second so that the idle and loop start times can be compared
    // exactly after the rows.
    NowTime.sec = 1000050;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        type(k.line);
        EXPECT_EQ(messages(kGmFd),
                  k.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.reply});
        EXPECT_EQ(pet->data[CHAR_PET_MAILMODE], k.mode);
        EXPECT_EQ(pet->data[CHAR_LOOPINTERVAL], k.interval);
        EXPECT_EQ(CHAR_getCallback<CharLoopFunc>(pet, CHAR_LOOPFUNC_PTR) != nullptr, k.proc);
    }
    EXPECT_EQ(pet->data[CHAR_PET_MAILIDLETIME], 1000050);
    EXPECT_EQ(pet->data[CHAR_LOOPSTARTSEC], 1000050);

    // Another character in front is no pet.
    pet->data[CHAR_USE] = 0;
    Chara* npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 21, 20);
    std::snprintf(CHAR_getChar(npc, CHAR_NAME), 32, "Dora");
    type("setmailmode Dora 4");
    // Dora's name matches, so this reply comes from the check of the character's type and not from
    // the name lookup.
    EXPECT_EQ(messages(kGmFd), std::vector<std::string>{fmt(1791, "Dora")});
}

TEST_F(ChatMail, AnUnlistedAccountGetsNothingAndChangesNothing) {
    petInFront("Fido")->data[CHAR_PET_MAILMODE] = 1;
    for (const char* line : {"announce hi", "systemmail acc_Bram 1 hello", "effect 100 4 1",
                             "filladdressbook", "randomaddressbook", "infopetmail 1", "setmailmode Fido 4"}) {
        SCOPED_TRACE(line);
        type(line, p);
        // All four clients are checked, since these commands would otherwise send to players other
        // than the typist.
        for (int fd : {kGmFd, kBFd, kCFd, kPFd}) EXPECT_TRUE(sent(fd).empty());
        EXPECT_EQ(gm->data[CHAR_EFFECTBITS], 0);
        // Slot 0 of the typist's book is where a fill would write its first card.
        EXPECT_EQ(book(p)[0].use, 0);
        EXPECT_EQ(book(b)[0].use, 0);
    }
}

}  // namespace
