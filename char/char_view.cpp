// What each player sees around its character: the description texts of world objects, the short
// action lines, the watch dispatch over the square around an object, the first full view after
// login or warp, the delete notice, floor-wide sounds and the map checksums of new strips.

#include "char/char_view.h"

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/title_names.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "map/map_data.h"
#include "map/map_floor.h"
#include "map/map_object.h"
#include "map/map_services.h"
#include "map/ship.h"
#include "net/connect.h"
#include "net/kwel_codec.h"
#include "net/kwel_send.h"

namespace {

// Turns object table entries into text lines and hands them to the players near an event. An
// action starts in CHAR_sendObjectData, which builds one line, scans the square around the object
// and calls each watcher's callback; CHAR_defaultWatch has that callback's shape and passes the
// line to the watcher's connection. Arrivals go through CHAR_sendAroundAll, which also tells the
// others about the newcomer by way of CHAR_sendCharaLine. Character lines join a connection's NI
// batch, while descriptions go through kwelproto_nsY_send. The injury marks share bit 0 of
// CHAR_DISPLAYFLG, which they clear once a line has been written.
constexpr const char* kUnit = "char/char_view";
constexpr int kMsgNotChara = 1968;
constexpr int kItemHiddenBit = 4;      // ITEMSET_OTHERFLG: never shown on the map
constexpr int kItemMemoNameBit = 1;    // ITEMSET_OTHERFLG: a memo replaces the name
// Size of the copy that CHAR_sendObjectData makes of its values; longer input is cut to it, so an
// action with more values needs this raised as well.
constexpr int kDataMax = 8;            // callers pass 1 to 7 values
constexpr int kNameColourMorph = 4;    // a player while a morph runs
constexpr int kNameColourProfile = 8;  // a player whose profile is public
constexpr int kProfileSwitchOn = 1;

// Only the client's own "publish" value colours the name; another non-zero value publishes the
// profile without it.
bool profileSwitchOn(const Chara* c) {
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->profile.open == kProfileSwitchOn;
}

bool objInTable(int i) {
    return i >= 0 && i < ObjectTableNum;
}

// The live character of a character object, or null.
Chara* charaOfObject(int objIndex) {
    // The meaning of an object's index depends on its type: an item's index for an item, the value
    // put in the text for gold. The type test therefore has to come before the character lookup.
    if (!objInTable(objIndex) || ObjectTable[objIndex].type != OBJTYPE_CHARA) return nullptr;
    return CHAR_getCharPointer(ObjectTable[objIndex].index);
}

bool isPlayer(const Chara* c) {
    return c && c->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER;
}

bool invisible(const Chara* c) {
    // CHAR_WORKFLG_INVISIBLE is a bit number, not a mask, so the word is shifted down by it and
    // the lowest bit is kept.
    return (static_cast<uint32_t>(c->data[CHAR_WORKFLG]) >> CHAR_WORKFLG_INVISIBLE) & 1u;
}

bool inBattle(const Chara* c) {
    return c->data[CHAR_BATTLEMODE] != 0;
}

Chara* validPet(Chara* owner, int slot) {
    // Slot -1 means that no pet is chosen. A pet that fails CHAR_CheckCharPointer also comes back
    // as null, so callers need a single null test before they read its data.
    if (slot == -1) return nullptr;
    Chara* p = CHAR_getPet(owner, slot);
    return p && CHAR_CheckCharPointer(p) ? p : nullptr;
}

// Visits every object of the cells x0..x1, y0..y1 (columns first, then rows, each cell's list from its
// head). The next object is taken before the visit, so a visit may remove the object it is given.
template <typename F>
void scanSquare(int mapid, int floor, int x0, int x1, int y0, int y1, F&& visit) {
    FloorRecord* f = MAP_getFloor(__LINE__, mapid, floor);
    auto visitCell = [&](ObjectRecord* o, int x, int y) {
        while (o) {
            // The saved pointer covers the removal of the visited object alone; a visit must not
            // unlink the object that follows it in the cell.
            ObjectRecord* next = o->next;
            // The index is the distance from the start of ObjectTable, which holds because the
            // records linked into the cells are elements of that table.
            visit(static_cast<int>(o - ObjectTable), x, y);
            o = next;
        }
    };
    // Without a floor record each cell is looked up through MAP_getTopObj, with coordinates that
    // have not been cut to any floor.
    if (!f) {
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                visitCell(MAP_getTopObj(kUnit, __LINE__, mapid, floor, x, y), x, y);
        return;
    }
    // Cells off the floor hold nothing: the square is cut to the floor first, and the walk visits the
    // same cells in the same order.
    ObjectRecord** const link = f->link;
    const int xsize = f->xsize;
    if (!link) return;
    // Columns 45 to 55 on a floor 50 wide become 45 to 49. A square wholly off the floor ends with
    // its start above its end, for example 60 to 49, and the loops below do not run.
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 >= xsize ? xsize - 1 : x1;
    y1 = y1 >= f->ysize ? f->ysize - 1 : y1;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0, cell = x + y0 * xsize; y <= y1; ++y, cell += xsize)
            if (link[cell]) visitCell(link[cell], x, y);
}

// The title name of field 14: the name of the title in the slot the player shows, else empty.
const char* titleNameOf(Chara* c) {
    // This value is a place in the player's title list, not a title id, so the name takes two
    // lookups: place 2 holding id 17 yields the name of title 17. Each miss gives an empty string,
    // which the caller can escape without a null test.
    const int shown = c->data[CHAR_INDEXOFEQTITLE];
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    if (!ext || shown < 0 || shown >= CHAR_TITLEMAX) return "";
    const int id = ext->titles[shown];
    const char* name = id >= 0 ? TITLE_getTitleName(id) : nullptr;
    return name ? name : "";
}

// The guild name and guild title name of field 10 (empty without a guild that is not dissolving).
void guildTexts(Chara* c, const char** name, const char** title) {
    *name = "";
    *title = "";
    // Both outputs already point at empty strings, so an early return leaves printable text. The
    // pointers set further down are borrowed from the guild record and should be formatted before
    // that record changes.
    const CharaPlayerAux* aux = CHAR_getPlayerAux(c);
    if (!aux || aux->data[CHAR_AUX_GUILDID] == -1) return;
    const GuildRecord* g = GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]);
    if (!g || g->state == GUILD_STATE_DISSOLVING) return;
    *name = g->guildName;
    const int t = aux->data[CHAR_AUX_TITLEID];
    // A title number out of range leaves the title empty but keeps the guild name set above.
    if (t >= 0 && t < GUILD_TITLE_MAX) *title = g->titleName[t];
}

void appendf(char* buf, int size, const char* fmt, int v) {
    // Appends behind what the buffer already holds, cut to the room left; a full buffer stays as
    // it is. The format must take exactly one int.
    const size_t len = std::strlen(buf);
    if (len + 1 >= static_cast<size_t>(size)) return;
    std::snprintf(buf + len, static_cast<size_t>(size) - len, fmt, v);
}

// A result of 0 means there is nothing to show and leaves the buffer untouched.
int makeItemString(int objIndex, const ObjectRecord& o, char* buf, int size) {
    const int item = o.index;
    if (!ITEM_CHECKINDEX(kUnit, __LINE__, item)) return 0;
    const int other = ITEM_getInt(item, ITEMSET_OTHERFLG);
    if (other & kItemHiddenBit) return 0;
    const bool judged = ITEM_getInt(item, ITEMSET_LEAKLEVEL) != 0;
    // The unjudged image of the item module is not built yet; the base image stands for both.
    const int image = ITEM_getInt(item, ITEMSET_BASEIMAGENUMBER);
    const char* name = judged ? ITEM_getTrueName(item) : ITEM_getFirstName(item);
    const char* memo = ITEM_getMemo(item);
    int nameKind = 0;
    // A memo outranks the merge flag. With the name bit the kind is 5, and the memo replaces the
    // name of a judged item, while an unjudged one keeps its first name; without the bit the kind
    // is 1 and the name stays. Kind 4 needs the merge flag and no memo, and anything else is 0.
    if (memo && memo[0]) {
        if (other & kItemMemoNameBit) {
            nameKind = 5;
            if (judged) name = memo;
        } else {
            nameKind = 1;
        }
    } else if (ITEM_getInt(item, ITEMSET_MERGEFLG) != 0) {
        nameKind = 4;
    }
    // An item whose maximum is 1 is sent with count 0, so 1 of 1 gives 0 while 7 of 20 gives 7.
    const int count = ITEM_getInt(item, ITEMSET_MAXREMAIN) == 1 ? 0 : ITEM_getInt(item, ITEMSET_REMAIN);
    char id[64];
    std::snprintf(buf, static_cast<size_t>(size), "%s|%d|%d|%d|%d|%s|%d", CHAR_intToBase62(objIndex, id), o.x,
                  o.y, image, nameKind, name ? name : "", count);
    return 1;
}

// Builds one line of fields separated by bars. Which optional values follow the fixed fields
// depends on the kind and is announced by the flags in the tail.
int makeCharaDescription(int objIndex, const ObjectRecord& o, char* buf, int size) {
    Chara* c = CHAR_getCharPointer(o.index);
    if (!c) {
        CONSOLE_printf("%s", TRANSLATE_format(nullptr, 0, kMsgNotChara, kUnit, __LINE__, objIndex, o.mapid,
                                              o.floor, o.x, o.y));
        // Asking for a description can change the object table: an object whose character is gone
        // is removed here. During a scan this works because scanSquare has already taken the next
        // object.
        OBJECT_removeObject(objIndex);
        return 0;
    }
    if (invisible(c)) return 0;
    const int kind = c->data[CHAR_WHICHTYPE];
    // The colours are tried in a fixed order for a player: a running morph wins over a public
    // profile, and the character's own colour remains when neither applies. Other kinds keep their
    // own colour.
    int color = c->data[CHAR_NAMECOLOR];
    if (kind == CHAR_TYPEPLAYER && c->data[CHAR_MORPHSTEPS] > 0)
        color = kNameColourMorph;
    else if (kind == CHAR_TYPEPLAYER && profileSwitchOn(c))
        color = kNameColourProfile;

    char name[128], three[512], joined[256], title[256];
    UTIL_escapeField(CHAR_getChar(c, CHAR_NAME), name, sizeof name);
    const char* t1 = "";
    const char* t2 = "";
    const char* t3 = "";
    if (kind == CHAR_TYPEPLAYER) {
        t1 = CHAR_getChar(c, CHAR_OWNTITLE);
        guildTexts(c, &t2, &t3);
    } else if (kind == CHAR_TYPEPET) {
        t1 = CHAR_getChar(c, CHAR_OWNTITLE);
    }
    // The three titles are joined first and then escaped together, so they travel as one field of
    // the outer line, field 10, with their own bars inside it. A pet fills just the first part.
    std::snprintf(joined, sizeof joined, "%s|%s|%s", t1, t2, t3);
    UTIL_escapeField(joined, three, sizeof three);
    // Field 14 differs by kind: the title a player shows, nothing for a pet, and the already
    // escaped name once more for the other kinds.
    if (kind == CHAR_TYPEPLAYER)
        UTIL_escapeField(titleNameOf(c), title, sizeof title);
    else if (kind == CHAR_TYPEPET)
        title[0] = '\0';
    else
        std::snprintf(title, sizeof title, "%s", name);

    // The values carry no labels, so the flag bits and the fixed order head image, ride, walking
    // pet are what tell them apart. A player with a ride and a walking pet but no head image gets
    // flags 6, followed by one value for the ride and five for the pet. A new group needs its own
    // bit and a settled place in this order.
    int flags = 0;
    char values[1024];
    values[0] = '\0';
    if (kind == CHAR_TYPEPLAYER) {
        // PENDING(battle): the battle transformation counter is not kept yet (taken as 0).
        if (c->data[CHAR_REBIRTHVIEW] == 0 && c->data[CHAR_MORPHSTEPS] <= 0 && c->data[CHAR_HEADIMAGE] != -1)
            CHAR_appendHeadImage(values, sizeof values, &flags, c->data[CHAR_HEADIMAGE]);
    } else {
        // The head image lives in a different data slot for each of these kinds. Here 0 also means
        // none, while a player's image is left out at -1.
        const int slot = kind == CHAR_TYPEPET     ? CHAR_PET_HEADIMAGE
                         : kind == CHAR_TYPEENEMY ? CHAR_ENEMY_HEADIMAGE
                                                  : CHAR_NPC_HEADIMAGE;
        if (c->data[slot] > 0) CHAR_appendHeadImage(values, sizeof values, &flags, c->data[slot]);
    }
    if (kind == CHAR_TYPEPLAYER) {
        if (Chara* ride = validPet(c, c->data[CHAR_RIDEPET])) {
            flags |= 2;
            appendf(values, sizeof values, "|%d", ride->data[CHAR_BASEIMAGENUMBER]);
        }
        // A walking pet is described just for a player outside any party; in a party the flag 4
        // and its five values are missing.
        Chara* pet =
            c->data[CHAR_PARTYMODE] == CHAR_PARTY_NONE ? validPet(c, c->data[CHAR_WALKINGPET]) : nullptr;
        if (pet) {
            flags |= 4;
            const char* given = CHAR_getChar(pet, CHAR_OWNTITLE);
            const size_t len = std::strlen(values);
            // The two directions share one number: the tens digit is the previous direction plus 1
            // and the units digit the current one plus 1. Direction 3 after 5 gives 3 + 50 + 11 =
            // 64. The digits stay apart while the current direction lies between -1 and 8. The
            // pet's given title stands in for its name when it has one.
            std::snprintf(
                values + len, sizeof values - len, "|%d|%d|%d|%d|%s", pet->data[CHAR_BASEIMAGENUMBER],
                c->data[CHAR_WALKINGPETDIR] + 10 * c->data[CHAR_WALKINGPETPREVDIR] + 11, pet->data[CHAR_LV],
                pet->data[CHAR_NAMECOLOR], given[0] ? given : CHAR_getChar(pet, CHAR_NAME));
        }
    }
    // Holds the values, at most 1023 characters, plus a bar and the flags, at most 12 more, so the
    // tail is not cut.
    char tail[1100];
    std::snprintf(tail, sizeof tail, "|%d%s", flags, values);
    char id[64];
    std::snprintf(buf, static_cast<size_t>(size), "%d|%s|%d|%d|%d|%d|%d|%d|%s|%s|%d|%d|%d|%s|0|0%s", kind,
                  CHAR_intToBase62(objIndex, id), o.x, o.y, c->data[CHAR_DIR], c->data[CHAR_BASEIMAGENUMBER],
                  c->data[CHAR_LV], color, name, three, 0, 0,
                  kind == CHAR_TYPEPLAYER ? c->data[CHAR_POPUPNAMECOLOR] : 0, title, tail);
    return 1;
}

// The character of an object for the action builders, or null (nothing is written then).
const ObjectRecord* actionObject(int objIndex, Chara** chara) {
    if (!objInTable(objIndex)) return nullptr;
    const ObjectRecord& o = ObjectTable[objIndex];
    if (o.type != OBJTYPE_CHARA) return nullptr;
    Chara* c = CHAR_getCharPointer(o.index);
    if (!c) return nullptr;
    *chara = c;
    // The character is stored just on this path, so a non-null record tells the builders that both
    // results can be used.
    return &o;
}

// The action line of a character for the watch dispatch; "" when the action has no line.
void actionText(int objIndex, int action, const int* data, int n, char* text) {
    // The buffer needs room for CHAR_ACTIONLINE_SIZE characters, because that size is passed on
    // whatever the caller declared. An empty text makes CHAR_defaultWatch send nothing.
    text[0] = '\0';
    const int d0 = n > 0 ? data[0] : 0;
    switch (action) {
        // These actions are complete with the position and direction, so any values passed along
        // are left out of the line.
        case 0:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 30:
        case 31:
        case 50:
        case 51:
            CHAR_makeObjectAction(objIndex, text, CHAR_ACTIONLINE_SIZE, action);
            break;
        // These actions need exactly one value. Started through CHAR_sendCharaToAround they have
        // none, and the text stays empty.
        case 1:
        case 40:
        case 41:
        case 42:
        case 43:
        case 44:
        case 45:
        case 46:
        case 47:
        case 48:
        case 49:
        case 80:
        case 200:
            if (n == 1) CHAR_makeObjectLine(objIndex, text, CHAR_ACTIONLINE_SIZE, action, d0);
            break;
        // Takes up to three values; those not passed are written as 0, the first one included when
        // there are no values at all.
        case CHAR_ACTGRAPH:
            if (n == 1)
                CHAR_makeCharaString(objIndex, text, CHAR_ACTIONLINE_SIZE, action, d0, 0, 0);
            else
                CHAR_makeCharaString(objIndex, text, CHAR_ACTIONLINE_SIZE, action, d0, n > 1 ? data[1] : 0,
                                     n > 2 ? data[2] : 0);
            break;
        case CHAR_ACTRIDE:
            CHAR_makeCharaString(objIndex, text, CHAR_ACTIONLINE_SIZE, action, d0, n > 1 ? data[1] : 0,
                                 n > 2 ? data[2] : 0);
            break;
        case CHAR_ACTVEHICLE_DEPARTURE:
        case CHAR_ACTVEHICLE_ARRIVAL: {
            // Without data (CHAR_sendCharaToAround) the missing values are written as 0.
            int v[7] = {0, 0, 0, 0, 0, 0, 0};
            for (int i = 0; i < 7 && i < n; ++i) v[i] = data[i];
            CHAR_makeActionLine(objIndex, text, action, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
            break;
        }
        default:
            break;
    }
}

// A player that may be sent to: a connection inside the table, no leaving marker.
int liveFd(Chara* c) {
    return CHAR_viewFd(c);
}

// Ship images of an object that came into view (docked and sailing ships).
void sendShipImage(int fd, const ObjectRecord& o, int suffix) {
    // The image code drops the last three digits of the index and appends two of its own: index
    // 3002 with suffix 2 gives 3 * 100 + 2 = 302.
    if (o.type == OBJTYPE_SHIP_HARBOUR) {
        kwelproto_PVfz_send(fd, (o.index / 1000) * 100 + suffix, o.mapid, o.floor, o.x, o.y);
    } else if (o.type == OBJTYPE_SHIP) {
        const ShipRecord* s = SHIP_getShip(o.index);
        if (!s) return;
        int h = s->harbourid;
        // With suffix 2 and state 3 the image follows the harbour of the current leg's stop
        // instead of the ship's own harbour. The leg is checked first because it indexes the stop
        // array.
        if (suffix == 2 && s->state == 3 && s->leg >= 0 && s->leg < SHIP_STOPMAX)
            h = s->stop[s->leg].harbourid;
        kwelproto_PVfz_send(fd, SHIP_harbourImageCode(h, suffix), o.mapid, o.floor, o.x, o.y);
    }
}

// The injury mark line 45 of character x (with its ride pet) appended to fd's NI batch.
void injuryMark(int fd, Chara* x, int objIndex) {
    // The character's own injury decides; a player with level 0 falls back to that of its ride. A
    // level above 0 writes 1 and one below 0 writes 0. An uninjured player on a ride with level 20
    // is therefore marked with 1.
    int level = x->data[CHAR_INJURY];
    Chara* decider = x;
    Chara* ride = nullptr;
    if (level == 0 && isPlayer(x)) {
        ride = validPet(x, x->data[CHAR_RIDEPET]);
        if (ride) {
            level = ride->data[CHAR_INJURY];
            decider = ride;
        }
    }
    int value;
    if (level > 0) {
        value = 1;
    } else if (level < 0) {
        value = 0;
    } else {
        // At level 0 a line is due just when bit 0 is set on the character or its ride; it then
        // carries 0 to take the mark away. Without the bit nothing is written.
        const bool changed = (x->data[CHAR_DISPLAYFLG] & 1) || (ride && (ride->data[CHAR_DISPLAYFLG] & 1));
        if (!changed) return;
        value = 0;
        if (!(x->data[CHAR_DISPLAYFLG] & 1) && ride) decider = ride;
    }
    char line[CHAR_ACTIONLINE_SIZE];
    if (CHAR_makeObjectLine(objIndex, line, sizeof line, CHAR_ACTINJURY, value))
        CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
    // Clearing the bits, also on the ride when it was consulted, keeps the next call at level 0
    // from writing the same 0 line again.
    x->data[CHAR_DISPLAYFLG] &= ~1;
    if (decider != x) decider->data[CHAR_DISPLAYFLG] &= ~1;
}

void petInjuryMark(int fd, Chara* x, int objIndex) {
    // The line carries the owner's object index, and the action CHAR_ACTPETINJURY says that the
    // pet is meant. Level 0 writes a line just while the pet's bit 0 is set, and the bit is
    // cleared afterwards.
    Chara* pet = validPet(x, x->data[CHAR_WALKINGPET]);
    if (!pet) return;
    const int level = pet->data[CHAR_INJURY];
    if (level == 0 && !(pet->data[CHAR_DISPLAYFLG] & 1)) return;
    char line[CHAR_ACTIONLINE_SIZE];
    if (CHAR_makeObjectLine(objIndex, line, sizeof line, CHAR_ACTPETINJURY, level > 0 ? 1 : 0))
        CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
    pet->data[CHAR_DISPLAYFLG] &= ~1;
}

void queueLine(int fd, int objIndex, int action, int value) {
    char line[CHAR_ACTIONLINE_SIZE];
    if (CHAR_makeObjectLine(objIndex, line, sizeof line, action, value))
        CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
}

// One buffer shared by the calls of CHAR_sendAroundAll, which empties it at the start, so one call
// has to finish before another begins.
char g_fullView[CHAR_FULLVIEW_SIZE];

}  // namespace

Chara* CHAR_getCharaOfObject(int objIndex) {
    // Stricter than charaOfObject: it also answers null when there is no object table or when the
    // character fails CHAR_CheckCharPointer.
    if (!ObjectTable) return nullptr;
    Chara* c = charaOfObject(objIndex);
    return c && CHAR_CheckCharPointer(c) ? c : nullptr;
}

int CHAR_viewFd(Chara* chara) {
    // Null and characters that are not players give -1 here, so callers may pass a lookup result
    // straight in. The range test must precede the read of the connection table, and an entry not
    // in use counts as no connection.
    if (!isPlayer(chara)) return -1;
    const int fd = CONNECT_getFdFromChar(chara);
    if (fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use) return -1;
    return fd;
}

Chara* CHAR_partyMember(Chara* chara, int p) {
    if (!chara || p < 0 || p >= CHAR_PARTYMAX || !isPlayer(chara)) return nullptr;
    CharaPlayerExt* ext = CHAR_getPlayerExt(chara);
    if (!ext) return nullptr;
    Chara* m;
    // The member list is kept by the leader. Anyone else holds the leader at place 0 and reads
    // through it, so a follower asking for place 2 gets place 2 of the leader's list. An empty
    // place 0 ends in null.
    if (chara->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER) {
        m = ext->party[p];
    } else {
        Chara* leader = ext->party[0];
        if (!leader || !CHAR_CheckCharPointer(leader) || !isPlayer(leader)) return nullptr;
        m = CHAR_getPlayerExt(leader)->party[p];
    }
    return m && CHAR_CheckCharPointer(m) ? m : nullptr;
}

int CHAR_makeObjectString(int objIndex, char* buf, int size) {
    if (!objInTable(objIndex) || !buf || size <= 0) return 0;
    const ObjectRecord& o = ObjectTable[objIndex];
    // Emptied before the switch, so a type without text, a hidden item or an invisible character
    // leaves a printable string for a caller that ignores the 0, as CHAR_sendObjectData does.
    buf[0] = '\0';
    char id[64];
    switch (o.type) {
        case OBJTYPE_ITEM:
            return makeItemString(objIndex, o, buf, size);
        case OBJTYPE_GOLD:
            std::snprintf(buf, static_cast<size_t>(size), "%s|%d|%d|%d", CHAR_intToBase62(objIndex, id), o.x,
                          o.y, o.index);
            return 1;
        case OBJTYPE_CHARA:
            return makeCharaDescription(objIndex, o, buf, size);
        default:
            return 0;
    }
}

int CHAR_makeObjectAction(int objIndex, char* buf, int size, int action) {
    Chara* c = nullptr;
    const ObjectRecord* o = actionObject(objIndex, &c);
    if (!o || !buf) return 0;
    char id[64];
    // The position is read from the object record but the direction from the character, so both
    // have to be up to date before the line is built. The two builders below follow the same rule.
    std::snprintf(buf, static_cast<size_t>(size), "%s|%d|%d|%d|%d", CHAR_intToBase62(objIndex, id), o->x,
                  o->y, action, c->data[CHAR_DIR]);
    return 1;
}

int CHAR_makeObjectLine(int objIndex, char* buf, int size, int action, int value) {
    Chara* c = nullptr;
    const ObjectRecord* o = actionObject(objIndex, &c);
    if (!o || !buf) return 0;
    char id[64];
    std::snprintf(buf, static_cast<size_t>(size), "%s|%d|%d|%d|%d|%d", CHAR_intToBase62(objIndex, id), o->x,
                  o->y, action, c->data[CHAR_DIR], value);
    return 1;
}

int CHAR_makeCharaString(int objIndex, char* buf, int size, int action, int first, int second, int third) {
    Chara* c = nullptr;
    const ObjectRecord* o = actionObject(objIndex, &c);
    if (!o || !buf) return 0;
    char id[64];
    std::snprintf(buf, static_cast<size_t>(size), "%s|%d|%d|%d|%d|%d|%d|%d", CHAR_intToBase62(objIndex, id),
                  o->x, o->y, action, c->data[CHAR_DIR], first, second, third);
    return 1;
}

void CHAR_appendCharaBuffer(int fd, const char* text, int len) {
    if (fd < 0 || !text) return;
    CONNECT_appendNI(fd, text, len);
}

// Returns 1 when the watcher should get the action and 0 when it is dropped. The tests depend on
// their order: each one below relies on the cases that have already returned.
int CHAR_watchFilter(int actorObjIndex, Chara* actor, Chara* watcher, int action) {
    if (!objInTable(actorObjIndex) || ObjectTable[actorObjIndex].type != OBJTYPE_CHARA) return 1;
    // A player does not get its own walk back, but watchers that are not players receive
    // everything a player does. The actions of other kinds reach players alone, so those kinds do
    // not set off each other's watch functions.
    if (isPlayer(actor)) {
        if (actor == watcher && action == CHAR_ACTWALK) return 0;
        if (!isPlayer(watcher)) return 1;
    } else {
        if (!isPlayer(watcher)) return 0;
        if (actor == watcher && action == CHAR_ACTWALK) return 0;
    }
    // From here on the watcher is a player. One in battle gets nothing, not even the actions of an
    // actor holding a pose.
    if (inBattle(watcher)) return 0;
    if (actor->data[CHAR_POSE] != -1) return 1;
    // Just a party follower can still be held back; a leader or a character without a party has
    // passed by this point.
    if (actor->data[CHAR_PARTYMODE] != CHAR_PARTY_CLIENT) return 1;
    const int wmode = watcher->data[CHAR_PARTYMODE];
    auto isMember = [&] {
        // Starts at 1 because place 0 belongs to the leader, and the actor is a follower here.
        for (int p = 1; p < CHAR_PARTYMAX; ++p)
            if (CHAR_partyMember(watcher, p) == actor) return true;
        return false;
    };
    // A watcher in a party does not get the walk lines of followers of that same party, and a
    // leader does not get their stand lines either. Followers of another party are shown as usual.
    if (wmode != CHAR_PARTY_NONE && action == CHAR_ACTWALK) return isMember() ? 0 : 1;
    if (wmode == CHAR_PARTY_LEADER && action == CHAR_ACTSTAND) return isMember() ? 0 : 1;
    return 1;
}

void CHAR_sendObjectData(int objIndex, int action, const int* data, int n, int mode) {
    if (!objInTable(objIndex)) return;
    const ObjectRecord& o = ObjectTable[objIndex];
    if (o.type == OBJTYPE_NOUSE) return;
    int copy[kDataMax] = {};
    if (n < 0) n = 0;
    if (n > kDataMax) n = kDataMax;
    // The callbacks take a plain int pointer, so they work on this copy and not on the caller's
    // array. All watchers of one event share it: a value changed by one callback is seen by the
    // next.
    for (int i = 0; i < n && data; ++i) copy[i] = data[i];
    if (!data) n = 0;
    char text[CHAR_DESCRIPTION_SIZE];
    text[0] = '\0';
    int dir = 0;
    Chara* actor = nullptr;
    switch (o.type) {
        case OBJTYPE_ITEM:
            CHAR_makeObjectString(objIndex, text, CHAR_ACTIONLINE_SIZE);
            break;
        case OBJTYPE_GOLD:
            // The object's own value replaces whatever the caller passed for gold.
            copy[0] = o.index;
            n = 1;
            CHAR_makeObjectString(objIndex, text, sizeof text);
            break;
        case OBJTYPE_CHARA:
            actor = CHAR_getCharPointer(o.index);
            // An invisible character ends the call before the scan, so items with a watch function
            // do not notice it either.
            if (!actor || invisible(actor)) return;
            dir = actor->data[CHAR_DIR];
            actionText(objIndex, action, copy, n, text);
            break;
        default:
            return;
    }
    // Taken by value because o refers to a live table entry that a callback may change; every
    // watcher then gets the position at which the event happened.
    const int ax = o.x, ay = o.y;
    scanSquare(o.mapid, o.floor, ax - CHAR_VIEW_RANGE, ax + CHAR_VIEW_RANGE, ay - CHAR_VIEW_RANGE,
               ay + CHAR_VIEW_RANGE, [&](int w, int, int) {
                   if (!objInTable(w)) {
                       CONSOLE_printf("%s:%d OBJECT INDEX ERR %d\n", kUnit, __LINE__, w);
                       return;
                   }
                   const ObjectRecord& wo = ObjectTable[w];
                   if (wo.type == OBJTYPE_ITEM) {
                       const int item = wo.index;
                       if (item > 0 && ITEM_CHECKINDEX(kUnit, __LINE__, item)) {
                           // Items watch as well: a watch function gets the same arguments as a
                           // character's callback, but without passing CHAR_watchFilter.
                           auto fn = reinterpret_cast<ItemWatchHandler*>(
                               ITEM_getFunctionPointer(item, ITEMSET_WATCHFUNC));
                           if (fn) fn(w, objIndex, action, ax, ay, dir, copy, n, text);
                       }
                   } else if (wo.type == OBJTYPE_GOLD) {
                       // PENDING(item): the fixed gold watch function of the items.
                   } else if (wo.type == OBJTYPE_CHARA) {
                       Chara* watcher = CHAR_getCharPointer(wo.index);
                       if (!watcher) return;
                       // Bit 0 of mode lets the acting character receive its own event. A player's
                       // own walk is still dropped by the filter that follows.
                       if (w == objIndex && !(mode & 1)) return;
                       // The actor is set for character objects alone, so item and gold events
                       // skip the filter.
                       if (actor && !CHAR_watchFilter(objIndex, actor, watcher, action)) return;
                       auto fn = CHAR_getCallback<CharWatchFunc>(watcher, CHAR_WATCHFUNC_PTR);
                       if (fn) fn(w, objIndex, action, ax, ay, dir, copy, n, text);
                   }
               });
}

void CHAR_sendWalkToAround(int objIndex, int action, const int* data, int mode) {
    // Reads exactly one value from data; a null pointer is turned into no values by
    // CHAR_sendObjectData.
    CHAR_sendObjectData(objIndex, action, data, 1, mode);
}

void CHAR_sendCharaToAround(int objIndex, int action, int mode) {
    // With no values the actions that need one produce an empty text, yet the watch callbacks
    // still run and see a count of 0.
    CHAR_sendObjectData(objIndex, action, nullptr, 0, mode);
}

// The unnamed position, direction and values are not needed, since the text already contains what
// is sent. Empty text stops here. Character lines are batched, while item and gold texts go
// through kwelproto_nsY_send.
void CHAR_defaultWatch(int watcherObj, int actorObj, int, int, int, int, int*, int, const char* text) {
    Chara* watcher = charaOfObject(watcherObj);
    if (!watcher || !isPlayer(watcher)) return;
    const int fd = CONNECT_getFdFromChar(watcher);
    if (fd < 0 || !objInTable(actorObj) || !text || !text[0]) return;
    const int type = ObjectTable[actorObj].type;
    if (type == OBJTYPE_CHARA)
        CHAR_appendCharaBuffer(fd, text, static_cast<int>(std::strlen(text)));
    else if (type == OBJTYPE_ITEM || type == OBJTYPE_GOLD)
        kwelproto_nsY_send(fd, text);
}

int CHAR_sendObjectToAround(int objIndex) {
    char text[CHAR_DESCRIPTION_SIZE];
    // The text is built once and shared by all receivers. The result 1 says that the object has a
    // text, not that a player was there to get it.
    if (!CHAR_makeObjectString(objIndex, text, sizeof text)) return 0;
    const ObjectRecord& o = ObjectTable[objIndex];
    scanSquare(o.mapid, o.floor, o.x - CHAR_VIEW_RANGE, o.x + CHAR_VIEW_RANGE, o.y - CHAR_VIEW_RANGE,
               o.y + CHAR_VIEW_RANGE, [&](int w, int, int) {
                   Chara* c = charaOfObject(w);
                   if (!isPlayer(c) || inBattle(c)) return;
                   const int fd = liveFd(c);
                   if (fd >= 0) kwelproto_nsY_send(fd, text);
               });
    return 1;
}

// Works from the place and index it is given and does not look the deleted object up in the table.
// The square reaches CHAR_DELETE_NEAR cells towards lower coordinates and CHAR_DELETE_FAR towards
// higher ones, so it need not be symmetric.
void CHAR_sendObjectDeleteToAround(int mapSet, int floor, int x, int y, int objIndex) {
    char id[64];
    CHAR_intToBase62(objIndex, id);
    const int len = static_cast<int>(std::strlen(id));
    scanSquare(mapSet, floor, x - CHAR_DELETE_NEAR, x + CHAR_DELETE_FAR, y - CHAR_DELETE_NEAR,
               y + CHAR_DELETE_FAR, [&](int w, int, int) {
                   // The object being deleted gets no notice about itself.
                   if (w == objIndex) return;
                   Chara* c = charaOfObject(w);
                   if (!isPlayer(c) || inBattle(c)) return;
                   const int fd = liveFd(c);
                   if (fd < 0) return;
                   CONNECT_appendUSB(fd, id, len);
                   kwelproto_NIuSB_flushChar(c);
               });
}

void CHAR_ObjectDelete(int objIndex) {
    // Object 0 is an ordinary slot of the table, so it is deleted like any other.
    if (objIndex < 0 || objIndex >= ObjectTableNum) return;
    const ObjectRecord& o = ObjectTable[objIndex];
    // The notice comes before the removal because it takes the place from the record, which must
    // still describe the object.
    if (o.type != OBJTYPE_NOUSE) CHAR_sendObjectDeleteToAround(o.mapid, o.floor, o.x, o.y, objIndex);
    OBJECT_removeObject(objIndex);
}

void CHAR_sendSE(Chara* chara, int soundNumber) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    const int mapid = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    FloorRecord* f = MAP_getFloor(__LINE__, mapid, floor);
    if (!f) {
        CONSOLE_printf("%s:%d SE send error! No map data(%d,%d) ", kUnit, __LINE__, mapid, floor);
        return;
    }
    if (!f->link) return;
    for (int y = 0; y < f->ysize; ++y)
        for (int x = 0; x < f->xsize; ++x)
            for (ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) {
                Chara* c = o->type == OBJTYPE_CHARA ? CHAR_getCharPointer(o->index) : nullptr;
                if (!isPlayer(c) || inBattle(c)) continue;
                const int fd = liveFd(c);
                // The coordinates sent are those of each listener; the character passed in just
                // selects the floor.
                if (fd >= 0) kwelproto_murD_send(fd, soundNumber, c->data[CHAR_X], c->data[CHAR_Y]);
            }
}

int CHAR_getObjectsAtPoint(int* out, int max, int mapSet, int floor, int x, int y) {
    FloorRecord* f = MAP_getFloor(__LINE__, mapSet, floor);
    if (!f || !f->link || x < 0 || y < 0 || x >= f->xsize || y >= f->ysize) return 0;
    int n = 0;
    for (ObjectRecord* o = f->link[x + y * f->xsize]; o; o = o->next) {
        if (o->type == OBJTYPE_NOUSE) continue;
        // Unused records are skipped before this test and take up no room. Once the array is full
        // the rest of the cell is left out, with a message just at debug levels above 4, so a
        // result equal to max may be incomplete.
        if (n >= max) {
            if (SetupConfig.debuglevel > 4)
                CONSOLE_printf("%d:%d %d:%d same coord object over buffer %d", mapSet, floor, x, y, max);
            break;
        }
        out[n++] = static_cast<int>(o - ObjectTable);
    }
    return n;
}

// Works in both directions: fd receives the state of other, and the connection of other receives
// the state of the viewer. A negative fd silences the first direction alone, so a viewer without a
// connection is still announced.
void CHAR_sendCharaLine(int fd, Chara* viewer, Chara* other, int objIndex) {
    if (!other) return;
    const int kind = other->data[CHAR_WHICHTYPE];
    if (kind == CHAR_TYPEPLAYER) {
        if (other->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER && fd >= 0)
            queueLine(fd, objIndex, CHAR_ACTLEADER, 1);
        if (inBattle(other)) {
            if (fd < 0) return;
            // A battle yields a single state line: watching comes first, then a duel, then the
            // ordinary battle line with its index and side. In battle, other is told nothing about
            // the viewer.
            if (other->data[CHAR_BATTLEWATCH] == 1) {
                queueLine(fd, objIndex, CHAR_ACTBATTLEWATCH, 1);
            } else if (other->data[CHAR_DUELFLG] == 1) {
                queueLine(fd, objIndex, CHAR_ACTBATTLEDUEL, 1);
            } else {
                char line[CHAR_ACTIONLINE_SIZE];
                if (CHAR_makeCharaString(objIndex, line, sizeof line, CHAR_ACTBATTLE,
                                         other->data[CHAR_BATTLEINDEX], other->data[CHAR_BATTLESIDE], 1))
                    CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
            }
        } else {
            const int otherFd = liveFd(other);
            if (otherFd >= 0 && viewer && CHAR_CheckCharPointer(viewer)) {
                const int vobj = viewer->data[CHAR_OBJINDEX];
                if (viewer->data[CHAR_PARTYMODE] == CHAR_PARTY_LEADER)
                    queueLine(otherFd, vobj, CHAR_ACTLEADER, 1);
                // A seller put elsewhere (a warp) shows its stall to those who now see it.
                const CharaPlayerExt* vext = CHAR_getPlayerExt(viewer);
                if (vext && vext->stall.seq != 0) queueLine(otherFd, vobj, CHAR_ACTSTALL, 1);
                injuryMark(otherFd, viewer, vobj);
                Chara* vpet = validPet(viewer, viewer->data[CHAR_WALKINGPET]);
                if (vpet && vpet->data[CHAR_INJURY] != 0) queueLine(otherFd, vobj, CHAR_ACTPETINJURY, 1);
                if (viewer->data[CHAR_SKILLPOSE] != 0)
                    queueLine(otherFd, vobj, CHAR_ACTSKILL, viewer->data[CHAR_SKILLPOSE]);
            }
            // When a player meets itself in the scan, the block above has already sent its own
            // state to its own connection; without this test the lines would be written twice.
            if (other != viewer && fd >= 0) {
                const CharaPlayerExt* ext = CHAR_getPlayerExt(other);
                if (ext && ext->stall.seq != 0) queueLine(fd, objIndex, CHAR_ACTSTALL, 1);
                if (other->data[CHAR_SKILLPOSE] != 0)
                    queueLine(fd, objIndex, CHAR_ACTSKILL, other->data[CHAR_SKILLPOSE]);
                injuryMark(fd, other, objIndex);
                petInjuryMark(fd, other, objIndex);
            }
        }
    } else if (kind != CHAR_TYPEPET) {
        return;
    }
    // Comes after the battle and state lines and also applies to a player in battle. Pets get just
    // this line, and a pose of -1 means there is none.
    if ((kind == CHAR_TYPEPLAYER || kind == CHAR_TYPEPET) && other->data[CHAR_POSE] != -1 && fd >= 0) {
        char line[CHAR_ACTIONLINE_SIZE];
        if (CHAR_makeObjectAction(objIndex, line, sizeof line, other->data[CHAR_POSE]))
            CHAR_appendCharaBuffer(fd, line, static_cast<int>(std::strlen(line)));
    }
}

void CHAR_sendAroundAll(Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return;
    const int fd = CHAR_viewFd(chara);
    // A missing connection does not end the call: the scan still has to tell the players around
    // about this character.
    const bool connected = fd >= 0;
    int len = 0;
    g_fullView[0] = '\0';
    const int mapid = chara->data[CHAR_MAPID], floor = chara->data[CHAR_FLOOR];
    const int cx = chara->data[CHAR_X], cy = chara->data[CHAR_Y];
    const int ownObj = chara->data[CHAR_OBJINDEX];
    char text[CHAR_DESCRIPTION_SIZE];
    scanSquare(mapid, floor, cx - CHAR_VIEW_RANGE, cx + CHAR_VIEW_RANGE, cy - CHAR_VIEW_RANGE,
               cy + CHAR_VIEW_RANGE, [&](int w, int, int) {
                   const ObjectRecord& o = ObjectTable[w];
                   if (o.type == OBJTYPE_NOUSE) return;
                   if (connected) sendShipImage(fd, o, 2);
                   if (o.type == OBJTYPE_CHARA) {
                       Chara* other = CHAR_getCharPointer(o.index);
                       if (other) {
                           CHAR_sendCharaLine(fd, chara, other, w);
                           // The player's own object gets its state lines above but is left out of
                           // the descriptions.
                           if (w == ownObj) return;
                       }
                   }
                   if (!connected) return;
                   if (!CHAR_makeObjectString(w, text, sizeof text)) return;
                   const int tl = static_cast<int>(std::strlen(text));
                   // An entry that does not fit is skipped while the scan goes on, so later
                   // objects still get their state lines and a shorter text may still find room.
                   // The reserve covers the tab and the terminator.
                   if (len + tl + 11 > CHAR_FULLVIEW_SIZE - 1) return;
                   std::memcpy(g_fullView + len, text, static_cast<size_t>(tl));
                   len += tl;
                   g_fullView[len++] = '\t';
                   g_fullView[len] = '\0';
               });
    // Each entry ends with a tab, so the last one is cut off: two entries of one character each
    // make 4 characters, of which 3 are sent.
    if (len > 0) g_fullView[--len] = '\0';
    if (len > 0 && connected) kwelproto_nsY_send(fd, g_fullView);
    for (int i = 0; i < ShipTableNum && connected; ++i) {
        const ShipRecord& s = ShipTable[i];
        if (s.deckfloor != floor) continue;
        // A leg outside the stop list falls back to the first stop, so the index below stays
        // inside the array.
        const int leg = s.leg >= 0 && s.leg < SHIP_STOPMAX ? s.leg : 0;
        // On a ship's deck the fields of this message carry times instead of a place: the sailing
        // time of the leg, put through SHIP_addSeconds with 15, and the seconds since departure. A
        // ship that left at 1000 sends 90 at 1090. Just the first ship with this deck is reported.
        kwelproto_PVfz_send(fd, (s.shipid / 1000) * 100, SHIP_addSeconds(s.stop[leg].sailsecs, 15),
                            NowTime.sec - s.departtime, 0, 0);
        break;
    }
}

void CHAR_sendAroundDiff(Chara* chara, int mapSet, int floor, int oldX, int oldY, int newX, int newY) {
    const int dx = newX - oldX, dy = newY - oldY;
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // A step of more than 12 cells on either axis, or no step at all, sends nothing.
    if (adx > 12 || ady > 12 || (dx == 0 && dy == 0)) return;
    const int fd = CHAR_viewFd(chara);
    auto strip = [&](int x, int y, int w, int h) {
        const UtilRect r{x, y, w, h};
        UtilRect clipped{};
        int t = 0, o = 0, e = 0;
        if (!MAP_getChecksumFromRECT(mapSet, floor, &r, &clipped, &t, &o, &e)) return;
        if ((clipped.width == 0 && clipped.height == 0) || fd < 0) return;
        // The far corner sent is start plus size, one past the last cell: columns 61 and 62 go out
        // as 61 to 63.
        kwelproto_jmb_send(fd, mapSet, floor, clipped.x, clipped.y, clipped.x + clipped.width,
                           clipped.y + clipped.height, t, o, e);
    };
    // The strips cover what the new view shows and the old one did not. With a range of 10, going
    // from x 50 to 52 moves the view from 40-60 to 42-62, so the strip starts at 61, is 2 wide and
    // 21 high. On a diagonal step each strip is lengthened by the other axis's distance, so both
    // contain the new corner.
    const int side = 2 * CHAR_MAPVIEW_RANGE + 1;
    if (dx != 0)
        strip(dx > 0 ? oldX + CHAR_MAPVIEW_RANGE + 1 : oldX - CHAR_MAPVIEW_RANGE - adx,
              dy < 0 ? oldY - CHAR_MAPVIEW_RANGE - ady : oldY - CHAR_MAPVIEW_RANGE, adx, side + ady);
    if (dy != 0)
        strip(dx < 0 ? oldX - CHAR_MAPVIEW_RANGE - adx : oldX - CHAR_MAPVIEW_RANGE,
              dy > 0 ? oldY + CHAR_MAPVIEW_RANGE + 1 : oldY - CHAR_MAPVIEW_RANGE - ady, side + adx, ady);
}
