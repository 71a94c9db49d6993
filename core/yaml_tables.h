#pragma once
// The five YAML game-data tables read at start-up: login points, passive skills, pet attack styles,
// item material extensions and skill groups, with the look-ups the rest of the server uses.

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

// A place where a character can enter the world.
struct LoginPoint {
    int mapset;
    int floor;
    int x;
    int y;
};
using LoginPointList = std::vector<LoginPoint>;

// Key of the "init" list of the login-point file (characters that have not yet ended event 0).
constexpr int LOGINPOINT_INIT_KEY = -1;
// The point used when the table has no usable list for a look-up (the same values that stand in
// for a point's non-numeric items in the file).
constexpr LoginPoint LOGINPOINT_FALLBACK = {0, 1000, 141, 148};
// Pet attack styles run from 1 to 7; 1 is the default of every enemy base.
constexpr int PETSTYLE_MIN = 1;
constexpr int PETSTYLE_MAX = 7;

// What the loaders need of the item, enemy-base and skill tables. The owning subsystems (or
// start-up) register these before the loaders run; an unset look-up finds nothing.
struct YamlTableLinks {
    int (*itemSetIndex)(int itemId) = nullptr;                // item template row of an item id, -1 if none
    int (*materialIndex)(int materialId) = nullptr;           // material row of a material id, -1 if none
    int (*enemyBaseIndex)(int enemyBaseId) = nullptr;         // enemy-base row of an id, -1 if none
    void (*setEnemyBaseStyle)(int row, int style) = nullptr;  // stores a row's attack style
    int (*skillIndex)(int skillId) = nullptr;                 // skill table row of a skill id, -1 if none
};
void YAML_setTableLinks(const YamlTableLinks& links);

// Loaders: 1 on success, 0 when the file cannot be opened or parsed (start-up then stops).
// The file names are the game rules loginpointfile, passivefile, petstylefile,
// itemmaterialextfile and skillgroupfile.
int LOGINPOINT_readFile();
int PASSIVE_readFile();
int PETSTYLE_readFile();
int ITEMMATERIAL_readExtFile();
int SKILLGROUP_readFile();

// The list stored under a login-point key (LOGINPOINT_INIT_KEY for "init"), or null. The list is
// shared: it stays valid for its holder even when a reload replaces it.
std::shared_ptr<const LoginPointList> LOGINPOINT_find(int key);
// Whether a skill id is in the passive-skill set.
bool PASSIVE_isPassiveSkill(int skillId);
// The material row stored for an item id and item type, or -1.
int ITEMMATERIAL_find(int itemId, int itemType);
// The skill ids of a group, or null; whether a skill belongs to a group.
const std::set<int>* SKILLGROUP_find(int groupId);
bool SKILLGROUP_contains(int groupId, int skillId);
