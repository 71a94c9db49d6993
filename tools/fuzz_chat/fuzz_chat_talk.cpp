// Fuzzes one chat line of a player in a small in-process world: the first bytes choose the colour,
// area and size (out-of-range values included) and the speaker's switches (microphone, game-master
// mode, party chat, the channels, gold, the newbie flag), whether the speaker's account is on the
// debugger list and whether the line is a command of the game-master table (picked by the next byte,
// the rest of the input being its argument text); otherwise the rest is the received text. A
// listener, a party member and a listening NPC stand around; the speaker carries a bag of the sample
// items, two pets, skills and a bank pool, so the commands on a game master's own character go deep.
// The packet log's mask runs over the same line. Only crashes, sanitizer reports and reads outside a
// buffer count. The target moves into its own temporary folder first, so the corpus and artifact
// paths it is given must be absolute. A useful seed per command: the bytes 0 0 1 0 3 <n>, n the row's
// place among the rows the input may pick (the table order without the ones left out below), then a few
// argument shapes: none, numbers in and out of range, the names ann, bob and elder, the account acc_ann.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_talk.h"
#include "char/chat_magic.h"
#include "char/enemy.h"
#include "char/pet.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "core/function_table.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/random.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "item/item.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_read.h"
#include "skill/skill.h"
#include "skill/skill_services.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"
#include "tools/fuzz/fuzz_world.h"

namespace {

constexpr int kSpeakerFd = 1;
constexpr int kListenerFd = 2;
constexpr int kMemberFd = 3;
constexpr size_t kControlBytes = 6;
constexpr char kListedKey[] = "acc_ann";
constexpr char kUnlistedKey[] = "acc_ann_off";
constexpr int kWarrior = 1;
constexpr int kBlade = 10;
constexpr int kGuard = 11;
constexpr int kSlime = 1;  // the sample's first enemy
constexpr int kSampleItems[] = {1, 2, 3,
                                4, 5, 6};  // sample item ids, the sword 2 and the armour 3 among them

// Commands left out of the pick, because a run of them would not leave the fuzzer's world standing or
// would read the disk instead of the input: logclose closes and reopens every log file; the account
// and connection commands killuser, killplayer, simplelogout and alllogout log players out or cut
// their connections; the reloads (resetmsg, resetbadmsg, resettecharea, resetnpc, resetenemyai,
// resetrss, resetgenebox, doluafile, resetexp, resetenemyexp, resetpartyexp, resetheadcover,
// resetsuit) read data or script files from disk, and none of them reads its argument text.
// Kept in: checksys writes its report to the relative name set below, so inside the temporary folder,
// one file rewritten on each run; save, movechar, cdkeysearch, changepralid and pralsearch hand jobs to
// the database queue, which this world never sets up, so every job is refused at once and its buffer
// freed: nothing piles up and no worker answers.
constexpr const char* kNotPicked[] = {
    "logclose",    "killuser",      "killplayer",    "simplelogout",  "alllogout",      "resetmsg",
    "resetbadmsg", "resettecharea", "resetnpc",      "resetenemyai",  "resetrss",       "resetgenebox",
    "doluafile",   "resetexp",      "resetenemyexp", "resetpartyexp", "resetheadcover", "resetsuit"};

int g_picked[CHATMAGIC_COMMANDNUM];
int g_pickedNum = 0;

Chara* g_speaker = nullptr;
Chara* g_listener = nullptr;
Chara* g_member = nullptr;
Chara* g_npc = nullptr;
int32_t g_saved[4][CHAR_DATACHARNUM];

void npcTalked(Chara*, Chara*, const char*, int, int) {}

std::string tabs(std::initializer_list<std::string> cols) {
    std::string out;
    for (const std::string& c : cols) out += (out.empty() ? "" : "\t") + c;
    return out + "\n";
}

// The small job, skill and technique tables of the speaker's skills, written and read.
bool readSkillTables() {
    std::string job = "Warrior\tWarrior\t1\t1\t0\t0";
    for (int i = 0; i < 5; ++i) job += "\t-1";
    for (int i = 0; i < 23 + 5; ++i) job += "\t0";
    const auto skill = [](const char* name, int id, int kind) {
        return tabs({name, std::to_string(id), "0", std::to_string(kind), "10", "0", "0", "0", "0", "1", "1",
                     "0", "0", "0", "0", "0", "0", "0", "100"});
    };
    const auto tech = [](const char* name, int id, int skillId, int level) {
        return tabs({name, "TECH_None", "", std::to_string(id), "0", std::to_string(skillId),
                     std::to_string(level), "0", "0", "0", "0", "1", "0", "-1", "-1"});
    };
    if (!fuzzworld::writeFile("jobs.txt", job + "\n") ||
        !fuzzworld::writeFile("skill.txt", skill("Blade", kBlade, 1) + skill("Guard", kGuard, 1)) ||
        !fuzzworld::writeFile("skillexp.txt", tabs({"1", "0", "100", "300", "600", "1000", "1500", "2100",
                                                    "2800", "3600", "4500"})) ||
        !fuzzworld::writeFile("skilllv.txt",
                              tabs({"1", std::to_string(kBlade), std::to_string(kWarrior), "5"}) +
                                  tabs({"2", std::to_string(kGuard), std::to_string(kWarrior), "3"})) ||
        !fuzzworld::writeFile("tech.txt", tech("Cut1", 101, kBlade, 1) + tech("Cut2", 102, kBlade, 2) +
                                              tech("Block", 111, kGuard, 1) + tech("Bite", 8900, -1, 1)))
        return false;
    std::snprintf(SetupConfig.jobsfile, sizeof SetupConfig.jobsfile, "jobs.txt");
    std::snprintf(SetupConfig.skillfile, sizeof SetupConfig.skillfile, "skill.txt");
    std::snprintf(SetupConfig.skillexpfile, sizeof SetupConfig.skillexpfile, "skillexp.txt");
    std::snprintf(SetupConfig.skilllvfile, sizeof SetupConfig.skilllvfile, "skilllv.txt");
    std::snprintf(SetupConfig.techfile, sizeof SetupConfig.techfile, "tech.txt");
    GameRules.maxskillnum = 15;
    GameRules.maxtechlevel = 11;
    GameRules.maxskilllevel = 10;
    return JOBS_readJobsFile() && SKILL_readSkillFile() && SKILL_readSkillExpFile() &&
           SKILL_readSkillLvFile() && TECH_readTechFile();
}

// The speaker's own things for the game-master commands: a bag of sample items, two skills, two pets
// made from the sample's first enemy.
bool equipSpeaker() {
    g_speaker->data[CHAR_ITEMLIMIT] = CHAR_itemSlotNum();
    g_speaker->data[CHAR_LEVELCAP] = 100;
    g_speaker->data[CHAR_MAINJOB] = kWarrior;
    g_speaker->data[CHAR_HAVESKILLLIMIT] = 10;
    g_speaker->data[CHAR_LV] = 10;
    for (int s = CHAR_VITAL; s <= CHAR_MAGIC; ++s) g_speaker->data[s] = 1500;
    int position = CHAR_EQUIPPLACENUM;
    for (int id : kSampleItems) {
        const int index = ITEM_makeItem(id);
        if (index > 0) CHAR_setItemIndex(__FILE__, __LINE__, g_speaker, position++, index);
    }
    CharaPlayerExt* ext = CHAR_getPlayerExt(g_speaker);
    for (int s = 0; s < CHAR_MAXSKILLHAVE; ++s) {
        int32_t* k = ext->skills[s];
        k[0] = s == 0 ? kBlade : s == 1 ? kGuard : -1;
        k[1] = 1;
        k[2] = 0;
        k[5] = s < 2 ? s + 1 : 0;
        for (int t = 6; t < CHAR_SKILLSLOTINTS; ++t) k[t] = -1;
    }
    ext->skills[0][6] = 101;
    const int row = ENEMY_getEnemyIndexById(kSlime);
    for (int i = 0; i < 2; ++i) {
        Chara* enemy = ENEMY_createEnemy(-1, row, 3, 0);
        if (!enemy) return false;
        Chara* pet = PET_createPetFromEnemy(g_speaker, enemy);
        CHAR_freeChara(enemy);
        if (!pet) return false;
    }
    CHAR_updateParameters(g_speaker);
    return true;
}

// The rows of the table the input may pick.
void listPickable() {
    for (int i = 0; i < CHATMAGIC_COMMANDNUM; ++i) {
        bool left = false;
        for (const char* name : kNotPicked) left = left || std::strcmp(ChatMagicTable[i].name, name) == 0;
        if (!left) g_picked[g_pickedNum++] = i;
    }
}

// One walkable floor: the speaker, a listener next to it, a party member further off and a
// listening NPC in front of it.
bool setUpWorld() {
    static char dir[] = "/tmp/fuzz_chat.XXXXXX";
    if (!fuzzworld::enterFloorFolder(dir)) return false;
    SetupConfig.servernumber = 1;
    std::snprintf(SetupConfig.chatmagicpasswd, sizeof SetupConfig.chatmagicpasswd, "pw");
    std::snprintf(SetupConfig.checksyslogfile, sizeof SetupConfig.checksyslogfile, "checksys.txt");
    std::snprintf(LogTypeTable[LOG_TALK].path, sizeof LogTypeTable[LOG_TALK].path, "talk.log");
    LogTypeTable[LOG_TALK].file = std::fopen("/dev/null", "w");
    TRANSLATE_load(nullptr);  // the real catalogue, so the replies' formats take the fuzzed arguments
    if (!fuzzworld::initTables()) return false;
    CHAR_endCharArray();
    OBJECT_endObjectArray();
    ITEM_endItemArray();
    if (!CHAR_initCharArray(8, 16, 32) || OBJECT_initObjectArray(SetupConfig.objnum) != 1 ||
        ITEM_initItemArray(1024) != 1)
        return false;
    CHAT_initChannelTables();
    CHATMAGIC_initHashes();
    CHATMAGIC_clearCDKeyList();
    listPickable();
    SetupConfig.chatmagiccdkeycheck = 0;
    FUNCTION_initTable();
    GameRules.bankpage = 1;
    GameRules.maxallocpoint = 63;
    GameRules.defaultbagsize = CHAR_itemSlotNum();
    GameRules.maxgoldhave = 1;
    std::snprintf(SetupConfig.enemybasefile, sizeof SetupConfig.enemybasefile, "%s",
                  DRAVO_SOURCE_DIR "/sample/data/enemybase.txt");
    std::snprintf(SetupConfig.enemyfile, sizeof SetupConfig.enemyfile, "%s",
                  DRAVO_SOURCE_DIR "/sample/data/enemy.txt");
    if (!fuzzworld::writeFile("gm.txt", std::string(kListedKey) + "\n") ||
        CHAR_initDebuggerListFrom("gm.txt") != 1 ||
        ITEM_readItemFileFrom(DRAVO_SOURCE_DIR "/sample/data/item.txt") != 1 ||
        ENEMY_readEnemyBaseFile() != 1 || ENEMY_readEnemyFile() != 1 || !readSkillTables())
        return false;
    GameRules.maxlevel = 130;
    GameRules.useexplist = 0;
    UTIL_seedThreadRandom(1234);
    g_speaker = fuzzworld::place(0, CHAR_TYPEPLAYER, 10, 10, kSpeakerFd, "ann");
    g_listener = fuzzworld::place(0, CHAR_TYPEPLAYER, 11, 10, kListenerFd, "bob");
    g_member = fuzzworld::place(0, CHAR_TYPEPLAYER, 2, 2, kMemberFd, "cid");
    g_npc = fuzzworld::place(2, CHAR_TYPENPC, 10, 8, -1, "elder");
    if (!g_speaker || !g_listener || !g_member || !g_npc || !equipSpeaker()) return false;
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
    // The speaker's items stay where the earlier lines left them, as its pets and bank pool do: a bag
    // put back from the first picture would name items that were deleted, moved or given away.
    int32_t items[CHAR_DATACHARNUM];
    const int slots = CHAR_itemSlotNum();
    std::memcpy(items, g_speaker->data + CHAR_ITEMINDEX, sizeof(int32_t) * static_cast<size_t>(slots));
    Chara* all[4] = {g_speaker, g_listener, g_member, g_npc};
    for (int i = 0; i < 4; ++i) std::memcpy(all[i]->data, g_saved[i], sizeof g_saved[i]);
    std::memcpy(g_speaker->data + CHAR_ITEMINDEX, items, sizeof(int32_t) * static_cast<size_t>(slots));
    CHAT_jobChannel[0][1] = 7;

    // Colour, area and size a little outside their ranges too; the switches from the fourth byte.
    // A command line keeps them in range, so that every input of it reaches the command.
    const uint8_t gm = data[4];
    const bool command = (gm & 2) != 0;
    const int color = command ? data[0] % 10 : static_cast<int>(data[0] % 13) - 1;
    const int area = command ? 1 + data[1] % 5 : static_cast<int>(data[1] % 8) - 1;
    const int size3 = command ? data[2] % 3 : static_cast<int>(data[2] % 5) - 1;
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

    // The fifth byte: the speaker's account on the debugger list, a command of the table, the
    // password before it; the sixth picks the command.
    std::snprintf(CHAR_getChar(g_speaker, CHAR_CDKEY), 32, "%s", (gm & 1) ? kListedKey : kUnlistedKey);
    std::string text(reinterpret_cast<const char*>(data + kControlBytes), size - kControlBytes);
    if (command) {
        // "P|[<password> ]<command> <argument text>]" as the client sends it, the argument field-escaped.
        const std::string args = text.substr(0, text.find('\0'));
        std::string command = (gm & 4) ? "[pw " : "[";
        command += ChatMagicTable[g_picked[data[5] % g_pickedNum]].name;
        command += " " + args + "]";
        std::string escaped(command.size() * 2 + 1, '\0');
        UTIL_escapeField(command.c_str(), escaped.data(), escaped.size());
        text = "P|" + std::string(escaped.c_str());
    }
    CHAR_talk(g_speaker, text.c_str(), color, area, size3);

    std::string escaped(text.size() * 2 + 1, '\0');
    escaped.resize(kwelproto_escapeTo(text.c_str(), escaped.data(), escaped.size()));
    const std::string line = "uSr 10 10 " + escaped + " 0 1 0";
    char out[4096];
    kwelproto_maskForLog(line.c_str(), out, sizeof out);
    kwelproto_maskForLog(text.c_str(), out, sizeof out);
    return 0;
}
