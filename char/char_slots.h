/*
 * Turns one macro table of character-record entries into compile-time slot numbers. CHAR_SLOT_LIST
 * holds no code: it applies whatever macro is passed as X to each entry, so an expansion picks the
 * columns it needs and ignores the rest. The enum at the end takes only name and number, while
 * CharSlotUse gives the third column a type. A slot number says where a value lies, not what it
 * means: 522 is CHAR_FD for a player but CHAR_PET_LOYALTY for a pet, so the character's kind must
 * be known before a kind-specific name is used.
 */
#pragma once
// The one list of the character record's slots: each name with its slot number, the kind it holds
// for, the save key and database column of the persistent ones, and what the slot holds.

// The slot number is the record's public vocabulary: scripts, the save text and the database rows
// use the same numbers. A pointer takes two consecutive slots, a text eight.
//
// X(name, slot, use, save key, column, meaning), where use is one of
//   SAVE_COMMON  every kind; saved under its key and column (slots 3-50, players and pets)
//   SAVE_PLAYER  players; saved under its key and its tbl_character column (slots 51-265)
//   SAVE_PET     pets; saved under its key and its tbl_pet column (slots 51-75)
//   ANY          every kind; not in the key tables
//   PLAYER, PET, ENEMY, NPC  that kind only: the other kinds give the slot another meaning
//   ALIAS        a second name of a slot the list already names
// The saved entries of each table follow their slots without a gap; char/char_keys.cpp derives the
// key tables from them and refuses to build when a table would skip a slot or when one slot carries
// two names for the same kind.
#define CHAR_SLOT_LIST(X)                                                                                    \
    /* header */                                                                                             \
    X(CHAR_USE, 0, ANY, "", "", "1 while the entry holds a character, 0 when free")                          \
    X(CHAR_INDEX, 1, ANY, "", "", "own index in the character table, never changed")                         \
    X(CHAR_MAKESEQ, 2, ANY, "", "", "creation sequence, shown by info; nothing writes it")                   \
    /* slots 3-50: saved for every kind, one key and one column each */                                      \
    X(CHAR_WHICHTYPE, 3, SAVE_COMMON, "wht", "WhichType", "kind (CharaKind)")                                \
    X(CHAR_BASEIMAGENUMBER, 4, SAVE_COMMON, "bi", "BaseImageNumber", "image number shown now")               \
    X(CHAR_BASEBASEIMAGENUMBER, 5, SAVE_COMMON, "bbi", "BaseBaseImageNumber", "image a morph returns to")    \
    X(CHAR_MAPID, 6, SAVE_COMMON, "md", "MapId", "map set 0-5 of the position")                              \
    X(CHAR_FLOOR, 7, SAVE_COMMON, "fl", "Floor", "floor id")                                                 \
    X(CHAR_X, 8, SAVE_COMMON, "x", "X", "cell x")                                                            \
    X(CHAR_Y, 9, SAVE_COMMON, "y", "Y", "cell y")                                                            \
    X(CHAR_DIR, 10, SAVE_COMMON, "dir", "Dir", "facing 0-7, 0 up-left and clockwise")                        \
    X(CHAR_LV, 11, SAVE_COMMON, "lv", "Lv", "level")                                                         \
    X(CHAR_HP, 12, SAVE_COMMON, "hp", "Hp", "hit points")                                                    \
    X(CHAR_FP, 13, SAVE_COMMON, "fp", "ForcePoint", "force (mana) points")                                   \
    X(CHAR_VITAL, 14, SAVE_COMMON, "vi", "Vital", "vitality, in hundredths")                                 \
    X(CHAR_STR, 15, SAVE_COMMON, "str", "Str", "strength, in hundredths")                                    \
    X(CHAR_TOUGH, 16, SAVE_COMMON, "tou", "Tough", "toughness, in hundredths")                               \
    X(CHAR_QUICK, 17, SAVE_COMMON, "qui", "Quick", "quickness, in hundredths (tbl_pet: Dex)")                \
    X(CHAR_MAGIC, 18, SAVE_COMMON, "mg", "Magic", "magic, in hundredths")                                    \
    X(CHAR_LUCK, 19, SAVE_COMMON, "luc", "Luck", "luck")                                                     \
    X(CHAR_TRIBE, 20, SAVE_COMMON, "tr", "Tribe", "tribe 0-11")                                              \
    X(CHAR_ATTRIB_EARTH, 21, SAVE_COMMON, "aea", "Attrib_Earth", "earth attribute")                          \
    X(CHAR_ATTRIB_WATER, 22, SAVE_COMMON, "awa", "Attrib_Water", "water attribute")                          \
    X(CHAR_ATTRIB_FIRE, 23, SAVE_COMMON, "afi", "Attrib_Fire", "fire attribute")                             \
    X(CHAR_ATTRIB_WIND, 24, SAVE_COMMON, "awi", "Attrib_Wind", "wind attribute")                             \
    X(CHAR_POISON, 25, SAVE_COMMON, "poi", "Poison", "poison resistance")                                    \
    X(CHAR_SLEEP, 26, SAVE_COMMON, "sil", "Sleep", "sleep resistance")                                       \
    X(CHAR_STONE, 27, SAVE_COMMON, "sto", "Stone", "petrification resistance")                               \
    X(CHAR_DRUNK, 28, SAVE_COMMON, "dar", "Drunk", "drunkenness resistance")                                 \
    X(CHAR_CONFUSION, 29, SAVE_COMMON, "con", "Confusion", "confusion resistance")                           \
    X(CHAR_AMNESIA, 30, SAVE_COMMON, "amn", "Amnesia", "amnesia resistance")                                 \
    X(CHAR_CRITICAL, 31, SAVE_COMMON, "cr", "Critical", "critical rate")                                     \
    X(CHAR_COUNTER, 32, SAVE_COMMON, "cou", "Counter", "counter rate")                                       \
    X(CHAR_HITRATE, 33, SAVE_COMMON, "hit", "HitRate", "hit rate")                                           \
    X(CHAR_AVOID, 34, SAVE_COMMON, "avo", "Avoid", "avoid rate")                                             \
    X(CHAR_ITEMLIMIT, 35, SAVE_COMMON, "il", "ItemLimit", "item positions the character may use")            \
    X(CHAR_HAVESKILLLIMIT, 36, SAVE_COMMON, "hmsl", "HaveSkillLimit", "skill slots the character may use")   \
    X(CHAR_DEADCOUNT, 37, SAVE_COMMON, "dc", "DeadCount", "times fallen in battle")                          \
    X(CHAR_DAMAGECOUNT, 38, SAVE_COMMON, "dmc", "DamageCount", "damage counter")                             \
    X(CHAR_KILLPETCOUNT, 39, SAVE_COMMON, "kpc", "KillPetCount", "pets killed")                              \
    X(CHAR_LASTTIMESETLUCK, 40, SAVE_COMMON, "llt", "LastTimeSetLuck", "time luck was last set")             \
    X(CHAR_INJURY, 41, SAVE_COMMON, "inj", "Injury", "injury level, 0 none")                                 \
    X(CHAR_WALKINTERVAL, 42, SAVE_COMMON, "wint", "WalkInterval", "walk step interval in milliseconds")      \
    X(CHAR_LOOPINTERVAL, 43, SAVE_COMMON, "lint", "LoopInterval", "native loop interval ms, below 1: never") \
    X(CHAR_EXP, 44, SAVE_COMMON, "exp", "Exp", "experience toward the next level")                           \
    X(CHAR_LEVELUPPOINT, 45, SAVE_COMMON, "lvup", "LevelUpPoint", "unspent level-up points")                 \
    X(CHAR_IMAGETYPE, 46, SAVE_COMMON, "ity", "ImageType", "image type")                                     \
    X(CHAR_NAMECOLOR, 47, SAVE_COMMON, "nc", "NameColor", "name colour")                                     \
    X(CHAR_ALLOCPOINT, 48, SAVE_COMMON, "al", "AllocPoint", "pet growth allocation, five 6-bit values")      \
    X(CHAR_EATTIME, 49, SAVE_COMMON, "et", "EatTime", "eat time: seconds still full")                        \
    X(CHAR_THANKFLOWER, 50, SAVE_COMMON, "tf", "ThankFlower", "thank-flower value")                          \
    /* slots 51-265 of a player, saved in its row */                                                         \
    X(CHAR_DATAPLACENUMBER, 51, SAVE_PLAYER, "pn", "DataPlaceNumber", "place in the account's list")         \
    X(CHAR_REGISTNUMBER, 52, SAVE_PLAYER, "rn", "RegistNumber", "registration number in the account")        \
    X(CHAR_MAINJOB, 53, SAVE_PLAYER, "mjb", "MainJob", "job id")                                             \
    X(CHAR_JOBRANK, 54, SAVE_PLAYER, "jr", "JobRank", "job rank within the job lineage")                     \
    X(CHAR_JOBANCESTRY, 55, SAVE_PLAYER, "jba", "JobAncestry", "job lineage (job class) id, -1 none")        \
    X(CHAR_FACEIMAGENUMBER, 56, SAVE_PLAYER, "fb", "FaceImageNumber", "face image number")                   \
    X(CHAR_GOLD, 57, SAVE_PLAYER, "gld", "Gold", "gold carried")                                             \
    X(CHAR_CRYSTAL, 58, SAVE_PLAYER, "crystal", "Crystal", "crystal currency")                               \
    X(CHAR_POOLGOLD, 59, SAVE_PLAYER, "pgld", "PoolGold", "gold in the bank")                                \
    X(CHAR_POWER, 60, SAVE_PLAYER, "pow", "Power", "stamina")                                                \
    X(CHAR_DEX, 61, SAVE_PLAYER, "dex", "Dex", "dexterity")                                                  \
    X(CHAR_INTELLIGENCE, 62, SAVE_PLAYER, "int", "Intelligence", "intelligence")                             \
    X(CHAR_CHARM, 63, SAVE_PLAYER, "chm", "Charm", "charm")                                                  \
    X(CHAR_FAME, 64, SAVE_PLAYER, "fme", "Fame", "fame")                                                     \
    X(CHAR_INDEXOFEQTITLE, 65, SAVE_PLAYER, "ieqt", "IndexOfEqTitle", "index of the title shown, -1 none")   \
    X(CHAR_SAVEPOINT, 66, SAVE_PLAYER, "sp", "SavePoint", "save (revival) point")                            \
    X(CHAR_DEFAULTPET, 67, SAVE_PLAYER, "dpet", "DefaultPet", "pet slot that fights, -1 none")               \
    X(CHAR_CHATVOLUME, 68, SAVE_PLAYER, "cvo", "ChatVolume", "chat distance")                                \
    X(CHAR_HELPPOINT, 69, SAVE_PLAYER, "healp", "HelpPoint", "help points")                                  \
    X(CHAR_LOGINCOUNT, 70, SAVE_PLAYER, "loc", "LoginCount", "logins")                                       \
    X(CHAR_TALKCOUNT, 71, SAVE_PLAYER, "tc", "TalkCount", "chat lines spoken")                               \
    X(CHAR_GETPETCOUNT, 72, SAVE_PLAYER, "gpc", "GetPetCount", "pets obtained")                              \
    X(CHAR_SENDMAILCOUNT, 73, SAVE_PLAYER, "smc", "SendMailCount", "mails sent")                             \
    X(CHAR_MERGEITEMCOUNT, 74, SAVE_PLAYER, "mic", "MergeItemCount", "items crafted")                        \
    X(CHAR_WALKCOUNT, 75, SAVE_PLAYER, "wc", "WalkCount", "steps walked")                                    \
    X(CHAR_DEADPETCOUNT, 76, SAVE_PLAYER, "dpc", "DeadPetCount", "pets fallen")                              \
    X(CHAR_RESURRECTPETCOUNT, 77, SAVE_PLAYER, "rpc", "ResurrectPetCount", "pets revived")                   \
    X(CHAR_HEALPETCOUNT, 78, SAVE_PLAYER, "hpc", "HealPetCount", "pets healed")                              \
    X(CHAR_CAPTURECOUNT, 79, SAVE_PLAYER, "cc", "CaptureCount", "captures")                                  \
    X(CHAR_OTHERFLG, 80, SAVE_PLAYER, "dbc", "OtherFlg", "flags: bit 0 first login, bit 1 morph look")       \
    X(CHAR_FAMEGETVALUE, 81, SAVE_PLAYER, "fgv", "FameGetValue", "fame still to gain today (allowance)")     \
    X(CHAR_FAMEGETTIME, 82, SAVE_PLAYER, "fgt", "FameGetTime", "time of the last fame gain")                 \
    X(CHAR_FAMEAUTODOWNTIME, 83, SAVE_PLAYER, "fadt", "FameAutoDownTime", "last automatic fame decrease")    \
    X(CHAR_SICKLEVEL, 84, SAVE_PLAYER, "sick", "SickLevel", "sickness level")                                \
    X(CHAR_RENEWALFLG, 85, SAVE_PLAYER, "lte", "RenewalFlg", "renewal flag, picks the login image set")      \
    X(CHAR_ENDEVENT, 86, SAVE_PLAYER, "evt", "EndEvent1", "end-event bits 0-31")                             \
    X(CHAR_ENDEVENT2, 87, SAVE_PLAYER, "evt2", "EndEvent2", "end-event bits 32-63")                          \
    X(CHAR_ENDEVENT3, 88, SAVE_PLAYER, "evt3", "EndEvent3", "end-event bits 64-95")                          \
    X(CHAR_ENDEVENT4, 89, SAVE_PLAYER, "evt4", "EndEvent4", "end-event bits 96-127")                         \
    X(CHAR_ENDEVENT5, 90, SAVE_PLAYER, "evt5", "EndEvent5", "end-event bits 128-159")                        \
    X(CHAR_ENDEVENT6, 91, SAVE_PLAYER, "evt6", "EndEvent6", "end-event bits 160-191")                        \
    X(CHAR_ENDEVENT7, 92, SAVE_PLAYER, "evt7", "EndEvent7", "end-event bits 192-223")                        \
    X(CHAR_ENDEVENT8, 93, SAVE_PLAYER, "evt8", "EndEvent8", "end-event bits 224-255")                        \
    X(CHAR_ENDEVENT9, 94, SAVE_PLAYER, "evt9", "EndEvent9", "end-event bits 256-287")                        \
    X(CHAR_ENDEVENT10, 95, SAVE_PLAYER, "evt10", "EndEvent10", "end-event bits 288-319")                     \
    X(CHAR_ENDEVENT11, 96, SAVE_PLAYER, "evt11", "EndEvent11", "end-event bits 320-351")                     \
    X(CHAR_ENDEVENT12, 97, SAVE_PLAYER, "evt12", "EndEvent12", "end-event bits 352-383")                     \
    X(CHAR_ENDEVENT13, 98, SAVE_PLAYER, "evt13", "EndEvent13", "end-event bits 384-415")                     \
    X(CHAR_ENDEVENT14, 99, SAVE_PLAYER, "evt14", "EndEvent14", "end-event bits 416-447")                     \
    X(CHAR_ENDEVENT15, 100, SAVE_PLAYER, "evt15", "EndEvent15", "end-event bits 448-479")                    \
    X(CHAR_ENDEVENT16, 101, SAVE_PLAYER, "evt16", "EndEvent16", "end-event bits 480-511")                    \
    X(CHAR_ENDEVENT17, 102, SAVE_PLAYER, "evt17", "EndEvent17", "end-event bits 512-543")                    \
    X(CHAR_ENDEVENT18, 103, SAVE_PLAYER, "evt18", "EndEvent18", "end-event bits 544-575")                    \
    X(CHAR_ENDEVENT19, 104, SAVE_PLAYER, "evt19", "EndEvent19", "end-event bits 576-607")                    \
    X(CHAR_ENDEVENT20, 105, SAVE_PLAYER, "evt20", "EndEvent20", "end-event bits 608-639")                    \
    X(CHAR_ENDEVENT21, 106, SAVE_PLAYER, "evt21", "EndEvent21", "end-event bits 640-671")                    \
    X(CHAR_ENDEVENT22, 107, SAVE_PLAYER, "evt22", "EndEvent22", "end-event bits 672-703")                    \
    X(CHAR_ENDEVENT23, 108, SAVE_PLAYER, "evt23", "EndEvent23", "end-event bits 704-735")                    \
    X(CHAR_ENDEVENT24, 109, SAVE_PLAYER, "evt24", "EndEvent24", "end-event bits 736-767")                    \
    X(CHAR_ENDEVENT25, 110, SAVE_PLAYER, "evt25", "EndEvent25", "end-event bits 768-799")                    \
    X(CHAR_ENDEVENT26, 111, SAVE_PLAYER, "evt26", "EndEvent26", "end-event bits 800-831")                    \
    X(CHAR_ENDEVENT27, 112, SAVE_PLAYER, "evt27", "EndEvent27", "end-event bits 832-863")                    \
    X(CHAR_ENDEVENT28, 113, SAVE_PLAYER, "evt28", "EndEvent28", "end-event bits 864-895")                    \
    X(CHAR_ENDEVENT29, 114, SAVE_PLAYER, "evt29", "EndEvent29", "end-event bits 896-927")                    \
    X(CHAR_ENDEVENT30, 115, SAVE_PLAYER, "evt30", "EndEvent30", "end-event bits 928-959")                    \
    X(CHAR_ENDEVENT31, 116, SAVE_PLAYER, "evt31", "EndEvent31", "end-event bits 960-991")                    \
    X(CHAR_ENDEVENT32, 117, SAVE_PLAYER, "evt32", "EndEvent32", "end-event bits 992-1023")                   \
    X(CHAR_NOWEVENT, 118, SAVE_PLAYER, "nev", "NowEvent1", "now-event bits 0-31")                            \
    X(CHAR_NOWEVENT2, 119, SAVE_PLAYER, "nev2", "NowEvent2", "now-event bits 32-63")                         \
    X(CHAR_NOWEVENT3, 120, SAVE_PLAYER, "nev3", "NowEvent3", "now-event bits 64-95")                         \
    X(CHAR_NOWEVENT4, 121, SAVE_PLAYER, "nev4", "NowEvent4", "now-event bits 96-127")                        \
    X(CHAR_NOWEVENT5, 122, SAVE_PLAYER, "nev5", "NowEvent5", "now-event bits 128-159")                       \
    X(CHAR_NOWEVENT6, 123, SAVE_PLAYER, "nev6", "NowEvent6", "now-event bits 160-191")                       \
    X(CHAR_NOWEVENT7, 124, SAVE_PLAYER, "nev7", "NowEvent7", "now-event bits 192-223")                       \
    X(CHAR_NOWEVENT8, 125, SAVE_PLAYER, "nev8", "NowEvent8", "now-event bits 224-255")                       \
    X(CHAR_NOWEVENT9, 126, SAVE_PLAYER, "nev9", "NowEvent9", "now-event bits 256-287")                       \
    X(CHAR_NOWEVENT10, 127, SAVE_PLAYER, "nev10", "NowEvent10", "now-event bits 288-319")                    \
    X(CHAR_NOWEVENT11, 128, SAVE_PLAYER, "nev11", "NowEvent11", "now-event bits 320-351")                    \
    X(CHAR_NOWEVENT12, 129, SAVE_PLAYER, "nev12", "NowEvent12", "now-event bits 352-383")                    \
    X(CHAR_NOWEVENT13, 130, SAVE_PLAYER, "nev13", "NowEvent13", "now-event bits 384-415")                    \
    X(CHAR_NOWEVENT14, 131, SAVE_PLAYER, "nev14", "NowEvent14", "now-event bits 416-447")                    \
    X(CHAR_NOWEVENT15, 132, SAVE_PLAYER, "nev15", "NowEvent15", "now-event bits 448-479")                    \
    X(CHAR_NOWEVENT16, 133, SAVE_PLAYER, "nev16", "NowEvent16", "now-event bits 480-511")                    \
    X(CHAR_NOWEVENT17, 134, SAVE_PLAYER, "nev17", "NowEvent17", "now-event bits 512-543")                    \
    X(CHAR_NOWEVENT18, 135, SAVE_PLAYER, "nev18", "NowEvent18", "now-event bits 544-575")                    \
    X(CHAR_NOWEVENT19, 136, SAVE_PLAYER, "nev19", "NowEvent19", "now-event bits 576-607")                    \
    X(CHAR_NOWEVENT20, 137, SAVE_PLAYER, "nev20", "NowEvent20", "now-event bits 608-639")                    \
    X(CHAR_NOWEVENT21, 138, SAVE_PLAYER, "nev21", "NowEvent21", "now-event bits 640-671")                    \
    X(CHAR_NOWEVENT22, 139, SAVE_PLAYER, "nev22", "NowEvent22", "now-event bits 672-703")                    \
    X(CHAR_NOWEVENT23, 140, SAVE_PLAYER, "nev23", "NowEvent23", "now-event bits 704-735")                    \
    X(CHAR_NOWEVENT24, 141, SAVE_PLAYER, "nev24", "NowEvent24", "now-event bits 736-767")                    \
    X(CHAR_NOWEVENT25, 142, SAVE_PLAYER, "nev25", "NowEvent25", "now-event bits 768-799")                    \
    X(CHAR_NOWEVENT26, 143, SAVE_PLAYER, "nev26", "NowEvent26", "now-event bits 800-831")                    \
    X(CHAR_NOWEVENT27, 144, SAVE_PLAYER, "nev27", "NowEvent27", "now-event bits 832-863")                    \
    X(CHAR_NOWEVENT28, 145, SAVE_PLAYER, "nev28", "NowEvent28", "now-event bits 864-895")                    \
    X(CHAR_NOWEVENT29, 146, SAVE_PLAYER, "nev29", "NowEvent29", "now-event bits 896-927")                    \
    X(CHAR_NOWEVENT30, 147, SAVE_PLAYER, "nev30", "NowEvent30", "now-event bits 928-959")                    \
    X(CHAR_NOWEVENT31, 148, SAVE_PLAYER, "nev31", "NowEvent31", "now-event bits 960-991")                    \
    X(CHAR_NOWEVENT32, 149, SAVE_PLAYER, "nev32", "NowEvent32", "now-event bits 992-1023")                   \
    X(CHAR_RECIPE, 150, SAVE_PLAYER, "rcp1", "Recipe1", "recipe bits 0-31")                                  \
    X(CHAR_RECIPE2, 151, SAVE_PLAYER, "rcp2", "Recipe2", "recipe bits 32-63")                                \
    X(CHAR_RECIPE3, 152, SAVE_PLAYER, "rcp3", "Recipe3", "recipe bits 64-95")                                \
    X(CHAR_RECIPE4, 153, SAVE_PLAYER, "rcp4", "Recipe4", "recipe bits 96-127")                               \
    X(CHAR_RECIPE5, 154, SAVE_PLAYER, "rcp5", "Recipe5", "recipe bits 128-159")                              \
    X(CHAR_RECIPE6, 155, SAVE_PLAYER, "rcp6", "Recipe6", "recipe bits 160-191")                              \
    X(CHAR_RECIPE7, 156, SAVE_PLAYER, "rcp7", "Recipe7", "recipe bits 192-223")                              \
    X(CHAR_RECIPE8, 157, SAVE_PLAYER, "rcp8", "Recipe8", "recipe bits 224-255")                              \
    X(CHAR_RECIPE9, 158, SAVE_PLAYER, "rcp9", "Recipe9", "recipe bits 256-287")                              \
    X(CHAR_RECIPE10, 159, SAVE_PLAYER, "rcp10", "Recipe10", "recipe bits 288-319")                           \
    X(CHAR_RECIPE11, 160, SAVE_PLAYER, "rcp11", "Recipe11", "recipe bits 320-351")                           \
    X(CHAR_RECIPE12, 161, SAVE_PLAYER, "rcp12", "Recipe12", "recipe bits 352-383")                           \
    X(CHAR_RECIPE13, 162, SAVE_PLAYER, "rcp13", "Recipe13", "recipe bits 384-415")                           \
    X(CHAR_RECIPE14, 163, SAVE_PLAYER, "rcp14", "Recipe14", "recipe bits 416-447")                           \
    X(CHAR_RECIPE15, 164, SAVE_PLAYER, "rcp15", "Recipe15", "recipe bits 448-479")                           \
    X(CHAR_RECIPE16, 165, SAVE_PLAYER, "rcp16", "Recipe16", "recipe bits 480-511")                           \
    X(CHAR_RECIPE17, 166, SAVE_PLAYER, "rcp17", "Recipe17", "recipe bits 512-543")                           \
    X(CHAR_RECIPE18, 167, SAVE_PLAYER, "rcp18", "Recipe18", "recipe bits 544-575")                           \
    X(CHAR_RECIPE19, 168, SAVE_PLAYER, "rcp19", "Recipe19", "recipe bits 576-607")                           \
    X(CHAR_RECIPE20, 169, SAVE_PLAYER, "rcp20", "Recipe20", "recipe bits 608-639")                           \
    X(CHAR_RECIPE21, 170, SAVE_PLAYER, "rcp21", "Recipe21", "recipe bits 640-671")                           \
    X(CHAR_RECIPE22, 171, SAVE_PLAYER, "rcp22", "Recipe22", "recipe bits 672-703")                           \
    X(CHAR_RECIPE23, 172, SAVE_PLAYER, "rcp23", "Recipe23", "recipe bits 704-735")                           \
    X(CHAR_RECIPE24, 173, SAVE_PLAYER, "rcp24", "Recipe24", "recipe bits 736-767")                           \
    X(CHAR_RECIPE25, 174, SAVE_PLAYER, "rcp25", "Recipe25", "recipe bits 768-799")                           \
    X(CHAR_RECIPE26, 175, SAVE_PLAYER, "rcp26", "Recipe26", "recipe bits 800-831")                           \
    X(CHAR_RECIPE27, 176, SAVE_PLAYER, "rcp27", "Recipe27", "recipe bits 832-863")                           \
    X(CHAR_RECIPE28, 177, SAVE_PLAYER, "rcp28", "Recipe28", "recipe bits 864-895")                           \
    X(CHAR_RECIPE29, 178, SAVE_PLAYER, "rcp29", "Recipe29", "recipe bits 896-927")                           \
    X(CHAR_RECIPE30, 179, SAVE_PLAYER, "rcp30", "Recipe30", "recipe bits 928-959")                           \
    X(CHAR_RECIPE31, 180, SAVE_PLAYER, "rcp31", "Recipe31", "recipe bits 960-991")                           \
    X(CHAR_RECIPE32, 181, SAVE_PLAYER, "rcp32", "Recipe32", "recipe bits 992-1023")                          \
    X(CHAR_RECIPE33, 182, SAVE_PLAYER, "rcp33", "Recipe33", "recipe bits 1024-1055")                         \
    X(CHAR_RECIPE34, 183, SAVE_PLAYER, "rcp34", "Recipe34", "recipe bits 1056-1087")                         \
    X(CHAR_RECIPE35, 184, SAVE_PLAYER, "rcp35", "Recipe35", "recipe bits 1088-1119")                         \
    X(CHAR_RECIPE36, 185, SAVE_PLAYER, "rcp36", "Recipe36", "recipe bits 1120-1151")                         \
    X(CHAR_RECIPE37, 186, SAVE_PLAYER, "rcp37", "Recipe37", "recipe bits 1152-1183")                         \
    X(CHAR_RECIPE38, 187, SAVE_PLAYER, "rcp38", "Recipe38", "recipe bits 1184-1215")                         \
    X(CHAR_RECIPE39, 188, SAVE_PLAYER, "rcp39", "Recipe39", "recipe bits 1216-1247")                         \
    X(CHAR_RECIPE40, 189, SAVE_PLAYER, "rcp40", "Recipe40", "recipe bits 1248-1279")                         \
    X(CHAR_RECIPE41, 190, SAVE_PLAYER, "rcp41", "Recipe41", "recipe bits 1280-1311")                         \
    X(CHAR_RECIPE42, 191, SAVE_PLAYER, "rcp42", "Recipe42", "recipe bits 1312-1343")                         \
    X(CHAR_RECIPE43, 192, SAVE_PLAYER, "rcp43", "Recipe43", "recipe bits 1344-1375")                         \
    X(CHAR_RECIPE44, 193, SAVE_PLAYER, "rcp44", "Recipe44", "recipe bits 1376-1407")                         \
    X(CHAR_RECIPE45, 194, SAVE_PLAYER, "rcp45", "Recipe45", "recipe bits 1408-1439")                         \
    X(CHAR_RECIPE46, 195, SAVE_PLAYER, "rcp46", "Recipe46", "recipe bits 1440-1471")                         \
    X(CHAR_RECIPE47, 196, SAVE_PLAYER, "rcp47", "Recipe47", "recipe bits 1472-1503")                         \
    X(CHAR_RECIPE48, 197, SAVE_PLAYER, "rcp48", "Recipe48", "recipe bits 1504-1535")                         \
    X(CHAR_RECIPE49, 198, SAVE_PLAYER, "rcp49", "Recipe49", "recipe bits 1536-1567")                         \
    X(CHAR_RECIPE50, 199, SAVE_PLAYER, "rcp50", "Recipe50", "recipe bits 1568-1599")                         \
    X(CHAR_RECIPE51, 200, SAVE_PLAYER, "rcp51", "Recipe51", "recipe bits 1600-1631")                         \
    X(CHAR_RECIPE52, 201, SAVE_PLAYER, "rcp52", "Recipe52", "recipe bits 1632-1663")                         \
    X(CHAR_RECIPE53, 202, SAVE_PLAYER, "rcp53", "Recipe53", "recipe bits 1664-1695")                         \
    X(CHAR_RECIPE54, 203, SAVE_PLAYER, "rcp54", "Recipe54", "recipe bits 1696-1727")                         \
    X(CHAR_RECIPE55, 204, SAVE_PLAYER, "rcp55", "Recipe55", "recipe bits 1728-1759")                         \
    X(CHAR_RECIPE56, 205, SAVE_PLAYER, "rcp56", "Recipe56", "recipe bits 1760-1791")                         \
    X(CHAR_RECIPE57, 206, SAVE_PLAYER, "rcp57", "Recipe57", "recipe bits 1792-1823")                         \
    X(CHAR_RECIPE58, 207, SAVE_PLAYER, "rcp58", "Recipe58", "recipe bits 1824-1855")                         \
    X(CHAR_RECIPE59, 208, SAVE_PLAYER, "rcp59", "Recipe59", "recipe bits 1856-1887")                         \
    X(CHAR_RECIPE60, 209, SAVE_PLAYER, "rcp60", "Recipe60", "recipe bits 1888-1919")                         \
    X(CHAR_RECIPE61, 210, SAVE_PLAYER, "rcp61", "Recipe61", "recipe bits 1920-1951")                         \
    X(CHAR_RECIPE62, 211, SAVE_PLAYER, "rcp62", "Recipe62", "recipe bits 1952-1983")                         \
    X(CHAR_RECIPE63, 212, SAVE_PLAYER, "rcp63", "Recipe63", "recipe bits 1984-2015")                         \
    X(CHAR_RECIPE64, 213, SAVE_PLAYER, "rcp64", "Recipe64", "recipe bits 2016-2047")                         \
    X(CHAR_ALBUM, 214, SAVE_PLAYER, "alm1", "Album1", "album (bestiary) bits 0-31")                          \
    X(CHAR_ALBUM2, 215, SAVE_PLAYER, "alm2", "Album2", "album (bestiary) bits 32-63")                        \
    X(CHAR_ALBUM3, 216, SAVE_PLAYER, "alm3", "Album3", "album (bestiary) bits 64-95")                        \
    X(CHAR_ALBUM4, 217, SAVE_PLAYER, "alm4", "Album4", "album (bestiary) bits 96-127")                       \
    X(CHAR_ALBUM5, 218, SAVE_PLAYER, "alm5", "Album5", "album (bestiary) bits 128-159")                      \
    X(CHAR_ALBUM6, 219, SAVE_PLAYER, "alm6", "Album6", "album (bestiary) bits 160-191")                      \
    X(CHAR_ALBUM7, 220, SAVE_PLAYER, "alm7", "Album7", "album (bestiary) bits 192-223")                      \
    X(CHAR_ALBUM8, 221, SAVE_PLAYER, "alm8", "Album8", "album (bestiary) bits 224-255")                      \
    X(CHAR_ALBUM9, 222, SAVE_PLAYER, "alm9", "Album9", "album (bestiary) bits 256-287")                      \
    X(CHAR_ALBUM10, 223, SAVE_PLAYER, "alm10", "Album10", "album (bestiary) bits 288-319")                   \
    X(CHAR_ALBUM11, 224, SAVE_PLAYER, "alm11", "Album11", "album (bestiary) bits 320-351")                   \
    X(CHAR_ALBUM12, 225, SAVE_PLAYER, "alm12", "Album12", "album (bestiary) bits 352-383")                   \
    X(CHAR_ALBUM13, 226, SAVE_PLAYER, "alm13", "Album13", "album (bestiary) bits 384-415")                   \
    X(CHAR_ALBUM14, 227, SAVE_PLAYER, "alm14", "Album14", "album (bestiary) bits 416-447")                   \
    X(CHAR_ALBUM15, 228, SAVE_PLAYER, "alm15", "Album15", "album (bestiary) bits 448-479")                   \
    X(CHAR_ALBUM16, 229, SAVE_PLAYER, "alm16", "Album16", "album (bestiary) bits 480-511")                   \
    X(CHAR_ALBUM17, 230, SAVE_PLAYER, "alm17", "Album17", "album (bestiary) bits 512-543")                   \
    X(CHAR_ALBUM18, 231, SAVE_PLAYER, "alm18", "Album18", "album (bestiary) bits 544-575")                   \
    X(CHAR_ALBUM19, 232, SAVE_PLAYER, "alm19", "Album19", "album (bestiary) bits 576-607")                   \
    X(CHAR_ALBUM20, 233, SAVE_PLAYER, "alm20", "Album20", "album (bestiary) bits 608-639")                   \
    X(CHAR_ALBUM21, 234, SAVE_PLAYER, "alm21", "Album21", "album (bestiary) bits 640-671")                   \
    X(CHAR_ALBUM22, 235, SAVE_PLAYER, "alm22", "Album22", "album (bestiary) bits 672-703")                   \
    X(CHAR_ALBUM23, 236, SAVE_PLAYER, "alm23", "Album23", "album (bestiary) bits 704-735")                   \
    X(CHAR_ALBUM24, 237, SAVE_PLAYER, "alm24", "Album24", "album (bestiary) bits 736-767")                   \
    X(CHAR_ALBUM25, 238, SAVE_PLAYER, "alm25", "Album25", "album (bestiary) bits 768-799")                   \
    X(CHAR_ALBUM26, 239, SAVE_PLAYER, "alm26", "Album26", "album (bestiary) bits 800-831")                   \
    X(CHAR_ALBUM27, 240, SAVE_PLAYER, "alm27", "Album27", "album (bestiary) bits 832-863")                   \
    X(CHAR_ALBUM28, 241, SAVE_PLAYER, "alm28", "Album28", "album (bestiary) bits 864-895")                   \
    X(CHAR_ALBUM29, 242, SAVE_PLAYER, "alm29", "Album29", "album (bestiary) bits 896-927")                   \
    X(CHAR_ALBUM30, 243, SAVE_PLAYER, "alm30", "Album30", "album (bestiary) bits 928-959")                   \
    X(CHAR_ALBUM31, 244, SAVE_PLAYER, "alm31", "Album31", "album (bestiary) bits 960-991")                   \
    X(CHAR_ALBUM32, 245, SAVE_PLAYER, "alm32", "Album32", "album (bestiary) bits 992-1023")                  \
    X(CHAR_MAXPOOLPETHAVELIMIT, 246, SAVE_PLAYER, "mph", "MaxPoolPetHaveLimit", "bank pet places")           \
    X(CHAR_MAXPOOLITEMHAVELIMIT, 247, SAVE_PLAYER, "mpi", "MaxPoolItemHaveLimit", "bank item places")        \
    X(CHAR_DUELPOINT, 248, SAVE_PLAYER, "duel", "DuelPoint", "duel points")                                  \
    X(CHAR_POPUPNAMECOLOR, 249, SAVE_PLAYER, "pnc", "PopupNameColor", "talk colour")                         \
    X(CHAR_POSITION, 250, SAVE_PLAYER, "pos", "Position", "battle row (position)")                           \
    X(CHAR_DEBUGGER, 251, SAVE_PLAYER, "dbg", "Debugger", "game-master level")                               \
    X(CHAR_DUNGEONCLR_1, 252, SAVE_PLAYER, "dc_1", "DungeonClr_1", "most recently cleared dungeon")          \
    X(CHAR_DUNGEONCLR_2, 253, SAVE_PLAYER, "dc_2", "DungeonClr_2", "the dungeon cleared before it")          \
    X(CHAR_DUNGEONCLR_3, 254, SAVE_PLAYER, "dc_3", "DungeonClr_3", "the dungeon cleared before that")        \
    X(CHAR_LASTSAVETIME, 255, SAVE_PLAYER, "lst", "LastSaveTime", "time of the last save")                   \
    X(CHAR_RANKDOWNFLG, 256, SAVE_PLAYER, "rdf", "RankDownFlg", "rank-down flag")                            \
    X(CHAR_PENALTY, 257, SAVE_PLAYER, "pnt", "Penalty", "death penalty (lost souls)")                        \
    X(CHAR_LOGINPOINT, 258, SAVE_PLAYER, "lgp", "LoginPoint", "login (revival) point number")                \
    X(CHAR_FEVERRESETTIME, 259, SAVE_PLAYER, "frt", "FeverResetTime", "last daily fever renewal")            \
    X(CHAR_FEVERHAVETIME, 260, SAVE_PLAYER, "fht", "FeverHaveTime", "stored fever seconds")                  \
    X(CHAR_HOUSEID, 261, SAVE_PLAYER, "hid", "HouseId", "house id")                                          \
    X(CHAR_HOUSELIMIT, 262, SAVE_PLAYER, "hlm", "HouseLimit", "house lease end")                             \
    X(CHAR_TIMEOUTDUNGEONID, 263, SAVE_PLAYER, "todi", "TimeOutDungeonId", "dungeon of a timed-out player")  \
    X(CHAR_TIMEOUTSERVERNUMBER, 264, SAVE_PLAYER, "tosn", "TimeOutServerNumber", "server of that dungeon")   \
    X(CHAR_ORIGINALIMAGENUMBER, 265, SAVE_PLAYER, "oi", "OriginalImageNumber", "image chosen at creation")   \
    /* slots 51-75 of a pet, saved in its row; pets leave 76-265 unused */                                   \
    X(CHAR_PET_OWNERREGISTNUMBER, 51, SAVE_PET, "orn", "OwnerRegistNumber", "owner's registration number")   \
    X(CHAR_PET_SIZE, 52, SAVE_PET, "sz", "Size", "size")                                                     \
    X(CHAR_PET_MODLOYALTY, 53, SAVE_PET, "mly", "ModLoyalty", "loyalty modifier (capture difficulty)")       \
    X(CHAR_PET_VARIABLELOYALTY, 54, SAVE_PET, "val", "VariableLoyalty", "loyalty, -10000 to 10000")          \
    X(CHAR_PET_SLOT, 55, SAVE_PET, "slt", "Slot", "technique places")                                        \
    X(CHAR_PET_GETLV, 56, SAVE_PET, "glv", "PetGetLv", "level when obtained")                                \
    X(CHAR_PET_RARE, 57, SAVE_PET, "rar", "Rare", "rarity")                                                  \
    X(CHAR_PET_PUTPETTIME, 58, SAVE_PET, "ppt", "PutPetTime", "time the pet was put down")                   \
    X(CHAR_PET_MAILMODE, 59, SAVE_PET, "mmd", "MailMode", "pet-mail mode, non-zero on a mail errand")        \
    X(CHAR_PET_MAILBUFINDEX, 60, SAVE_PET, "pmbi", "PetMailBufIndex", "pet-mail buffer index")               \
    X(CHAR_PET_MAILIDLETIME, 61, SAVE_PET, "pmit", "PetMailIdleTime", "pet-mail idle time")                  \
    X(CHAR_PET_MAILFROMMAPID, 62, SAVE_PET, "pmfm", "PetMailFromMapId", "map set the mail trip started")     \
    X(CHAR_PET_MAILFROMFLOOR, 63, SAVE_PET, "pmff", "PetMailFromFloor", "floor the mail trip started")       \
    X(CHAR_PET_MAILFROMX, 64, SAVE_PET, "pmfx", "PetMailFromX", "x the mail trip started")                   \
    X(CHAR_PET_MAILFROMY, 65, SAVE_PET, "pmfy", "PetMailFromY", "y the mail trip started")                   \
    X(CHAR_PET_MAILEFFECT, 66, SAVE_PET, "pme", "PetMailEffect", "pet-mail effect")                          \
    X(CHAR_PET_SENDMAILCOUNT, 67, SAVE_PET, "pmsmc", "PetSendMailCount", "mails carried")                    \
    X(CHAR_PET_MAILDROPITEMFLG, 68, SAVE_PET, "pmdp", "PetMailDropItemFlg", "pet-mail drop-item flag")       \
    X(CHAR_PET_RESURRECTEDCOUNT, 69, SAVE_PET, "rc", "ResurrectedCount", "times revived")                    \
    X(CHAR_PET_RANK, 70, SAVE_PET, "rk", "PetRank", "pet rank")                                              \
    X(CHAR_PET_LEVELUPRANDOMPATTERN, 71, SAVE_PET, "lvp", "LevelupRandomPattern", "level-up pattern")        \
    X(CHAR_PET_ID, 72, SAVE_PET, "pid", "PetId", "pet template id")                                          \
    X(CHAR_PET_DEPARTUREBATTLESTATUS, 73, SAVE_PET, "dbs", "DepartureBattleStatus", "pet state, 16 walking") \
    X(CHAR_PET_ROOMX, 74, SAVE_PET, "hox", "RoomX", "x in the house room")                                   \
    X(CHAR_PET_ROOMY, 75, SAVE_PET, "hoy", "RoomY", "y in the house room")                                   \
    /* texts, flags and items */                                                                             \
    X(CHAR_STRING_BASE, 266, ANY, "", "", "five 32-byte texts of 8 slots each (CharaString)")                \
    X(CHAR_FLG, 306, ANY, "", "", "persistent flags, bits 0-10, saved on their own")                         \
    X(CHAR_WORKFLG, 307, ANY, "", "", "work flags, bits 0-8, never saved")                                   \
    X(CHAR_ITEMINDEX, 308, ANY, "", "", "item index array, CHAR_ITEMSLOT_MAX positions")                     \
    /* block pointers, two slots each */                                                                     \
    X(CHAR_PLAYEREXT_PTR, 416, ANY, "", "", "CharaPlayerExt of a player, null for the others")               \
    X(CHAR_PETSKILLS_PTR, 418, ANY, "", "", "CharaPetSkills of every non-player")                            \
    X(CHAR_PLAYERAUX_PTR, 420, ANY, "", "", "CharaPlayerAux (guild block) of a player")                      \
    /* work fields, never saved */                                                                           \
    X(CHAR_BATTLEMODE, 422, ANY, "", "", "battle state, 0 not in battle")                                    \
    X(CHAR_BATTLEINDEX, 423, ANY, "", "", "battle index")                                                    \
    X(CHAR_BATTLESIDE, 424, ANY, "", "", "battle side")                                                      \
    X(CHAR_BATTLECOM1, 425, ANY, "", "", "first command of the turn: kind (BattleCommandKind)")              \
    X(CHAR_BATTLECOM2, 426, ANY, "", "", "first command: target entry")                                      \
    X(CHAR_BATTLECOM3, 427, ANY, "", "", "first command: technique id")                                      \
    X(CHAR_BATTLECOM4, 428, ANY, "", "", "second command of the turn: kind")                                 \
    X(CHAR_BATTLECOM5, 429, ANY, "", "", "second command: target entry")                                     \
    X(CHAR_BATTLECOM6, 430, ANY, "", "", "second command: technique id")                                     \
    X(CHAR_BATTLEFLG, 431, ANY, "", "", "battle work flags (BattleCharaFlag)")                               \
    X(CHAR_CURRENTTRIBE, 432, ANY, "", "", "current tribe")                                                  \
    X(CHAR_CURRENTEARTH, 433, ANY, "", "", "current earth attribute")                                        \
    X(CHAR_CURRENTWATER, 434, ANY, "", "", "current water attribute")                                        \
    X(CHAR_CURRENTFIRE, 435, ANY, "", "", "current fire attribute")                                          \
    X(CHAR_CURRENTWIND, 436, ANY, "", "", "current wind attribute")                                          \
    X(CHAR_MAXHP, 437, ANY, "", "", "maximum hit points")                                                    \
    X(CHAR_MAXFP, 438, ANY, "", "", "maximum force points")                                                  \
    X(CHAR_ATTACK, 439, ANY, "", "", "attack")                                                               \
    X(CHAR_DEFENCE, 440, ANY, "", "", "defence")                                                             \
    X(CHAR_AGILITY, 441, ANY, "", "", "agility")                                                             \
    X(CHAR_SPIRIT, 442, ANY, "", "", "spirit")                                                               \
    X(CHAR_RECOVERY, 443, ANY, "", "", "recovery")                                                           \
    X(CHAR_CURRENTVITAL, 444, ANY, "", "", "effective vitality, in hundredths")                              \
    X(CHAR_CURRENTSTR, 445, ANY, "", "", "effective strength, in hundredths")                                \
    X(CHAR_CURRENTTOUGH, 446, ANY, "", "", "effective toughness, in hundredths")                             \
    X(CHAR_CURRENTQUICK, 447, ANY, "", "", "effective quickness, in hundredths")                             \
    X(CHAR_CURRENTMAGIC, 448, ANY, "", "", "effective magic, in hundredths")                                 \
    X(CHAR_RAWRECOVERY, 449, ANY, "", "", "recovery before its floor")                                       \
    X(CHAR_CURRENTLUCK, 450, ANY, "", "", "current luck")                                                    \
    X(CHAR_CALCWORK, 451, ANY, "", "", "work values 451-456, cleared by each recalculation")                 \
    X(CHAR_TECHATTACK, 451, ALIAS, "", "", "work value: attack bonus of the current technique")              \
    X(CHAR_TECHDEFENCE, 452, ANY, "", "", "work value: defence bonus of the current technique")              \
    X(CHAR_TECHAGILITY, 453, ANY, "", "", "work value: agility bonus of the current technique")              \
    X(CHAR_TECHSPIRIT, 454, ANY, "", "", "work value: spirit bonus of the current technique")                \
    X(CHAR_BUFFCRITICAL, 457, ANY, "", "", "critical bonus")                                                 \
    X(CHAR_BUFFHITRATE, 458, ANY, "", "", "hit bonus")                                                       \
    X(CHAR_BUFFAVOID, 459, ANY, "", "", "avoid bonus")                                                       \
    X(CHAR_BUFFCOUNTER, 460, ANY, "", "", "counter bonus")                                                   \
    X(CHAR_BATTLEIDLETURNS, 461, ANY, "", "",                                                                \
      "battle turns only guarded, waited or moved while able to act")                                        \
    X(CHAR_CURRENTPOISON, 462, ANY, "", "", "effective poison resistance")                                   \
    X(CHAR_CURRENTSLEEP, 463, ANY, "", "", "effective sleep resistance")                                     \
    X(CHAR_CURRENTSTONE, 464, ANY, "", "", "effective petrification resistance")                             \
    X(CHAR_CURRENTDRUNK, 465, ANY, "", "", "effective drunkenness resistance")                               \
    X(CHAR_CURRENTCONFUSION, 466, ANY, "", "", "effective confusion resistance")                             \
    X(CHAR_CURRENTAMNESIA, 467, ANY, "", "", "effective amnesia resistance")                                 \
    X(CHAR_CURRENTCRITICAL, 468, ANY, "", "", "effective critical rate")                                     \
    X(CHAR_CURRENTCOUNTER, 469, ANY, "", "", "effective counter rate")                                       \
    X(CHAR_CURRENTHITRATE, 470, ANY, "", "", "effective hit rate")                                           \
    X(CHAR_CURRENTAVOID, 471, ANY, "", "", "effective avoid rate")                                           \
    X(CHAR_OVERKILL, 472, ANY, "", "", "overkill gathered towards being blown off the field")                \
    X(CHAR_OBJINDEX, 473, ANY, "", "", "world object of the character, -1 none")                             \
    X(CHAR_LASTWALKSEC, 474, ANY, "", "", "time of the last queued walk step, seconds")                      \
    X(CHAR_LASTWALKUSEC, 475, ANY, "", "", "and its microseconds")                                           \
    X(CHAR_LOOPSTARTSEC, 476, ANY, "", "", "time the native loop handler last ran, seconds")                 \
    X(CHAR_LOOPSTARTUSEC, 477, ANY, "", "", "and its microseconds")                                          \
    X(CHAR_BATTLEEXP, 478, ANY, "", "", "experience (or duel points) of the last battle")                    \
    X(CHAR_POSE, 479, ANY, "", "", "pose action shown to viewers, -1 none")                                  \
    X(CHAR_ENEMY_ROBBED, 480, ENEMY, "", "", "1 once a pickpocket took its gold in this battle")             \
    X(CHAR_ACTIVE, 481, ANY, "", "", "1 once the init handlers accepted the character")                      \
    X(CHAR_EATENDTIME, 482, ANY, "", "", "time the character stays full until")                              \
    X(CHAR_WALKQUEUE, 483, ANY, "", "", "walk route 483-498: letters a-h, NUL-terminated")                   \
    X(CHAR_WALKINGPET, 499, ANY, "", "", "pet slot of the pet that walks with the player")                   \
    X(CHAR_WALKINGPETDIR, 500, ANY, "", "", "the walking pet's direction, -1 none yet")                      \
    X(CHAR_WALKINGPETPREVDIR, 501, ANY, "", "", "the walking pet's previous direction")                      \
    X(CHAR_RIDEPET, 502, ANY, "", "", "pet slot of the ride pet, -1 none")                                   \
    X(CHAR_RIDESTEPS, 503, ANY, "", "", "ride steps left")                                                   \
    X(CHAR_RIDECOUNT, 504, ANY, "", "", "ride steps counted")                                                \
    X(CHAR_WALKSPEED, 505, ANY, "", "",                                                                      \
      "walk speed in percent; players at 0 take no queued step, other kinds: 0 or 100 normal")               \
    X(CHAR_BATTLELEVELUP, 506, ANY, "", "", "levelled up in this battle: the effect is shown after it")      \
    X(CHAR_GUILDMONSTER_WILDROW, 506, ALIAS, "", "", "a guild monster: its wild row, 0 a guild's own")       \
    X(CHAR_SKILLPOSE, 507, PLAYER, "", "", "skill pose shown to viewers, 0 none")                            \
    X(CHAR_REBIRTHSKILL, 508, ANY, "", "", "rebirth skill")                                                  \
    X(CHAR_REBIRTHFLAG, 509, ANY, "", "", "rebirth flag")                                                    \
    X(CHAR_REBIRTHVIEW, 510, ANY, "", "", "rebirth look shown")                                              \
    X(CHAR_REBIRTHLEVEL, 511, ANY, "", "", "rebirth level")                                                  \
    X(CHAR_REBIRTHATTR, 512, ANY, "", "", "rebirth attribute")                                               \
    X(CHAR_REBIRTHBASEIMAGE, 513, ANY, "", "", "rebirth base image")                                         \
    X(CHAR_BOMBSTATUS, 514, ANY, "", "", "pending status of a thrown bomb (kind 1-6), 0 none")               \
    X(CHAR_BOMBSTATUSRATE, 515, ANY, "", "", "its chance in percent")                                        \
    X(CHAR_BODYGUARDHIT, 516, ANY, "", "", "entry of the body guard that took the latest hit, -1 none")      \
    X(CHAR_DISPLAYFLG, 517, ANY, "", "", "bit 0: the injury mark changed, show it")                          \
    X(CHAR_BATTLETURNWORK, 518, ANY, "", "", "per-turn battle working value, -1 after each turn")            \
    X(CHAR_BATTLEENTRY_PTR, 520, ANY, "", "", "cached pointer to the own BattleEntry (520-521)")             \
    /* slots 522-561 mean something else for each kind */                                                    \
    X(CHAR_FD, 522, PLAYER, "", "", "connection descriptor, -1 none")                                        \
    X(CHAR_PET_LOYALTY, 522, PET, "", "", "effective loyalty")                                               \
    X(CHAR_NPC_ARGUMENT_PTR, 522, NPC, "", "", "its creation entry's argument string (522-523), shared")     \
    X(CHAR_PARTYMODE, 523, PLAYER, "", "", "party mode (CharaPartyMode)")                                    \
    X(CHAR_ENCOUNTLOW, 524, PLAYER, "", "", "lowest encounter rate")                                         \
    X(CHAR_PET_OWNER_PTR, 524, PET, "", "", "owning player (524-525)")                                       \
    X(CHAR_NPC_EVENTTYPE, 524, NPC, "", "", "event type, 0 none")                                            \
    X(CHAR_ENCOUNTHIGH, 525, PLAYER, "", "", "highest encounter rate")                                       \
    X(CHAR_NPC_CREATEINDEX, 525, NPC, "", "", "the NPC creation entry that made it")                         \
    X(CHAR_ENCOUNTNOW, 526, PLAYER, "", "", "current encounter rate")                                        \
    X(CHAR_PET_DUELHP, 526, PET, "", "", "duel: HP kept from before the duel")                               \
    X(CHAR_ENCOUNTSTEPS, 527, PLAYER, "", "", "steps since the last encounter")                              \
    X(CHAR_PET_DUELFP, 527, PET, "", "", "duel: FP kept from before the duel")                               \
    X(CHAR_CURRENTCHARM, 528, PLAYER, "", "", "current charm")                                               \
    X(CHAR_PET_DUELINJURY, 528, PET, "", "", "duel: injury kept from before the duel")                       \
    X(CHAR_NPC_TIMER1, 526, NPC, "", "", "event NPC: global timer a, seconds")                               \
    X(CHAR_NPC_TIMER2, 527, NPC, "", "", "event NPC: global timer b, seconds")                               \
    X(CHAR_NPC_TIMERSTAMP, 528, NPC, "", "", "event NPC: when its global timers last advanced")              \
    X(CHAR_NPC_VISITOR, 13, ALIAS, "", "", "event NPC: its visitor count (slot 13 of an NPC)")               \
    X(CHAR_NPC_SHOWN, 12, ALIAS, "", "", "event NPC: 1 while shown, 0 while its phases hide it")             \
    X(CHAR_NPC_ANYSIDE, 14, ALIAS, "", "", "event NPC: 1 when it answers a talker on any side")              \
    X(CHAR_NPC_SAVEDIMAGE, 513, ALIAS, "", "", "event NPC: its image, shown again when it reappears")        \
    X(CHAR_CURRENTFAME, 529, PLAYER, "", "", "current fame")                                                 \
    X(CHAR_PET_DUELFLG, 529, PET, "", "", "1 in a player-against-player battle")                             \
    X(CHAR_NPC_HEADIMAGE, 529, NPC, "", "", "head image")                                                    \
    X(CHAR_BATTLEWATCH, 530, PLAYER, "", "", "1 while the player watches a battle")                          \
    X(CHAR_NPC_WANDER, 530, NPC, "", "", "wander block (530-534)")                                           \
    X(CHAR_PET_COMMANDCOUNT, 530, PET, "", "", "battle commands entered")                                    \
    X(CHAR_PET_KEEPSTILL, 532, PET, "", "", "1 while a pet put down in the world keeps still")               \
    X(CHAR_CURRENTSTAMINA, 532, PLAYER, "", "", "current stamina")                                           \
    X(CHAR_CURRENTDEX, 533, PLAYER, "", "", "current dexterity")                                             \
    X(CHAR_CURRENTINTELLIGENCE, 534, PLAYER, "", "", "current intelligence")                                 \
    X(CHAR_PET_RIDER_PTR, 534, PET, "", "", "rider (534-535)")                                               \
    X(CHAR_MAGICATTACK, 535, PLAYER, "", "", "magic attack")                                                 \
    X(CHAR_NPC_WORK, 535, NPC, "", "", "work block of its type (535-598), 64 integers")                      \
    X(CHAR_MAGICDEFENCE, 536, PLAYER, "", "", "magic defence")                                               \
    X(CHAR_PET_RIDEHP, 536, PET, "", "", "own part of the pooled HP while ridden")                           \
    X(CHAR_PET_RIDEHPMAX, 537, PET, "", "", "largest own part of the pooled HP")                             \
    X(CHAR_PET_RIDEFP, 538, PET, "", "", "own part of the pooled FP while ridden")                           \
    X(CHAR_PET_RIDEFPMAX, 539, PET, "", "", "largest own part of the pooled FP")                             \
    X(CHAR_DUELHP, 537, PLAYER, "", "", "duel: HP kept from before the duel")                                \
    X(CHAR_DUELFP, 538, PLAYER, "", "", "duel: FP kept from before the duel")                                \
    X(CHAR_DUELINJURY, 539, PLAYER, "", "", "duel: injury kept from before the duel")                        \
    X(CHAR_DUELFEVERHAVETIME, 540, PLAYER, "", "", "duel: stored fever seconds kept from before the duel")   \
    X(CHAR_DUELFEVERON, 541, PLAYER, "", "", "duel: 1 when the fever time ran before the duel")              \
    X(CHAR_DUELPETSTATE, 542, PLAYER, "", "", "duel: states of pets 0-4 before the duel (542-546)")          \
    X(CHAR_DUELRIDEPET, 547, PLAYER, "", "", "duel: ride pet slot before the duel")                          \
    X(CHAR_DUELRIDESTEPS, 548, PLAYER, "", "", "duel: ride steps before the duel")                           \
    X(CHAR_PET_ALLOC, 540, PET, "", "", "growth allocations 540-544, saved as alp0-alp4")                    \
    X(CHAR_PET_HEADIMAGE, 545, PET, "", "", "head image")                                                    \
    X(CHAR_PET_WEIGHT, 546, PET, "", "", "weight carried")                                                   \
    X(CHAR_PET_MAXWEIGHT, 547, PET, "", "", "weight it may carry, saved as mwg")                             \
    X(CHAR_PET_WANDER, 548, PET, "", "", "wander block (548-552)")                                           \
    X(CHAR_DUELFLG, 549, PLAYER, "", "", "1 in a player-against-player battle")                              \
    X(CHAR_BATTLESKILLEXP, 550, PLAYER, "", "", "running total of battle skill experience")                  \
    X(CHAR_INCENSELOW, 551, PLAYER, "", "", "incense: lower encounter rate")                                 \
    X(CHAR_INCENSEHIGH, 552, PLAYER, "", "", "incense: upper encounter rate")                                \
    X(CHAR_INCENSESTEPS, 553, PLAYER, "", "", "incense: steps left")                                         \
    X(CHAR_MORPHSTEPS, 554, PLAYER, "", "", "morph steps left")                                              \
    X(CHAR_RINGWATCH, 555, PLAYER, "", "", "the fight-ring list is open")                                    \
    X(CHAR_WINDOWBUFFER1, 556, PLAYER, "", "", "open window: where its script resumes, negative never")      \
    X(CHAR_WINDOWBUFFER2, 557, PLAYER, "", "", "open window: the item slot of an item's script")             \
    X(CHAR_WINDOWBUFFER3, 558, PLAYER, "", "", "open window: its buttons")                                   \
    X(CHAR_ALBUMCARDNO, 559, PLAYER, "", "", "open album-card window: the card number")                      \
    X(CHAR_ALBUMCARDITEM, 560, PLAYER, "", "", "open album-card window: the card's item index")              \
    X(CHAR_ENEMY_DUELPOINT, 51, ENEMY, "", "", "duel points it carries; positive: it gives no experience")   \
    X(CHAR_ENEMY_CAPTURELEVEL, 53, ENEMY, "", "", "capture difficulty of its base")                          \
    X(CHAR_ENEMY_VARIABLELOYALTY, 54, ENEMY, "", "", "loyalty, 0 when made")                                 \
    X(CHAR_ENEMY_SLOT, 55, ENEMY, "", "", "technique places of its base")                                    \
    X(CHAR_ENEMY_RARE, 57, ENEMY, "", "", "rarity of its base (album level 2)")                              \
    X(CHAR_ENEMY_GRADE, 59, ENEMY, "", "", "grade 0-5 from its base growth sum")                             \
    X(CHAR_ENEMY_BASEINT25, 60, ENEMY, "", "", "column 25 of its base, carried to a pet")                    \
    X(CHAR_ENEMY_BASEID, 61, ENEMY, "", "", "enemy base id")                                                 \
    X(CHAR_ENEMY_PETFLG, 522, ENEMY, "", "", "capturable")                                                   \
    X(CHAR_ENEMY_ACTIONFLG, 523, ENEMY, "", "", "1: acts twice per turn")                                    \
    X(CHAR_ENEMY_BOSSFLG, 524, ENEMY, "", "", "boss flag of its enemy row")                                  \
    X(CHAR_ENEMY_MODCAPTUREDEFAULT, 525, ENEMY, "", "", "album level of its base")                           \
    X(CHAR_ENEMY_TACTICS, 526, ENEMY, "", "", "AI id (first int of an enemy AI row)")                        \
    X(CHAR_ENEMY_SUMMON1, 527, ENEMY, "", "", "first summonable enemy id")                                   \
    X(CHAR_ENEMY_SUMMON2, 528, ENEMY, "", "", "second summonable enemy id")                                  \
    X(CHAR_ENEMY_ESCAPE, 529, ENEMY, "", "", "escape value (the charm its base asks)")                       \
    X(CHAR_ENEMY_MSG, 530, ENEMY, "", "", "talk id (first int of an enemy talk row), negative: never talks") \
    X(CHAR_ENEMY_RIDEIMAGE, 531, ENEMY, "", "", "ride image, 0 none")                                        \
    X(CHAR_ENEMY_BATTLEACTION, 532, ENEMY, "", "", "battle action, -1 none")                                 \
    X(CHAR_ENEMY_TACTICSTEXT, 533, ENEMY, "", "", "64-byte tactics text (533-548)")                          \
    X(CHAR_ENEMY_ID, 549, ENEMY, "", "", "enemy id of its row")                                              \
    X(CHAR_ENEMY_GROWTH, 550, ENEMY, "", "", "growth ranks 550-554, each at most maxallocpoint")             \
    X(CHAR_ENEMY_HEADIMAGE, 555, ENEMY, "", "", "head image")                                                \
    X(CHAR_ENEMY_STYLE, 556, ENEMY, "", "", "attack style 1-7, 0 none")                                      \
    X(CHAR_ENEMY_WANDER, 557, ENEMY, "", "", "wander block (557-561)")                                       \
    X(CHAR_EFFECTBITS, 561, PLAYER, "", "", "bits of the floor effects the client shows")                    \
    /* more work fields */                                                                                   \
    X(CHAR_FEVERENDTIME, 562, ANY, "", "", "end of the running fever time, 0 none")                          \
    X(CHAR_CLIENTVERSION, 565, PLAYER, "", "", "client version")                                             \
    X(CHAR_LOGINTIME, 567, PLAYER, "", "", "time of the login")                                              \
    X(CHAR_LEVELCAP, 568, PLAYER, "", "", "effective level cap")                                             \
    X(CHAR_HEADIMAGE, 569, PLAYER, "", "", "head image")                                                     \
    X(CHAR_EVENTSUB_LINEPOS, 570, ANY, "", "", "script subroutines: line position of each call (570-572)")   \
    X(CHAR_EVENTSUB_RETURNPOS, 573, ANY, "", "", "script subroutines: file position to return to (573-575)") \
    X(CHAR_EVENTSUB_DEPTH, 576, ANY, "", "", "script subroutines: calls open, 0-3")                          \
    X(CHAR_EVENTSUB_OPEN, 577, ANY, "", "", "script subroutines: 1 while level 0-2 is open (577-579)")       \
    X(CHAR_WALKSEQNO, 580, ANY, "", "", "walk sequence number")                                              \
    X(CHAR_WINDOWMARKS, 581, ANY, "", "", "event windows: party-window mark byte 0, copy mark byte 1")       \
    X(CHAR_TALKTARGET, 582, ANY, "", "", "index of the character last talked to")                            \
    X(CHAR_JOBCHANNEL, 583, PLAYER, "", "", "job chat channel 1-6")                                          \
    X(CHAR_NEWBIE, 584, PLAYER, "", "", "1: may speak in the newbie channel")                                \
    X(CHAR_GUILDMONSTER_PTR, 586, ENEMY, "", "", "a guild monster's record (586-587), none when wild")       \
    /* native handlers, two slots each, and their script marks */                                            \
    X(CHAR_INITFUNC_PTR, 600, ANY, "", "", "init: may the new character live")                               \
    X(CHAR_WALKPREFUNC_PTR, 602, ANY, "", "", "before a step")                                               \
    X(CHAR_WALKPOSTFUNC_PTR, 604, ANY, "", "", "after a step")                                               \
    X(CHAR_WATCHFUNC_PTR, 606, ANY, "", "", "watch: sees an action nearby")                                  \
    X(CHAR_LOOPFUNC_PTR, 608, ANY, "", "", "native loop, every CHAR_LOOPINTERVAL ms")                        \
    X(CHAR_SPAREFUNC1_PTR, 610, ANY, "", "", "no user yet; players get one answering 0")                     \
    X(CHAR_TALKEDFUNC_PTR, 612, ANY, "", "", "talked to")                                                    \
    X(CHAR_SPAREFUNC2_PTR, 614, ANY, "", "", "no user yet")                                                  \
    X(CHAR_ITEMPUTFUNC_PTR, 616, ANY, "", "", "an item put on it")                                           \
    X(CHAR_SPAREFUNC3_PTR, 618, ANY, "", "", "no user yet")                                                  \
    X(CHAR_WINDOWTALKEDFUNC_PTR, 620, ANY, "", "", "answer from its window")                                 \
    X(CHAR_LUALOOPFUNC_PTR, 622, ANY, "", "", "script loop, every CHAR_LUALOOPINTERVAL ms")                  \
    X(CHAR_POSTOVERFUNC_PTR, 624, ANY, "", "", "something stepped onto its cell")                            \
    X(CHAR_LUA_WALKPRE, 627, ANY, "", "", "1: a script function is bound before a step")                     \
    X(CHAR_LUA_WALKPOST, 628, ANY, "", "", "1: a script function is bound after a step")                     \
    X(CHAR_LUA_WATCH, 629, ANY, "", "", "1: a script function is bound to watch")                            \
    X(CHAR_LUA_POSTOVER, 631, ANY, "", "", "1: a script function is bound to post-over")                     \
    X(CHAR_LUA_LOOP, 633, ANY, "", "", "1: a script function is bound to the loop")                          \
    X(CHAR_LUA_ITEMPUT, 634, ANY, "", "", "1: a script function is bound to item-put")                       \
    X(CHAR_LUA_TALKED, 635, ANY, "", "", "1: a script function is bound to talked")                          \
    X(CHAR_LUA_WINDOWTALKED, 637, ANY, "", "", "1: a script function is bound to window answers")            \
    X(CHAR_LUALOOPINTERVAL, 638, ANY, "", "", "script loop interval in milliseconds")                        \
    X(CHAR_LUALOOPSEC, 639, ANY, "", "", "time the script loop last ran, seconds")                           \
    X(CHAR_LUALOOPUSEC, 640, ANY, "", "", "and its microseconds")                                            \
    X(CHAR_BATTLEITEMLIMIT, 641, ANY, "", "",                                                                \
      "bound of the bag slots battle item and equipment commands take")                                      \
    /* table links, guild, charged items and the stores */                                                   \
    X(CHAR_LISTNODE, 642, ANY, "", "", "free-list node (642-647)")                                           \
    X(CHAR_GUILD_PTR, 648, ANY, "", "", "the player's guild record, null outside a guild")                   \
    X(CHAR_GUILD_MEMBERSLOT, 650, ANY, "", "", "its member slot in that guild")                              \
    X(CHAR_GUILD_SERVERNUMBER, 652, ANY, "", "", "server number of that guild, read by the load")            \
    X(CHAR_CHARGEDITEMFLG, 653, ANY, "", "", "1 while a minute-charged item counts down")                    \
    X(CHAR_CHARGEDITEMTIME, 654, ANY, "", "", "time of the last charged minute")                             \
    X(CHAR_MINUSWORK, 655, ANY, "", "", "work values 655-679, -1 once cleared (but 673-674)")                \
    X(CHAR_SUITSET_BASE, 656, ANY, "", "", "worn suit set ids from 657, as many as slot 673 counts")         \
    X(CHAR_ZEROWORK, 673, ANY, "", "", "the two work values 673-674, 0 once cleared")                        \
    X(CHAR_PASSIVECOUNT, 673, ALIAS, "", "", "passive technique state: count")                               \
    X(CHAR_PASSIVECOST, 674, ANY, "", "", "passive technique state: cached cost")                            \
    X(CHAR_PASSIVECOM, 675, ANY, "", "", "passive technique extra commands 675-678, -1 at each request")     \
    X(CHAR_COMMANDBYPASS, 679, ANY, "", "", "command-check bypass: 2 items and targets, 1 skill equipment")  \
    X(CHAR_EXTDATA_PTR, 680, ANY, "", "", "the character's ExtData")                                         \
    X(CHAR_WORKSTORE_PTR, 682, ANY, "", "", "its work store, never saved")                                   \
    X(CHAR_SHOWNBAGPAGE, 684, ANY, "", "", "bag page shown, 0 once cleared")

// Spelled exactly like the third argument of the list entries, so an expansion can write
// CharSlotUse::use and get a typed value; a new word in that column needs an enumerator here
// before such an expansion compiles. Being scoped, short names such as ANY, PET or NPC do not leak
// into the including code. The use separates names that share a number: slot 54 is CHAR_JOBRANK
// under SAVE_PLAYER, CHAR_PET_VARIABLELOYALTY under SAVE_PET and CHAR_ENEMY_VARIABLELOYALTY under
// ENEMY. ALIAS marks a deliberate second name, as CHAR_TECHATTACK is for CHAR_CALCWORK, both 451.
enum class CharSlotUse : int { SAVE_COMMON, SAVE_PLAYER, SAVE_PET, ANY, PLAYER, PET, ENEMY, NPC, ALIAS };

// Slot numbers by name.
enum CharaSlot : int {
// Must take all six parameters because each entry passes six arguments, although only the first
// two are used. The explicit "= slot" makes values independent of list order: CHAR_NPC_TIMER1
// (526) stands after CHAR_PET_DUELINJURY (528), and CHAR_FLG must be 306, not 267, since the five
// texts before it fill 5 x 8 = 40 slots from 266. Without it, reordering entries would move fields
// within the record. The comma after each enumerator also follows the last one, which C++ allows.
// The helper is undefined right after use, so it does not reach including files.
#define CHAR_SLOT_ENUMERATOR(name, slot, use, key, column, meaning) name = slot,
    // Expands to CHAR_USE = 0 through CHAR_SHOWNBAGPAGE = 684. Equal values under different names
    // are legal, so names sharing a slot compare equal and cannot both be case labels in one
    // switch; a repeated name does not compile. The enum is unscoped and converts to int, so a
    // block's later slots are reached by adding to its first name: end-event bit 70 is in word 70
    // / 32 = 2, and CHAR_ENDEVENT + 2 is 88, CHAR_ENDEVENT3. A new name must therefore stay clear
    // of numbers inside a block, such as 484-498 of CHAR_WALKQUEUE, which have no names of their
    // own.
    CHAR_SLOT_LIST(CHAR_SLOT_ENUMERATOR)
#undef CHAR_SLOT_ENUMERATOR
};
