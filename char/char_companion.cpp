// What a player publishes to the companion server: its address-book card (with the "param" notice)
// and its gold and duel ranking entries. While the built-in store is on they go to its queue.

#include <cstdio>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/keshsv_proto.h"
#include "core/game_rules.h"
#include "core/setup_config.h"
#include "core/util.h"
#include "ext/keshsv.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "skill/skill_services.h"

namespace {

constexpr int kKeySize = 1024;
constexpr int kLabelSize = 1024;
constexpr int kGuildCardFlags = 114;  // what a member's card change tells the guild

// The serial of the player's connection record, also while it is leaving; -1 without one.
int connectionSerial(const Chara* chara) {
    const int fd = chara->data[CHAR_FD];
    if (!ConnectTable || fd < 0 || fd >= ConnectTableSize || !ConnectTable[fd].use) return -1;
    return ConnectTable[fd].serial;
}

void updateRanking(Chara* chara, const char* table, int value, const char* label) {
    char key[kKeySize];
    KESHSV_makePlayerKey(CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER], key, sizeof key);
    if (value < 0) value = 0;
    char escaped[kLabelSize];
    UTIL_escapeField(label, escaped, sizeof escaped);
    const int serial = connectionSerial(chara);
    const int object = chara->data[CHAR_OBJINDEX];
    // The built-in store keeps the label as it is and escapes it into its pages itself; without it a
    // page would show no level, job or name and could not mark the viewer's own line.
    if (GameRules.embeddedkeshsv != 0)
        KESHSV_UpdateEntryInt(table, key, value, serial, object, label);
    else
        keshsvproto_DBUpdateEntryInt_send(KeshLinkFd, table, key, value, escaped, serial, object);
}

}  // namespace

void CHAR_updateGoldRanking(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const char* job = JOB_getJobName(chara->data[CHAR_MAINJOB]);
    char label[kLabelSize];
    std::snprintf(label, sizeof label, "%d|%s|%s", chara->data[CHAR_LV], job ? job : "",
                  CHAR_getChar(chara, CHAR_NAME));
    updateRanking(chara, "db_gold", chara->data[CHAR_GOLD], label);
}

void CHAR_updateDuelRanking(Chara* chara) {
    if (!CHAR_CheckCharPointer(chara)) return;
    char label[kLabelSize];
    std::snprintf(label, sizeof label, "%d|%s", chara->data[CHAR_LV], CHAR_getChar(chara, CHAR_NAME));
    updateRanking(chara, "db_duel", chara->data[CHAR_DUELPOINT], label);
}

int CHAR_makeAddressBookCard(const Chara* chara, int online, char* out, int size) {
    const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    const int guildId = aux ? aux->data[CHAR_AUX_GUILDID] : -1;
    // The title is escaped like the name, so a "|" in it cannot shift the card's fields.
    char title[128];
    UTIL_escapeField(CHAR_getChar(chara, CHAR_OWNTITLE), title, sizeof title);
    return std::snprintf(out, static_cast<size_t>(size), "%d|%d|%s|%d|%d|",
                         online ? SetupConfig.servernumber : 0, chara->data[CHAR_LV], title,
                         chara->data[CHAR_FACEIMAGENUMBER], guildId);
}

void CHAR_updateAddressBookEntry(Chara* chara, int online) {
    if (!CHAR_CheckCharPointer(chara)) return;
    const CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    if (aux && aux->data[CHAR_AUX_GUILDID] != -1) {
        GUILD_updateMember(chara, kGuildCardFlags);
        return;
    }
    if (connectionSerial(chara) < 0) return;
    if (GameRules.embeddedkeshsv == 0 && (KeshLinkFd < 0 || KeshConnected != 1)) return;
    char key[kKeySize];
    KESHSV_makePlayerKey(CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER], key, sizeof key);
    char card[256];
    CHAR_makeAddressBookCard(chara, online, card, sizeof card);
    keshsvproto_DBUpdateEntryString_send(KeshLinkFd, "db_addressbook", key, card, connectionSerial(chara));
    keshsvproto_Broadcast_send(KeshLinkFd, CHAR_getChar(chara, CHAR_CDKEY), chara->data[CHAR_REGISTNUMBER],
                               "param", 0);
}
