// Loaders of the five YAML game-data tables and their look-ups; a bad entry is reported and
// skipped, only a file that cannot be read or parsed fails its loader.

#include "core/yaml_tables.h"

#include <yaml-cpp/yaml.h>

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/console.h"
#include "core/game_rules.h"

namespace {

// Index functions and a setter that reach into other tables. The pet style, item material and
// skill group loaders call them while reading, so the links must be set, and the tables behind
// them filled, beforehand.
YamlTableLinks TableLinks;

// Shared pointers let a caller keep its list while a later read clears the table.
std::unordered_map<int, std::shared_ptr<const LoginPointList>> LoginPointTable;
std::unordered_set<int> PassiveSkillSet;
// The key holds the item id in the upper 32 bits and the item type in the lower; item 2 with type
// 5 is 8589934597. The value is the material's row, not its id.
std::unordered_map<uint64_t, int> ItemMaterialMap;
std::unordered_map<int, std::set<int>> SkillGroupTable;

// Fallbacks of a login point's items that are not integers: map set, floor, x, y.
constexpr int LOGINPOINT_ITEM_FALLBACK[4] = {LOGINPOINT_FALLBACK.mapset, LOGINPOINT_FALLBACK.floor,
                                             LOGINPOINT_FALLBACK.x, LOGINPOINT_FALLBACK.y};

// The integer value of a scalar node, else the fallback.
int YAML_asIntOr(const YAML::Node& node, int fallback) {
    try {
        if (!node.IsDefined() || !node.IsScalar()) return fallback;
        return node.as<int>(fallback);
    } catch (const YAML::Exception&) {
        return fallback;
    }
}

// The text of a node for messages: the scalar's text, "null" for a null node or one without
// data, "-" for an invalid node, a sequence or a mapping.
std::string YAML_nodeText(const YAML::Node& node) {
    try {
        switch (node.Type()) {
            case YAML::NodeType::Scalar:
                return node.Scalar();
            case YAML::NodeType::Null:
            case YAML::NodeType::Undefined:
                return "null";
            default:
                return "-";
        }
    } catch (const YAML::Exception&) {
        return "-";
    }
}

// A link that is null finds nothing, so the loaders then refuse the id with a warning.
int lookup(int (*fn)(int), int id) {
    return fn ? fn(id) : -1;
}

// fmt takes up to three %s, filled from a, b and c in that order. Text from a file belongs in
// these arguments and not in fmt, where a '%' would be read as a conversion.
void warn(const char* fmt, const std::string& a, const std::string& b = {}, const std::string& c = {}) {
    CONSOLE_warnTag();
    CONSOLE_printf(fmt, a.c_str(), b.c_str(), c.c_str());
}

enum class LoadReport { SILENT, LOUD };

// Parses a file; false when it cannot be opened or parsed (reported when asked to).
bool loadFile(const char* path, LoadReport report, YAML::Node* root) {
    // ParserException derives from YAML::Exception, so its handler has to come first; a file that
    // cannot be opened ends up in the second one.
    try {
        *root = YAML::LoadFile(path);
        return true;
    } catch (const YAML::ParserException& e) {
        if (report == LoadReport::LOUD) {
            CONSOLE_warnTag();
            CONSOLE_printf("invalid token %s, %d:%d\n", e.msg.c_str(), e.mark.line, e.mark.column);
        }
    } catch (const YAML::Exception& e) {
        if (report == LoadReport::LOUD) {
            CONSOLE_warnTag();
            CONSOLE_printf("invalid file %s, %d:%d\n", e.msg.c_str(), e.mark.line, e.mark.column);
        }
    }
    return false;
}

// Runs the walk over a parsed file; a yaml-cpp error inside it (which a well-formed file should
// not raise) fails the loader instead of escaping into start-up.
template <typename Walk>
int guarded(Walk walk) {
    // What the walk stored before an exception stays in its table, although the loader returns 0.
    try {
        walk();
        return 1;
    } catch (const YAML::Exception& e) {
        CONSOLE_warnTag();
        CONSOLE_printf("invalid file %s, %d:%d\n", e.msg.c_str(), e.mark.line, e.mark.column);
        return 0;
    }
}

}  // namespace

void YAML_setTableLinks(const YamlTableLinks& links) {
    TableLinks = links;
}

// Clears first, so a failed read leaves no login points instead of the old ones. A file whose root
// is not a map, an empty one included, counts as read and gives 1.
int LOGINPOINT_readFile() {
    LoginPointTable.clear();
    YAML::Node root;
    if (!loadFile(GameRules.loginpointfile, LoadReport::SILENT, &root)) return 0;
    if (!root.IsMap()) return 1;
    return guarded([&] {
        for (const auto& entry : root) {
            int key;
            if (entry.first.IsScalar() && entry.first.Scalar() == "init")
                key = LOGINPOINT_INIT_KEY;
            else
                key = YAML_asIntOr(entry.first, -2);
            // A key that is no integer has become -2 and is dropped here, while -1 passes.
            if (key < -1 || !entry.second.IsSequence()) continue;
            auto list = std::make_shared<LoginPointList>();
            for (const auto& point : entry.second) {
                if (!point.IsSequence() || point.size() != 4) continue;
                int v[4];
                // A bad item takes the fallback of its own position: [1, x, 30, 40] keeps 1, 30
                // and 40 and gets only the floor from LOGINPOINT_FALLBACK.
                for (int i = 0; i < 4; i++) v[i] = YAML_asIntOr(point[i], LOGINPOINT_ITEM_FALLBACK[i]);
                list->push_back({v[0], v[1], v[2], v[3]});
            }
            // Stored even when no point was usable, so LOGINPOINT_find can return a non-null but
            // empty list. A repeated key replaces the earlier list.
            LoginPointTable[key] = std::move(list);
        }
    });
}

int PASSIVE_readFile() {
    PassiveSkillSet.clear();
    YAML::Node root;
    if (!loadFile(GameRules.passivefile, LoadReport::SILENT, &root)) return 0;
    if (!root.IsMap()) return 1;
    return guarded([&] {
        // On a const node operator[] only looks the key up; on a non-const one it could add a node
        // for a missing key to the tree.
        const YAML::Node& constRoot = root;
        const YAML::Node skills = constRoot["PassiveSkill"];
        if (!skills.IsDefined() || !skills.IsSequence()) return;
        for (const auto& skill : skills) {
            int id = YAML_asIntOr(skill, -1);
            if (id >= 0) PassiveSkillSet.insert(id);
        }
    });
}

// Keeps no table of its own: each checked style goes through TableLinks straight to enemy_base,
// addressed by row and not by id. Without a setter the entries are still checked and reported.
int PETSTYLE_readFile() {
    YAML::Node root;
    if (!loadFile(GameRules.petstylefile, LoadReport::LOUD, &root)) return 0;
    if (!root.IsMap()) return 1;
    return guarded([&] {
        for (const auto& entry : root) {
            const std::string keyText = YAML_nodeText(entry.first);
            const std::string valueText = YAML_nodeText(entry.second);
            int id = YAML_asIntOr(entry.first, -1);
            if (id < 0) {
                warn("invalid enemy_base id: %s: %s\n", keyText, valueText);
                continue;
            }
            // A style that is no integer becomes 0 and is then judged by the range test like a
            // written 0.
            int style = YAML_asIntOr(entry.second, 0);
            if (style < PETSTYLE_MIN || style > PETSTYLE_MAX) {
                warn("invalid enemy_base style value: %s: %s\n", keyText, valueText);
                continue;
            }
            int row = lookup(TableLinks.enemyBaseIndex, id);
            if (row < 0) {
                warn("not found enemy_base: %s: %s\n", keyText, valueText);
                continue;
            }
            if (TableLinks.setEnemyBaseStyle) TableLinks.setEnemyBaseStyle(row, style);
        }
    });
}

// Does not clear the map: pairs from an earlier call stay, and a pair that is read again takes the
// new row.
int ITEMMATERIAL_readExtFile() {
    YAML::Node root;
    if (!loadFile(GameRules.itemmaterialextfile, LoadReport::LOUD, &root)) return 0;
    if (!root.IsMap()) return 1;
    return guarded([&] {
        for (const auto& item : root) {
            const std::string itemText = YAML_nodeText(item.first);
            int itemId = YAML_asIntOr(item.first, -1);
            if (itemId < 0 || lookup(TableLinks.itemSetIndex, itemId) < 0) {
                warn("invalid itemid: %s\n", itemText);
                continue;
            }
            if (!item.second.IsMap()) {
                warn("invalid item data: %s\n", itemText);
                continue;
            }
            // The first bad inner entry ends the work on this item; the entries before it stay.
            for (const auto& inner : item.second) {
                const std::string typeText = YAML_nodeText(inner.first);
                const std::string materialText = YAML_nodeText(inner.second);
                int itemType = YAML_asIntOr(inner.first, -1);
                if (itemType < 0) {
                    warn("invalid itemType: %s %s\n", itemText, typeText);
                    break;
                }
                int materialId = YAML_asIntOr(inner.second, -1);
                if (materialId < 0) {
                    warn("invalid materialId: %s %s %s\n", itemText, typeText, materialText);
                    break;
                }
                int row = lookup(TableLinks.materialIndex, materialId);
                if (row < 0) {
                    warn("not found materialId: %s %s %s\n", itemText, typeText, materialText);
                    break;
                }
                // The id is widened to 64 bits before the shift, since shifting a 32-bit value by
                // 32 is undefined. ITEMMATERIAL_find must build its key in the same way.
                ItemMaterialMap[(static_cast<uint64_t>(static_cast<uint32_t>(itemId)) << 32) |
                                static_cast<uint32_t>(itemType)] = row;
            }
        }
    });
}

// A bad skill costs only itself, not the rest of its group. Groups from an earlier call stay
// unless the file names them again, which replaces their whole set.
int SKILLGROUP_readFile() {
    YAML::Node root;
    if (!loadFile(GameRules.skillgroupfile, LoadReport::LOUD, &root)) return 0;
    if (!root.IsMap()) return 1;
    return guarded([&] {
        for (const auto& group : root) {
            const std::string groupText = YAML_nodeText(group.first);
            int groupId = YAML_asIntOr(group.first, -1);
            if (groupId < 0) {
                warn("invalid groupId: %s\n", groupText);
                continue;
            }
            if (!group.second.IsSequence()) {
                warn("invalid group data: %s\n", groupText);
                continue;
            }
            std::set<int> skills;
            for (const auto& skill : group.second) {
                int skillId = YAML_asIntOr(skill, -1);
                if (lookup(TableLinks.skillIndex, skillId) < 0) {
                    warn("ignore invalid skillId: %s\n", YAML_nodeText(skill));
                    continue;
                }
                skills.insert(skillId);
            }
            // Stored even when every skill was refused, so SKILLGROUP_find then gives an empty set
            // and not null.
            SkillGroupTable[groupId] = std::move(skills);
        }
    });
}

std::shared_ptr<const LoginPointList> LOGINPOINT_find(int key) {
    auto it = LoginPointTable.find(key);
    return it == LoginPointTable.end() ? nullptr : it->second;
}

bool PASSIVE_isPassiveSkill(int skillId) {
    return PassiveSkillSet.count(skillId) != 0;
}

int ITEMMATERIAL_find(int itemId, int itemType) {
    if (itemId < 0 || itemType < 0) return -1;
    auto it = ItemMaterialMap.find((static_cast<uint64_t>(static_cast<uint32_t>(itemId)) << 32) |
                                   static_cast<uint32_t>(itemType));
    return it == ItemMaterialMap.end() ? -1 : it->second;
}

// The pointer leads into the table itself, so a later SKILLGROUP_readFile can change the set
// behind it; copy the set if it has to stay as it is.
const std::set<int>* SKILLGROUP_find(int groupId) {
    auto it = SkillGroupTable.find(groupId);
    return it == SkillGroupTable.end() ? nullptr : &it->second;
}

// An unknown group gives false just like a known group without the skill; SKILLGROUP_find tells
// the two apart.
bool SKILLGROUP_contains(int groupId, int skillId) {
    const std::set<int>* skills = SKILLGROUP_find(groupId);
    return skills && skills->count(skillId) != 0;
}
