// Creating battles: a player and its party against a group of enemies chosen from encounter data, or
// two players with their parties against each other. Both claim a record, enter the fighters, choose
// the background, tell the clients with "dAgg" and show the battle pose on the map; the battle step
// of the main loop starts the battle from there.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "battle/battle_create_parts.h"
#include "battle/battle_end.h"
#include "battle/battle_fighter.h"
#include "battle/battle_join.h"
#include "battle/battle_record.h"
#include "battle/battle_services.h"
#include "char/char_base.h"
#include "char/char_encount.h"
#include "char/char_recalc.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/enemy.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/random.h"
#include "core/translate.h"
#include "core/util.h"
#include "map/map_battlefield.h"
#include "map/map_floor.h"
#include "net/kwel_send.h"
#include "npc/npc_services.h"

namespace {

using namespace battle_create;

// Return codes of the creators.
constexpr int kCreated = 0;
constexpr int kNoRecord = 1;
constexpr int kBadChara = 6;
constexpr int kBadBattle = 7;
constexpr int kNoEnemies = 8;
constexpr int kInBattle = 9;
constexpr int kSameParty = 10;
constexpr int kIncense = 11;

constexpr int kGeneratedMapSet = 1;

// The mimic encounter table: {first encounter id, threshold, second encounter id, width}.
struct MimicRow {
    int first;
    int threshold;
    int second;
    int width;
};
constexpr MimicRow kMimicRows[2] = {{612, 90, 613, 10}, {611, 99, 613, 1}};

using battle_fighter::endCopyLink;
using battle_fighter::validChara;

// The encounter area of the character's cell, -1 when the cell has none.
int cellEncounter(Chara* c) {
    const int n =
        MAP_getEncountArea(c->data[CHAR_MAPID], c->data[CHAR_FLOOR], c->data[CHAR_X], c->data[CHAR_Y]);
    return n >= 0 ? n : -1;
}

const EncountArea* cellArea(Chara* c) {
    const int n = cellEncounter(c);
    return n >= 0 && n < EncountTableNum && EncountTable && EncountTable[n].data[ENCOUNT_USE]
               ? &EncountTable[n]
               : nullptr;
}

// An encounter's list copied out of the shared list (the next lookup overwrites it); the count.
struct EnemyList {
    int ids[kPlaces];
    int count;
};
bool takeEncounter(Chara* chara, int encount, EnemyList* list, int* next, int* level, int* range,
                   int order[10]) {
    list->count = 0;
    for (int& id : list->ids) id = -1;
    if (encount < 0) return false;
    int* got = ENEMY_getEncountEnemies(chara, encount, next, level, range, order);
    if (!got) return false;
    for (int k = 0; k < kPlaces && got[k] != -1; ++k) list->ids[list->count++] = got[k];
    return list->count > 0;
}

// The encounter list block that an NPC, an item box or an item set up on `other`: ints 6 box kind,
// 7 enemy level, 8 level range, 11.. the encounter ids, 27 their count, 35 the dungeon switch.
constexpr int kBlockBoxKind = 6;
constexpr int kBlockLevel = 7;
constexpr int kBlockRange = 8;
constexpr int kBlockIds = 11;
constexpr int kBlockCount = 27;
constexpr int kBlockIdsMax = kBlockCount - kBlockIds;
constexpr int kBlockDungeon = 35;
const int32_t* encounterBlock(Chara* other) {
    return NPC_getWorkBlock(other);
}
// The fourth int of the NPC creation row that made `other`, -1 when none.
int npcTableValue(Chara* other) {
    NpcCreateEntry e{};
    return NPC_getCreateEntryOf(other, &e) ? e.key3 : -1;
}
// The argument text of an NPC (empty when it has none).
const char* npcArgument(Chara* other) {
    // A player's slots there hold its connection and party mode, not an argument.
    if (!other || other->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) return "";
    const char* arg = CHAR_getPtr<const char>(other, CHAR_NPC_ARGUMENT_PTR);
    return arg ? arg : "";
}

// Type 1: one encounter id drawn from the block; the level from the floor in dungeons.
bool takeListedEncounter(Chara* chara, Chara* other, const int32_t* block, EnemyList* list, int* next,
                         int* level, int* range, int order[10]) {
    int n = block[kBlockCount];
    if (n <= 0) return false;
    if (n > kBlockIdsMax) n = kBlockIdsMax;
    const int drawn = n == 1 ? 0 : UTIL_random(0, n - 1);
    const int encount = ENCOUNT_getIndexFromId(block[kBlockIds + drawn]);
    if (encount < 1) {
        CONSOLE_printf("\nErr EncountArray = %d\niEncount = %d\n", encount, drawn);
        CONSOLE_printf("(%s) \n", npcArgument(other));
    }
    if (!takeEncounter(chara, encount, list, next, level, range, order)) return false;
    if (block[kBlockDungeon] == 1 || other->data[CHAR_MAPID] == kGeneratedMapSet) {
        const FloorRecord* f = MAP_getFloor(__LINE__, other->data[CHAR_MAPID], other->data[CHAR_FLOOR]);
        *level = f ? static_cast<int>(f->level * 1.2) : -1;
        *range = *level / 10;
        if (*range < 1) *range = 1;
    }
    return true;
}

// Type 4: by the box kind of the block.
bool takeBoxEncounter(Chara* chara, Chara* other, const int32_t* block, EnemyList* list, int* next,
                      int* level, int* range, int order[10]) {
    int encount;
    switch (block[kBlockBoxKind]) {
        case 1:
            encount = ITEMBOX_getMimicEncountIndex(1);
            break;
        case 3:
            encount = ITEMBOX_getMimicEncountIndex(0);
            break;
        case 4: {
            char field[64];
            encount = UTIL_getDelimField(npcArgument(other), "|", 3, field, sizeof field, __FILE__, __LINE__)
                          ? ENCOUNT_getIndexFromId(std::atoi(field))
                          : -1;
            break;
        }
        default:
            return false;
    }
    int rowLevel = 0, rowRange = 0;
    if (!takeEncounter(chara, encount, list, next, &rowLevel, &rowRange, order)) return false;
    *level = block[kBlockLevel];
    *range = block[kBlockRange];
    return true;
}

// The lowest level among the creator and, when it leads a party, its valid members.
int lowestPartyLevel(Chara* chara) {
    int lowest = chara->data[CHAR_LV];
    Chara* members[CHAR_PARTYMAX - 1];
    const int n = partyMembers(chara, members);
    for (int i = 0; i < n; ++i)
        if (members[i]->data[CHAR_LV] < lowest) lowest = members[i]->data[CHAR_LV];
    return lowest;
}

// Whether the creator's incense keeps it out of this battle.
bool avoidedByIncense(Chara* chara, int lowest, int highestEnemy) {
    if (chara->data[CHAR_INCENSESTEPS] <= 0) return false;
    int draw;
    switch (GameRules.checktoheloslevel) {
        case 0:
            draw = UTIL_random(1, 100);
            break;
        case 2: {
            int64_t d = UTIL_random(1, 100);
            d = d * highestEnemy / (lowest > 0 ? lowest : 1);
            draw = d > 100 ? 100 : static_cast<int>(d);
            break;
        }
        default: {
            int base = lowest - 5;
            if (base < 1) base = 1;
            if ((base + 1) / 2 < highestEnemy) return false;
            draw = UTIL_random(1, 100);
            break;
        }
    }
    return draw <= chara->data[CHAR_INCENSELOW];
}

}  // namespace

namespace battle_create {

using battle_fighter::endCopyLink;
using battle_fighter::validChara;

int fdOf(Chara* c) {
    return validChara(c) ? CHAR_viewFd(c) : -1;
}

// The valid party members 1-4 of a leader (none for a character that leads no party).
int partyMembers(Chara* leader, Chara* out[]) {
    int n = 0;
    if (!validChara(leader) || leader->data[CHAR_PARTYMODE] != CHAR_PARTY_LEADER) return 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(leader);
    if (!ext) return 0;
    for (int i = 1; i < CHAR_PARTYMAX; ++i)
        if (validChara(ext->party[i])) out[n++] = ext->party[i];
    return n;
}

// The leader standing for a character in a duel: itself as leader, its leader as member, else none.
Chara* partyLeaderOf(Chara* c) {
    if (c->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER) return c;
    if (c->data[CHAR_PARTYMODE] != CHAR_PARTY_CLIENT) return nullptr;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext ? ext->party[0] : nullptr;
}

// Every valid character of a party runs a client of version 7 or higher (guild-monster battles).
bool partyHasNewClients(Chara* c) {
    (void)c;
    return false;  // PENDING(char): the client version of a character (slot 565) has no slot name yet;
                   // counted below 7
}

bool floorIsExtended(Chara* c, bool* found) {
    const FloorRecord* f = MAP_getFloor(__LINE__, c->data[CHAR_MAPID], c->data[CHAR_FLOOR]);
    *found = f != nullptr;
    return f && f->extended;
}

// The special enemies that change the battle's picture.
bool isSpecialEnemy(const Chara* enemy, const Chara* creator) {
    const int image = enemy->data[CHAR_BASEIMAGENUMBER];
    const int floor = creator->data[CHAR_FLOOR];
    return (image >= 101910 && image <= 101913) || (image == 101810 && floor == 11032) ||
           (image == 107913 && floor == 51100);
}

// The battle pose of a fighter that has just entered: standing shown, then the battle action.
void showBattlePose(Chara* c, int battle, int action) {
    const int obj = c->data[CHAR_OBJINDEX];
    if (c->data[CHAR_POSE] != -1) {
        CHAR_sendCharaToAround(obj, CHAR_ACTSTAND, 0);
        c->data[CHAR_POSE] = -1;
    }
    CHAR_sendWalkToAround(obj, action, &battle, 1);
}

// The side values the actions and the duel points write during a battle.
void clearSideCounters(BattleSide& s) {
    s.duelPointPool = 0;
    s.sideTechId = 0;
    s.sideTechTurns = 0;
}

// A side of a new enemy battle: not surprised, nothing counted yet.
void clearSide(BattleSide& s) {
    s.flags = 0;
    clearSideCounters(s);
}

int claimEnemyBattle(Chara* c) {
    if (c->data[CHAR_MORPHSTEPS] > 0 && (c->data[CHAR_OTHERFLG] & CHAR_OTHERFLG_MORPHLOOK)) {
        CHAR_endTransformation(c);
        CHAR_updateParameters(c);
        CHAR_sendObjectToAround(c->data[CHAR_OBJINDEX]);
    }
    if (c->data[CHAR_BATTLEMODE] != 0) {
        CHAR_sendSystemMessage(c, TRANSLATE_getText(kMsgDoubleBattle));
        return kClaimFighting;
    }
    CHAR_offFlg(__FILE__, __LINE__, c, CHAR_FLG_DIED);
    const int u = BATTLE_CreateBattle();
    if (u < 0) return kClaimNoRecord;
    BattleRecord& b = BattleArray[u];
    clearSide(b.side[0]);
    clearSide(b.side[1]);
    b.fieldAttribute[0] = b.fieldAttribute[1] = b.fieldAttribute[2] = 0;
    b.side[0].enemySide = 0;
    b.side[1].enemySide = 1;
    b.type = BATTLE_TYPE_NORMAL;
    return u;
}

void markGuildMonsterFloor(BattleRecord& b, Chara* c) {
    bool floorFound = false;
    if (floorIsExtended(c, &floorFound))
        b.flags |= BATTLE_FLG_GUILDMONSTER;
    else if (floorFound && partyHasNewClients(c))
        b.flags |= BATTLE_FLG_GUILDMONSTER;
}

// Dissolves a claimed battle that cannot go on.
void dissolve(int battle, Chara* chara, int background) {
    BATTLE_ExitAll(battle);
    BATTLE_DeleteBattle(battle);
    const int fd = fdOf(chara);
    if (fd >= 0) kwelproto_dAgg_send(fd, 0, background);
}

// The rules an entered enemy brings: duel points switch the gain mode, special pictures the
// background, and a non-living enemy is marked and named on the console.
void applyEnemyRules(BattleRecord& b, Chara* enemy, Chara* creator, int* kind, int* clientBackground) {
    if (enemy->data[CHAR_ENEMY_DUELPOINT] > 0) b.gainMode = 1;
    if (isSpecialEnemy(enemy, creator)) {
        *kind = kKindSpecial;
        *clientBackground = MAP_getBattleMap(kKindSpecial, creator);
    }
    if (enemy->data[CHAR_BASEIMAGENUMBER] == kNonLivingImage) {
        enemy->data[CHAR_BATTLEFLG] |= CHAR_BATTLEFLG_NOLIFE;
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNonLiving, CHAR_getChar(enemy, CHAR_NAME)));
    }
}

// Tells the party an enemy battle starts and shows each fighter's battle pose.
void startPartyView(int battle, Chara* leader, int kind, int clientBackground) {
    const BattleRecord& b = BattleArray[battle];
    const int fd = fdOf(leader);
    if (fd >= 0) kwelproto_dAgg_send(fd, b.gainMode == 1 ? kKindGainMode : kind, clientBackground);
    Chara* members[CHAR_PARTYMAX - 1];
    const int n = partyMembers(leader, members);
    for (int i = 0; i < n; ++i) {
        if (members[i]->data[CHAR_BATTLEMODE] == BATTLE_CHARMODE_FINAL) continue;
        const int mfd = fdOf(members[i]);
        if (mfd >= 0) kwelproto_dAgg_send(mfd, kind, MAP_getBattleMap(kind, members[i]));
    }
    Chara* fighters[CHAR_PARTYMAX];
    fighters[0] = leader;
    for (int i = 0; i < n; ++i) fighters[i + 1] = members[i];
    for (int i = 0; i <= n; ++i) {
        Chara* c = fighters[i];
        if (c->data[CHAR_REBIRTHVIEW] != 0) {
            c->data[CHAR_REBIRTHFLAG] = 0;
            c->data[CHAR_REBIRTHVIEW] = 0;
        }
        if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER) endCopyLink(c);
        CHAR_getWeaponClass(c);
        showBattlePose(c, battle, CHAR_ACTBATTLE);
    }
}

// Tells both duel sides (each character, then its party members 1-4 that are not leaving) the duel
// starts and shows their pose; on a duel floor the fight-ring lists open around are sent again.
void startDuelView(Chara* a, Chara* b, int kind) {
    for (Chara* leader : {a, b}) {
        Chara* fighters[CHAR_PARTYMAX];
        fighters[0] = leader;
        Chara* members[CHAR_PARTYMAX - 1];
        const int n = partyMembers(leader, members);
        int count = 1;
        for (int i = 0; i < n; ++i)
            if (members[i]->data[CHAR_BATTLEMODE] != BATTLE_CHARMODE_FINAL) fighters[count++] = members[i];
        for (int i = 0; i < count; ++i) {
            Chara* c = fighters[i];
            const int fd = fdOf(c);
            if (fd >= 0) kwelproto_dAgg_send(fd, kind, MAP_getBattleFieldImage(c));
            showBattlePose(c, c->data[CHAR_BATTLEINDEX], CHAR_ACTBATTLEDUEL);
        }
    }
    if (MAP_isDuelMap(a->data[CHAR_FLOOR])) {
        for (int i = 0; i < CHAR_playerNum; ++i) {
            Chara* c = &CHAR_charaArray[i];
            if (validChara(c) && c->data[CHAR_RINGWATCH] != 0 && c->data[CHAR_BATTLEMODE] == 0)
                CHAR_ringWatchWindow(c);
        }
    }
}

}  // namespace battle_create

int ITEMBOX_getMimicEncountIndex(int kind) {
    const int roll = UTIL_random(1, 100);
    const MimicRow& row = kMimicRows[kind == 1 ? 1 : 0];
    const int d = roll - row.threshold;
    const int id = d > 0 && d <= row.width ? row.second : row.first;
    return ENCOUNT_getIndexFromId(id);
}

int BATTLE_CreateVsEnemy(Chara* chara, int type, Chara* other) {
    int order[kPlaces];
    order[0] = -1;
    for (int i = 1; i < kPlaces; ++i) order[i] = -1;
    if (!validChara(chara)) return kBadChara;
    const int u = claimEnemyBattle(chara);
    if (u == kClaimFighting) return kInBattle;
    if (u < 0) return kNoRecord;
    BattleRecord& b = BattleArray[u];
    b.opponent = other;
    // The other party is what a script's win event of this battle is called with.
    b.winArg = other;
    BATTLE_recordStarter(u, other);
    b.creator = chara;
    b.tableValue = -1;

    markGuildMonsterFloor(b, chara);

    int code = BATTLE_PartyNewEntry(chara, u, 0);
    bool failed = code != 0;
    const int lowest = lowestPartyLevel(chara);

    EnemyList list{};
    int makeLevel = 0, makeRange = 0;
    int kind = type == 0 ? kKindEncounter : kKindEvent;
    if (!failed) {
        int next = -1, level = 0, range = 0;
        // The record keeps what the draw gave, with the level it shows; the enemies are made at the
        // level and range each kind of battle takes, which may come from elsewhere.
        auto keep = [&](int shownLevel, int madeLevel, int madeRange) {
            b.nextEncounter = next;
            b.enemyLevel = shownLevel;
            b.levelRange = range;
            makeLevel = madeLevel;
            makeRange = madeRange;
        };
        switch (type) {
            case 0:
                failed = !takeEncounter(chara, cellEncounter(chara), &list, &next, &level, &range, order);
                keep(level, level, range);
                break;
            case 1:
            case 4: {
                const int32_t* block = validChara(other) ? encounterBlock(other) : nullptr;
                failed = !block ||
                         !(type == 1
                               ? takeListedEncounter(chara, other, block, &list, &next, &level, &range, order)
                               : takeBoxEncounter(chara, other, block, &list, &next, &level, &range, order));
                if (type == 1 && validChara(other)) b.tableValue = npcTableValue(other);
                keep(level, level, range);
                break;
            }
            case 2: {
                EnemyList cell{};
                int cellNext = 0, cellLevel = 0, cellRange = 0;
                const int area = cellEncounter(chara);
                if (area < 0) {
                    b.nextEncounter = b.enemyLevel = b.levelRange = 0;
                    failed = true;
                    break;
                }
                if (!takeEncounter(chara, area, &cell, &cellNext, &cellLevel, &cellRange, order)) {
                    failed = true;
                    break;
                }
                order[0] = -1;
                failed = !takeEncounter(chara, ITEMBOX_getMimicEncountIndex(0), &list, &next, &level, &range,
                                        order);
                keep(level, cellLevel, cellRange);
                break;
            }
            case 3: {
                // The cell's area only lends its level (raised) and range; without one every enemy
                // takes its own level span.
                const EncountArea* area = cellArea(chara);
                const int raised = area ? static_cast<int>(area->data[ENCOUNT_ENEMYLEVEL] * 1.2) : -1;
                const int cellRange = area ? area->data[ENCOUNT_RANDRANGE] : 0;
                failed = !takeEncounter(chara, ITEMBOX_getMimicEncountIndex(1), &list, &next, &level, &range,
                                        order);
                keep(raised, raised, cellRange);
                break;
            }
            default:
                failed = true;
                break;
        }
        if (list.count == 0) failed = true;
        if (failed && code == 0) code = kNoEnemies;
    }

    for (int k = 0; k < list.count; ++k) {
        const EnemyRecord* e = ENEMY_getEnemy(list.ids[k]);
        if (e && e->data[ENEMY_BOSSFLG] != 0) kind = kKindBoss;
    }
    int background = MAP_getBattleMap(kind, chara);
    b.background = background;
    int clientBackground = background;

    int entered = 0;
    int highestEnemy = 0;
    if (!failed) {
        BATTLE_shuffleEnemyPosition(order);
        for (int k = 0; k < list.count && k < kPlaces; ++k) {
            Chara* enemy = ENEMY_createEnemy(u, list.ids[k], makeLevel, makeRange);
            if (!enemy) continue;
            // An enemy that does not get into the battle belongs to nobody: it goes back at once, or
            // its record would stay in use for the whole run. One that fails the pointer check holds
            // no record in use, so there is nothing to give back.
            if (!BATTLE_checkIndex(u)) {
                CHAR_freeChara(enemy);
                code = kBadBattle;
                break;
            }
            if (!validChara(enemy)) {
                code = kBadChara;
                break;
            }
            const int r = BATTLE_NewEntry(enemy, u, 1, order[k]);
            if (r != 0) {
                CHAR_freeChara(enemy);
                code = r;
                break;
            }
            applyEnemyRules(b, enemy, chara, &kind, &clientBackground);
            if (enemy->data[CHAR_LV] > highestEnemy) highestEnemy = enemy->data[CHAR_LV];
            ++entered;
        }
    }

    if (!failed && code == 0 && type == 0 && avoidedByIncense(chara, lowest, highestEnemy)) code = kIncense;

    if (kind == kKindEvent || kind == kKindBoss || kind == kKindSpecial) b.flags |= BATTLE_FLG_SPECIAL;
    b.bgKind = kind;

    if (entered > 0 && code == 0) {
        startPartyView(u, chara, kind, clientBackground);
        return kCreated;
    }
    if (code == 0) code = kNoEnemies;
    dissolve(u, chara, background);
    return code;
}

int BATTLE_CreateVsPlayer(Chara* a, Chara* b) {
    if (!validChara(a) || !validChara(b)) return kBadChara;
    if (a->data[CHAR_BATTLEMODE] != 0 || b->data[CHAR_BATTLEMODE] != 0) {
        CHAR_sendSystemMessage(a, TRANSLATE_getText(kMsgDoubleDuel));
        CHAR_sendSystemMessage(b, TRANSLATE_getText(kMsgDoubleDuel));
        return kInBattle;
    }
    int background = -1;
    int tile = 0, obj = 0;
    if (MAP_getTileAndObj(a->data[CHAR_MAPID], a->data[CHAR_FLOOR], a->data[CHAR_X], a->data[CHAR_Y], &tile,
                          &obj))
        background = MAP_getImageInfo(tile, IMAGEINFO_BATTLEBG1 + UTIL_random(0, 2));
    const Chara* leaderA = partyLeaderOf(a);
    const Chara* leaderB = partyLeaderOf(b);
    if (leaderA && leaderA == leaderB) return kSameParty;

    const int u = BATTLE_CreateBattle();
    if (u < 0) return kNoRecord;
    BattleRecord& r = BattleArray[u];
    r.type = BATTLE_TYPE_P_vs_P;
    r.gainMode = 1;
    r.opponent = b;
    r.side[0].enemySide = 0;
    r.side[1].enemySide = 0;
    // The claim leaves the side flags as the last battle of this record had them; a surprise of that
    // battle must not carry over into the duel.
    r.side[0].flags = 0;
    r.side[1].flags = 0;
    r.creator = a;
    r.background = background;
    r.fieldAttribute[0] = r.fieldAttribute[1] = r.fieldAttribute[2] = 0;
    bool floorFound = false;
    if (floorIsExtended(a, &floorFound))
        r.flags |= BATTLE_FLG_GUILDMONSTER;
    else if (!MAP_isDuelMap(a->data[CHAR_FLOOR]) && partyHasNewClients(a) && partyHasNewClients(b))
        r.flags |= BATTLE_FLG_GUILDMONSTER;

    Chara* sides[2] = {a, b};
    for (int s = 0; s < 2; ++s) {
        const int code = BATTLE_PartyNewEntry(sides[s], u, s);
        if (code != 0) {
            r.nextEncounter = -1;
            dissolve(u, a, MAP_getBattleFieldImage(a));
            return code;
        }
        r.side[s].flags &= ~0x2;
        clearSideCounters(r.side[s]);
    }
    r.nextEncounter = -1;
    startDuelView(a, b, kKindDuel);
    return kCreated;
}
