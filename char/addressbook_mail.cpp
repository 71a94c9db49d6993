// Mail between address-book holders: one card, the whole book, system texts, and the mail that the
// companion server or the built-in store hands over for a player online here.

#include <cstdio>
#include <cstring>
#include <string>

#include "char/addressbook.h"
#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_view.h"
#include "char/keshsv_proto.h"
#include "core/console.h"
#include "core/game_rules.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "core/util.h"
#include "ext/ext_services.h"
#include "guild/guild_services.h"
#include "net/connect.h"
#include "net/kwel_send.h"

namespace {

// Delivers mail between address-book holders: straight to the client when the recipient is online
// on this server, otherwise through ADDRESSBOOK_companionMessage. Client mail is stamped once by
// mailText on the sending side; keshsvproto_Message_recv sorts incoming mail into group, guild,
// system and card mail and passes the text on without a new stamp. A client is told which card a
// mail belongs to by the index in its own book, so card mail needs the recipient to hold the
// sender's card. Refusals go back as system mail, which is shown as plain lines and raises no
// further refusal.
constexpr int kMsgDelivered = 1285;
constexpr int kMsgGroupSent = 1287;
constexpr int kMsgNoCardOfYou = 1296;
constexpr int kMsgGuildMailOtherGuild = 1446;
constexpr int kMsgGuildMailReturned = 1447;

constexpr int kMailTextSize = 2048;
constexpr int kSysLineSize = 256;
// Logged positions are in blocks of 30 cells: x 95 is written as 3.
constexpr int kLogBlock = 30;
// Sender name of texts that belong to no player. keshsvproto_Message_recv compares it exactly and
// shows such mail as system lines.
constexpr const char* kSystem = "system";
// Recipient name that asks the receiving server to spread one message over many players instead of
// looking up an account.
constexpr const char* kGroup = "GrpMsg";

bool valid(const Chara* c) {
    return c && CHAR_CheckCharPointer(c) && c->data[CHAR_USE];
}

// Null for a bad pointer and for a record without a player block, so callers need just this one
// test before they index the book.
AddressBookEntry* bookOf(const Chara* c) {
    CharaPlayerExt* ext = valid(c) ? CHAR_getPlayerExt(c) : nullptr;
    return ext ? ext->addressBook : nullptr;
}

const char* cdkeyOf(const Chara* c) {
    return CHAR_getChar(c, CHAR_CDKEY);
}

// Puts the server's time before the text and "|-1" after it. tm_year counts from 1900 and tm_mon
// from 0, so 124 and 0 print as "2024/ 1". A null text becomes an empty one, and snprintf keeps
// the result inside `size`.
void mailText(const char* text, char* out, size_t size) {
    std::snprintf(out, size, "%4d/%2d/%2d %2d:%02d|%s|-1", NowTm.tm_year + 1900, NowTm.tm_mon + 1,
                  NowTm.tm_mday, NowTm.tm_hour, NowTm.tm_min, text ? text : "");
}

// Sends a refusal to the writer as system mail. The option lacks the guild bit, so the receiving
// side takes it to ADDRESSBOOK_sendSysMail and cannot refuse it again. Target 0 names no
// particular server.
void bounce(const char* toCdkey, int toReg, const char* text) {
    ADDRESSBOOK_companionMessage(kSystem, -1, toCdkey, toReg, text, ADDRESSBOOK_MAIL_SYSTEM, 0);
}

void logMail(Chara* sender, const char* kind, const char* text) {
    LOG_write(LOG_TALK, "%s:%s:%s:(%s),(%d,%d,%d,%d)(%d:%d)", cdkeyOf(sender),
              CHAR_getChar(sender, CHAR_NAME), kind, text, sender->data[CHAR_MAPID], sender->data[CHAR_FLOOR],
              sender->data[CHAR_X] / kLogBlock, sender->data[CHAR_Y] / kLogBlock, NowTm.tm_hour,
              NowTm.tm_min);
}

void logReceived(const char* fromCdkey, int fromRegnum, const char* text) {
    LOG_write(LOG_TALK, "CD=%s\tNM=%d\tT=%s", fromCdkey, fromRegnum, text);
}

// `b` decides how many arguments go to the translation, so the message text behind `id` must take
// as many strings as the caller passes.
void tell(Chara* c, int id, const char* a, const char* b = nullptr) {
    char line[512];
    if (b)
        TRANSLATE_format(line, sizeof line, id, a, b);
    else
        TRANSLATE_format(line, sizeof line, id, a);
    CHAR_sendSystemMessage(c, line);
}

// Returns the recipient's key and the target number as they came in, so the answer carries the
// same values as the message it confirms.
void acknowledge(const char* toCdkey, int toRegnum, int target) {
    keshsvproto_MessageAck_send(KeshLinkFd, toCdkey, toRegnum, "successful", target);
}

// Carries the message through the untyped argument of ADDRESSBOOK_forEachCard. It borrows its
// strings and lives on the caller's stack, so a visitor must not keep it after the walk.
struct GroupVisit {
    const char* fromCdkey;
    int fromRegnum;
    const char* text;
    int option;
};

// Group mail that reached this server: every online holder of the sender's card hears it.
void deliverGroup(AddressBookEntry* card, void* arg) {
    const GroupVisit* v = static_cast<GroupVisit*>(arg);
    const int fd = CHAR_viewFd(card->owner);
    if (fd < 0) return;
    // The index is the card's place in the holder's own book, not in the sender's, because the
    // holder's client looks it up there.
    kwelproto_Mhbt_send(fd, card->bookIndex, v->text, v->option);
    logReceived(v->fromCdkey, v->fromRegnum, v->text);
}

// Guild mail for `recipient`: delivered under the sender's member number, or sent back as a notice.
void guildMail(Chara* recipient, const char* fromCdkey, int fromRegnum, const char* text, int option) {
    CharaPlayerAux* aux = CHAR_getPlayerAux(recipient);
    // -1 stands for no guild; 0 is accepted as a guild number by the test below.
    const int guildId = aux ? aux->data[CHAR_AUX_GUILDID] : -1;
    GuildRecord* g = guildId >= 0 ? GUILD_getGuild(guildId) : nullptr;
    if (g) {
        if (const GuildMember* m = GUILD_findMember(g, fromCdkey, fromRegnum)) {
            const int fd = CHAR_viewFd(recipient);
            if (fd >= 0) {
                // Rll <member number:i> <text:s> <option:i>, the option cut to its low byte
                kwelproto_Rll_send(fd, m->registSeq, text, option & 0xff);
                logReceived(fromCdkey, fromRegnum, text);
            }
            // Once the sender is known as a member the mail counts as handled, even if the
            // recipient has no connection to show it on; no notice goes back.
            return;
        }
    }
    const char* name = CHAR_getChar(recipient, CHAR_NAME);
    // With no card excluded, a card about the sender in some player's book will do: it supplies
    // the sender's name, guild and server number for the notice.
    AddressBookEntry* card = ADDRESSBOOK_FindHashEntry(fromCdkey, fromRegnum, nullptr);
    char notice[512];
    // The first notice is for a recipient without a guild or a sender whose card shows none (-1).
    // Its second name is the sender's when both guild and card were found, else the recipient's
    // own. The other notice covers a sender who is not in the recipient's guild but whose card
    // does not show -1, or who has no card.
    if (!g || (card && card->guildId == -1))
        TRANSLATE_format(notice, sizeof notice, kMsgGuildMailOtherGuild, name,
                         !g || !card ? name : card->charName);
    else
        TRANSLATE_format(notice, sizeof notice, kMsgGuildMailReturned, name);
    // A card tells which server the sender is on, so the notice can be shown here directly;
    // without one it has to go through the companion.
    if (card)
        ADDRESSBOOK_sendSystemMail(card, notice);
    else
        bounce(fromCdkey, fromRegnum, notice);
}

}  // namespace

void ADDRESSBOOK_companionMessage(const char* from, int fromReg, const char* to, int toReg, const char* text,
                                  int option, int target) {
    // Both ways carry this server's number as the origin, followed by the target server. Callers
    // pass target 0 when they have no server to name.
    if (GameRules.embeddedkeshsv)
        KESHSV_Message(from, fromReg, to, toReg, text, option, SetupConfig.servernumber, target);
    else
        keshsvproto_Message_send(KeshLinkFd, from, fromReg, to, toReg, text, option, SetupConfig.servernumber,
                                 target);
}

bool ADDRESSBOOK_isMailableCdkey(const char* cdkey) {
    if (!cdkey || !cdkey[0]) return false;
    // A player with such an id would have his mail taken for system text or a group send by
    // keshsvproto_Message_recv. The test ignores case, so "SYSTEM" is refused as well.
    if (strcasecmp(cdkey, kSystem) == 0 || strcasecmp(cdkey, kGroup) == 0) return false;
    return std::strpbrk(cdkey, "#|, ") == nullptr;
}

void ADDRESSBOOK_ClientMail(Chara* sender, int index, const char* text, int option) {
    AddressBookEntry* book = bookOf(sender);
    // The index comes from the client, so it is checked against the book before the card is
    // touched; a free slot is refused too.
    if (!book || index < 0 || index >= ADDRESSBOOK_MAX || !book[index].use) return;
    if (!ADDRESSBOOK_isMailableCdkey(cdkeyOf(sender))) return;
    const AddressBookEntry& card = book[index];
    char mail[kMailTextSize];
    mailText(text, mail, sizeof mail);
    const int senderReg = sender->data[CHAR_REGISTNUMBER];
    // Whether the player is found on this server decides the route, not the server number on the
    // card; that number serves just as the target of the companion message.
    if (Chara* target = ADDRESSBOOK_getCharPointer(card.cdkey, card.registNumber)) {
        const int theirs = ADDRESSBOOK_getIndex(target, cdkeyOf(sender), senderReg);
        // Without the sender's card in the recipient's book there is no index to deliver under.
        // The sender is told so, and the mail is neither counted nor confirmed.
        if (theirs == -1) {
            tell(sender, kMsgNoCardOfYou, CHAR_getChar(target, CHAR_NAME), CHAR_getChar(target, CHAR_NAME));
            return;
        }
        const int fd = CHAR_viewFd(target);
        if (fd >= 0) {
            // Mhbt <card index:i> <text:s> <option:i>
            kwelproto_Mhbt_send(fd, theirs, mail, option);
            logMail(sender, "Mail", mail);
        }
    } else {
        ADDRESSBOOK_companionMessage(cdkeyOf(sender), senderReg, card.cdkey, card.registNumber, mail, option,
                                     card.serverNumber);
    }
    // Reached by mail handled here and by mail given to the companion alike, so for the latter the
    // confirmation means handed over, not read.
    sender->data[CHAR_SENDMAILCOUNT] += 1;
    tell(sender, kMsgDelivered, card.charName);
}

void ADDRESSBOOK_ClientGroupMail(Chara* sender, int onlineOnly, const char* text, int option) {
    // Runs before the sender is checked, hence the valid() test around the name.
    CONSOLE_printf("receive Group Mail:from(%s) to(%d) \n",
                   valid(sender) ? CHAR_getChar(sender, CHAR_NAME) : "", onlineOnly);
    AddressBookEntry* book = bookOf(sender);
    if (!book || CHAR_viewFd(sender) < 0) return;
    if (!ADDRESSBOOK_isMailableCdkey(cdkeyOf(sender))) return;
    char mail[kMailTextSize];
    mailText(text, mail, sizeof mail);
    // Indexed by server number 1 to ADDRESSBOOK_SERVERMAX; place 0 stays unused because server 0
    // means offline and is handled card by card.
    int perServer[ADDRESSBOOK_SERVERMAX + 1] = {};
    int delivered = 0;
    const int senderReg = sender->data[CHAR_REGISTNUMBER];
    for (int i = 0; i < ADDRESSBOOK_MAX; ++i) {
        const AddressBookEntry& card = book[i];
        if (!card.use) continue;
        // A server number the cluster cannot have counts as offline.
        const int server =
            card.serverNumber >= 0 && card.serverNumber <= ADDRESSBOOK_SERVERMAX ? card.serverNumber : 0;
        if (server != 0 && server == SetupConfig.servernumber) {
            Chara* target = ADDRESSBOOK_getCharPointer(card.cdkey, card.registNumber);
            // The card says its player is online here but no such player is found. The card is
            // reported and skipped, and the rest of the book still gets the mail.
            if (!target) {
                CONSOLE_printf("%s:%d Addressbook Char pointer Error!!(%s:%d,%d) \n", __FILE__, __LINE__,
                               cdkeyOf(sender), senderReg, i);
                continue;
            }
            const int theirs = ADDRESSBOOK_getIndex(target, cdkeyOf(sender), senderReg);
            // Same rule as for single mail, but a holder who lacks the sender's card is passed
            // over without a notice.
            if (theirs < 0) continue;
            const int fd = CHAR_viewFd(target);
            if (fd >= 0) {
                kwelproto_Mhbt_send(fd, theirs, mail, option);
                ++delivered;
            }
        } else if (server == 0) {
            // Offline holders get a message of their own with target 0, and only if the sender did
            // not limit the mail to players online.
            if (onlineOnly != 0) continue;
            ADDRESSBOOK_companionMessage(cdkeyOf(sender), senderReg, card.cdkey, card.registNumber, mail,
                                         option, 0);
        } else {
            // Cards on another server are just counted here; the loop below sends one message to
            // that server. With cards on servers 3, 3 and 5, two messages go out, and the
            // receiving server finds the holders through the card hash.
            ++perServer[server];
        }
    }
    for (int s = 1; s <= ADDRESSBOOK_SERVERMAX; ++s) {
        if (perServer[s] <= 0) continue;
        ADDRESSBOOK_companionMessage(cdkeyOf(sender), senderReg, kGroup, 0, mail, option, s);
        // A remote server counts as one, however many cards lie on it, so `delivered` tells that
        // something was sent, not how many players were reached.
        ++delivered;
    }
    if (delivered > 0) {
        tell(sender, kMsgGroupSent, "");
        logMail(sender, "GroupMail", mail);
        sender->data[CHAR_SENDMAILCOUNT] += 1;
    }
}

// Returns 1 when the player is online here, even if the text has nothing to show, and 0 otherwise.
// The text is split at the two characters backslash and n, not at a real line break.
int ADDRESSBOOK_sendSysMail(const char* cdkey, int registNumber, const char* text) {
    if (!cdkey || !cdkey[0]) return 0;
    Chara* c = ADDRESSBOOK_getCharPointer(cdkey, registNumber);
    if (!c) return 0;
    const std::string all = text ? text : "";
    size_t start = 0;
    // The equal sign lets a text that ends in the separator reach its last, empty piece. For
    // ab\ncd (6 characters) the pieces are 0 to 2 and 4 to 6, then the end test leaves the loop.
    while (start <= all.size()) {
        size_t end = all.find("\\n", start);
        if (end == std::string::npos) end = all.size();
        // A piece longer than a system line is cut to it at a character boundary.
        char piece[kSysLineSize];
        const std::string part = all.substr(start, end - start);
        UTIL_strncpyDbcs(piece, part.c_str(), sizeof piece, 1);
        if (SetupConfig.debuglevel > 4) CONSOLE_printf("%s:%d SYSMAIL(%s) \n", __FILE__, __LINE__, piece);
        // Empty pieces, as between two separators in a row, give no blank line.
        if (piece[0]) CHAR_sendSystemMessage(c, piece);
        if (end == all.size()) break;
        // Steps over both characters of the separator.
        start = end + 2;
    }
    return 1;
}

void ADDRESSBOOK_sendSystemMail(const AddressBookEntry* card, const char* text) {
    if (!card) return;
    // The card's own server number picks the route here; if the player is not found on this server
    // after all, the text is dropped, as the result of the call is not used.
    if (card->serverNumber == SetupConfig.servernumber) {
        ADDRESSBOOK_sendSysMail(card->cdkey, card->registNumber, text);
        return;
    }
    ADDRESSBOOK_companionMessage(kSystem, 0, card->cdkey, card->registNumber, text, ADDRESSBOOK_MAIL_SYSTEM,
                                 card->serverNumber);
}

void keshsvproto_Message_recv(const char* fromCdkey, int fromRegnum, const char* toCdkey, int toRegnum,
                              const char* text, int option, int target) {
    if (!toCdkey) toCdkey = "";
    if (!text) text = "";
    // Mail without a sender is shown as system text and acknowledged whether or not the player was
    // online, so `shown` matters to the console line alone.
    if (!fromCdkey || !fromCdkey[0]) {
        const int shown = ADDRESSBOOK_sendSysMail(toCdkey, toRegnum, text);
        CONSOLE_printf("Null Mail(%d): from(%s,%d,%d)", shown, fromCdkey ? fromCdkey : "", fromRegnum,
                       target);
        acknowledge(toCdkey, toRegnum, target);
        return;
    }
    if (std::strcmp(toCdkey, kGroup) == 0) {
        if (option & ADDRESSBOOK_MAIL_GUILD) {
            // Refused (no such guild or sender): nothing is acknowledged.
            if (GUILD_groupMail(fromCdkey, fromRegnum, toRegnum, text, option) != 1) return;
        } else {
            GroupVisit visit{fromCdkey, fromRegnum, text, option};
            // The walk finds the holders by the sender's account, so the message needs no list of
            // recipients. `visit` may live on the stack because it is used during this call.
            ADDRESSBOOK_forEachCard(fromCdkey, fromRegnum, deliverGroup, &visit);
        }
        acknowledge(toCdkey, toRegnum, target);
        return;
    }
    Chara* recipient = ADDRESSBOOK_getCharPointer(toCdkey, toRegnum);
    // A recipient who is not on this server leaves the message unacknowledged.
    if (!recipient) return;
    const bool fromSystem = std::strcmp(fromCdkey, kSystem) == 0;
    // A notice from "system" with number -1 is kept out of the guild path even with the guild bit
    // set. Otherwise guildMail would look for "system" among the members and answer the notice
    // with another one.
    if ((option & ADDRESSBOOK_MAIL_GUILD) && (fromRegnum != -1 || !fromSystem)) {
        guildMail(recipient, fromCdkey, fromRegnum, text, option);
    } else if (fromSystem) {
        ADDRESSBOOK_sendSysMail(toCdkey, toRegnum, text);
    } else {
        const int theirs = ADDRESSBOOK_getIndex(recipient, fromCdkey, fromRegnum);
        if (theirs == -1) {
            char notice[512];
            const char* name = CHAR_getChar(recipient, CHAR_NAME);
            TRANSLATE_format(notice, sizeof notice, kMsgNoCardOfYou, name, name);
            // The writer is on the far side of the companion, so the missing card is reported by
            // system mail and not by tell(), as ADDRESSBOOK_ClientMail does.
            bounce(fromCdkey, fromRegnum, notice);
        } else if (const int fd = CHAR_viewFd(recipient); fd >= 0) {
            kwelproto_Mhbt_send(fd, theirs, text, option);
            logReceived(fromCdkey, fromRegnum, text);
        }
    }
    // Also reached when the mail was refused or the recipient had no connection: the
    // acknowledgement means that this server has dealt with the message.
    acknowledge(toCdkey, toRegnum, target);
}
