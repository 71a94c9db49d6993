#pragma once
// Fixture of the visibility and walking tests: real floors and the object table from the map
// fixture, a connection table whose output is captured line by line per descriptor, and players
// placed on the floors as a login leaves them.

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "char/char_encount.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/translate.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "test_map_fixture.h"

namespace chartest {

// A companion link on connection `fd` whose lines are read from its write buffer (the client side of the
// link protocol set up, no built-in store).
inline void openCompanionLink(int fd) {
    GameRules.embeddedkeshsv = 0;
    EXPECT_EQ(keshsvproto_initClient(), 0);
    ConnectTable[fd].use = 1;
    ConnectTable[fd].writeFill = 0;
    KeshLinkFd = fd;
    KeshConnected = 1;
}
inline void closeCompanionLink(int fd) {
    ConnectTable[fd].writeFill = 0;
    ConnectTable[fd].use = 0;
    KeshLinkFd = -1;
    KeshConnected = 0;
    keshsvproto_freeBuffers();
}

// The lines written to the companion link on connection `fd` since the last call (the buffer is emptied).
inline std::vector<std::string> companionLinkLines(int fd) {
    Connect& k = ConnectTable[fd];
    std::string all(k.wb, static_cast<size_t>(k.writeFill));
    k.writeFill = 0;
    std::vector<std::string> out;
    size_t p = 0;
    while (p < all.size()) {
        size_t q = all.find('\n', p);
        if (q == std::string::npos) q = all.size();
        out.push_back(all.substr(p, q - p));
        p = q + 1;
    }
    return out;
}

inline std::map<int, std::vector<std::string>> g_sent;

inline int captureWrite(int fd, const char* data, int length) {
    std::string line(data, static_cast<size_t>(length));
    while (!line.empty() && line.back() == '\n') line.pop_back();
    g_sent[fd].push_back(line);
    return length;
}

// Decodes the fields of a captured line: the name, then each field unescaped (strings) as text.
// A catalogue text with up to two text arguments filled in; without arguments the text as it stands.
inline std::string format(int id, const char* a = nullptr, const char* b = nullptr) {
    char out[512];
    if (b)
        TRANSLATE_format(out, sizeof out, id, a, b);
    else if (a)
        TRANSLATE_format(out, sizeof out, id, a);
    else
        std::snprintf(out, sizeof out, "%s", TRANSLATE_getText(id));
    return out;
}

inline std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p <= line.size()) {
        size_t q = line.find(' ', p);
        if (q == std::string::npos) q = line.size();
        if (q > p) out.push_back(line.substr(p, q - p));
        p = q + 1;
    }
    return out;
}
inline std::string unescape(const std::string& field) {
    std::vector<char> buf(field.size() + 8);
    kwelproto_unescapeTo(field.c_str(), buf.data(), buf.size());
    return buf.data();
}
inline int decodeInt(const std::string& field) {
    return kwelproto_decodeInt(field.c_str());
}
inline std::string b62(int v) {
    char d[64];
    return CHAR_intToBase62(v, d);
}

// One "zdr" line as the client reads it.
struct Zdr {
    int obj;
    std::string text;
    int color;
    int size;
    bool operator==(const Zdr& o) const {
        return obj == o.obj && text == o.text && color == o.color && size == o.size;
    }
};
inline std::ostream& operator<<(std::ostream& os, const Zdr& z) {
    return os << "zdr{" << z.obj << ", \"" << z.text << "\", " << z.color << ", " << z.size << "}";
}

class CharFixture : public maptest::MapFixture {
  protected:
    static constexpr int kFloorA = 100;
    static constexpr int kFloorB = 200;

    void SetUp() override {
        maptest::MapFixture::SetUp();
        SetupConfig.objnum = 64;
        ASSERT_EQ(OBJECT_initObjectArray(SetupConfig.objnum), 1);
        SetupConfig.fdnum = 8;
        SetupConfig.walkinterval = 100;
        SetupConfig.encountmemorynum = 0;
        GameRules.packet_ver = 0;
        GameRules.anitcheatingflg = 1;
        GameRules.highspeedblock = 0;
        GameRules.highspeedmovenum = 20;
        GameRules.maxgoldhave = 1;
        GameRules.maxpoolgoldhave = 100;
        ASSERT_EQ(kwelproto_initServer(), 0);
        ASSERT_EQ(CONNECT_initTable(), 1);
        KwelProto.write = captureWrite;
        g_sent.clear();
        NowTime = ServerTime{1000000, 0};
        std::vector<maptest::FloorSpec> floors;
        floors.emplace_back(kFloorA, "town", 60, 60);
        floors.emplace_back(kFloorB, "market", 30, 30);
        customiseFloors(floors);
        loadFloors(floors);
        ENCOUNT_endEncount();
    }
    void TearDown() override {
        ENCOUNT_endEncount();
        kwelproto_freeServer();
        maptest::MapFixture::TearDown();
    }
    virtual void customiseFloors(std::vector<maptest::FloorSpec>&) {}

    // A logged-in player with connection fd standing at (x, y) of a floor of map set 0.
    Chara* player(int fd, const char* name, int x, int y, int floor = kFloorA) {
        Chara* c = placeChara(0, CHAR_TYPEPLAYER, MAPSET_NORMAL, floor, x, y);
        c->data[CHAR_ACTIVE] = 1;
        c->data[CHAR_FD] = fd;
        c->data[CHAR_WALKSPEED] = 100;
        c->data[CHAR_POSE] = -1;
        c->data[CHAR_WALKINGPET] = -1;
        c->data[CHAR_RIDEPET] = -1;
        c->data[CHAR_HEADIMAGE] = -1;
        c->data[CHAR_BASEIMAGENUMBER] = 100000 + fd;
        c->data[CHAR_NAMECOLOR] = 0;
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
        std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "acc_%s", name);
        CHAR_setPlayerCallbackDefaults(c);
        Connect& k = ConnectTable[fd];
        k.use = 1;
        k.state = CONNECT_STATE_LOGIN;
        k.loginState = LOGIN_IN_WORLD;
        k.chara = c;
        k.serial = 1000 + fd;
        return c;
    }
    int obj(Chara* c) const { return c->data[CHAR_OBJINDEX]; }
    // Sends the NI and uSB batches of fd as a flush would.
    static void flush(int fd) {
        kwelproto_NI_flush(fd);
        Connect& k = ConnectTable[fd];
        if (k.usbLength != 0) kwelproto_NIuSB_flush(fd);
    }
    static std::vector<std::string>& sent(int fd) { return g_sent[fd]; }
    // The captured lines of fd whose name is `name`.
    static std::vector<std::string> named(int fd, const std::string& name) {
        std::vector<std::string> out;
        for (const std::string& l : g_sent[fd])
            if (l.compare(0, name.size() + 1, name + " ") == 0 || l == name) out.push_back(l);
        return out;
    }
    static std::vector<std::string> names(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : g_sent[fd]) out.push_back(l.substr(0, l.find(' ')));
        return out;
    }
    static void clearSent() { g_sent.clear(); }
    // The "zdr" lines sent to fd.
    static std::vector<Zdr> zdr(int fd) {
        std::vector<Zdr> out;
        for (const std::string& l : named(fd, "zdr")) {
            const auto f = fields(l);
            if (f.size() != 5) {
                ADD_FAILURE() << "zdr line of " << f.size() << " fields: " << l;
                continue;
            }
            out.push_back({decodeInt(f[1]), unescape(f[2]), decodeInt(f[3]), decodeInt(f[4])});
        }
        return out;
    }
    // The texts of the system messages ("Zd") sent to fd.
    static std::vector<std::string> systemMessages(int fd) {
        std::vector<std::string> out;
        for (const std::string& l : named(fd, "Zd")) {
            const auto f = fields(l);
            out.push_back(f.size() > 1 ? unescape(f[1]) : "");
        }
        return out;
    }
    // A party of players: the leader and its members in order; a null member leaves its place empty.
    static void makeParty(Chara* leader, std::initializer_list<Chara*> members) {
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
        CharaPlayerExt* ext = CHAR_getPlayerExt(leader);
        ext->party[0] = leader;
        int p = 1;
        for (Chara* m : members) {
            if (m) {
                m->data[CHAR_PARTYMODE] = CHAR_PARTY_CLIENT;
                CHAR_getPlayerExt(m)->party[0] = leader;
            }
            ext->party[p++] = m;
        }
    }
};

}  // namespace chartest
