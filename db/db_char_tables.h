#pragma once
// The columns of a character's item, pet, skill and address-book rows in table order, the positions
// the load reads and the save binds, and the place codes that say where an item, pet or extension row
// belongs: one list per table gives both the load's SELECT and the save's INSERT.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

struct Chara;
struct CharaPlayerExt;

// ---- tbl_item ---------------------------------------------------------------------------------------
inline constexpr std::string_view DB_itemColumns[] = {
    // the item's int fields 0-76
    "Id", "BaseImageNumber", "Cost", "Type", "OtherFlg", "EquipBothHand", "AbleUseField", "AbleUseBattle",
    "Target", "Remain", "MaxRemain", "Level", "BaseFailedProb", "MaxDurability", "AttackNum_Min",
    "AttackNum_Max", "AbleEffectBetweenHave", "ModifyModFlg", "ModifyAttack", "ModifyDefence",
    "ModifyAgility", "ModifyMagic", "ModifyRecovery", "ModifyCritical", "ModifyCounter", "ModifyHitRate",
    "ModifyAvoid", "ModifyHp", "ModifyForcePoint", "ModifyLuck", "ModifyCharisma", "ModifyCharm",
    "ModifyAttrib", "ModifyAttrib2", "ModifyAttribValue", "ModifyAttribValue2", "ModifyStamina", "ModifyDex",
    "ModifyIntelligence", "Poison", "Sleep", "Stone", "Drunk", "Confusion", "Amnesia", "SpecialEffect",
    "SpecialEffectValue", "SpecialEffectValue2", "Material_Weapon", "Material_Armour", "Material_Accessory",
    "UseAction", "DropAtLogout", "VanishatDrop", "CanPetMail", "Rss", "CanSell", "Explanation1",
    "Explanation2", "LeakedProb", "RareFlg", "InboxFlg", "PutTime", "LeakLevel", "MergeFlg", "Durability",
    "SellUnit", "CreateTime", "TimeLimit", "EndTime", "Var1", "Var2", "Var3", "Var4", "Adm", "RoomX", "RoomY",
    // the item's 13 texts
    "FirstName", "TrueName", "Memo", "Argument", "RenameCdKey", "InitFunc", "WatchFunc", "UseFunc",
    "AttachFunc", "DetachFunc", "DropFunc", "PrePickUpFunc", "PickUpFunc",
    // where the item is, then int fields 77 and 78
    "IsPoolItem", "CdKey", "RegistNumber", "ItemDataPlaceNumber", "MonsterAttrib", "Weight"};
constexpr int DB_ITEM_COLUMNS = 96;
constexpr int DB_ITEMCOL_INTS = 0;  // int fields 0 .. DB_ITEMCOL_INTNUM - 1
constexpr int DB_ITEMCOL_INTNUM = 77;
constexpr int DB_ITEMCOL_TEXTS = 77;  // the texts in field order
constexpr int DB_ITEMCOL_TEXTNUM = 13;
constexpr int DB_ITEMCOL_GROUP = 90;  // IsPoolItem: DB_ITEMGROUP_* or a pet group
constexpr int DB_ITEMCOL_CDKEY = 91;
constexpr int DB_ITEMCOL_REGNO = 92;
constexpr int DB_ITEMCOL_PLACE = 93;
constexpr int DB_ITEMCOL_MONSTERATTRIB = 94;  // int field 77
constexpr int DB_ITEMCOL_WEIGHT = 95;         // int field 78

// ---- tbl_pet ----------------------------------------------------------------------------------------
inline constexpr std::string_view DB_petColumns[] = {
    // the pet's int slots 3-75
    "WhichType", "BaseImageNumber", "BaseBaseImageNumber", "MapId", "Floor", "X", "Y", "Dir", "Lv", "Hp",
    "ForcePoint", "Vital", "Str", "Tough", "Dex", "Magic", "Luck", "Tribe", "Attrib_Earth", "Attrib_Water",
    "Attrib_Fire", "Attrib_Wind", "Poison", "Sleep", "Stone", "Drunk", "Confusion", "Amnesia", "Critical",
    "Counter", "HitRate", "Avoid", "ItemLimit", "HaveSkillLimit", "DeadCount", "DamageCount", "KillPetCount",
    "LastTimeSetLuck", "Injury", "WalkInterval", "LoopInterval", "Exp", "LevelUpPoint", "ImageType",
    "NameColor", "AllocPoint", "EatTime", "ThankFlower", "OwnerRegistNumber", "Size", "ModLoyalty",
    "VariableLoyalty", "Slot", "PetGetLv", "Rare", "PutPetTime", "MailMode", "PetMailBufIndex",
    "PetMailIdleTime", "PetMailFromMapId", "PetMailFromFloor", "PetMailFromX", "PetMailFromY",
    "PetMailEffect", "PetSendMailCount", "PetMailDropItemFlg", "ResurrectedCount", "PetRank",
    "LevelupRandomPattern", "PetId", "DepartureBattleStatus", "RoomX", "RoomY",
    // technique ids, then their sequence numbers
    "PetSkill1", "PetSkill2", "PetSkill3", "PetSkill4", "PetSkill5", "PetSkill6", "PetSkill7", "PetSkill8",
    "PetSkill9", "PetSkill10", "PetSkillSeqNo1", "PetSkillSeqNo2", "PetSkillSeqNo3", "PetSkillSeqNo4",
    "PetSkillSeqNo5", "PetSkillSeqNo6", "PetSkillSeqNo7", "PetSkillSeqNo8", "PetSkillSeqNo9",
    "PetSkillSeqNo10",
    // the five texts in string order
    "Name", "UserPetName", "NamedCdKey", "OwnerCdKey", "OwnerCharName",
    // where the pet is, then its flags, carrying weight, unique id and growth values
    "IsPoolPet", "CdKey", "RegistNumber", "PetDataPlaceNumber", "DataFlg1", "MaxWeight", "UUID", "A_VIT",
    "A_STR", "A_DEF", "A_DEX", "A_MAG"};
constexpr int DB_PET_COLUMNS = 110;
constexpr int DB_PETCOL_INTS = 0;  // slots 3 .. 3 + DB_PETCOL_INTNUM - 1
constexpr int DB_PETCOL_INTNUM = 73;
constexpr int DB_PETCOL_TECHIDS = 73;   // the technique ids
constexpr int DB_PETCOL_TECHSEQS = 83;  // their sequence numbers
constexpr int DB_PETCOL_TECHNUM = 10;
constexpr int DB_PETCOL_TEXTS = 93;  // the five texts in string order
constexpr int DB_PETCOL_TEXTNUM = 5;
constexpr int DB_PETCOL_GROUP = 98;  // IsPoolPet: DB_PETGROUP_*
constexpr int DB_PETCOL_CDKEY = 99;
constexpr int DB_PETCOL_REGNO = 100;
constexpr int DB_PETCOL_PLACE = 101;
constexpr int DB_PETCOL_FLG = 102;
constexpr int DB_PETCOL_MAXWEIGHT = 103;
constexpr int DB_PETCOL_UUID = 104;
constexpr int DB_PETCOL_ALLOC = 105;  // the growth values A_VIT .. A_MAG
constexpr int DB_PETCOL_ALLOCNUM = 5;

// ---- tbl_skill --------------------------------------------------------------------------------------
inline constexpr std::string_view DB_skillColumns[] = {"CdKey",      "RegistNumber", "SkillNum", "SkillId",
                                                       "SkillLevel", "SkillExp",     "SeqNo"};
constexpr int DB_SKILL_COLUMNS = 7;
constexpr int DB_SKILLCOL_CDKEY = 0;
constexpr int DB_SKILLCOL_REGNO = 1;
constexpr int DB_SKILLCOL_SLOT = 2;  // the skill slot of the character
constexpr int DB_SKILLCOL_ID = 3;
constexpr int DB_SKILLCOL_LEVEL = 4;
constexpr int DB_SKILLCOL_EXP = 5;
constexpr int DB_SKILLCOL_SEQNO = 6;

// ---- tbl_addressbook --------------------------------------------------------------------------------
inline constexpr std::string_view DB_addressBookColumns[] = {
    "CdKey",          "RegistNumber", "DataPlaceNumber", "Level",    "GraphicNo", "RegistSeqNumber",
    "ToRegistNumber", "ToCdKey",      "CharName",        "OwnTitle", "ToGuildID", "ToGuildTitleID"};
constexpr int DB_ADDRESSBOOK_COLUMNS = 12;
constexpr int DB_CARDCOL_CDKEY = 0;
constexpr int DB_CARDCOL_REGNO = 1;
constexpr int DB_CARDCOL_CARD = 2;  // the card's index in the address book
constexpr int DB_CARDCOL_LEVEL = 3;
constexpr int DB_CARDCOL_GRAPHIC = 4;
constexpr int DB_CARDCOL_REGISTSEQ = 5;
constexpr int DB_CARDCOL_TOREGNO = 6;
constexpr int DB_CARDCOL_TOCDKEY = 7;
constexpr int DB_CARDCOL_CHARNAME = 8;
constexpr int DB_CARDCOL_OWNTITLE = 9;
constexpr int DB_CARDCOL_GUILD = 10;
constexpr int DB_CARDCOL_GUILDTITLE = 11;

// ---- place codes ------------------------------------------------------------------------------------
// The group (IsPoolItem) of the character's own items; the place is the slot or index in that list.
constexpr int DB_ITEMGROUP_BAG = 0;
constexpr int DB_ITEMGROUP_POOL = 1;
constexpr int DB_ITEMGROUP_HOUSE = 2;
// The group (IsPoolPet) of a pet; the place is its index in that list.
constexpr int DB_PETGROUP_CARRIED = 0;
constexpr int DB_PETGROUP_POOL = 1;
constexpr int DB_PETGROUP_HOUSE = 2;
// Where the items of a pet group start in the item places: item slot i of pet k of the group is at
// base + DB_PETITEM_STRIDE * k + i, in item group base / 100. A pet holds DB_PETITEM_SLOTS items.
constexpr int DB_PETITEM_CARRIED_BASE = 2000;
constexpr int DB_PETITEM_POOL_BASE = 2500;
constexpr int DB_PETITEM_HOUSE_BASE = 4000;
constexpr int DB_PETITEM_STRIDE = 10;
constexpr int DB_PETITEM_SLOTS = 5;
constexpr int DB_petItemGroup(int base) {
    return base / 100;
}
// hook_itemExt slots of pool and house items; carried items and the items of pets use their place.
constexpr int DB_ITEMEXT_POOL_BASE = 200;
constexpr int DB_ITEMEXT_HOUSE_BASE = 1000;
// hook_petExt slots of pool and house pets; a carried pet uses its index.
constexpr int DB_PETEXT_POOL_BASE = 100;
constexpr int DB_PETEXT_HOUSE_BASE = 200;

// The three pet groups of a player in the order the load and the save walk them: its pets, the
// first count entries, and the codes of the group's rows.
struct DbPetGroup {
    Chara** pets;
    int count;
    int group;        // IsPoolPet
    int itemBase;     // where the items of the group's pets start
    int extSlotBase;  // hook_petExt slot of the group's first pet
};
std::array<DbPetGroup, 3> DB_petGroups(CharaPlayerExt* ext);

// "a,b,c": a column list for a SELECT or an INSERT.
std::string DB_joinColumns(std::span<const std::string_view> columns);
// "?,?,?": one placeholder per column.
std::string DB_placeholders(size_t count);

// Each named position holds the column it says, so a list and its positions cannot drift apart.
static_assert(std::size(DB_itemColumns) == DB_ITEM_COLUMNS);
static_assert(DB_ITEMCOL_INTS + DB_ITEMCOL_INTNUM == DB_ITEMCOL_TEXTS);
static_assert(DB_ITEMCOL_TEXTS + DB_ITEMCOL_TEXTNUM == DB_ITEMCOL_GROUP);
static_assert(DB_itemColumns[DB_ITEMCOL_INTNUM - 1] == "RoomY" &&
              DB_itemColumns[DB_ITEMCOL_TEXTS] == "FirstName");
static_assert(DB_itemColumns[DB_ITEMCOL_GROUP] == "IsPoolItem" &&
              DB_itemColumns[DB_ITEMCOL_CDKEY] == "CdKey");
static_assert(DB_itemColumns[DB_ITEMCOL_REGNO] == "RegistNumber");
static_assert(DB_itemColumns[DB_ITEMCOL_PLACE] == "ItemDataPlaceNumber");
static_assert(DB_itemColumns[DB_ITEMCOL_MONSTERATTRIB] == "MonsterAttrib");
static_assert(DB_itemColumns[DB_ITEMCOL_WEIGHT] == "Weight");
static_assert(std::size(DB_petColumns) == DB_PET_COLUMNS);
static_assert(DB_PETCOL_INTS + DB_PETCOL_INTNUM == DB_PETCOL_TECHIDS);
static_assert(DB_PETCOL_TECHIDS + DB_PETCOL_TECHNUM == DB_PETCOL_TECHSEQS);
static_assert(DB_PETCOL_TECHSEQS + DB_PETCOL_TECHNUM == DB_PETCOL_TEXTS);
static_assert(DB_PETCOL_TEXTS + DB_PETCOL_TEXTNUM == DB_PETCOL_GROUP);
static_assert(DB_PETCOL_ALLOC + DB_PETCOL_ALLOCNUM == DB_PET_COLUMNS);
static_assert(DB_petColumns[DB_PETCOL_INTNUM - 1] == "RoomY" &&
              DB_petColumns[DB_PETCOL_TECHIDS] == "PetSkill1");
static_assert(DB_petColumns[DB_PETCOL_TECHSEQS] == "PetSkillSeqNo1" &&
              DB_petColumns[DB_PETCOL_TEXTS] == "Name");
static_assert(DB_petColumns[DB_PETCOL_GROUP] == "IsPoolPet" && DB_petColumns[DB_PETCOL_CDKEY] == "CdKey");
static_assert(DB_petColumns[DB_PETCOL_REGNO] == "RegistNumber");
static_assert(DB_petColumns[DB_PETCOL_PLACE] == "PetDataPlaceNumber");
static_assert(DB_petColumns[DB_PETCOL_FLG] == "DataFlg1" &&
              DB_petColumns[DB_PETCOL_MAXWEIGHT] == "MaxWeight");
static_assert(DB_petColumns[DB_PETCOL_UUID] == "UUID" && DB_petColumns[DB_PETCOL_ALLOC] == "A_VIT");
static_assert(std::size(DB_skillColumns) == DB_SKILL_COLUMNS);
static_assert(DB_skillColumns[DB_SKILLCOL_SLOT] == "SkillNum" &&
              DB_skillColumns[DB_SKILLCOL_SEQNO] == "SeqNo");
static_assert(std::size(DB_addressBookColumns) == DB_ADDRESSBOOK_COLUMNS);
static_assert(DB_addressBookColumns[DB_CARDCOL_CARD] == "DataPlaceNumber");
static_assert(DB_addressBookColumns[DB_CARDCOL_TOCDKEY] == "ToCdKey");
static_assert(DB_addressBookColumns[DB_CARDCOL_GUILDTITLE] == "ToGuildTitleID");
