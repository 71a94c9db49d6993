// Fuzzes one chat line of a player in a small in-process world: the first bytes choose the colour,
// area and size (out-of-range values included) and the speaker's switches (microphone, game-master
// mode, party chat, the channels, gold, the newbie flag), the rest is the received text. A listener,
// a party member and a listening NPC stand around; the packet log's mask runs over the same line.
// Only crashes, sanitizer reports and reads outside a buffer count.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

constexpr int kFloor = 100;
constexpr int kSize = 20;
constexpr int kSpeakerFd = 1;
constexpr int kListenerFd = 2;
constexpr int kMemberFd = 3;
constexpr size_t kControlBytes = 4;

Chara* g_speaker = nullptr;
Chara* g_listener = nullptr;
Chara* g_member = nullptr;
Chara* g_npc = nullptr;
int32_t g_saved[4][CHAR_DATACHARNUM];

int dropWrite(int, const char*, int length) {
    return length;
}

void npcTalked(Chara*, Chara*, const char*, int, int) {}

void put16(std::string& s, unsigned v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xff));
}

bool writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

Chara* place(int list, int kind, int x, int y, int fd, const char* name) {
    Chara* c = CHAR_takeFreeEntry(list);
    if (!c) return nullptr;
    CHAR_initChara(c, kind);
    c->data[CHAR_USE] = 1;
    c->data[CHAR_MAPID] = MAPSET_NORMAL;
    c->data[CHAR_FLOOR] = kFloor;
    c->data[CHAR_X] = x;
    c->data[CHAR_Y] = y;
    ObjectRecord o{};
    o.type = OBJTYPE_CHARA;
    o.index = c->data[CHAR_INDEX];
    o.mapid = MAPSET_NORMAL;
    o.floor = kFloor;
    o.x = x;
    o.y = y;
    c->data[CHAR_OBJINDEX] = OBJECT_addObject(&o);
    c->data[CHAR_ACTIVE] = 1;
    std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "%s", name);
    std::snprintf(CHAR_getChar(c, CHAR_CDKEY), 32, "acc_%s", name);
    if (kind != CHAR_TYPEPLAYER) return c;
    c->data[CHAR_FD] = fd;
    CHAR_setPlayerCallbackDefaults(c);
    Connect& k = ConnectTable[fd];
    k.use = 1;
    k.state = CONNECT_STATE_LOGIN;
    k.loginState = LOGIN_IN_WORLD;
    k.chara = c;
    k.serial = 1000 + fd;
    return c;
}

// One walkable floor: the speaker, a listener next to it, a party member further off and a
// listening NPC in front of it.
bool setUpWorld() {
    static char dir[] = "/tmp/fuzz_chat.XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return false;
    std::string floor = "ZQ2MAP";
    put16(floor, kFloor);
    std::string name = "fuzz";
    name.resize(32, '\0');
    floor += name;
    put16(floor, kSize);
    put16(floor, kSize);
    for (int i = 0; i < kSize * kSize; ++i) put16(floor, 100);
    for (int i = 0; i < kSize * kSize; ++i) put16(floor, 0);
    std::error_code error;
    std::filesystem::create_directories("map", error);
    if (error || !writeFile("maptile.txt", "0 1 1 1\n100 1 1 1\n") || !writeFile("map/100.map", floor))
        return false;
    if (!std::freopen("/dev/null", "w", stdout)) return false;
    TRANSLATE_load("/nonexistent/msg.yml");
    SetupConfig = SetupConfigRecord{};
    SetupConfig.objnum = 64;
    SetupConfig.fdnum = 8;
    SetupConfig.walkinterval = 100;
    SetupConfig.servernumber = 1;
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    std::snprintf(SetupConfig.maptilefile, sizeof SetupConfig.maptilefile, "maptile.txt");
    std::snprintf(LogTypeTable[LOG_TALK].path, sizeof LogTypeTable[LOG_TALK].path, "talk.log");
    LogTypeTable[LOG_TALK].file = std::fopen("/dev/null", "w");
    if (MAP_readImageFile() != 1 || OBJECT_initObjectArray(SetupConfig.objnum) != 1 ||
        !CHAR_initCharArray(8, 4, 16) || kwelproto_initServer() != 0 || CONNECT_initTable() != 1 ||
        MAP_readMapDir(MAPSET_NORMAL, "map") != 1 || ITEM_initItemArray(64) != 1)
        return false;
    MapsReady = true;
    KwelProto.write = dropWrite;
    NowTime = ServerTime{988284391 + 3000, 0};
    CHAT_initChannelTables();
    g_speaker = place(0, CHAR_TYPEPLAYER, 10, 10, kSpeakerFd, "ann");
    g_listener = place(0, CHAR_TYPEPLAYER, 11, 10, kListenerFd, "bob");
    g_member = place(0, CHAR_TYPEPLAYER, 2, 2, kMemberFd, "cid");
    g_npc = place(2, CHAR_TYPENPC, 10, 8, -1, "elder");
    if (!g_speaker || !g_listener || !g_member || !g_npc) return false;
    CHAR_setCallback<CharTalkedFunc>(g_npc, CHAR_TALKEDFUNC_PTR, &npcTalked);
    CHAT_newbieChannel[0] = kListenerFd;
    CHAT_jobChannel[0][0] = kListenerFd;
    CHAT_jobChannel[0][1] = 7;  // a stale place
    Chara* all[4] = {g_speaker, g_listener, g_member, g_npc};
    for (int i = 0; i < 4; ++i) std::memcpy(g_saved[i], all[i]->data, sizeof g_saved[i]);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = setUpWorld();
    if (!ready) std::abort();
    if (size < kControlBytes) return 0;
    Chara* all[4] = {g_speaker, g_listener, g_member, g_npc};
    for (int i = 0; i < 4; ++i) std::memcpy(all[i]->data, g_saved[i], sizeof g_saved[i]);
    CHAT_jobChannel[0][1] = 7;

    // Colour, area and size a little outside their ranges too; the switches from the fourth byte.
    const int color = static_cast<int>(data[0] % 13) - 1;
    const int area = static_cast<int>(data[1] % 8) - 1;
    const int size3 = static_cast<int>(data[2] % 5) - 1;
    const uint8_t flags = data[3];
    GameRules.usechannel = flags & 1;
    CHAR_setWorkFlg(__FILE__, __LINE__, g_speaker, CHAR_WORKFLG_MIC, (flags >> 1) & 1);
    CHAR_setWorkFlg(__FILE__, __LINE__, g_speaker, CHAR_WORKFLG_DEBUGMODE, (flags >> 2) & 1);
    if (flags & 8) CHAR_onFlg(__FILE__, __LINE__, g_speaker, CHAR_FLG_PARTYCHAT);
    g_speaker->data[CHAR_GOLD] = (flags & 16) ? 10 : 0;
    g_speaker->data[CHAR_JOBCHANNEL] = (flags >> 5) & 7;
    g_speaker->data[CHAR_NEWBIE] = (flags >> 4) & 1;
    g_speaker->data[CHAR_DIR] = flags & 7;
    g_speaker->data[CHAR_SICKLEVEL] = (flags & 64) ? 100 : 0;
    CharaPlayerExt* ext = CHAR_getPlayerExt(g_speaker);
    CharaPlayerExt* memberExt = CHAR_getPlayerExt(g_member);
    const bool party = (flags & 128) != 0;
    g_speaker->data[CHAR_PARTYMODE] = party ? CHAR_PARTY_LEADER : CHAR_PARTY_NONE;
    g_member->data[CHAR_PARTYMODE] = party ? CHAR_PARTY_CLIENT : CHAR_PARTY_NONE;
    for (Chara*& p : ext->party) p = nullptr;
    for (Chara*& p : memberExt->party) p = nullptr;
    if (party) {
        ext->party[0] = g_speaker;
        ext->party[1] = g_member;
        memberExt->party[0] = g_speaker;
    }

    const std::string text(reinterpret_cast<const char*>(data + kControlBytes), size - kControlBytes);
    CHAR_talk(g_speaker, text.c_str(), color, area, size3);

    std::string escaped(text.size() * 2 + 1, '\0');
    escaped.resize(kwelproto_escapeTo(text.c_str(), escaped.data(), escaped.size()));
    const std::string line = "uSr 10 10 " + escaped + " 0 1 0";
    char out[4096];
    kwelproto_maskForLog(line.c_str(), out, sizeof out);
    kwelproto_maskForLog(text.c_str(), out, sizeof out);
    return 0;
}
