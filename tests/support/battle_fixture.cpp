/*
 * Builds the surroundings of a battle test and takes them down again. SetUp sizes the battle table
 * and, if asked, claims a battle into `battle`, which fighter(), act() and clearField() then work
 * on. A fighter gets its values from `look`, is seated through seat() and passes last through the
 * shapeFighter() hook. Data files are written as tab-separated rows into the test's folder and
 * loaded by the program's own readers. The battle table, the movie, the speech and the action
 * rates are global, so cases sharing a test must clear them between runs.
 */
#include "support/battle_fixture.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "battle/battle_movie.h"
#include "battle/battle_roll.h"
#include "char/char_encount.h"
#include "char/char_services.h"
#include "char/enemy.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/setup_config.h"
#include "item/item.h"
#include "lua/npc_lua.h"
#include "skill/jobs.h"
#include "skill/skill.h"
#include "support/test_env.h"

namespace battletest {

// The result goes into a larger tabs() call as one element but counts there as n fields:
// repeat("0", 3) adds three columns. A newline left at its end would break the outer row in two.
std::string repeat(const std::string& value, int n) {
    std::string t = worldtest::tabs(std::vector<std::string>(static_cast<size_t>(n), value));
    t.pop_back();  // the row's newline
    return t;
}

std::string num(int v) {
    return std::to_string(v);
}

// The cast makes a negative number print as its 32-bit pattern: -1 becomes FFFFFFFF.
std::string hex(int v) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(v));
    return text;
}

// The pushes must keep the order in which a hit draws its rolls: dodge, critical, spread. A
// missing or extra one shifts every later roll of the test.
void landed(QueuedRandom& q, int spread) {
    q.push(10000).push(10000).push(spread);
}

void struck(QueuedRandom& q, int spread) {
    q.push(10000).push(spread);
}

void hitRolls(QueuedRandom& q, bool rollsDodge, int spread) {
    if (rollsDodge)
        landed(q, spread);
    else
        struck(q, spread);
}

BattleFixture::BattleFixture() = default;
BattleFixture::BattleFixture(Options options) : options_(options) {}

void BattleFixture::SetUp() {
    if (options_.defaultRules) CONFIG_readGameRules("dravo");
    worldtest::ItemFixture::SetUp();
    ASSERT_EQ(BATTLE_InitBattleArray(options_.battles), 1);
    if (!options_.fighting) return;
    SetupConfig.battledebugmsg = 0;
    battle = fightingBattle();
    // A failed claim leaves -1 in `battle`, which would index outside the battle table, so the
    // test stops here.
    ASSERT_GE(battle, 0);
}

// Runs even when SetUp failed or the test loaded none of these tables, so the releases are not
// tied to what was built; only the log and the default rules are. The rules go last because they
// were read before the item fixture was set up.
void BattleFixture::TearDown() {
    if (itemLogOpen_) LOG_closeAll();
    closeScript();
    NPC_Lua_ClearEvents();
    BATTLE_InitBattleArray(0);  // frees the records' extension stores
    ENEMY_endTables();
    ENCOUNT_endEncount();
    SKILL_freeTables();
    JOBS_freeTable();
    worldtest::ItemFixture::TearDown();
    if (options_.defaultRules) CONFIG_releaseGameRules();
}

int BattleFixture::newBattle(int type, int enemySide) {
    const int b = BATTLE_CreateBattle();
    // EXPECT rather than ASSERT, since a function that returns a value can't use ASSERT; callers
    // have to check for a negative index themselves.
    EXPECT_GE(b, 0);
    if (b < 0) return b;
    BattleRecord& rec = BattleArray[b];
    rec.type = type;
    rec.nextEncounter = -1;
    rec.side[1].enemySide = enemySide;
    return b;
}

// Sets the state and turn directly, so the battle is in its fighting state without passing through
// the program's own start.
int BattleFixture::fightingBattle(int type) {
    const int b = newBattle(type);
    if (b < 0) return b;
    BattleArray[b].state = BATTLE_STATE_BATTLE;
    BattleArray[b].turn = 0;
    return b;
}

// The array slot and the position number may differ: slot 3 with the default bid gets number 3,
// with bid 7 it stays in slot 3 but answers to 7. The character's battle fields and entry pointer
// are written too, so code starting from either side finds the other.
BattleEntry* BattleFixture::seat(int b, int side, int slot, Chara* c, int bid, int mode) {
    BattleEntry* e = &BattleArray[b].side[side].entry[slot];
    // The reset has to come first, as it would wipe the character and fields set below.
    BATTLE_resetEntry(e);
    BATTLE_setEntryChara(e, c);
    e->data[BATTLE_ENTRY_BID] = bid >= 0 ? bid : slot;
    e->data[BATTLE_ENTRY_SIDE] = side;
    e->data[BATTLE_ENTRY_GUARDIAN] = -1;
    c->data[CHAR_BATTLEINDEX] = b;
    c->data[CHAR_BATTLESIDE] = side;
    c->data[CHAR_BATTLEMODE] = mode;
    c->data[CHAR_BATTLETURNWORK] = -1;  // as the entry into a battle leaves it: no cost of the turn yet
    CHAR_setPtr<BattleEntry>(c, CHAR_BATTLEENTRY_PTR, e);
    return e;
}

// With enemiesArePlayers the record for a side and place is made once and handed out again on
// later calls, which is why so many fields are set afresh below. A null return means that no
// character could be made.
Chara* BattleFixture::fighter(int side, int pos, int kind) {
    Chara* c = nullptr;
    if (look.enemiesArePlayers) {
        Chara*& kept = slots_[side][pos];
        if (!kept) kept = bagPlayer(++fd, "fighter", 5, 5);
        c = kept;
    } else {
        c = kind == CHAR_TYPEPLAYER ? bagPlayer(++fd, "fighter", 5, 5) : worldtest::newChara(2, kind);
    }
    if (!c) return nullptr;
    if (look.namedPlayers && kind == CHAR_TYPEPLAYER)
        std::snprintf(CHAR_getChar(c, CHAR_NAME), 32, "p%d", fd);
    BattleEntry* e = seat(battle, side, pos, c, -1, look.mode);
    // Written after the record is made, so a player record can stand in as an enemy or a pet.
    c->data[CHAR_WHICHTYPE] = kind;
    c->data[CHAR_RIDEPET] = -1;
    c->data[CHAR_DEFAULTPET] = -1;
    c->data[CHAR_MAXHP] = c->data[CHAR_HP] = look.hp;
    if (look.fp >= 0) c->data[CHAR_MAXFP] = c->data[CHAR_FP] = look.fp;
    if (look.level >= 0) c->data[CHAR_LV] = look.level;
    c->data[CHAR_BATTLECOM1] = look.firstCommand;
    for (int s = CHAR_BATTLECOM2; s <= CHAR_BATTLECOM6; ++s) c->data[s] = -1;
    // TECH_getFpConsume takes a player's first passive field other than -1 as a pending technique
    // and could answer with that one's cost instead of the chosen one's.
    for (int i = 0; i < 4; ++i) c->data[CHAR_PASSIVECOM + i] = -1;  // no passive technique pending
    c->data[CHAR_BATTLEFLG] = 0;
    c->data[CHAR_REBIRTHFLAG] = 0;
    c->data[CHAR_BOMBSTATUS] = 0;
    c->data[CHAR_COMMANDBYPASS] = 0;
    c->data[CHAR_BATTLEIDLETURNS] = 0;
    // Comes last, so a test file's override wins over the values set above.
    shapeFighter(c, e, kind);
    return c;
}

void BattleFixture::name(Chara* c, const char* text) {
    std::snprintf(CHAR_getChar(c, CHAR_NAME), CHAR_STRING_LEN, "%s", text);
}

// An index of 0 or below counts as failure; it is reported and returned without touching the
// character.
int BattleFixture::equip(Chara* c, int slot, int id, int type) {
    const int item = worldtest::makeItem(id, type);
    EXPECT_GT(item, 0);
    if (item <= 0) return item;
    ITEM_itemArray[item].part.equipped = 1;
    CHAR_setItemIndex(__FILE__, __LINE__, c, slot, item);
    return item;
}

// Each loop runs over neighbouring field numbers, so a field inserted into one of these ranges is
// zeroed too. Level, HP and FP stay as they were.
void BattleFixture::plainFighter(Chara* c) {
    c->data[CHAR_TRIBE] = 0;
    c->data[CHAR_CURRENTTRIBE] = 0;
    c->data[CHAR_JOBANCESTRY] = 0;
    for (int s = CHAR_ATTACK; s <= CHAR_AGILITY; ++s) c->data[s] = 0;
    for (int s = CHAR_CURRENTEARTH; s <= CHAR_CURRENTWIND; ++s) c->data[s] = 0;
    for (int s = CHAR_CURRENTVITAL; s <= CHAR_CURRENTMAGIC; ++s) c->data[s] = 0;
    c->data[CHAR_CURRENTLUCK] = 0;
    c->data[CHAR_CURRENTCRITICAL] = 0;
    c->data[CHAR_INJURY] = 0;
}

// Every target is set to -1 first, so none from an earlier action is left behind the new one. The
// context points at the members `targets`, `refresh` and `open`, so a test can read there what the
// action changed. Damage rates and hit counts carry over from one call to the next unless
// resetActionState() is called.
void BattleFixture::act(Chara* actor, int entry) {
    for (int& t : targets) t = -1;
    targets[0] = actor->data[CHAR_BATTLECOM2];
    refresh = 1;
    open = openAction ? 1 : 0;
    BATTLE_actionWeaponMotion = 0;  // the turn resets it before each action
    BattleActionContext ctx = actionContext(actor, entry, &refresh, &open);
    ctx.targets = targets;
    BATTLE_doAction(ctx);
}

void BattleFixture::resetActionState() {
    BATTLE_actionDamageRate = 1.0f;
    BATTLE_actionDamageUpRate = 1.0f;
    BATTLE_actionWeaponMotion = 0;
    std::memset(BATTLE_actionHits, 0, sizeof BATTLE_actionHits);
    clearBuffers();
}

void BattleFixture::clearBuffers() {
    BATTLE_movieClear();
    BATTLE_speechClear();
}

std::string BattleFixture::movie() {
    return BATTLE_movieText();
}

std::string BattleFixture::speech() {
    return BATTLE_speechText();
}

// Leaves the battle's state and turn alone, so new fighters can be seated at once. Freed must not
// be combined with enemiesArePlayers: slots_ would still hold the freed pointers, and fighter()
// would hand them out again.
void BattleFixture::clearField(Seated seated) {
    for (BattleSide& s : BattleArray[battle].side) {
        for (BattleEntry& e : s.entry) {
            // The character is fetched and freed before the reset, which drops the entry's pointer
            // to it.
            if (Chara* old = BATTLE_getEntryChara(&e); old && seated == Seated::freed) CHAR_freeChara(old);
            BATTLE_resetEntry(&e);
        }
        s.sideTechId = 0;
    }
    clearBuffers();
}

// Sets both directions of the link, the owner's pet slot and the pet's owner pointer.
Chara* BattleFixture::petOf(Chara* owner, int slot, Chara* pet) {
    if (!pet) pet = worldtest::newChara(1, CHAR_TYPEPET);
    if (!pet) return nullptr;
    CHAR_setPet(owner, slot, pet);
    CHAR_setPtr<Chara>(pet, CHAR_PET_OWNER_PTR, owner);
    return pet;
}

// A message with too few fields adds an empty text, so the result still has one element per
// message.
std::vector<std::string> BattleFixture::lyim(int fd) {
    std::vector<std::string> out;
    for (const std::string& l : named(fd, "LYIm")) {
        const auto f = chartest::fields(l);
        out.push_back(f.size() > 1 ? chartest::unescape(f[1]) : "");
    }
    return out;
}

// The path must be in the table before the logs are opened. The flag set at the end is what makes
// TearDown close them.
void BattleFixture::openItemLog() {
    std::snprintf(LogTypeTable[LOG_ITEM].path, sizeof LogTypeTable[LOG_ITEM].path, "%s",
                  tmp.file("item.log").c_str());
    maptest::captured([] { LOG_openAll(); });
    itemLogOpen_ = true;
}

std::string BattleFixture::itemLog() {
    // Lines may still be buffered, so they are flushed before the file is read.
    LOG_flushAll();
    return testenv::readFile(tmp.file("item.log"));
}

// The fixture's own state and the program's global are the same one, so what a test evaluates and
// what the program calls share their variables.
void BattleFixture::openBareScript() {
    L = luaL_newstate();
    luaL_openlibs(L);
    Script_Lua = L;
}

// Fields count by position, and the repeats widen the list: its 26 elements make 46 fields. Adding
// or dropping one shifts all that follow.
std::string BattleFixture::enemyBaseRow(const std::string& name, int image) {
    return worldtest::tabs({name, "1", "10", "0", "0",           repeat("22", 5),       "50",
                            "1",  "0", "0",  "0", "10",          repeat("0", 3),        repeat("0", 6),
                            "0",  "0", "0",  "0", "1",           std::to_string(image), "100",
                            "0",  "1", "0",  "0", repeat("", 10)});
}

// The 22 elements make 48 fields, and the empty second one has to stay to keep the others in
// place.
std::string BattleFixture::enemyRow(const EnemyRow& row) {
    const std::string count = std::to_string(row.count);
    return worldtest::tabs({row.name,
                            "",
                            std::to_string(row.id),
                            "1",
                            "1",
                            "1",
                            count,
                            count,
                            "1",
                            "100",
                            std::to_string(row.duelPoints),
                            std::to_string(row.style),
                            "0",
                            repeat("0", 10),
                            repeat("0", 10),
                            repeat("0", 5),
                            repeat("0", 5),
                            "0",
                            "0",
                            "0",
                            "0",
                            "1"});
}

void BattleFixture::writeEnemies(const EnemyGroup& group) {
    using worldtest::setupFile;
    using worldtest::tabs;
    setupFile(SetupConfig.enemybasefile, tmp, "base.txt", enemyBaseRow("stump", group.image));
    setupFile(SetupConfig.enemyfile, tmp, "enemy.txt",
              enemyRow({.name = "stump", .count = group.count, .duelPoints = group.duelPoints}));
    setupFile(SetupConfig.groupfile, tmp, "group.txt",
              tabs({"g", group.formation, "1", "-1", "-1", "1", repeat("-1", 9), "100", repeat("0", 9),
                    group.count > 1 ? "1" : "0", repeat("0", 9)}));
    // The enemy refers to the base and the group to the enemy, so the files are read in that
    // order. A failed ASSERT leaves only this lambda; the test goes on with the failure recorded.
    maptest::captured([] {
        ASSERT_EQ(ENEMY_readEnemyBaseFile(), 1);
        ASSERT_EQ(ENEMY_readEnemyFile(), 1);
        ASSERT_EQ(ENEMY_readGroupFile(), 1);
    });
}

// Every area lies on kFloorA. Its group takes the first of ten places and the 100 after them the
// first of ten more, with -1 in the unused ones.
void BattleFixture::writeAreas(const std::vector<Area>& areas) {
    const auto n = [](int v) { return std::to_string(v); };
    std::string text;
    for (const Area& a : areas)
        text += worldtest::tabs({n(a.id),     "0",
                                 "0",         n(kFloorA),
                                 n(a.x1),     n(a.y1),
                                 n(a.x2),     n(a.y2),
                                 "100",       "100",
                                 n(a.maxNum), "0",
                                 n(a.nextId), n(a.nextChance),
                                 n(a.group),  repeat("-1", 9),
                                 "100",       repeat("-1", 9),
                                 n(a.level),  n(a.range)});
    const std::string file = tmp.file("encount.txt");
    testenv::writeFile(file, text);
    maptest::captured([&] { ASSERT_EQ(ENCOUNT_initEncountFrom(file.c_str(), ""), 1); });
}

// The leading 1 is the row's own number, not a threshold: three levels give the fields 1, 0, 100,
// 300. A count above 10 gives the same row as 10.
std::string BattleFixture::skillExpRow(int levels) {
    static const char* const kThresholds[] = {"0",    "100",  "300",  "600",  "1000",
                                              "1500", "2100", "2800", "3600", "4500"};
    std::vector<std::string> row = {"1"};
    for (int i = 0; i < levels && i < static_cast<int>(std::size(kThresholds)); ++i)
        row.push_back(kThresholds[i]);
    return worldtest::tabs(row);
}

// All five files are written before the single read, so each call must supply the whole set; a
// member left out becomes an empty file.
void BattleFixture::readSkillFiles(const SkillFiles& files) {
    using worldtest::setupFile;
    setupFile(SetupConfig.jobsfile, tmp, "jobs.txt", files.jobs);
    setupFile(SetupConfig.skillfile, tmp, "skill.txt", files.skills);
    setupFile(SetupConfig.skillexpfile, tmp, "skillexp.txt", files.skillExp);
    setupFile(SetupConfig.skilllvfile, tmp, "skilllv.txt", files.skillLv);
    setupFile(SetupConfig.techfile, tmp, "tech.txt", files.techs);
    ASSERT_TRUE(worldtest::readSkillTables());
}

// The job gets a level row for levelSkill alone, so a test needing levels in a second skill has to
// use readSkillFiles with its own rows.
void BattleFixture::readJobSkillFiles(const JobSkillFiles& files) {
    SetupConfig.battlerebirthfile[0] = '\0';
    worldtest::setSkillRules();
    readSkillFiles({.jobs = worldtest::jobRow(files.job, files.jobId),
                    .skills = files.skills,
                    .skillExp = skillExpRow(files.expLevels),
                    .skillLv = worldtest::tabs({"1", num(files.levelSkill), num(files.jobId), "10"}),
                    .techs = files.techs});
}

std::string battleTechRow(const BattleTech& tech) {
    return worldtest::techRow({.name = tech.name,
                               .id = tech.id,
                               .skill = tech.skill,
                               .level = tech.level,
                               .forcePoint = tech.forcePoint,
                               .remain = 1,
                               .option = tech.option,
                               .handler = tech.handler});
}

// Script arrays count from 1, hence the loop bounds. If the length or an element doesn't read as a
// number, std::stoi or std::stod throws and the test fails there.
std::vector<double> BattleFixture::collected(const char* table) {
    std::vector<double> out;
    const int n = std::stoi(eval("#" + std::string(table)));
    for (int i = 1; i <= n; ++i) out.push_back(std::stod(eval(std::string(table) + "[" + num(i) + "]")));
    return out;
}

}  // namespace battletest
