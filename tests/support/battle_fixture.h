#pragma once
// Fixture of the battle tests: the item fixture's floors and players with a battle table, fighters
// seated in a battle as the entry code leaves them, and the data files and script state some battle
// tests read. Everything it sets up it frees again, so a test only builds what it checks.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "battle/battle_action.h"
#include "battle/battle_entry.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "support/queued_random.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"
#include "test_world_fixture.h"

namespace battletest {

// A range the random source was asked for.
using Range = std::pair<int, int>;

// `n` copies of `value` as tab-separated fields, without a row end.
std::string repeat(const std::string& value, int n);
std::string num(int v);
// v in upper-case hexadecimal, as the movie writes numbers.
std::string hex(int v);

// The rolls of one landed hit: no dodge, no critical, the spread.
void landed(QueuedRandom& q, int spread = 100);
// The rolls of a hit that draws no dodge (behind a barrier or a rebirth form, or in a combination): no
// critical, the spread.
void struck(QueuedRandom& q, int spread = 100);
// The rolls of a hit, with its dodge roll (landed) or without (struck).
void hitRolls(QueuedRandom& q, bool rollsDodge, int spread = 100);

// A technique row of `handler` at `level` costing `forcePoint`, usable in battle.
struct BattleTech {
    std::string name;
    std::string handler;
    int id;
    int skill;
    std::string option;
    int forcePoint;
    int level = 1;
};
std::string battleTechRow(const BattleTech& tech);

class BattleFixture : public worldtest::ItemFixture, protected scripttest::ScriptCalls {
  protected:
    struct Options {
        bool defaultRules = false;  // every game rule at its default before the fixtures below set theirs
        int battles = 2;            // the size of the battle table
        bool fighting = false;      // SetUp claims a fighting battle into `battle`, debug messages off
    };
    // How fighter() leaves a fighter.
    struct FighterLook {
        int mode = BATTLE_CHARMODE_C_OK;
        int hp = 1000;  // HP and maximum HP
        int fp = 100;   // FP and maximum FP; -1 leaves them
        int level = 1;  // -1 leaves it
        int firstCommand = BATTLE_COM_NONE;
        bool enemiesArePlayers = false;  // every fighter a player record, one kept per slot for the test
        bool namedPlayers = false;       // players named "p<fd>"
    };

    BattleFixture();
    explicit BattleFixture(Options options);
    void SetUp() override;
    void TearDown() override;

    // Claims a battle of `type` with no next wave, as the claim leaves it otherwise (its first turn,
    // not started); side 1 holds enemies unless `enemySide` is 0.
    static int newBattle(int type = BATTLE_TYPE_NORMAL, int enemySide = 1);
    // The same battle against enemies, fighting from turn 0.
    static int fightingBattle(int type = BATTLE_TYPE_NORMAL);
    // Puts c into array slot `slot` of `side` of battle b with position number `bid` (-1: the slot's),
    // in `mode`, unguarded, entry and character pointing at each other.
    static BattleEntry* seat(int b, int side, int slot, Chara* c, int bid = -1,
                             int mode = BATTLE_CHARMODE_C_OK);
    // A fighter of `kind` standing in slot `pos` of `side` of `battle`, as `look` says, with no command
    // beyond its first, no battle flags and nothing ridden; shapeFighter adds what a test file wants.
    Chara* fighter(int side, int pos, int kind = CHAR_TYPEPLAYER);
    virtual void shapeFighter(Chara*, BattleEntry*, int /*kind*/) {}
    // A pet made for owner (or the one given) in pet slot `slot` of owner.
    static Chara* petOf(Chara* owner, int slot, Chara* pet = nullptr);

    static BattleEntry* entryOf(Chara* c) { return BATTLE_getCharaEntry(c); }
    // Makes `leader` lead a party whose second member is an enemy record, which no player side takes:
    // a battle of that party cannot take its members in.
    static Chara* leadStrangerParty(Chara* leader) {
        Chara* stranger = worldtest::newChara(2, CHAR_TYPEENEMY);
        leader->data[CHAR_PARTYMODE] = CHAR_PARTY_LEADER;
        CHAR_getPlayerExt(leader)->party[0] = leader;
        CHAR_getPlayerExt(leader)->party[1] = stranger;
        return stranger;
    }
    // Some record of the battle table is in use.
    static bool anyRecordInUse() {
        for (int i = 0; i < BattleNum; ++i)
            if (BattleArray[i].use) return true;
        return false;
    }
    // The "dAgg" line a client is sent when a battle of `kind` on `background` starts (or none does).
    static std::string dAgg(int kind, int background) {
        return "dAgg " + chartest::b62(kind) + " " + chartest::b62(background) + " ";
    }
    static void knockOut(Chara* c) { c->data[CHAR_FLG] |= 1 << CHAR_FLG_DIED; }
    static bool down(const Chara* c) { return (c->data[CHAR_FLG] >> CHAR_FLG_DIED) & 1; }
    static void name(Chara* c, const char* text);
    // A new item of `id` and `type` worn in item slot `slot` of c, its equipped mark set; its index.
    static int equip(Chara* c, int slot, int id, int type);
    // Takes from c all that would move a roll or a damage: tribe, job ancestry, attack to agility, the
    // attributes, the effective parameters, luck, critical and injury.
    static void plainFighter(Chara* c);
    // The first five places of a side stand in the front row.
    static void rowByPlace(BattleEntry* e) {
        e->data[BATTLE_ENTRY_POSITION] = e->data[BATTLE_ENTRY_BID] < 5 ? 1 : 0;
    }
    static void command(Chara* c, int kind, int target, int tech = -1) {
        c->data[CHAR_BATTLECOM1] = kind;
        c->data[CHAR_BATTLECOM2] = target;
        c->data[CHAR_BATTLECOM3] = tech;
    }
    // The context of one action of `actor` in `entry` of `battle`, with the turn's flags of a status
    // refresh and an open action.
    BattleActionContext actionContext(Chara* actor, int entry, int* statusRefresh, int* openAction) const {
        BattleActionContext ctx{};
        ctx.battle = battle;
        ctx.actor = actor;
        ctx.actorEntry = entry;
        ctx.statusRefresh = statusRefresh;
        ctx.openAction = openAction;
        return ctx;
    }
    // One action of `actor` in `entry` through the dispatch, as the turn hands it over: the command's
    // target first in `targets`, no weapon motion, the status refresh on and the open action as
    // `openAction` says; the action leaves its flags in `refresh` and `open`.
    void act(Chara* actor, int entry);
    // The action state a turn starts from: damage rates 1, no weapon motion, no hits counted, and an
    // empty movie and speech.
    static void resetActionState();
    static void clearBuffers();
    static std::string movie();
    static std::string speech();
    // What clearField does with the fighters it takes off: a test of kept records (look's
    // enemiesArePlayers) keeps them for the next case; otherwise they go back to the character table.
    enum class Seated { kept, freed };
    // Empties every entry and side technique of the battle, and the movie and speech.
    void clearField(Seated seated = Seated::kept);

    // The item log written into the test's folder, opened until the end of the test, and what it holds.
    void openItemLog();
    std::string itemLog();

    // The texts of the "LYIm" messages sent to fd.
    static std::vector<std::string> lyim(int fd);

    // A bare script state (the standard libraries only) as Script_Lua; closeScript, or the end of the
    // test, closes it.
    void openBareScript();

    // One enemy base, one enemy (id 1, levels 1-1, `count` of them that always come, 100 experience,
    // `duelPoints`, no items) and group 1 placing them by `formation`.
    struct EnemyGroup {
        std::string formation = "0";
        int image = 101000;
        int count = 1;
        int duelPoints = 0;
    };
    void writeEnemies(const EnemyGroup& group);
    // The row of an enemy base of no attributes with `image` (the enemy base file's), and the row of an
    // enemy of base 1, levels 1-1, `count` of it that always come, tactics row 1 and 100 experience,
    // without items (the enemy file's); each ends with its newline.
    static std::string enemyBaseRow(const std::string& name, int image);
    struct EnemyRow {
        std::string name;
        int id = 1;
        int count = 1;
        int duelPoints = 0;
        int style = 0;
    };
    static std::string enemyRow(const EnemyRow& row);
    // Encounter areas on the town, each with its group, enemy level, count and follow-up encounter,
    // read as the encounter table.
    struct Area {
        int id;
        int x1 = 0, y1 = 0, x2 = 9, y2 = 9;
        int group = 1;
        int level = 1, range = 0;
        int maxNum = 1;
        int nextId = -1, nextChance = 0;
    };
    void writeAreas(const std::vector<Area>& areas);
    // The job, skill, skill experience, skill level and technique files, read through the readers.
    struct SkillFiles {
        std::string jobs, skills, skillExp, skillLv, techs;
    };
    // The skill experience file's row 1 with the first `levels` of its thresholds 0, 100, 300, 600,
    // 1000, 1500, 2100, 2800, 3600 and 4500.
    static std::string skillExpRow(int levels);
    void readSkillFiles(const SkillFiles& files);
    // The skill files of one job `job` of id `jobId` whose skill `levelSkill` reaches level 10, with the
    // skill rows `skills`, the technique rows `techs` and skill experience over `expLevels` levels, read
    // with the skill rules set and without a battle rebirth file.
    struct JobSkillFiles {
        const char* job;
        int jobId;
        int levelSkill;
        std::string skills;
        std::string techs;
        int expLevels = 10;
    };
    void readJobSkillFiles(const JobSkillFiles& files);

    // The numbers the script's array `table` collected, in order.
    std::vector<double> collected(const char* table);

    FighterLook look;
    bool openAction = false;  // the open-action flag act() hands over
    int targets[BATTLE_ACTION_TARGETMAX + 1] = {};
    int refresh = 1;
    int open = 0;
    int battle = -1;  // the battle of fighter(), when the test file claims one
    int fd = 0;       // the last connection a fighter took

  private:
    Options options_;
    bool itemLogOpen_ = false;
    Chara* slots_[2][BATTLE_ENTRY_MAX] = {};
};

}  // namespace battletest
