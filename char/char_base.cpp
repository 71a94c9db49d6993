// The character table: allocation of the records and their blocks, the three free lists, and the
// pointer and index checks that every outside pointer or index goes through.

#include "char/char_base.h"

#include <cstdio>
#include <mutex>

#include "core/alloc.h"
#include "core/console.h"
#include "core/translate.h"
#include "platform/thread.h"

Chara* CHAR_charaArray = nullptr;
int CHAR_charaNum = 0;
int CHAR_playerNum = 0;
int CHAR_petNum = 0;
int CHAR_otherNum = 0;

namespace {

// The list node lives in slots 642-647 of every record: own pointer, previous node, next node.
struct CharaListNode {
    Chara* self;
    CharaListNode* prev;
    CharaListNode* next;
};
static_assert(sizeof(CharaListNode) <= 6 * sizeof(int32_t), "list node must fit slots 642-647");

struct CharaFreeList {
    PlatformMutex lock;
    CharaListNode* head = nullptr;
    CharaListNode* tail = nullptr;
    int taken = 0;
    int peak = 0;
};

CharaFreeList g_lists[3];
CharaPlayerExt* g_playerExt = nullptr;
CharaPlayerAux* g_playerAux = nullptr;
CharaPetSkills* g_petSkills = nullptr;

CharaListNode* nodeOf(Chara* c) {
    return reinterpret_cast<CharaListNode*>(&c->data[CHAR_LISTNODE]);
}

bool flagRecordOk(const char* file, int line, const Chara* c, int flag, int maxFlag) {
    if (CHAR_CheckCharPointer(c) && flag >= 0 && flag <= maxFlag) return true;
    CONSOLE_printf("%s:%d Error %s:%d \n", "char/char_base", __LINE__, file, line);
    return false;
}

}  // namespace

int CHAR_initCharArray(int playerNum, int petNum, int otherNum) {
    if (playerNum < 0 || petNum < 0 || otherNum < 0) return 0;
    CHAR_endCharArray();
    const int total = playerNum + petNum + otherNum;
    // PENDING(char): the save-key check of the save text runs here once the save text exists.
    CHAR_charaArray = static_cast<Chara*>(
        MyAlloc(static_cast<int>(sizeof(Chara)) * (total > 0 ? total : 1), "char/char_base", __LINE__));
    g_playerExt = static_cast<CharaPlayerExt*>(
        MyAlloc(static_cast<int>(sizeof(CharaPlayerExt)) * (playerNum + 1), "char/char_base", __LINE__));
    g_playerAux = static_cast<CharaPlayerAux*>(
        MyAlloc(static_cast<int>(sizeof(CharaPlayerAux)) * (playerNum + 1), "char/char_base", __LINE__));
    g_petSkills = static_cast<CharaPetSkills*>(MyAlloc(
        static_cast<int>(sizeof(CharaPetSkills)) * (total - playerNum + 1), "char/char_base", __LINE__));
    if (!CHAR_charaArray || !g_playerExt || !g_playerAux || !g_petSkills) {
        CHAR_endCharArray();
        return 0;
    }
    std::memset(CHAR_charaArray, 0, sizeof(Chara) * (total > 0 ? total : 1));
    std::memset(g_playerExt, 0, sizeof(CharaPlayerExt) * (playerNum + 1));
    std::memset(g_playerAux, 0, sizeof(CharaPlayerAux) * (playerNum + 1));
    std::memset(g_petSkills, 0, sizeof(CharaPetSkills) * (total - playerNum + 1));
    CHAR_charaNum = total;
    CHAR_playerNum = playerNum;
    CHAR_petNum = petNum;
    CHAR_otherNum = otherNum;
    for (int i = 0; i < total; ++i) {
        Chara* c = &CHAR_charaArray[i];
        c->data[CHAR_INDEX] = i;
        if (i < playerNum) {
            CHAR_setPtr(c, CHAR_PLAYEREXT_PTR, &g_playerExt[i]);
            CHAR_setPtr(c, CHAR_PLAYERAUX_PTR, &g_playerAux[i]);
            g_playerExt[i].stallState = -1;
        } else {
            CHAR_setPtr(c, CHAR_PETSKILLS_PTR, &g_petSkills[i - playerNum]);
        }
    }
    for (auto& l : g_lists) {
        l.head = l.tail = nullptr;
    }
    for (int i = 0; i < total; ++i) {
        const int list = i < playerNum ? 0 : (i < playerNum + petNum ? 1 : 2);
        CHAR_releaseEntry(list, &CHAR_charaArray[i]);
    }
    for (auto& l : g_lists) {
        l.taken = 0;
        l.peak = 0;
    }
    return 1;
}

void CHAR_endCharArray() {
    if (CHAR_charaArray) MyFree(CHAR_charaArray, "char/char_base", __LINE__);
    if (g_playerExt) MyFree(g_playerExt, "char/char_base", __LINE__);
    if (g_playerAux) MyFree(g_playerAux, "char/char_base", __LINE__);
    if (g_petSkills) MyFree(g_petSkills, "char/char_base", __LINE__);
    CHAR_charaArray = nullptr;
    g_playerExt = nullptr;
    g_playerAux = nullptr;
    g_petSkills = nullptr;
    CHAR_charaNum = CHAR_playerNum = CHAR_petNum = CHAR_otherNum = 0;
    for (auto& l : g_lists) {
        l.head = l.tail = nullptr;
        l.taken = l.peak = 0;
    }
}

Chara* CHAR_takeFreeEntry(int list) {
    if (list < 0 || list > 2) return nullptr;
    CharaFreeList& l = g_lists[list];
    std::lock_guard<PlatformMutex> guard(l.lock);
    if (!l.head) {
        // PENDING(char): the link-empty log of the list is written here the first time.
        CONSOLE_printf("\n");
        CONSOLE_warnTag();
        CONSOLE_printf("%s:%d %s", "char/char_base", __LINE__, TRANSLATE_format(nullptr, 0, 457, 0, list));
        return nullptr;
    }
    CharaListNode* n = l.head;
    l.head = n->next;
    if (l.head)
        l.head->prev = nullptr;
    else
        l.tail = nullptr;
    n->next = n->prev = nullptr;
    if (++l.taken > l.peak) l.peak = l.taken;
    return n->self;
}

void CHAR_releaseEntry(int list, Chara* chara) {
    if (list < 0 || list > 2 || !chara) return;
    CharaListNode* n = nodeOf(chara);
    n->self = chara;
    n->next = nullptr;
    CharaFreeList& l = g_lists[list];
    std::lock_guard<PlatformMutex> guard(l.lock);
    n->prev = l.tail;
    if (l.tail)
        l.tail->next = n;
    else
        l.head = n;
    l.tail = n;
    if (l.taken > 0) --l.taken;
}

CharaListStats CHAR_getListStats(int list) {
    if (list < 0 || list > 2) return {0, 0};
    std::lock_guard<PlatformMutex> guard(g_lists[list].lock);
    return {g_lists[list].taken, g_lists[list].peak};
}

namespace {
int checkRange(const Chara* c, int entries) {
    if (!c || !CHAR_charaArray) return 0;
    const char* base = reinterpret_cast<const char*>(CHAR_charaArray);
    const char* p = reinterpret_cast<const char*>(c);
    if (p < base || p >= base + sizeof(Chara) * static_cast<size_t>(entries)) return 0;
    if ((p - base) % sizeof(Chara) != 0) return 0;
    return c->data[CHAR_USE] != 0 ? 1 : 0;
}
}  // namespace

int CHAR_CheckCharPointer(const Chara* chara) {
    return checkRange(chara, CHAR_charaNum);
}
int CHAR_CheckPlayerPointer(const Chara* chara) {
    return checkRange(chara, CHAR_playerNum);
}

Chara* CHAR_getCharPointer(int index) {
    if (index < 0 || index >= CHAR_charaNum || !CHAR_charaArray) return nullptr;
    Chara* c = &CHAR_charaArray[index];
    return c->data[CHAR_USE] ? c : nullptr;
}

int CHAR_CHECKINDEX(const char* file, int line, int index) {
    if (index >= 0 && index < CHAR_charaNum) return CHAR_charaArray[index].data[CHAR_USE] ? 1 : 0;
    if (index != -1) {
        UTIL_setConsoleYellow();
        CONSOLE_printf("%s:%d Error %s:%d \n", "char/char_base", __LINE__, file, line);
        UTIL_resetConsoleColor();
    }
    return 0;
}

int CHAR_isDummy(const Chara* c) {
    if (!c || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return 0;
    const CharaPlayerExt* ext = CHAR_getPlayerExt(c);
    return ext && ext->dummy ? 1 : 0;
}

int CHAR_getFlg(const char* file, int line, const Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return 0;
    return (c->data[CHAR_FLG] >> flag) & 1;
}

void CHAR_onFlg(const char* file, int line, Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return;
    c->data[CHAR_FLG] |= (1 << flag);
}

void CHAR_offFlg(const char* file, int line, Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 10)) return;
    c->data[CHAR_FLG] &= ~(1 << flag);
}

int CHAR_getWorkFlg(const char* file, int line, const Chara* c, int flag) {
    if (!flagRecordOk(file, line, c, flag, 8)) return 0;
    return (c->data[CHAR_WORKFLG] >> flag) & 1;
}

int CHAR_setWorkFlg(const char* file, int line, Chara* c, int flag, int on) {
    if (!flagRecordOk(file, line, c, flag, 8)) return 0;
    const int old = (c->data[CHAR_WORKFLG] >> flag) & 1;
    if (on)
        c->data[CHAR_WORKFLG] |= (1 << flag);
    else
        c->data[CHAR_WORKFLG] &= ~(1 << flag);
    return old;
}

const char* CHAR_getUseName(const Chara* c) {
    if (!c) return "";
    if (c->data[CHAR_WHICHTYPE] == CHAR_TYPEPET && CHAR_getChar(c, CHAR_OWNTITLE)[0])
        return CHAR_getChar(c, CHAR_OWNTITLE);
    return CHAR_getChar(c, CHAR_NAME);
}
