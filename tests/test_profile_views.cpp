// Profiles seen by other players: the category lists (HoW), a profile asked for from each place
// (TLKH and the guild member list), the private notice, profile mail (GH) and the partner drop (wD),
// and the name colour of a public profile.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_profile.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/profile_view.h"
#include "core/alloc.h"
#include "core/const_source.h"
#include "core/setup_config.h"
#include "core/start_lists.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "net/kwel_dispatch.h"
#include "support/test_env.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace {

// Row numbers from the lists SetUp loads: 5 and 7 are in the profile list, 3 is in the about list.
// publish puts them in that order into choice[0] to choice[2].
constexpr int kHunter = 5, kCook = 7, kSinger = 3;

// Two players stand next to each other in every test: ann on connection 1 does the asking, and bob
// on connection 2 is the one looked at or written to.
class ProfileViews : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    void SetUp() override {
        CharFixture::SetUp();
        SetupConfig.dummynum = 0;
        ASSERT_EQ(INIT_allocProfileList(), 1);
        readLists("5\t1\thunter\n7\t0\tcook, chef\n", "3\t1\tsinger\n4\t2\tdancer\n");
        openScript(CONST_buildScriptConstTable());
        a = player(1, "ann", 10, 10);
        b = player(2, "bob", 11, 10);
        // The register number and the account key together are what card() writes into an entry,
        // so the two players need different numbers for a card to point at one of them.
        a->data[CHAR_REGISTNUMBER] = 0;
        b->data[CHAR_REGISTNUMBER] = 1;
        b->data[CHAR_LV] = 12;
        b->data[CHAR_FACEIMAGENUMBER] = 30001;
        b->data[CHAR_CLIENTVERSION] = 8;  // a client that shows profile windows
        std::snprintf(CHAR_getChar(b, CHAR_OWNTITLE), 32, "brave");
        // Needs the list allocated above. Each player takes an entry here, and its position is the
        // searchIndex the later tests ask by; ann's is 0.
        PROFILE_takeLoginEntry(a, 1);
        PROFILE_takeLoginEntry(b, 2);
        // Drops whatever the set-up itself sent, so that a test sees only its own traffic.
        clearSent();
    }
    void TearDown() override {
        // The guild test leaves this pointing at its own static record, which must not be visible
        // to the next test.
        GUILD_list = nullptr;
        closeScript();
        MYFREE(ProfileList);
        ProfileList = nullptr;
        for (ProfileListTable* t : {&PROFILE_profileTable, &PROFILE_aboutTable}) {
            // The rows belong to the loaders' tables. They are freed only when present, and the
            // table is then reset to empty so that the next test does not start with a stale
            // pointer.
            if (t->rows) MYFREE(t->rows);
            *t = ProfileListTable{nullptr, 0, 0};
        }
        CharFixture::TearDown();
    }
    // Writes both lists to the temporary directory, points the set-up at them and loads them. It
    // may be called again within a test to replace the lists. The numbers 11 and 12 come back as
    // the first field of the eZT and IUn lines.
    void readLists(const std::string& profiles, const std::string& abouts) {
        worldtest::setupFile(SetupConfig.profilelist, dir_, "profile.txt", profiles);
        worldtest::setupFile(SetupConfig.aboutlist, dir_, "about.txt", abouts);
        testing::internal::CaptureStdout();
        EXPECT_EQ(PROFILE_ReadProfileList(11), 1);
        EXPECT_EQ(PROFILE_ReadAboutList(12), 1);
        testing::internal::GetCapturedStdout();
    }
    static CharaProfile& prof(Chara* c) { return CHAR_getPlayerExt(c)->profile; }
    // The choices and texts are written straight into the profile; only the switch that makes it
    // public goes through the handler, on the player's own connection.
    static void publish(Chara* c) {
        CharaProfile& p = prof(c);
        p.choice[0] = kHunter, p.choice[1] = kCook, p.choice[2] = kSinger;
        std::snprintf(p.text[0], sizeof p.text[0], "bow");
        std::snprintf(p.text[1], sizeof p.text[1], "soup");
        std::snprintf(p.text[2], sizeof p.text[2], "song");
        std::snprintf(p.intro, sizeof p.intro, "hello there");
        KwelArgs args{};
        args.ints[1] = 1;
        kwelproto_lz_recv(c->data[CHAR_FD], args);
    }
    static void tlkh(int fd, int kind, int index) {
        KwelArgs args{};
        args.ints[1] = kind;
        args.ints[2] = index;
        kwelproto_TLKH_recv(fd, args);
    }
    // Integers and strings share one numbering that starts at 1, so the text is strs[1] and the
    // option ints[2]. args keeps only a pointer to the text, which outlives the call because the
    // caller holds the string.
    static void gh(int fd, const std::string& text, int option) {
        KwelArgs args{};
        args.strs[1] = text.c_str();
        args.ints[2] = option;
        kwelproto_GH_recv(fd, args);
    }
    // The decoded fields of each line named `name` sent to fd (the name itself left out).
    static std::vector<std::vector<std::string>> lines(int fd, const char* name) {
        std::vector<std::vector<std::string>> out;
        for (std::string l : named(fd, name)) {
            // Empty fields count here: split at every blank (each field ends with one).
            if (!l.empty() && l.back() == ' ') l.pop_back();
            // Worked example: "X a  b " loses its final blank and gives "a", "" and "b". A line
            // with nothing after its name gives an empty row.
            std::vector<std::string> row;
            size_t p = l.find(' ');
            while (p != std::string::npos) {
                const size_t q = l.find(' ', p + 1);
                // Unescaping comes after the split, so a blank inside a field, as in "cook, chef",
                // does not break it in two. When no further blank is found, npos as the length
                // takes the rest of the line.
                row.push_back(chartest::unescape(l.substr(p + 1, q == std::string::npos ? q : q - p - 1)));
                p = q;
            }
            out.push_back(row);
        }
        return out;
    }
    // Builds the expected text from the same message table as the server, so the tests compare
    // message number and name, not wording. The result is copied into a string before buf goes
    // away.
    static std::string msg(int id, const char* name = nullptr) {
        char buf[512];
        return name ? TRANSLATE_format(buf, sizeof buf, id, name) : TRANSLATE_format(buf, sizeof buf, id);
    }
    // b's profile as DpSY carries it, integers in the codec's form.
    static std::vector<std::string> bobsProfile(const char* guild = "") {
        using chartest::b62;
        // Order of the fields: name, level, an empty one, own title, guild name, face, three pairs
        // of choice and text, and the introduction. The values come from SetUp and publish.
        return {"bob", b62(12),    "",     "brave",      guild,  b62(30001),   b62(kHunter),
                "bow", b62(kCook), "soup", b62(kSinger), "song", "hello there"};
    }
    // Serves both the address book and the profile mail entries, which have the same type. It
    // copies the key as it is now, so change a player's key before making the card.
    static void card(AddressBookEntry& e, Chara* of) {
        e = AddressBookEntry{};
        e.use = 1;
        e.registNumber = of->data[CHAR_REGISTNUMBER];
        std::snprintf(e.cdkey, sizeof e.cdkey, "%s", CHAR_getChar(of, CHAR_CDKEY));
    }

    testenv::TempDir dir_;
    Chara* a = nullptr;
    Chara* b = nullptr;
};

TEST_F(ProfileViews, HowSendsTheAboutListBeforeTheProfileList) {
    const struct {
        int flags;
        // 1 asks for the about list, 2 for the profile list and 3 for both, the about list first.
        // 0 and 4 send nothing.
        std::vector<std::string> names;
    } cases[] = {{0, {}}, {1, {"IUn"}}, {2, {"eZT"}}, {3, {"IUn", "eZT"}}, {4, {}}};
    for (const auto& c : cases) {
        clearSent();
        KwelArgs args{};
        args.ints[1] = c.flags;
        kwelproto_HoW_recv(1, args);
        EXPECT_EQ(names(1), c.names) << c.flags;
    }
    clearSent();
    KwelArgs args{};
    args.ints[1] = 3;
    kwelproto_HoW_recv(1, args);
    // The whole list travels as one field: the number given at loading, then each row's three
    // columns joined by "|".
    EXPECT_EQ(lines(1, "eZT"), (std::vector<std::vector<std::string>>{{"11|5|1|hunter|7|0|cook, chef"}}));
    EXPECT_EQ(lines(1, "IUn"), (std::vector<std::vector<std::string>>{{"12|3|1|singer|4|2|dancer"}}));
    // Not in the world: nothing.
    clearSent();
    // The arguments are those that just brought both lists, so the silence can only come from the
    // login state.
    ConnectTable[1].loginState = 0;
    kwelproto_HoW_recv(1, args);
    EXPECT_TRUE(sent(1).empty());
}

TEST_F(ProfileViews, ARowThatWouldOverflowTheListEndsIt) {
    std::string rows;
    // Each row takes 205 or 206 bytes with its separators, about 4,100 in all, roughly twice what
    // one line may hold.
    for (int i = 0; i < 20; ++i) rows += std::to_string(i) + "\t0\t" + std::string(200, 'x') + "\n";
    readLists(rows, "");
    testing::internal::CaptureStdout();
    PROFILE_sendProfileList(1);
    PROFILE_sendAboutList(1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("err : buffer over"), std::string::npos) << out;
    const auto list = lines(1, "eZT");
    // The rows that fit are still sent, as a single line; the overflow does not cancel the list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_LE(list[0][0].size(), 2046u);
    EXPECT_EQ(list[0][0].back(), 'x');  // the last "|" dropped
    // An empty list still sends its number, without a "|" after it.
    EXPECT_EQ(lines(1, "IUn"), (std::vector<std::vector<std::string>>{{"12"}}));
}

TEST_F(ProfileViews, EachPlaceShowsThePublicProfileOrThePrivateNotice) {
    CharaPlayerExt* ea = CHAR_getPlayerExt(a);
    card(ea->profileMail[4], b);
    card(ea->addressBook[7], b);
    const int bobEntry = prof(b).searchIndex;
    struct Case {
        int kind, index;
    };
    // Kind 0 is a slot of the profile mail, 1 a slot of the address book, 2 a search index and 3
    // an object index. All four lead to bob here.
    const Case shows[] = {{0, 4}, {1, 7}, {2, bobEntry}, {3, obj(b)}};
    // Empty slots, negative and too large indexes, an object that is not bob, and the unknown
    // kinds 4 and -1.
    const Case nothing[] = {{0, 3},  {0, -1}, {0, 20}, {1, 6},          {1, 60}, {2, -1},
                            {2, 99}, {2, 8},  {3, -1}, {3, obj(b) + 1}, {4, 0},  {-1, 0}};
    // The private round has to come first, because publish is not undone between the rounds.
    for (bool open : {false, true}) {
        if (open) publish(b);
        for (const Case& c : shows) {
            clearSent();
            tlkh(1, c.kind, c.index);
            if (open) {
                EXPECT_EQ(lines(1, "DpSY"), std::vector<std::vector<std::string>>{bobsProfile()}) << c.kind;
                EXPECT_TRUE(systemMessages(1).empty());
            } else {
                EXPECT_TRUE(named(1, "DpSY").empty()) << c.kind;
                EXPECT_EQ(systemMessages(1), std::vector<std::string>{msg(1321, "bob")}) << c.kind;
            }
        }
        for (const Case& c : nothing) {
            clearSent();
            tlkh(1, c.kind, c.index);
            EXPECT_TRUE(sent(1).empty()) << c.kind << " " << c.index;
        }
    }
    // A card of a player not online here, and a right-click on an open stall, show nothing.
    clearSent();
    // Neither player has register number 9. Bob's profile is public by now, so the silence comes
    // from the failed lookup and not from a private profile.
    ea->profileMail[4].registNumber = 9;
    tlkh(1, 0, 4);
    CHAR_getPlayerExt(b)->stall.state = 1;
    tlkh(1, 3, obj(b));
    EXPECT_TRUE(sent(1).empty());
}

TEST_F(ProfileViews, GuildMemberProfileAndTheGuildNameWhileItDissolves) {
    // Bob is member number 3 of guild 10001, the one guild of the list.
    static GuildMember members[GUILD_MEMBER_MAX];
    static GuildRecord guild;
    guild = GuildRecord{};
    for (GuildMember& e : members) e = GuildMember{};
    guild.guildID = 10001;
    guild.members = members;
    std::snprintf(guild.guildName, sizeof guild.guildName, "wolves");
    GuildMember& m = members[0];
    m.use = 1;
    m.registNumber = 1;
    // The number is 3 while the slot is 0, which shows that the lookup goes by member number and
    // not by array position.
    m.registSeq = m.memberNumber = 3;
    std::snprintf(m.cdkey, sizeof m.cdkey, "acc_bob");
    GUILD_list = &guild;
    CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID] = 10001;
    CHAR_getPlayerAux(b)->data[CHAR_AUX_GUILDID] = 10001;
    publish(b);
    clearSent();
    PROFILE_sendOfGuildMember(1, 3);
    EXPECT_EQ(lines(1, "DpSY"), std::vector<std::vector<std::string>>{bobsProfile("wolves")});
    // In this state the profile is still sent, but with the guild field empty.
    guild.state = 2;
    clearSent();
    PROFILE_sendOfGuildMember(1, 3);
    EXPECT_EQ(lines(1, "DpSY"), std::vector<std::vector<std::string>>{bobsProfile()});
    clearSent();
    // No member has number 2, and the other two lie outside the range. After that, number 3, which
    // worked above, fails because ann has no guild.
    for (int number : {-1, 2, GUILD_MEMBER_MAX}) PROFILE_sendOfGuildMember(1, number);
    CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID] = -1;
    PROFILE_sendOfGuildMember(1, 3);
    EXPECT_TRUE(sent(1).empty());
}

TEST_F(ProfileViews, ProfileMailNeedsTheEntriesAndReachesTheOtherAsOw) {
    // The text of a profile mail is "index|name|message", with the index in plain decimal.
    const std::string to = std::to_string(prof(b).searchIndex) + "|bob|";
    const std::string from = std::to_string(prof(a).searchIndex);
    CharaPlayerExt* ea = CHAR_getPlayerExt(a);
    CharaPlayerExt* eb = CHAR_getPlayerExt(b);
    // Without entries on both sides: 1289.
    gh(1, to + "hi", 5);
    // The sender's entry alone is not enough: the second try gives 1289 again, so two messages are
    // expected below.
    card(ea->profileMail[0], b);
    gh(1, to + "hi", 5);
    EXPECT_EQ(systemMessages(1), (std::vector<std::string>{msg(1289, "bob"), msg(1289, "bob")}));
    EXPECT_TRUE(sent(2).empty());
    card(eb->profileMail[2], a);
    clearSent();
    // The whole text arrives escaped once more; a "|" inside the message stays escaped for the client.
    char wire[256];
    // Message "hi\zyou" goes out as "hi\yzyou". The handler undoes that one level, then escapes
    // the message again for the client, which gives the "hi\yzyou" expected below.
    UTIL_escapeField((to + "hi\\zyou").c_str(), wire, sizeof wire);
    gh(1, wire, 5);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{msg(1322, "bob")});
    const auto ow = lines(2, "ow");
    ASSERT_EQ(ow.size(), 1u);
    EXPECT_EQ(ow[0][0], chartest::b62(std::stoi(from)));
    EXPECT_EQ(ow[0][2], chartest::b62(5));
    const std::string text = ow[0][1];
    // A head of 16 bytes stands before the first "|". The size is asserted first because
    // substr(16) throws on a shorter text.
    ASSERT_GE(text.size(), 17u);
    EXPECT_EQ(text[4], '/');
    EXPECT_EQ(text.substr(16), "|hi\\yzyou|");  // escaped once more for the client
    // The message is kept to 511 bytes of its escaped form.
    clearSent();
    gh(1, to + std::string(700, 'm'), 0);
    ASSERT_EQ(lines(2, "ow").size(), 1u);
    // Position 17 is just past the head and its "|". The closing "|" is added after the cut, so it
    // does not count towards the 511.
    EXPECT_EQ(lines(2, "ow")[0][1].substr(17), std::string(511, 'm') + "|");
    // The cut counts bytes of the escaped form: an escape pair may lose its second half, while a
    // double-byte character whose second byte looks like a backslash stays whole.
    const struct {
        // With 510 letters one byte is left: "\y" keeps only its backslash, but a double-byte
        // character is dropped whole. With 509 letters two bytes are left and the character fits
        // exactly.
        std::string message, kept;
    } cuts[] = {
        {std::string(510, 'm') + "\\y", std::string(510, 'm') + "\\"},
        {std::string(509, 'm') + "\x95\\", std::string(509, 'm') + "\x95\\"},
        {std::string(510, 'm') + "\x95\\", std::string(510, 'm')},
    };
    for (const auto& c : cuts) {
        clearSent();
        gh(1, to + c.message, 0);
        ASSERT_EQ(lines(2, "ow").size(), 1u);
        EXPECT_EQ(lines(2, "ow")[0][1].substr(17), c.kept + "|");
    }
}

TEST_F(ProfileViews, ProfileMailRefusals) {
    const std::string to = std::to_string(prof(b).searchIndex) + "|bob|x";
    const struct {
        std::string text;
        std::vector<std::string> said;
    } cases[] = {
        {"", {msg(1318)}},
        {"|bob|x", {msg(1318)}},  // index 0 when empty: ann's own entry, another name
        {"99|bob|x", {msg(1318)}},
        {"-4|bob|x", {msg(1318)}},
        {std::to_string(prof(b).searchIndex) + "|bo|x", {msg(1318)}},
    };
    for (const auto& c : cases) {
        clearSent();
        gh(1, c.text, 0);
        EXPECT_EQ(systemMessages(1), c.said) << c.text;
        EXPECT_TRUE(sent(2).empty());
    }
    clearSent();
    b->data[CHAR_ACTIVE] = 0;
    gh(1, to, 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{msg(1318)});
    b->data[CHAR_ACTIVE] = 1;
    // An inactive sender says nothing.
    clearSent();
    a->data[CHAR_ACTIVE] = 0;
    gh(1, to, 0);
    EXPECT_TRUE(sent(1).empty());
    a->data[CHAR_ACTIVE] = 1;
    // Another character of the same account needs only the sender's entry.
    std::snprintf(CHAR_getChar(b, CHAR_CDKEY), 32, "acc_ann");
    card(CHAR_getPlayerExt(a)->profileMail[0], b);
    clearSent();
    gh(1, to, 0);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{msg(1322, "bob")});
    EXPECT_EQ(named(2, "ow").size(), 1u);
}

TEST_F(ProfileViews, WdDropsBothEntriesAndTellsTheOther) {
    card(CHAR_getPlayerExt(a)->profileMail[6], b);
    card(CHAR_getPlayerExt(b)->profileMail[1], a);
    KwelArgs args{};
    args.ints[1] = prof(b).searchIndex;
    // The index is right but the name is not, so neither entry is dropped and bob hears nothing.
    args.strs[2] = "bo";
    kwelproto_wD_recv(1, args);
    EXPECT_TRUE(sent(2).empty());
    EXPECT_EQ(CHAR_getPlayerExt(a)->profileMail[6].use, 1);
    args.strs[2] = "bob";
    kwelproto_wD_recv(1, args);
    // The entries sit in slots 6 and 1, so each side's entry is found by whom it names and not by
    // a shared slot.
    EXPECT_EQ(CHAR_getPlayerExt(a)->profileMail[6].use, 0);
    EXPECT_EQ(CHAR_getPlayerExt(b)->profileMail[1].use, 0);
    // Index and name come as one text field, so the index is plain decimal and not in the codec's
    // integer form.
    EXPECT_EQ(lines(2, "cNB"),
              (std::vector<std::vector<std::string>>{{std::to_string(prof(a).searchIndex) + "|ann"}}));
}

TEST_F(ProfileViews, APublicProfileColoursTheNameUnlessAMorphRuns) {
    // Returns the eighth "|" field of bob's object string, the one that carries the name colour;
    // at() throws if there are fewer.
    const auto colour = [&] {
        char buf[512];
        EXPECT_EQ(CHAR_makeObjectString(obj(b), buf, sizeof buf), 1);
        std::vector<std::string> f;
        std::string s = buf;
        // The second half of the condition lets the piece after the last "|" through. The break is
        // needed because npos + 1 wraps to 0 and the loop would start over.
        for (size_t p = 0, q; (q = s.find('|', p)) != std::string::npos || p <= s.size(); p = q + 1) {
            f.push_back(s.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos) break;
        }
        return f.at(7);
    };
    b->data[CHAR_NAMECOLOR] = 2;
    EXPECT_EQ(colour(), "2");
    publish(b);
    EXPECT_EQ(colour(), "8");
    // Another non-zero switch publishes the profile but leaves the name's own colour.
    prof(b).open = 2;
    EXPECT_EQ(colour(), "2");
    // Back to 1, which alone would give "8", so the "4" below shows that a running morph outranks
    // the public colour.
    prof(b).open = 1;
    b->data[CHAR_MORPHSTEPS] = 3;
    EXPECT_EQ(colour(), "4");
}

}  // namespace
