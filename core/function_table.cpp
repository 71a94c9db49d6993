// The compiled-in function-name table and the FNV-1a keyed map built from it at start-up.
#include "core/function_table.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "core/console.h"

namespace {

// Rows 0 to 39 long names, 40 to 82 the short names, 83 to 86 four further long names; a long
// name is the handler's own name.
#define FUNCTION_NAME_ROWS(LONG, SHORT)    \
    LONG(ITEM_DeleteByWatched)             \
    LONG(ITEM_DeleteTimeWatched)           \
    LONG(ITEMBOX_pickupfunc)               \
    LONG(ITEMBOX_prepickupfunc)            \
    LONG(ITEMBOX_usefunc)                  \
    LONG(ITEMBOX_useKey)                   \
    LONG(ITEM_useMap)                      \
    LONG(ITEM_useWarp)                     \
    LONG(ITEM_initMasterKey)               \
    LONG(ITEM_useMasterKey)                \
    LONG(ITEM_useProfileCard)              \
    LONG(ChangeItem)                       \
    LONG(UseShowWindow)                    \
    LONG(PickupShowWindow)                 \
    LONG(ITEM_initSacrifice)               \
    LONG(ITEM_useTimecard)                 \
    LONG(ITEM_useResetStatus)              \
    LONG(ITEM_useRecovery)                 \
    LONG(ITEM_useSeal)                     \
    LONG(ITEM_useMagicAttack)              \
    LONG(ITEM_pickupDice)                  \
    LONG(ITEM_dropDice)                    \
    LONG(ITEM_useTohelos)                  \
    LONG(ITEM_useCashTohelos)              \
    LONG(ITEM_useInverseTohelos)           \
    LONG(ITEM_useCashInTohelos)            \
    LONG(ITEM_useMystery)                  \
    LONG(ITEM_initLotteryGold)             \
    LONG(ITEM_useLotteryGold)              \
    LONG(ITEM_initLotteryPet)              \
    LONG(ITEM_useLotteryPet)               \
    LONG(ITEM_initLotteryItem)             \
    LONG(ITEM_useLotteryItem)              \
    LONG(ITEM_useChangeStatus)             \
    LONG(ITEM_useShovel)                   \
    LONG(ITEM_useChangeImage)              \
    LONG(ITEM_guildmon)                    \
    LONG(ITEM_useSkillExpUp)               \
    LONG(ITEM_initStampItem)               \
    LONG(ITEM_useBomb)                     \
    SHORT("IDBW", ITEM_DeleteByWatched)    \
    SHORT("IDTW", ITEM_DeleteTimeWatched)  \
    SHORT("IBpf", ITEMBOX_pickupfunc)      \
    SHORT("IBpp", ITEMBOX_prepickupfunc)   \
    SHORT("IBuf", ITEMBOX_usefunc)         \
    SHORT("IBuK", ITEMBOX_useKey)          \
    SHORT("IuMp", ITEM_useMap)             \
    SHORT("IuWr", ITEM_useWarp)            \
    SHORT("IiMK", ITEM_initMasterKey)      \
    SHORT("IuMK", ITEM_useMasterKey)       \
    SHORT("IuPC", ITEM_useProfileCard)     \
    SHORT("ChIt", ChangeItem)              \
    SHORT("USWn", UseShowWindow)           \
    SHORT("PSWn", PickupShowWindow)        \
    SHORT("IiSc", ITEM_initSacrifice)      \
    SHORT("IuRc", ITEM_useRecovery)        \
    SHORT("IuSl", ITEM_useSeal)            \
    SHORT("IuMA", ITEM_useMagicAttack)     \
    SHORT("IpDc", ITEM_pickupDice)         \
    SHORT("IdDc", ITEM_dropDice)           \
    SHORT("IuTh", ITEM_useTohelos)         \
    SHORT("IuIT", ITEM_useInverseTohelos)  \
    SHORT("IuMs", ITEM_useMystery)         \
    SHORT("IiLG", ITEM_initLotteryGold)    \
    SHORT("IuLG", ITEM_useLotteryGold)     \
    SHORT("IiLP", ITEM_initLotteryPet)     \
    SHORT("IuLP", ITEM_useLotteryPet)      \
    SHORT("IiLI", ITEM_initLotteryItem)    \
    SHORT("IuLI", ITEM_useLotteryItem)     \
    SHORT("IuCS", ITEM_useChangeStatus)    \
    SHORT("IuSh", ITEM_useShovel)          \
    SHORT("IuCA", ITEM_useResetStatus)     \
    SHORT("IuCP", ITEM_useChangePetStatus) \
    SHORT("IuCM", ITEM_useMetamorphosis)   \
    SHORT("IuBA", ITEM_useIuBA)            \
    SHORT("IuPE", ITEM_useIuPE)            \
    SHORT("IuFA", ITEM_useFame)            \
    SHORT("IuGM", ITEM_guildmon)           \
    SHORT("IuSE", ITEM_useSkillExpUp)      \
    SHORT("IiSI", ITEM_initStampItem)      \
    SHORT("IuBb", ITEM_useBomb)            \
    SHORT("IuFT", ITEM_useTimecard)        \
    SHORT("cPWt", core_PetWatch)           \
    LONG(ITEM_useFame)                     \
    LONG(ITEM_useChangePetStatus)          \
    LONG(ITEM_useMetamorphosis)            \
    LONG(core_PetWatch)

// The row list is expanded twice, here for the names alone and further down for the full rows.
// Both walk the same list, so index i means the same row in both, and checks made on these names
// at compile time hold for the real table.
#define NAME_OF_LONG(handler) #handler,
#define NAME_OF_SHORT(text, handler) text,
constexpr const char* kRowNames[] = {FUNCTION_NAME_ROWS(NAME_OF_LONG, NAME_OF_SHORT)};
#undef NAME_OF_LONG
#undef NAME_OF_SHORT

// An empty name is refused because FUNCTION_getRowByName answers nullptr for one before it
// searches, so such a row could not be found.
constexpr bool namesFitRows() {
    for (const char* name : kRowNames) {
        if (std::string_view(name).size() > 31 || std::string_view(name).empty()) return false;
    }
    return true;
}
// 40 long, 43 short and 4 further long names make 87. Without this check, a list shorter than the
// constant would still compile and leave rows at the end whose name is null, which the lookups
// would then read.
static_assert(sizeof kRowNames / sizeof kRowNames[0] == FUNCTION_NAME_TABLE_SIZE, "the table has 87 rows");
static_assert(namesFitRows(), "a row name holds at most 31 bytes");

// Handler is deduced from the function itself, so ITEM_handlerForm gets the pointer with its real
// signature. The cast to ItemFunction loses that signature, and `form` is what lets a caller
// choose the matching call again.
template <class Handler>
FunctionNameRow makeRow(const char* name, Handler* handler) {
    return {name, reinterpret_cast<ItemFunction>(handler), ITEM_handlerForm(handler)};
}

// 32-bit FNV-1a over the bytes of the name.
struct Fnv1a {
    // Each byte is XORed in before the multiplication, which wraps modulo 2^32. Reading bytes as
    // unsigned char keeps those from 0x80 up at 128 to 255 instead of sign-extending them. The
    // name "a" gives 0xe40c292c.
    size_t operator()(std::string_view text) const noexcept {
        uint32_t h = 0x811c9dc5u;
        for (unsigned char c : text) {
            h ^= c;
            h *= 16777619u;
        }
        return h;
    }
};

// Keys are views of the names and values point at the rows; nothing is copied, so the name texts
// must live as long as the rows. An empty map also tells the lookup that no build is in effect.
std::unordered_map<std::string_view, const FunctionNameRow*, Fnv1a> g_functionMap;

}  // namespace

// Name and address come from the same token here, so a long name cannot drift from its function.
// Several rows may share a handler: "IuFT" and "ITEM_useTimecard" both give ITEM_useTimecard.
#define ROW_OF_LONG(handler) makeRow(#handler, &handler),
#define ROW_OF_SHORT(text, handler) makeRow(text, &handler),
const FunctionNameRow FunctionNameTable[FUNCTION_NAME_TABLE_SIZE] = {
    FUNCTION_NAME_ROWS(ROW_OF_LONG, ROW_OF_SHORT)};
#undef ROW_OF_LONG
#undef ROW_OF_SHORT

// Any earlier map is dropped first, so a failed rebuild does not keep the old one. A count of 0 or
// less returns 1 with an empty map.
int FUNCTION_buildTable(const FunctionNameRow* rows, int count) {
    g_functionMap.clear();
    g_functionMap.max_load_factor(1.0f);
    // Room for all rows is reserved up front, so the loop causes no rehash. A negative count must
    // become 0 here, since converted to size_t it would be a huge request.
    g_functionMap.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int i = 0; i < count; ++i) {
        const FunctionNameRow& row = rows[i];
        // emplace leaves an existing entry untouched, so on a duplicate `it` points at the earlier
        // row, which the message below reads. Names are compared by content, not by address.
        auto [it, inserted] = g_functionMap.emplace(std::string_view(row.name), &row);
        if (!inserted) {
            CONSOLE_errorTag();
            CONSOLE_yellow("%s:%d Function Name Table is overlapped (%s:%d, %s).\nIt is not allowed\n",
                           __FILE__, __LINE__, row.name, i, it->second->name);
            // Release the map: a half-built table must not serve lookups.
            decltype(g_functionMap)().swap(g_functionMap);
            // From here lookups scan FunctionNameTable, not the rows passed in.
            return 0;
        }
    }
    return 1;
}

int FUNCTION_initTable() {
    return FUNCTION_buildTable(FunctionNameTable, FUNCTION_NAME_TABLE_SIZE);
}

// The match is exact and case-sensitive over the whole name.
const FunctionNameRow* FUNCTION_getRowByName(const char* name) {
    if (name == nullptr || name[0] == '\0') return nullptr;
    const std::string_view key(name);
    if (g_functionMap.empty()) {
        // Before start-up built the map (or after a failed build): compare row by row.
        for (const FunctionNameRow& row : FunctionNameTable) {
            if (key == row.name) return &row;
        }
        return nullptr;
    }
    auto it = g_functionMap.find(key);
    // Once a map is built, a miss is final and the compiled-in rows are not scanned as well.
    return it == g_functionMap.end() ? nullptr : it->second;
}

// The call form is dropped here; a caller that does not already know the signature needs
// FUNCTION_getRowByName.
ItemFunction FUNCTION_getByName(const char* name) {
    const FunctionNameRow* row = FUNCTION_getRowByName(name);
    return row != nullptr ? row->handler : nullptr;
}
