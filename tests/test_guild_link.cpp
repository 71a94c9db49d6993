// Guild changes between servers over a fake companion link: the keys and payloads each change kind
// stores, what is refused, the member and monster texts, applying received changes (also as whole
// companion lines), and the notices the members online here get.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "char/addressbook.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_services.h"
#include "ext/keshsv.h"
#include "guild/guild_link.h"
#include "guild/guild_notify.h"
#include "guild/guild_services.h"
#include "test_char_fixture.h"
#include "test_kesh_link_fixture.h"

namespace {

using keshtest::LinkLines;

// The tests tell three places apart by server number: 3 is this server, another number such as 1
// is a different one, and 0 in a member entry means not online.
constexpr int kServer = 3;
constexpr int kGuildId = 30005;
// Server and guild id packed into one number: 3 * 1000000 + 30005 = 3030005. Change it together
// with the two constants above, because the keys and broadcasts are built from it.
constexpr int kLinkNumber = 3030005;
// Goes into the guild's lastAccess and comes back as the first field of every payload sent for it,
// which is why the expected texts start with 1700000000.
constexpr int kStamp = 1700000000;

// Each test starts with one guild in GUILD_list and an open fake link. Outgoing changes are read
// from LinkLines as text, and incoming ones are passed to GUILD_recvBroadcast through receive().
class GuildLink : public chartest::CharFixture {
  protected:
    GuildRecord* guild = nullptr;

    void SetUp() override {
        chartest::CharFixture::SetUp();
        ADDRESSBOOK_InitHash();
        // A fatal failure here ends SetUp before the guild exists, and the framework then skips
        // the test body, so no test runs with a null guild.
        ASSERT_TRUE(keshtest::openLink());
        // The guild made next carries the same server number and so belongs to this server. Tests
        // that need a foreign guild set its serverNumber to 1 afterwards.
        SetupConfig.servernumber = kServer;
        guild = makeGuild(kGuildId, kServer);
    }
    // The list is emptied from its head, so this also covers guilds that a test or a received
    // change added. The loop ends because freeing a guild takes it off the list. The rest is
    // undone in the reverse order of SetUp.
    void TearDown() override {
        while (GUILD_list) GUILD_freeGuild(GUILD_list);
        keshtest::closeLink();
        chartest::CharFixture::TearDown();
    }
    static GuildRecord* makeGuild(int id, int server) {
        GuildRecord* g = GUILD_allocGuild();
        g->guildID = id;
        g->serverNumber = server;
        g->lastAccess = kStamp;
        std::snprintf(g->CdKey, sizeof g->CdKey, "acc_master");
        g->RegistNumber = 1;
        std::snprintf(g->guildName, sizeof g->guildName, "Alpha");
        std::snprintf(g->roomName, sizeof g->roomName, "Hall");
        // Room ids count from 1 while the array counts from 0, so room 2 in a payload is
        // monsters[1].
        for (int k = 0; k < GUILD_MONSTER_MAX; ++k) g->monsters[k].roomID = k + 1;
        GUILD_linkGuild(g);
        return g;
    }
    // Fills the first unused entry and returns a pointer into the guild's own array, valid as long
    // as the guild is. The account is derived from the name ("ann" gives "acc_ann") and the
    // registration number is 1, the pair by which payloads name a member. With every entry in use
    // it returns null.
    GuildMember* addMember(const char* name, int number, int title = GUILD_TITLE_NONE, int server = 0) {
        for (int i = 0; i < GUILD_MEMBER_MAX; ++i) {
            GuildMember& m = guild->members[i];
            if (m.use) continue;
            // Starts from an empty record so that nothing of a former member in the same slot
            // shows up in a payload.
            m = GuildMember{};
            m.use = 1;
            std::snprintf(m.cdkey, sizeof m.cdkey, "acc_%s", name);
            std::snprintf(m.charName, sizeof m.charName, "%s", name);
            m.registNumber = 1;
            // Number and title are each held in two fields, and both are set, as the parser of
            // received member texts does too.
            m.registSeq = m.memberNumber = number;
            m.guildTitleId = m.memberTitle = title;
            m.guildId = guild->guildID;
            m.serverNumber = server;
            m.level = 20;
            m.graphicNo = 5;
            // The count is a separate field and does not follow from the use flags, so it has to
            // be raised by hand here. Many tests compare it afterwards.
            ++guild->memberCount;
            return &m;
        }
        return nullptr;
    }
    // A player of the guild online here, linked to its entry.
    Chara* onlineMember(int fd, const char* name, GuildMember* m) {
        Chara* c = player(fd, name, 10 + fd, 10);
        // Must equal the registNumber that addMember gives the entry, since account and
        // registration number together identify a member.
        c->data[CHAR_REGISTNUMBER] = 1;
        CharaPlayerAux* aux = CHAR_getPlayerAux(c);
        aux->data[CHAR_AUX_GUILDID] = guild->guildID;
        aux->data[CHAR_AUX_TITLEID] = m->guildTitleId;
        aux->data[CHAR_AUX_SEQUENCE] = m->registSeq;
        CHAR_setPtr<GuildRecord>(c, CHAR_GUILD_PTR, guild);
        // Enters the character in the table that SetUp initialised, so ADDRESSBOOK_InitHash has to
        // run before this.
        ADDRESSBOOK_setCharPointerHash(c, 1);
        // Marks the entry as online on this server. The entry was probably added with server 0,
        // and a character here with an entry that says otherwise would be a contradictory state.
        m->serverNumber = kServer;
        return c;
    }
    // Cuts the last character off the wrapped string, so callers write the space between fields
    // themselves.
    static std::string s(const std::string& text) {
        std::string w = keshsvproto_wrapString(text.c_str());
        return w.substr(0, w.size() - 1);
    }
    // Left untrimmed, unlike s(), so callers put no space after it: i(0) + i(0) are already two
    // separate fields.
    static std::string i(int v) { return keshsvproto_wrapInt(v); }
    // Makes a text fit into one field: "|" becomes "\z", a backslash "\y" and a comma "\c". A name
    // inside a payload is escaped once on its own and again with the whole payload, so the
    // receiver has to undo it twice.
    static std::string esc(const std::string& text) {
        char buf[4096];
        UTIL_escapeField(text.c_str(), buf, sizeof buf);
        return buf;
    }
    // The two lines one change writes on the link.
    static std::vector<std::string> changeLines(const std::string& name, const std::string& payload) {
        // For example "GuildTitleName_3#3030005". The name holds the kind and the member, title or
        // room number, and the part after "#" says which guild.
        const std::string key = name + "#" + std::to_string(kLinkNumber);
        // The first line stores the payload under the key and the second announces it. The
        // announcement carries the name and link number but not the payload, so a receiver has to
        // fetch the entry. Tests that care only about the announcement therefore pass an empty
        // payload and compare back().
        return {"DBUpdateEntryString " + s("db_guild") + " " + s(esc(key)) + " " + s(esc(payload)) + " " +
                    i(0) + i(0),
                "Broadcast " + s(name) + " " + i(kLinkNumber) + s("guild") + " " + i(1)};
    }
    // The payload of the db_guild update in link line n.
    static std::string payloadOf(size_t n) {
        // Works on a copy because splitting needs a writable buffer, and LinkLines must stay
        // intact for later checks. Split at the spaces, field 0 is the command, 1 the table, 2 the
        // key and 3 the payload.
        std::string line = LinkLines.at(n);
        char* fields[8];
        const int count = keshsvproto_splitFields(line.data(), fields, 8);
        if (count < 4) return "";
        // Undoes the layers in the reverse order of changeLines: first the wrapping of the line,
        // then the escaping of the whole payload. Fields inside the payload keep their own
        // escapes.
        std::string value = keshsvproto_unescapeString(fields[3]);
        UTIL_unescapeField(value.data());
        // Unescaping in place shortens the text but not the string's size, so the result is
        // rebuilt up to the terminator. Otherwise leftover characters would break the comparisons.
        return value.c_str();
    }
    // Escapes the payload as the sender does, so tests can write it in plain form. A field that
    // itself contains "|" still needs its own esc() first.
    static void receive(const std::string& name, int number, const std::string& payload) {
        GUILD_recvBroadcast(name.c_str(), number, esc(payload).c_str());
    }
    static std::string text(int msg) { return TRANSLATE_getText(msg); }
};

// The title index appears twice, in the key and as the second payload field, followed by the
// title's name and its commition value.
TEST_F(GuildLink, TitleChangeIsStoredUnderItsKeyAndAnnounced) {
    std::snprintf(guild->titleName[3], sizeof guild->titleName[3], "Elder");
    guild->commition[3] = 72;
    GUILD_broadcastChange(guild, GUILD_CHANGE_TITLENAME, 3, 0);
    EXPECT_EQ(LinkLines, changeLines("GuildTitleName_3", "1700000000|3|Elder|72"));
}

// Kinds are given as plain numbers, which pins the values as well as the texts. 13 and -1 match no
// kind of their own and go out as GuildOrganization with their number kept, and kinds 2 and 4 both
// produce GuildInfo_0.
TEST_F(GuildLink, PayloadsOfEachKind) {
    addMember("ann", 1, 0, kServer);
    // The separator inside the names checks that each field is escaped on its own: "Rex|1" must
    // appear as "Rex\z1" and not as two fields.
    std::snprintf(guild->monsters[1].monsterName, sizeof guild->monsters[1].monsterName, "Rex|1");
    guild->monsters[1].isUse = 1;
    guild->createTime = 99;
    guild->guildMark = 500;
    std::snprintf(guild->roomName, sizeof guild->roomName, "Big|Hall");
    // For members and monsters the flags field says which values follow, in ascending bit order.
    // Member flags 8 give just the title, "8|0", and 32 just the server, "32|3". Monster flags
    // 0x8005 are 32768 + 4 + 1 = 32773: bit 1 adds the use mark and bit 4 the name, while the top
    // bit adds no field.
    struct Case {
        int kind, number, flags;
        std::string name, payload;
    } cases[] = {
        {0, 0, 0, "GuildOrganization_0", "1700000000|acc_master|1|3|99|500"},
        {13, 13, 0, "GuildOrganization_13", "1700000000|acc_master|1|3|99|500"},
        {-1, -1, 0, "GuildOrganization_-1", "1700000000|acc_master|1|3|99|500"},
        {1, 0, 0, "GuildDessolution_0", "1700000000"},
        {2, 0, 0, "GuildInfo_0", "1700000000|Alpha|Big\\zHall|500"},
        {4, 0, 0, "GuildInfo_0", "1700000000|Alpha|Big\\zHall|500"},
        {7, 1, 0, "GuildAddMember_1", "1700000000|acc_ann|1|65535|ann||1|0|20|3|5"},
        {8, 1, 8, "GuildUpdateMember_1", "1700000000|acc_ann|1|8|0"},
        {8, 1, 32, "GuildUpdateMember_1", "1700000000|acc_ann|1|32|3"},
        {9, 1, 0, "GuildGetOutMember_1", "1700000000|1"},
        {10, 1, 0, "GuildDeleteMember_1", "1700000000|1"},
        {11, 2, 0x4, "GuildUpdateMonster_2", "1700000000|2|4|Rex\\z1"},
        {11, 2, 0x8005, "GuildUpdateMonster_2", "1700000000|2|32773|1|Rex\\z1"},
        {6, 0, 0, "GuildUpdateAllMember_0", "1700000000|1|acc_ann|1|65535|ann||1|0|20|3|5|"},
    };
    for (const Case& c : cases) {
        // Without this the lines of the previous case would still be there and the comparison of
        // the whole list would fail.
        LinkLines.clear();
        GUILD_broadcastChange(guild, c.kind, c.number, c.flags);
        EXPECT_EQ(LinkLines, changeLines(c.name, c.payload)) << c.kind << " " << c.flags;
    }
}

// The number argument is the old master's member number and the flags argument the new one's. The
// payload gives the guild's master first, then a title-only block for each: "acc_old|1|8|5" and
// "acc_new|1|8|0".
TEST_F(GuildLink, MasterHandoverCarriesBothTitles) {
    addMember("old", 1, 5);
    addMember("new", 2, 0);
    // The guild must already name the new master when the change is sent, because the first
    // account in the payload is read from the guild record.
    std::snprintf(guild->CdKey, sizeof guild->CdKey, "acc_new");
    GUILD_broadcastChange(guild, GUILD_CHANGE_REPLACEMASTER, 1, 2);
    EXPECT_EQ(LinkLines,
              changeLines("GuildReplaceMaster_1", "1700000000|acc_new|1|acc_old|1|8|5|acc_new|1|8|0"));
}

// Five members is the most that the whole-list kind sends. With a sixth it sends nothing at all,
// not a shortened list.
TEST_F(GuildLink, FiveMembersGoInOneListSixSendNothing) {
    for (int n = 1; n <= 5; ++n) addMember(("m" + std::to_string(n)).c_str(), n);
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEALLMEMBER, 0, 0);
    ASSERT_EQ(LinkLines.size(), 2u);
    // The first 13 characters are the ten-digit stamp, a separator, the member count 5 and another
    // separator.
    EXPECT_EQ(payloadOf(0).substr(0, 13), "1700000000|5|");
    LinkLines.clear();
    addMember("m6", 6);
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEALLMEMBER, 0, 0);
    EXPECT_TRUE(LinkLines.empty());
}

TEST_F(GuildLink, RefusedChangesSendNothing) {
    // A missing member, a missing monster, a title outside 0-31.
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEMEMBER, 4, GUILD_MEMBER_ALL);
    GUILD_broadcastChange(guild, GUILD_CHANGE_ADDMEMBER, 4, 0);
    GUILD_broadcastChange(guild, GUILD_CHANGE_REPLACEMASTER, 4, 5);
    GUILD_broadcastChange(guild, GUILD_CHANGE_UPDATEMONSTER, 7, GUILD_MONSTER_ALL);
    GUILD_broadcastChange(guild, GUILD_CHANGE_TITLENAME, 32, 0);
    GUILD_broadcastChange(guild, GUILD_CHANGE_TITLENAME, -1, 0);
    GUILD_broadcastChange(nullptr, GUILD_CHANGE_INFO, 0, 0);
    EXPECT_TRUE(LinkLines.empty());
    // A guild without an id, a dissolving guild (except its dissolution), and a link that is down.
    guild->guildID = -1;
    GUILD_broadcastChange(guild, GUILD_CHANGE_INFO, 0, 0);
    // The id is put back so that the next refusal can come from the dissolving state alone.
    guild->guildID = kGuildId;
    guild->state = GUILD_STATE_DISSOLVING;
    GUILD_broadcastChange(guild, GUILD_CHANGE_INFO, 0, 0);
    EXPECT_TRUE(LinkLines.empty());
    GUILD_broadcastChange(guild, GUILD_CHANGE_DISSOLUTION, 0, 0);
    EXPECT_EQ(LinkLines, changeLines("GuildDessolution_0", "1700000000"));
    LinkLines.clear();
    // The guild is still dissolving, a state in which the dissolution was just let through, so the
    // silence that follows is due to the link.
    KeshConnected = 0;
    GUILD_broadcastChange(guild, GUILD_CHANGE_DISSOLUTION, 0, 0);
    EXPECT_TRUE(LinkLines.empty());
}

// The parser counts fields from 1 and returns the first one it did not read. Here "x" is field 1,
// the flags are field 2, the seven values are fields 3 to 9, and "tail" is field 10. The lead and
// tail show that a member text can sit in the middle of a longer payload.
TEST_F(GuildLink, MemberTextRoundTrip) {
    GuildMember a{};
    std::snprintf(a.charName, sizeof a.charName, "a|b\\c,d");
    std::snprintf(a.ownTitle, sizeof a.ownTitle, "t|1");
    a.registSeq = 7;
    a.guildTitleId = 4;
    a.level = 99;
    a.serverNumber = 2;
    a.graphicNo = 321;
    const std::string all = std::string("x|") + GUILD_makeMemberText(&a, GUILD_MEMBER_ALL) + "|tail";
    GuildMember b{};
    EXPECT_EQ(GUILD_parseMemberText(&b, all.c_str(), 2), 10);
    EXPECT_STREQ(b.charName, a.charName);
    EXPECT_STREQ(b.ownTitle, a.ownTitle);
    EXPECT_EQ(b.registSeq, 7);
    EXPECT_EQ(b.memberNumber, 7);
    EXPECT_EQ(b.guildTitleId, 4);
    EXPECT_EQ(b.memberTitle, 4);
    EXPECT_EQ(b.level, 99);
    EXPECT_EQ(b.serverNumber, 2);
    EXPECT_EQ(b.graphicNo, 321);
    // Each flag selects one value, and the flags themselves are written in front. 1 | 16 = 17
    // gives the name and the level in that order, and 0 gives nothing but "0".
    struct Case {
        int flags;
        std::string text;
    } cases[] = {{8, "8|4"}, {4, "4|7"}, {32, "32|2"}, {0, "0"}, {1 | 16, "17|a\\zb\\yc\\cd|99"}};
    for (const Case& c : cases) EXPECT_EQ(GUILD_makeMemberText(&a, c.flags), c.text) << c.flags;
}

// A number out of range replaces the present title 2 instead of leaving it, so a bad value cannot
// be used later as an index. 31 is the highest number taken as it is.
TEST_F(GuildLink, ReceivedTitleOutsideTheListBecomesTheLast) {
    for (const char* text : {"8|40", "8|-1", "8|32"}) {
        GuildMember m{};
        m.guildTitleId = 2;
        GUILD_parseMemberText(&m, text, 1);
        EXPECT_EQ(m.guildTitleId, GUILD_TITLE_NONE) << text;
    }
    GuildMember m{};
    GUILD_parseMemberText(&m, "8|31", 1);
    EXPECT_EQ(m.guildTitleId, 31);
}

TEST_F(GuildLink, ReceivedTitleIsSetOrCleared) {
    // The name is escaped here and again inside receive(), matching the two layers a sender puts
    // on it.
    receive("GuildTitleName_3", kLinkNumber, "1700000000|3|" + esc("El|der") + "|72");
    EXPECT_STREQ(guild->titleName[3], "El|der");
    EXPECT_EQ(guild->commition[3], 72);
    EXPECT_EQ(guild->lastUpdate, static_cast<int32_t>(NowTime.sec));
    // An empty name clears the title, and its commition drops to 0 although the payload says 72.
    receive("GuildTitleName_3", kLinkNumber, "1700000000|3||72");
    EXPECT_STREQ(guild->titleName[3], "");
    EXPECT_EQ(guild->commition[3], 0);
    // Indexes outside 0-31 and an empty index change nothing.
    receive("GuildTitleName_32", kLinkNumber, "1|32|X|1");
    receive("GuildTitleName_0", kLinkNumber, "1||X|1");
    receive("GuildTitleName_0", kLinkNumber, "1|-1|X|1");
    // Title 3 was cleared above, so every name has to be empty. An empty index must not be read as
    // 0, or title 0 would now be "X".
    for (int t = 0; t < GUILD_TITLE_MAX; ++t) EXPECT_STREQ(guild->titleName[t], "") << t;
}

TEST_F(GuildLink, ReceivedInfoRenamesAndCutsLongNames) {
    const std::string longName(64, 'n');
    // 3030005 + 1000000 = 4030005 names server 4, yet the guild is still found by its id 30005.
    receive("GuildInfo_0", kLinkNumber + 1000000, "1|" + esc("Be|ta") + "|" + longName + "|77");
    EXPECT_STREQ(guild->guildName, "Be|ta");
    // The room name keeps 31 characters of the 64 received, which leaves room for the terminator.
    EXPECT_EQ(std::string(guild->roomName), std::string(31, 'n'));
    EXPECT_EQ(guild->guildMark, 77);
    // An empty name keeps the present one, while the mark is still taken over.
    receive("GuildInfo_0", kLinkNumber, "1|||78");
    EXPECT_STREQ(guild->guildName, "Be|ta");
    EXPECT_EQ(guild->guildMark, 78);
}

// The server that owns the guild settles the member numbers. Both ann and the incoming bob claim
// 4, so bob is stored as 5 and the correction is sent out; a foreign guild's numbers are accepted
// without a reply.
TEST_F(GuildLink, AddedMemberIsRenumberedOnlyAtHome) {
    addMember("ann", 4);
    GuildMember incoming{};
    std::snprintf(incoming.charName, sizeof incoming.charName, "bob");
    incoming.registSeq = 4;
    incoming.guildTitleId = GUILD_TITLE_NONE;
    const std::string payload =
        std::string("1|acc_bob|1|") + GUILD_makeMemberText(&incoming, GUILD_MEMBER_ALL);
    receive("GuildAddMember_4", kLinkNumber, payload);
    GuildMember* bob = GUILD_findMember(guild, "acc_bob", 1);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->registSeq, 5);
    EXPECT_EQ(bob->memberNumber, 5);
    EXPECT_EQ(bob->guildId, kGuildId);
    EXPECT_EQ(guild->memberCount, 2);
    // Two changes of two lines each. The first, GuildUpdateMember_5, has flags 4 and value 5,
    // which is bob's new number. The second goes out under the old number 4.
    ASSERT_EQ(LinkLines.size(), 4u);
    EXPECT_EQ(LinkLines[1], changeLines("GuildUpdateMember_5", "").back());
    EXPECT_EQ(payloadOf(0), "1700000000|acc_bob|1|4|5");
    EXPECT_EQ(LinkLines[3], changeLines("GuildUpdateMember_4", "").back());
    // Applied a second time it is refused: the member is known.
    LinkLines.clear();
    receive("GuildAddMember_4", kLinkNumber, payload);
    EXPECT_EQ(guild->memberCount, 2);
    EXPECT_TRUE(LinkLines.empty());

    // A guild of another server takes the number as it comes.
    guild->serverNumber = 1;
    std::snprintf(incoming.charName, sizeof incoming.charName, "cat");
    receive("GuildAddMember_4", kLinkNumber,
            std::string("1|acc_cat|1|") + GUILD_makeMemberText(&incoming, GUILD_MEMBER_ALL));
    ASSERT_NE(GUILD_findMember(guild, "acc_cat", 1), nullptr);
    EXPECT_EQ(GUILD_findMember(guild, "acc_cat", 1)->registSeq, 4);
    EXPECT_TRUE(LinkLines.empty());
}

// With every entry taken the newcomer is dropped and the count stays at GUILD_MEMBER_MAX.
TEST_F(GuildLink, AddedMemberNeedsAFreeEntry) {
    for (int n = 1; n <= GUILD_MEMBER_MAX; ++n) addMember(("m" + std::to_string(n)).c_str(), n);
    receive("GuildAddMember_200", kLinkNumber, "1|acc_late|1|65535|late||200|31|1|0|1");
    EXPECT_EQ(GUILD_findMember(guild, "acc_late", 1), nullptr);
    EXPECT_EQ(guild->memberCount, GUILD_MEMBER_MAX);
}

TEST_F(GuildLink, ReceivedMemberUpdates) {
    GuildMember* ann = addMember("ann", 1);
    receive("GuildUpdateMember_1", kLinkNumber, "1|acc_ann|1|16|55");
    EXPECT_EQ(ann->level, 55);
    // An entry marked as got out no longer takes updates, so the level stays at 55 instead of
    // becoming 66.
    ann->guildTitleId = GUILD_TITLE_GOTOUT;
    receive("GuildUpdateMember_1", kLinkNumber, "1|acc_ann|1|16|66");
    EXPECT_EQ(ann->level, 55);
    receive("GuildUpdateMember_1", kLinkNumber, "1|acc_nobody|1|16|66");
    // The whole list: known members are updated.
    ann->guildTitleId = 3;
    // After the stamp comes the number of blocks, then per member the account, registration number
    // and member text. Flags 17 = 1 + 16 carry the name and level 70.
    receive("GuildUpdateAllMember_0", kLinkNumber, "1|1|acc_ann|1|17|ann|70|");
    EXPECT_EQ(ann->level, 70);
    EXPECT_EQ(guild->memberCount, 1);
}

// Leaving while online on another server has two steps. Getting out keeps the entry, marks it and
// lowers the count from 2 to 1; the deletion then frees the entry. The mark prevents the member
// from being subtracted twice.
TEST_F(GuildLink, ReceivedDeparturesOfMembersAway) {
    GuildMember* ann = addMember("ann", 1, 3, 1);  // online on server 1
    addMember("bob", 2, 3, 0);
    receive("GuildGetOutMember_1", kLinkNumber, "1|1");
    EXPECT_EQ(ann->use, 1);
    EXPECT_EQ(ann->guildTitleId, GUILD_TITLE_GOTOUT);
    EXPECT_EQ(ann->guildId, -1);
    EXPECT_EQ(guild->memberCount, 1);
    // Again: already out, nothing changes.
    receive("GuildGetOutMember_1", kLinkNumber, "1|1");
    EXPECT_EQ(guild->memberCount, 1);
    // Deleting the got-out entry does not count it again.
    receive("GuildDeleteMember_1", kLinkNumber, "1|1");
    EXPECT_EQ(ann->use, 0);
    EXPECT_EQ(guild->memberCount, 1);
    receive("GuildDeleteMember_2", kLinkNumber, "1|2");
    EXPECT_EQ(guild->memberCount, 0);
    // A repeated deletion and a number nobody holds must leave the count at 0 rather than take it
    // below.
    receive("GuildDeleteMember_2", kLinkNumber, "1|2");
    receive("GuildGetOutMember_9", kLinkNumber, "1|9");
    EXPECT_EQ(guild->memberCount, 0);
}

// The entry says the member is on this server, but no such character is online, so the request is
// ignored and entry, title and count stay.
TEST_F(GuildLink, GetOutOfAMemberOfThisServerWhoIsNotOnline) {
    GuildMember* ann = addMember("ann", 1, 3, kServer);
    receive("GuildGetOutMember_1", kLinkNumber, "1|1");
    EXPECT_EQ(ann->use, 1);
    EXPECT_EQ(ann->guildTitleId, 3);
    EXPECT_EQ(guild->memberCount, 1);
}

// In contrast to a member away, one who is online here leaves at once: the entry is freed instead
// of marked, and the count goes from seven to six. The character loses its guild id and pointer
// too, since it would otherwise still refer to an entry that can be reused.
TEST_F(GuildLink, GetOutOfAMemberOnlineHereLeaves) {
    for (int n = 1; n <= 6; ++n) addMember(("m" + std::to_string(n)).c_str(), n);
    GuildMember* ann = addMember("ann", 7, 3);
    Chara* c = onlineMember(1, "ann", ann);
    receive("GuildGetOutMember_7", kLinkNumber, "1|7");
    EXPECT_EQ(ann->use, 0);
    EXPECT_EQ(guild->memberCount, 6);
    EXPECT_EQ(CHAR_getPlayerAux(c)->data[CHAR_AUX_GUILDID], -1);
    EXPECT_EQ(CHAR_getGuild(c), nullptr);
    // Its deletion goes to the other servers.
    bool deleted = false;
    // Searches all the lines because leaving may send other changes as well, and their order is
    // not fixed here.
    for (const std::string& l : LinkLines) deleted |= l == changeLines("GuildDeleteMember_7", "").back();
    EXPECT_TRUE(deleted);
    EXPECT_EQ(named(1, "frQp").size(), 1u);
}

// The reset reaches ann with number 109 but not bob with 110, so the two numbers mark the
// boundary. Room 2 is array index 1, for the monster record as well as for the closeness values.
TEST_F(GuildLink, ReceivedMonsterAndClosenessReset) {
    GuildMember* ann = addMember("ann", 109, 3);
    GuildMember* bob = addMember("bob", 110, 3);
    Chara* a = onlineMember(1, "ann", ann);
    Chara* b = onlineMember(2, "bob", bob);
    CHAR_getPlayerAux(a)->data[CHAR_AUX_CLOSENESS + 1] = 9;
    CHAR_getPlayerAux(b)->data[CHAR_AUX_CLOSENESS + 1] = 9;
    GuildMonsterRecord sent{};
    sent.isUse = 1;
    sent.roomID = 2;
    std::snprintf(sent.monsterName, sizeof sent.monsterName, "Rex|the|long|name|of|ages");
    sent.monsterID = 4;
    sent.enemyNo = 5;
    sent.metamorph = 6;
    sent.maxIntake = 7;
    // Gives 10, 11, 12 and 13, so a mix-up between elements would show.
    for (int e = 0; e < 4; ++e) sent.elements[e] = 10 + e;
    sent.slotIndex = 1;
    receive("GuildUpdateMonster_2", kLinkNumber,
            std::string("1|2|") +
                GUILD_makeMonsterText(&sent, GUILD_MONSTER_ALL | GUILD_MONSTER_RESET_CLOSENESS));
    const GuildMonsterRecord& m = guild->monsters[1];
    EXPECT_EQ(m.isUse, 1);
    EXPECT_STREQ(m.monsterName, sent.monsterName);
    EXPECT_EQ(m.monsterID, 4);
    EXPECT_EQ(m.enemyNo, 5);
    EXPECT_EQ(m.metamorph, 6);
    EXPECT_EQ(m.maxIntake, 7);
    EXPECT_EQ(m.elements[3], 13);
    EXPECT_EQ(m.slotIndex, 1);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_CLOSENESS + 1], 0);
    EXPECT_EQ(CHAR_getPlayerAux(b)->data[CHAR_AUX_CLOSENESS + 1], 9);
    // Rooms outside 1-3 of another server's guild are refused.
    guild->serverNumber = 1;
    // 99 occurs in no record, so finding it as a monster id would mean a refused room had been
    // written somewhere.
    receive("GuildUpdateMonster_4", kLinkNumber, "1|4|8|99");
    receive("GuildUpdateMonster_0", kLinkNumber, "1|0|8|99");
    for (const GuildMonsterRecord& r : guild->monsters) EXPECT_NE(r.monsterID, 99);
}

TEST_F(GuildLink, ReceivedMasterHandover) {
    GuildMember* old = addMember("old", 1, 0);
    GuildMember* neu = addMember("new", 2, 5);
    // The two titles are exchanged: old goes from 0 to 5 and new from 5 to 0, and the guild takes
    // the new account as its master.
    receive("GuildReplaceMaster_1", kLinkNumber, "1|acc_new|1|acc_old|1|8|5|acc_new|1|8|0");
    EXPECT_STREQ(guild->CdKey, "acc_new");
    EXPECT_EQ(old->guildTitleId, 5);
    EXPECT_EQ(neu->guildTitleId, 0);
    // The old master acc_gone is unknown, which stops the change as a whole: the block for
    // acc_new, a known member, is not applied either and the title stays 0 instead of 3.
    receive("GuildReplaceMaster_1", kLinkNumber, "1|acc_x|1|acc_gone|1|8|5|acc_new|1|8|3");
    EXPECT_EQ(neu->guildTitleId, 0);
}

TEST_F(GuildLink, OrganizationFoundsAnUnknownGuildOnly) {
    // 1020001 stands for guild 20001 of server 1. The payload holds stamp, master account,
    // registration number, server, creation time and mark, but no names; those come with the
    // GuildInfo change below. The stamp 5 is not taken over as lastAccess, which stays 0.
    receive("GuildOrganization_0", 1020001, "5|acc_boss|2|1|1234|50");
    GuildRecord* g = GUILD_getGuild(20001);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(g->CdKey, "acc_boss");
    EXPECT_EQ(g->RegistNumber, 2);
    EXPECT_EQ(g->serverNumber, 1);
    EXPECT_EQ(g->createTime, 1234);
    EXPECT_EQ(g->guildMark, 50);
    EXPECT_EQ(g->floorID, -1);
    EXPECT_EQ(g->state, GUILD_STATE_ACTIVE);
    EXPECT_EQ(g->lastAccess, 0);
    receive("GuildInfo_0", 1020001, "0|Gamma|Den|50");
    EXPECT_STREQ(g->guildName, "Gamma");
    // A known guild stays as it is.
    receive("GuildOrganization_0", kLinkNumber, "5|acc_other|9|9|9|9");
    EXPECT_STREQ(guild->CdKey, "acc_master");
    // Other kinds for unknown guilds, negative ids and unknown kinds change nothing.
    receive("GuildInfo_0", 1099999, "0|X|Y|1");
    receive("GuildOrganization_0", -5, "5|acc|1|1|1|1");
    receive("GuildNothing_0", kLinkNumber, "0|X|Y|1");
    EXPECT_EQ(GUILD_getGuild(99999), nullptr);
    int count = 0;
    for (GuildRecord* r = GUILD_list; r; r = r->next) ++count;
    // The fixture's guild and the newly founded 20001, so none of the refused changes left a
    // record behind.
    EXPECT_EQ(count, 2);
}

// Entries marked online on any server, here 3 and 1, are cleared, while the offline one with
// server 0 stays. The guild record itself remains in the list, locked by its state.
TEST_F(GuildLink, DissolutionClearsOnlineEntriesAndLocksTheGuild) {
    GuildMember* ann = addMember("ann", 1, 3);
    GuildMember* away = addMember("bob", 2, 3, 1);
    GuildMember* off = addMember("cat", 3, 3, 0);
    Chara* a = onlineMember(1, "ann", ann);
    receive("GuildDessolution_0", kLinkNumber, "1");
    EXPECT_EQ(guild->state, GUILD_STATE_DISSOLVING);
    EXPECT_EQ(ann->use, 0);
    EXPECT_EQ(away->use, 0);
    EXPECT_EQ(off->use, 1);
    EXPECT_EQ(CHAR_getGuild(a), nullptr);
    const auto texts = systemMessages(1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), text(1466)), texts.end());
    // A dissolving guild takes no more changes.
    receive("GuildInfo_0", kLinkNumber, "1|New||1");
    EXPECT_STREQ(guild->guildName, "Alpha");
}

TEST_F(GuildLink, BrokenPayloadsChangeNothingAndDoNotCrash) {
    addMember("ann", 1, 3);
    const char* names[] = {"GuildInfo",
                           "GuildTitleName",
                           "GuildUpdateAllMember",
                           "GuildAddMember",
                           "GuildUpdateMember",
                           "GuildGetOutMember",
                           "GuildDeleteMember",
                           "GuildOrganization",
                           "GuildUpdateMonster",
                           "GuildReplaceMaster",
                           "",
                           "_",
                           "Guild"};
    const std::string payloads[] = {"",
                                    "|||||||",
                                    "x",
                                    "1|99999999999999999999|a",
                                    "1|1|\\",
                                    "1|-5",
                                    std::string(3000, '|'),
                                    "1|2147483647|acc_ann|1|65535"};
    // Runs 13 names with 8 payloads and 3 numbers each, 312 calls. Payloads go in unescaped,
    // unlike with receive(), and the numbers include both ends of the int range.
    for (const char* n : names)
        for (const std::string& p : payloads) {
            GUILD_recvBroadcast(n, kLinkNumber, p.c_str());
            GUILD_recvBroadcast(n, 2147483647, p.c_str());
            // Written as a subtraction because 2147483648 does not fit in an int, so the lowest
            // value cannot be written as one int literal.
            GUILD_recvBroadcast(n, -2147483647 - 1, p.c_str());
        }
    // A list that claims more blocks than it carries.
    while (GUILD_list) GUILD_freeGuild(GUILD_list);
    // The old pointer was freed with the list, so it has to be replaced before anything uses the
    // guild again. The fresh guild also removes whatever the loop left behind.
    guild = makeGuild(kGuildId, kServer);
    GuildMember* dan = addMember("dan", 50, 3);
    // The claimed 2147483647 blocks must not drive the loop: the one block present is applied, and
    // reading stops at the end of the text.
    receive("GuildUpdateAllMember_0", kLinkNumber, "1|2147483647|acc_dan|1|16|44|");
    EXPECT_EQ(dan->level, 44);
    EXPECT_EQ(guild->memberCount, 1);
    GUILD_recvBroadcast(nullptr, kLinkNumber, "1");
    GUILD_recvBroadcast("GuildInfo", kLinkNumber, nullptr);
}

// The dispatcher needs a writable line, hence the named strings and data(). The announcement by
// itself applies nothing; it just causes one request for the entry.
TEST_F(GuildLink, CompanionLinesCarryTheChange) {
    // The companion announces a change: its entry is asked for, and the answer is applied.
    const std::string name = "GuildTitleName_3";
    std::string broadcast = "Broadcast " + s(name) + " " + i(kLinkNumber) + s("guild") + " " + i(1) + "\n";
    ASSERT_EQ(keshsvproto_ClientDispatchMessage(keshtest::kLink, broadcast.data()), 0);
    const std::string key = esc(name + "#" + std::to_string(kLinkNumber));
    ASSERT_EQ(LinkLines.size(), 1u);
    EXPECT_EQ(LinkLines[0], "DBGetEntryString " + s("db_guild") + " " + s(key) + " " + i(0) + i(0));
    // The answer has the status first, then the payload, table and key. Kind and guild number are
    // recovered from the key, so the answer needs no record of the earlier request.
    std::string answer = "DBGetEntryString " + s("successful") + " " + s(esc("1700000000|3|Elder|72")) + " " +
                         s("db_guild") + " " + s(key) + "\n";
    ASSERT_EQ(keshsvproto_ClientDispatchMessage(keshtest::kLink, answer.data()), 0);
    EXPECT_STREQ(guild->titleName[3], "Elder");
    EXPECT_EQ(guild->commition[3], 72);
    // A failed answer changes nothing.
    std::string failed = "DBGetEntryString " + s("failed") + " " + s(esc("1|4|Nope|1")) + " " +
                         s("db_guild") + " " + s(esc("GuildTitleName_4#" + std::to_string(kLinkNumber))) +
                         "\n";
    keshsvproto_ClientDispatchMessage(keshtest::kLink, failed.data());
    EXPECT_STREQ(guild->titleName[4], "");
}

// With the built-in store, changes are held as requests until KESHSV_runRequests is called and
// then return through the receiving side of this same server. Applying one's own change must
// therefore be harmless. LinkLines stays empty because nothing passes over the fake link.
TEST_F(GuildLink, BuiltInStoreSendsEveryChangeBack) {
    GameRules.embeddedkeshsv = 1;
    ASSERT_EQ(KESHSV_InitEmbedded(), 1);
    // The store is emptied before and after, so that entries of one test cannot reach another.
    KESHSV_resetStore();
    GuildMember* ann = addMember("ann", 1, 3);
    addMember("bob", 2, 3);
    std::snprintf(guild->titleName[3], sizeof guild->titleName[3], "Elder");
    guild->commition[3] = 72;
    // Each row is kind, number and flags. The got-out row uses 9, a number nobody has, so it
    // cannot remove ann or bob when it comes back.
    const int changes[][3] = {{GUILD_CHANGE_TITLENAME, 3, 0},         {GUILD_CHANGE_ADDMEMBER, 1, 0},
                              {GUILD_CHANGE_UPDATEMEMBER, 1, 0xffff}, {GUILD_CHANGE_UPDATEALLMEMBER, 0, 0},
                              {GUILD_CHANGE_ORGANIZATION, 0, 0},      {GUILD_CHANGE_GETOUTMEMBER, 9, 0},
                              {GUILD_CHANGE_UPDATEMONSTER, 1, 0xfff}, {GUILD_CHANGE_INFO, 0, 0}};
    for (const auto& c : changes) GUILD_broadcastChange(guild, c[0], c[1], c[2]);
    KESHSV_runRequests();
    // Applied again, each leaves the guild as it was; the title change is stamped.
    EXPECT_TRUE(LinkLines.empty());
    EXPECT_EQ(guild->lastUpdate, static_cast<int32_t>(NowTime.sec));
    EXPECT_STREQ(guild->titleName[3], "Elder");
    EXPECT_EQ(guild->commition[3], 72);
    EXPECT_EQ(guild->memberCount, 2);
    EXPECT_EQ(ann->use, 1);
    EXPECT_EQ(ann->guildTitleId, 3);
    EXPECT_STREQ(guild->guildName, "Alpha");
    EXPECT_STREQ(guild->CdKey, "acc_master");
    int count = 0;
    for (GuildRecord* r = GUILD_list; r; r = r->next) ++count;
    EXPECT_EQ(count, 1);
    // The deletion finds its entry already cleared; the dissolution finds the guild dissolving.
    const int count2 = guild->memberCount;
    // The change is sent while the entry still exists, then the entry is cleared by hand and the
    // request runs last. The returning deletion finds nothing to free, so the count drops once,
    // from 2 to 1.
    GUILD_broadcastChange(guild, GUILD_CHANGE_DELETEMEMBER, 2, 0);
    GUILD_getMemberByNumber(kGuildId, 2)->use = 0;
    --guild->memberCount;
    KESHSV_runRequests();
    EXPECT_EQ(guild->memberCount, count2 - 1);
    guild->state = GUILD_STATE_DISSOLVING;
    GUILD_broadcastChange(guild, GUILD_CHANGE_DISSOLUTION, 0, 0);
    KESHSV_runRequests();
    EXPECT_EQ(ann->use, 1);
    KESHSV_resetStore();
}

TEST_F(GuildLink, NoticesOfRemovalAndFounding) {
    GuildMember* ann = addMember("ann", 1, 3);
    GuildMember* bob = addMember("bob", 2, 3);
    Chara* a = onlineMember(1, "ann", ann);
    Chara* b = onlineMember(2, "bob", bob);
    // The removed member gets frQp with the guild id and a message, while the others get oRut with
    // the member number. Comparing the whole message list also shows that exactly one message was
    // sent.
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_REMOVED, 1, nullptr);
    // The removed member keeps no pointer to the guild, which may be freed later.
    EXPECT_EQ(CHAR_getGuild(a), nullptr);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_GUILDID], -1);
    ASSERT_EQ(named(1, "frQp").size(), 1u);
    EXPECT_EQ(chartest::decodeInt(chartest::fields(named(1, "frQp")[0]).at(1)), kGuildId);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(1468)});
    ASSERT_EQ(named(2, "oRut").size(), 1u);
    EXPECT_EQ(chartest::decodeInt(chartest::fields(named(2, "oRut")[0]).at(1)), 1);
    EXPECT_TRUE(named(2, "frQp").empty());
    clearSent();
    // The same notice uses text 1469 instead of 1468 while the guild is dissolving.
    guild->state = GUILD_STATE_DISSOLVING;
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_REMOVED, 2, nullptr);
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{text(1469)});
    clearSent();
    guild->state = GUILD_STATE_ACTIVE;
    // Both characters lost their guild pointer through the removals above and need it back to
    // receive the founding notice.
    for (Chara* c : {a, b}) CHAR_setPtr<GuildRecord>(c, CHAR_GUILD_PTR, guild);  // back in the guild
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_FOUNDED, 0, nullptr);
    EXPECT_EQ(systemMessages(1), std::vector<std::string>{text(1465)});
    EXPECT_EQ(systemMessages(2), std::vector<std::string>{text(1465)});
    // Without an id, GUILD_notifyMembers tells nobody; unknown kinds do nothing.
    clearSent();
    guild->guildID = -1;
    GUILD_notifyMembers(guild, GUILD_NOTICE_FOUNDED, 0, nullptr);
    // The id is valid again, so the silence after the next two calls is due to the unknown kinds
    // and not to the missing id.
    guild->guildID = kGuildId;
    GUILD_notifyAllMembers(guild, 4, 0, nullptr);
    GUILD_notifyAllMembers(guild, 99, 0, nullptr);
    EXPECT_TRUE(sent(1).empty());
    EXPECT_TRUE(sent(2).empty());
}

TEST_F(GuildLink, NoticesOfAnOldGuildLeaveAPlayerOfAnotherGuildAlone) {
    // Eve was expelled from this guild while online (her entry stays, got out) and has joined another.
    GuildMember* old = addMember("eve", 4, GUILD_TITLE_GOTOUT);
    // Links the character to the old guild first; the lines below then replace the pointer, guild
    // id, title and sequence with those of the new one.
    Chara* e = onlineMember(1, "eve", old);
    GuildRecord* other = makeGuild(30006, kServer);
    CHAR_setPtr<GuildRecord>(e, CHAR_GUILD_PTR, other);
    CharaPlayerAux* aux = CHAR_getPlayerAux(e);
    aux->data[CHAR_AUX_GUILDID] = other->guildID;
    // Title 2 and sequence 9 differ from the old entry's values, so copying from that entry would
    // show in the checks below.
    aux->data[CHAR_AUX_TITLEID] = 2;
    aux->data[CHAR_AUX_SEQUENCE] = 9;
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_MEMBER, 4, nullptr);
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_REMOVED, 4, nullptr);
    EXPECT_EQ(CHAR_getGuild(e), other);
    EXPECT_EQ(aux->data[CHAR_AUX_GUILDID], other->guildID);
    EXPECT_EQ(aux->data[CHAR_AUX_TITLEID], 2);
    EXPECT_EQ(aux->data[CHAR_AUX_SEQUENCE], 9);
    EXPECT_NE(CHAR_getPtr<GuildMember>(e, CHAR_GUILD_MEMBERSLOT), old);
    EXPECT_TRUE(named(1, "frQp").empty());
}

TEST_F(GuildLink, MemberNoticeLinksTheCharacterToItsEntry) {
    GuildMember* ann = addMember("ann", 1, 3);
    Chara* a = onlineMember(1, "ann", ann);
    // Changes the entry alone; the character still holds title 3 from onlineMember, and the notice
    // has to bring it to 6.
    ann->guildTitleId = 6;
    GUILD_notifyAllMembers(guild, GUILD_NOTICE_MEMBER, 1, nullptr);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_TITLEID], 6);
    EXPECT_EQ(CHAR_getPlayerAux(a)->data[CHAR_AUX_SEQUENCE], 1);
    // onlineMember does not set this pointer, so it can only come from the notice.
    EXPECT_EQ(CHAR_getPtr<GuildMember>(a, CHAR_GUILD_MEMBERSLOT), ann);
}

}  // namespace
