// The pet-mail letter table with its file "petmail.txt", and the two rule files of pet mail (the
// places a pet cannot deliver to, and the failure chances).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "char/char_services.h"
#include "char/petmail.h"
#include "core/console.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/util.h"

// Keeps the pet-mail letters in one heap array of slots, carries them over a restart in a text
// file, and holds two lists of three-number rules read by a shared parser. PETMAIL_InitOffMsg has
// to run before letters can be stored: it builds the array, then fills it from the file.
// PETMAIL_SaveOffMsg writes the used slots back under their index. A nonzero Use marks a slot as
// taken, and zeroing the slot frees it. Loading a rule file replaces the list read before, and the
// lookups work on that list in memory.
OffMsgTable PETMAIL_offMsg = {nullptr, 0, -1};

namespace {

constexpr const char* kSrc = "char/petmail_table";
constexpr const char* kLetterFile = "petmail.txt";
constexpr int kLineMax = 2048;
constexpr int kNameEscaped = 64;
// Room for twice the 512 text bytes plus 8, so 1,032. With four names of at most 63 characters,
// five numbers of at most 11 and 11 separators, a written line stays near 1,349 characters and
// fits the kLineMax buffer of the reader.
constexpr int kTextEscaped = PETMAIL_TEXT_LEN * 2 + 8;
constexpr int kMsgImpossibleRead = 339;  // "[核心]成功读取到 %d 条宠物邮件禁止区域数据\n"
constexpr int kMsgMistakeRead = 340;     // "[核心]成功读取到 %d 条宠物邮件失败几率数据\n"

// One rule line. The forbidden places use second as map set and third as floor; the failure table
// uses third as a weight.
struct RuleRow {
    int id, second, third;
};
std::vector<RuleRow> g_impossible;
std::vector<RuleRow> g_mistake;
int g_mistakeSum = 0;

// The field of a letter line, 1-based; false when the line has no such field.
bool field(const char* line, int index, char* out, size_t size) {
    return UTIL_GETFIELD(line, "|", index, out, size) != 0;
}

void copyText(char* dst, size_t size, const char* src) {
    std::snprintf(dst, size, "%s", src);
}

// Reads one rule file: rows of up to three tab-separated integers, "#" lines and empty lines left out.
int readRuleFile(const char* path, std::vector<RuleRow>* rows, int doneMessage) {
    // Cleared before the open, so a file that cannot be opened leaves an empty list, not the old
    // rules.
    rows->clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        CONSOLE_printf("file open error\n");
        return 0;
    }
    char line[kLineMax];
    // The first pass only sizes the reserve below; rows rejected later make the count too high,
    // which does no harm.
    int count = 0;
    while (std::fgets(line, sizeof line, f))
        if (line[0] != '#' && line[0] != '\n' && line[0] != '\r') ++count;
    if (std::fseek(f, 0, SEEK_SET) != 0) {
        CONSOLE_printf("%s:%d Seek Error\n", kSrc, __LINE__);
        std::fclose(f);
        return 0;
    }
    rows->reserve(static_cast<size_t>(count));
    int lineNo = 0, maxId = -1;
    while (std::fgets(line, sizeof line, f)) {
        ++lineNo;
        if (line[0] == '#' || line[0] == '\n' || line[0] == '\r') continue;
        UTIL_cutCrLf(line);
        // A field that is present but empty keeps its -1, while a line with fewer than three
        // fields is reported and dropped.
        RuleRow row{-1, -1, -1};
        int* values[3] = {&row.id, &row.second, &row.third};
        int found = 0;
        for (int i = 0; i < 3; ++i) {
            char text[64];
            if (!UTIL_GETFIELD(line, "\t", i + 1, text, sizeof text)) break;
            ++found;
            if (text[0] != '\0') *values[i] = UTIL_atoiClamped(text);
        }
        if (found < 3) {
            CONSOLE_printf("%s:%d Syntax Error file:%s line:%d\n", kSrc, __LINE__, path, lineNo);
            continue;
        }
        if (row.id > maxId) maxId = row.id;
        rows->push_back(row);
    }
    std::fclose(f);
    // A highest id below 1 is only reported; the load still succeeds with the rows it has.
    if (maxId < 1) CONSOLE_printf("%s:%d id error maxid=%d\n", kSrc, __LINE__, maxId);
    CONSOLE_msg(doneMessage, static_cast<int>(rows->size()));
    return 1;
}

void storePath(char* out, size_t size) {
    std::snprintf(out, size, "%s/%s", SetupConfig.storedir, kLetterFile);
}

}  // namespace

OffMsg* PETMAIL_getOffMsg(int index) {
    if (!PETMAIL_offMsg.slots || index < 0 || index >= PETMAIL_offMsg.size) return nullptr;
    return &PETMAIL_offMsg.slots[index];
}

// The search starts after last and tries that slot itself at the end: with 4 slots and last at 2
// the order is 3, 0, 1, 2. It changes neither Use nor last, so the caller must mark the slot
// before asking again, or it gets the same index. A table of size 0 skips the loop and its modulo
// and gives -1.
int PETMAIL_takeOffMsg() {
    const int n = PETMAIL_offMsg.size;
    for (int k = 1; k <= n; ++k) {
        const int i = ((PETMAIL_offMsg.last + k) % n + n) % n;
        if (!PETMAIL_offMsg.slots[i].Use) return i;
    }
    return -1;
}

// An index outside the table is ignored.
void PETMAIL_freeOffMsg(int index) {
    OffMsg* m = PETMAIL_getOffMsg(index);
    if (m) std::memset(m, 0, sizeof *m);
}

// Works before any start-up too, since deleting a null pointer does nothing. Pointers obtained
// from PETMAIL_getOffMsg are invalid afterwards.
void PETMAIL_endOffMsg() {
    delete[] PETMAIL_offMsg.slots;
    PETMAIL_offMsg = {nullptr, 0, -1};
}

void PETMAIL_readOffMsgFile(const char* path) {
    FILE* f = std::fopen(path, "rt");
    if (!f) return;
    char line[kLineMax];
    int read = 0;
    while (std::fgets(line, sizeof line, f)) {
        UTIL_cutCrLf(line);
        if (line[0] == '\0') continue;
        char text[kTextEscaped];
        field(line, 1, text, sizeof text);
        const int index = UTIL_atoiClamped(text);
        if (index < 0 || index >= PETMAIL_offMsg.size) {
            CONSOLE_printf("index over offmsg_max [%d]\n", index);
            continue;
        }
        OffMsg* m = &PETMAIL_offMsg.slots[index];
        // The first line for an index wins; a later duplicate is reported and skipped.
        if (m->Use) {
            CONSOLE_printf("offmsg already use index[%d]\n", index);
            continue;
        }
        char values[7][kTextEscaped];
        bool ok = true;
        for (int i = 0; i < 7 && ok; ++i) ok = field(line, i + 2, values[i], sizeof values[i]);
        if (!ok) {
            CONSOLE_printf("read error line[%d]\n", read);
            continue;
        }
        // Built aside and copied into the slot once the required fields are read, so a broken line
        // leaves its slot free.
        OffMsg letter{};
        letter.Use = 1;
        letter.SendTime = static_cast<int64_t>(std::strtoul(values[0], nullptr, 10));
        letter.Option = UTIL_atoiClamped(values[1]);
        copyText(letter.Text, sizeof letter.Text, UTIL_unescapeField(values[2]));
        copyText(letter.ToCdKey, sizeof letter.ToCdKey, UTIL_unescapeField(values[3]));
        copyText(letter.ToName, sizeof letter.ToName, UTIL_unescapeField(values[4]));
        copyText(letter.FromCdKey, sizeof letter.FromCdKey, UTIL_unescapeField(values[5]));
        copyText(letter.FromName, sizeof letter.FromName, UTIL_unescapeField(values[6]));
        // The registration numbers follow the eight fields; a file from before them reads 0.
        char reg[32];
        if (field(line, 9, reg, sizeof reg)) letter.ToRegistNumber = UTIL_atoiClamped(reg);
        if (field(line, 10, reg, sizeof reg)) letter.FromRegistNumber = UTIL_atoiClamped(reg);
        *m = letter;
        ++read;
    }
    std::fclose(f);
}

int PETMAIL_writeOffMsgFile(const char* path) {
    FILE* f = std::fopen(path, "wt");
    if (!f) return 0;
    for (int i = 0; i < PETMAIL_offMsg.size; ++i) {
        const OffMsg& m = PETMAIL_offMsg.slots[i];
        if (!m.Use) continue;
        char text[kTextEscaped], toKey[kNameEscaped], toName[kNameEscaped], fromKey[kNameEscaped],
            fromName[kNameEscaped];
        // Every text is escaped, so a "|" or a line end in a letter cannot forge fields or lines.
        UTIL_escapeField(m.Text, text, sizeof text);
        UTIL_escapeField(m.ToCdKey, toKey, sizeof toKey);
        UTIL_escapeField(m.ToName, toName, sizeof toName);
        UTIL_escapeField(m.FromCdKey, fromKey, sizeof fromKey);
        UTIL_escapeField(m.FromName, fromName, sizeof fromName);
        // The index leads the line so that a letter returns to the same slot at the next start; if
        // the table is smaller by then, letters beyond its size are not loaded.
        std::fprintf(f, "%d|%u|%d|%s|%s|%s|%s|%s|%d|%d|\n", i, static_cast<unsigned>(m.SendTime), m.Option,
                     text, toKey, toName, fromKey, fromName, m.ToRegistNumber, m.FromRegistNumber);
    }
    std::fclose(f);
    return 1;
}

// The slots are value-initialised, so all start free, and size is set before the file is read
// because the reader checks each index against it. A count of 0 or less allocates one slot but
// keeps size 0, so no index is valid. A missing letter file still gives 1; only a failed
// allocation gives 0.
int PETMAIL_InitOffMsg(int count) {
    PETMAIL_endOffMsg();
    if (count < 0) count = 0;
    PETMAIL_offMsg.slots = new (std::nothrow) OffMsg[static_cast<size_t>(count > 0 ? count : 1)]();
    if (!PETMAIL_offMsg.slots) return 0;
    PETMAIL_offMsg.size = count;
    PETMAIL_offMsg.last = -1;
    char path[256];
    storePath(path, sizeof path);
    PETMAIL_readOffMsgFile(path);
    PETMAIL_markStartUp();
    return 1;
}

void PETMAIL_SaveOffMsg() {
    char path[256];
    storePath(path, sizeof path);
    PETMAIL_writeOffMsgFile(path);
}

int PETMAIL_readImpossibleFileAt(const char* path) {
    return readRuleFile(path, &g_impossible, kMsgImpossibleRead);
}

int PETMAIL_readMistakeFileAt(const char* path) {
    if (!readRuleFile(path, &g_mistake, kMsgMistakeRead)) return 0;
    // Restarted so that a reload does not add to the old sum. Weights of 0 or less are left out:
    // 30, -1 and 20 give 50.
    g_mistakeSum = 0;
    for (const RuleRow& r : g_mistake)
        if (r.third > 0) g_mistakeSum += r.third;
    return 1;
}

int PETMAIL_ReadImpossibleFile() {
    return PETMAIL_readImpossibleFileAt(SetupConfig.petmailimpossiblefile);
}
int PETMAIL_ReadMistakeFile() {
    return PETMAIL_readMistakeFileAt(SetupConfig.petmailmistakefile);
}

// Both map set and floor must match the same row; the id plays no part, and an empty list forbids
// nothing.
int PETMAIL_isImpossiblePlace(int mapSet, int floor) {
    for (const RuleRow& r : g_impossible)
        if (r.second == mapSet && r.third == floor) return 1;
    return 0;
}
int PETMAIL_mistakeRows() {
    return static_cast<int>(g_mistake.size());
}
int PETMAIL_mistakeWeightSum() {
    return g_mistakeSum;
}
