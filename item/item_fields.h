/*
 * Turns two tables of rows into the numbered names that the item code passes to calls such as
 * ITEM_getInt and ITEM_setChar. Each table is a macro that takes another macro, X, and applies it
 * once to each row, so a user picks the columns it needs by the X it supplies and no second list
 * has to be kept in step. The two enums at the end are built this way, from the name and number
 * columns. Integer and string fields are numbered separately, each from 0, so a number identifies
 * a field only together with its kind. Handler fields hold names as text, which link an item to
 * functions such as ITEM_DeleteTimeWatched, the default watch handler.
 */
#pragma once
// The one list of the item record's fields: each integer and string field with its number, its key
// in the item save text, its default and what it holds. The field number is the ITEMSET_ script
// constant; the enums, the save keys and the defaults are all taken from here.

// X(name, field, save key, default, meaning), fields 0-78 in order.
#define ITEM_INT_FIELD_LIST(X)                                                           \
    X(ITEMSET_ID, 0, "id", 0, "item id, the key of its template")                        \
    X(ITEMSET_BASEIMAGENUMBER, 1, "bi", 0, "image number")                               \
    X(ITEMSET_COST, 2, "cs", 0, "price")                                                 \
    X(ITEMSET_TYPE, 3, "ep", 26, "item type: 0-61 built in, above 61 from scripts")      \
    X(ITEMSET_OTHERFLG, 4, "ir", 0, "flag bits (ItemOtherFlag)")                         \
    X(ITEMSET_EQUIPBOTHHAND, 5, "eb", 0, "held with both hands")                         \
    X(ITEMSET_ABLEUSEFIELD, 6, "ft", 0, "usable outside battle")                         \
    X(ITEMSET_ABLEUSEBATTLE, 7, "bt", 0, "usable in battle")                             \
    X(ITEMSET_TARGET, 8, "tg", 0, "target kind when used")                               \
    X(ITEMSET_REMAIN, 9, "rm", 1, "units left in the stack")                             \
    X(ITEMSET_MAXREMAIN, 10, "mrm", 1, "stack size")                                     \
    X(ITEMSET_LEVEL, 11, "lv", 0, "item level")                                          \
    X(ITEMSET_BASEFAILEDPROB, 12, "bf", 0, "base failure chance")                        \
    X(ITEMSET_MAXDURABILITY, 13, "mdrb", 0, "full durability")                           \
    X(ITEMSET_ATTACKNUM_MIN, 14, "ann", 0, "least number of hits")                       \
    X(ITEMSET_ATTACKNUM_MAX, 15, "anx", 0, "most number of hits")                        \
    X(ITEMSET_ABLEEFFECTBETWEENHAVE, 16, "aebh", 0, "works while merely carried")        \
    X(ITEMSET_MODIFYMODFLG, 17, "mmf", 0, "modifier flag (data file modflg)")            \
    X(ITEMSET_MODIFYATTACK, 18, "ma", 0, "attack modifier")                              \
    X(ITEMSET_MODIFYDEFENCE, 19, "md", 0, "defence modifier")                            \
    X(ITEMSET_MODIFYAGILITY, 20, "magl", 0, "agility modifier")                          \
    X(ITEMSET_MODIFYMAGIC, 21, "mmg", 0, "magic modifier")                               \
    X(ITEMSET_MODIFYRECOVERY, 22, "mrc", 0, "recovery modifier")                         \
    X(ITEMSET_MODIFYCRITICAL, 23, "mcr", 0, "critical-hit modifier")                     \
    X(ITEMSET_MODIFYCOUNTER, 24, "mcn", 0, "counter-attack modifier")                    \
    X(ITEMSET_MODIFYHITRATE, 25, "mhr", 0, "hit-rate modifier")                          \
    X(ITEMSET_MODIFYAVOID, 26, "mv", 0, "avoidance modifier")                            \
    X(ITEMSET_MODIFYHP, 27, "mh", 0, "HP modifier")                                      \
    X(ITEMSET_MODIFYFORCEPOINT, 28, "mfp", 0, "force-point modifier")                    \
    X(ITEMSET_MODIFYLUCK, 29, "ml", 0, "luck modifier")                                  \
    X(ITEMSET_MODIFYCHARISMA, 30, "mcm", 0, "charisma modifier")                         \
    X(ITEMSET_MODIFYCHARM, 31, "mch", 0, "charm modifier")                               \
    X(ITEMSET_MODIFYATTRIB, 32, "mat", 0, "first attribute kind")                        \
    X(ITEMSET_MODIFYATTRIB2, 33, "mat2", 0, "second attribute kind")                     \
    X(ITEMSET_MODIFYATTRIBVALUE, 34, "mav", 0, "value of the first attribute")           \
    X(ITEMSET_MODIFYATTRIBVALUE2, 35, "mav2", 0, "value of the second attribute")        \
    X(ITEMSET_MODIFYSTAMINA, 36, "stm", 0, "stamina modifier")                           \
    X(ITEMSET_MODIFYDEX, 37, "dex", 0, "dexterity modifier")                             \
    X(ITEMSET_MODIFYINTELLIGENCE, 38, "int", 0, "intelligence modifier")                 \
    X(ITEMSET_POISON, 39, "mpo", 0, "poison resistance")                                 \
    X(ITEMSET_SLEEP, 40, "msl", 0, "sleep resistance")                                   \
    X(ITEMSET_STONE, 41, "mst", 0, "petrification resistance")                           \
    X(ITEMSET_DRUNK, 42, "mdr", 0, "drunkenness resistance")                             \
    X(ITEMSET_CONFUSION, 43, "mco", 0, "confusion resistance")                           \
    X(ITEMSET_AMNESIA, 44, "mam", 0, "amnesia resistance")                               \
    X(ITEMSET_SPECIALEFFECT, 45, "spe", -1, "special effect number")                     \
    X(ITEMSET_SPECIALEFFECTVALUE, 46, "spev", 0, "first value of the special effect")    \
    X(ITEMSET_SPECIALEFFECTVALUE2, 47, "spev2", 0, "second value of the special effect") \
    X(ITEMSET_MATERIAL_WEAPON, 48, "mbw", -1, "material class as a weapon")              \
    X(ITEMSET_MATERIAL_ARMOUR, 49, "mbd", -1, "material class as armour")                \
    X(ITEMSET_MATERIAL_ACCESSORY, 50, "mba", -1, "material class as an accessory")       \
    X(ITEMSET_USEACTION, 51, "ua", -1, "action shown when used")                         \
    X(ITEMSET_DROPATLOGOUT, 52, "drlo", 0, "dropped when the owner logs out")            \
    X(ITEMSET_VANISHATDROP, 53, "valo", 0, "vanishes when dropped")                      \
    X(ITEMSET_CANPETMAIL, 54, "cpm", 1, "may travel by pet mail")                        \
    X(ITEMSET_RSS, 55, "cmf", 0, "data file rss value")                                  \
    X(ITEMSET_CANSELL, 56, "csl", 1, "may be sold")                                      \
    X(ITEMSET_EXPLANATION1, 57, "expl1", -1, "first explanation message number")         \
    X(ITEMSET_EXPLANATION2, 58, "expl2", -1, "second explanation message number")        \
    X(ITEMSET_LEAKEDPROB, 59, "lkp", 0, "percent chance to be made already judged")      \
    X(ITEMSET_RARE_FLG, 60, "rare", 0, "rare item")                                      \
    X(ITEMSET_INBOX_FLG, 61, "inbox", 0, "may come out of item boxes")                   \
    X(ITEMSET_PUTTIME, 62, "ipt", 0, "time it was put on a floor")                       \
    X(ITEMSET_LEAKLEVEL, 63, "ll", 0, "judged mark: non-zero once identified")           \
    X(ITEMSET_MERGEFLG, 64, "mrf", 0, "made by merging")                                 \
    X(ITEMSET_DURABILITY, 65, "drb", 0, "current durability")                            \
    X(ITEMSET_SELLUNIT, 66, "seu", 0, "sell unit")                                       \
    X(ITEMSET_CREATETIME, 67, "ctm", 0, "creation time, server seconds")                 \
    X(ITEMSET_TIMELIMIT, 68, "tml", 0, "time-limit mode: 0 none, 1 running, 2 to start") \
    X(ITEMSET_ENDTIME, 69, "etm", 0, "end of the time limit, server seconds")            \
    X(ITEMSET_VAR1, 70, "v1", 0, "free value 1")                                         \
    X(ITEMSET_VAR2, 71, "v2", 0, "free value 2")                                         \
    X(ITEMSET_VAR3, 72, "v3", 0, "free value 3")                                         \
    X(ITEMSET_VAR4, 73, "v4", 0, "free value 4")                                         \
    X(ITEMSET_ADM, 74, "adm", 0, "data file adm value")                                  \
    X(ITEMSET_HOUSE_X, 75, "rmx", 0, "x position inside a house room")                   \
    X(ITEMSET_HOUSE_Y, 76, "rmy", 0, "y position inside a house room")                   \
    X(ITEMSET_MONSTERATTRIB, 77, "matrb", -1, "monster attribute")                       \
    X(ITEMSET_WEIGHT, 78, "wg", -1, "weight")

// X(name, field, save key, default, meaning), strings 0-12 in order; scripts address them as
// 4000 + field. Strings 5-12 name the item's handlers.
#define ITEM_STR_FIELD_LIST(X)                                                      \
    X(ITEMSET_FIRSTNAME, 0, "na", "", "name shown while the item is not judged")    \
    X(ITEMSET_TRUENAME, 1, "sn", "", "true name, shown once judged")                \
    X(ITEMSET_MEMO, 2, "mm", "", "memo (stamp text)")                               \
    X(ITEMSET_ARGUMENT, 3, "ar", "", "option text read by the item's handlers")     \
    X(ITEMSET_RENAMECDKEY, 4, "cdk", "", "account id of the player who stamped it") \
    X(ITEMSET_INITFUNC, 5, "inif", "", "init handler name")                         \
    X(ITEMSET_WATCHFUNC, 6, "wf", "ITEM_DeleteTimeWatched", "watch handler name")   \
    X(ITEMSET_USEFUNC, 7, "usef", "", "use handler name")                           \
    X(ITEMSET_ATTACHFUNC, 8, "atchf", "", "attach (equip) handler name")            \
    X(ITEMSET_DETACHFUNC, 9, "dtchf", "", "detach (take off) handler name")         \
    X(ITEMSET_DROPFUNC, 10, "dropf", "", "drop handler name")                       \
    X(ITEMSET_PREPICKUPFUNC, 11, "prpupf", "", "pre-pickup handler name")           \
    X(ITEMSET_PICKUPFUNC, 12, "pickupf", "", "pickup handler name")

// Integer fields, numbered like the ITEMSET_ script constants.
enum ItemIntField : int {
// Keeps the first two columns of a row and drops the other three: the row for ITEMSET_REMAIN, with
// 9, "rm" and 1, becomes "ITEMSET_REMAIN = 9,". It must take exactly as many parameters as a row
// has columns, so a column added to the tables has to be added here and in every other macro
// passed to them. Commas inside the quoted meanings do not split an argument. The comma after the
// last enumerator is allowed in an enum, so the final row needs no special form.
#define ITEM_FIELD_ENUMERATOR(name, field, key, value, meaning) name = field,
    // Expands to 79 enumerators, from ITEMSET_ID = 0 to ITEMSET_WEIGHT = 78. Each value is written
    // out and not counted by position, so moving a row leaves its number alone, while editing a
    // number changes what scripts reach through it. The compiler rejects a repeated name but
    // accepts a repeated number: a new row given 70 would silently share its value with
    // ITEMSET_VAR1, which the dice handlers use to keep the image number while a die lies on the
    // floor. A new field therefore takes the next free number, 79, and no end marker here has to
    // move with it.
    ITEM_INT_FIELD_LIST(ITEM_FIELD_ENUMERATOR)
};

// String fields (scripts address them as 4000 + number).
enum ItemStrField : int {
    // The same macro serves the string table, which is why it is undefined only after this line;
    // dropping it earlier would leave these rows unexpanded. Numbers start again at 0, so
    // ITEMSET_FIRSTNAME equals ITEMSET_ID and ITEMSET_TRUENAME equals ITEMSET_BASEIMAGENUMBER.
    // Both enums are unscoped and convert to int without a cast, so a plain int parameter would
    // take a field of either kind, and the caller must match the field to the integer or the
    // string accessor. The script offset keeps the two ranges apart: ITEMSET_TRUENAME is 4001 and
    // ITEMSET_PICKUPFUNC is 4012, well above the last integer field. Names share one scope across
    // both tables, so a string field cannot reuse the name of an integer field.
    ITEM_STR_FIELD_LIST(ITEM_FIELD_ENUMERATOR)
#undef ITEM_FIELD_ENUMERATOR
};
