// The workers of the save commands 4 and 5 and the main-loop completions of commands 3, 4 and 5 (they
// hand a loaded character to the world or free it, finish a logout, and release a save copy), and the
// reply table through which every completion reaches the connection that asked.

#include <cstdio>
#include <cstring>

#include "char/char_base.h"
#include "char/char_save.h"
#include "core/alloc.h"
#include "core/console.h"
#include "core/log.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_char.h"
#include "db/db_replies.h"
#include "db/db_services.h"
#include "guild/guild_services.h"
#include "item/item.h"
#include "lua/lua_event_names.h"
#include "lua/npc_lua.h"

namespace {

constexpr const char* kSrc = "db.c";

void freeLoaded(Chara* chara) {
    if (!chara) return;
    DB_freeCharaBelongings(chara);
    CHAR_freeChara(chara);
}

// A loaded character that no world takes is freed and its account given back (on a worker: the main
// loop waits for no database), as for a login whose connection went away.
void nobodyTakes(Chara* chara, int, int) {
    char cdkey[32];
    std::snprintf(cdkey, sizeof cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
    freeLoaded(chara);
    DB_queueUnlock(cdkey);
}

// The answers while nobody waits for a job: before the network layer installs its own, and for the
// entries it leaves empty.
constexpr DbReplies kNobodyWaits{
    .findBySerial = [](int) { return -1; },
    .endLoginStep = [](int) {},
    .closeConnection = [](int) { return false; },
    .charList = [](int, int, const char*) {},
    .charCreated = [](int, const DbJob&, const char*, int) {},
    .charDeleted = [](int, const char*, const char*) {},
    .loginFailed = [](int, const char*) {},
    .enterWorld = nobodyTakes,
    .logoutDone = [](int, const char*, const char*) {},
    .lockNotice = [](const char*, const char*) {},
};

constinit DbReplies g_replies = kNobodyWaits;

void callSaved(int index, int result) {
    if (!Script_Lua) return;
    const int zero = 0;
    NPC_Lua_CallEvent2(Script_Lua, LuaEvent::CharaSavedEvent, &zero, index, result);
}

// Whether another player of the same account is in the world already.
bool accountInWorld(const Chara* chara) {
    const char* cdkey = CHAR_getChar(chara, CHAR_CDKEY);
    for (int i = 0; i < CHAR_playerNum; ++i) {
        const Chara* c = &CHAR_charaArray[i];
        if (c == chara || !c->data[CHAR_USE] || c->data[CHAR_ACTIVE] != 1) continue;
        if (c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) continue;
        if (std::strcmp(CHAR_getChar(c, CHAR_CDKEY), cdkey) == 0) return true;
    }
    return false;
}

// Each empty entry of `from` keeps the one of `fallback`.
template <typename Fn>
void keepFilled(Fn& entry, Fn from, Fn fallback) {
    entry = from ? from : fallback;
}

// A player who entered the world takes its member slot: it is attached to the slot, or leaves a guild
// it had left or that is being dissolved.
void guildAtLogin(Chara* chara, bool rowGone) {
    CharaPlayerAux* aux = CHAR_getPlayerAux(chara);
    if (!aux || aux->data[CHAR_AUX_GUILDID] == -1) return;
    // The guild list's record; a guild the load read for this character alone stands in for it.
    GuildRecord* guild = GUILD_getGuild(aux->data[CHAR_AUX_GUILDID]);
    GuildRecord* own = CHAR_getGuild(chara);
    if (guild && own && own != guild) {
        GUILD_freeGuild(own);  // read by the load while the list got it: the list's record stands
    } else if (!guild && own) {
        GUILD_DB_linkLoadedGuild(own);  // a guild of the database the list did not hold yet
        guild = own;
    }
    // A guild whose row is gone and that the list does not hold lets the character go; no record
    // otherwise means the row could not be read, and clearing the fields would be saved for good.
    if (!guild && rowGone) DB_detachGuild(chara);
    if (!guild) return;
    CHAR_setPtr(chara, CHAR_GUILD_PTR, guild);
    if (!GUILD_getMyMemberEntry(chara)) {
        // Its row names the guild, its entry is missing: the entry is made of the character's own values,
        // the ones its row holds.
        GuildMemberRow row{};
        row.level = chara->data[CHAR_LV];
        row.graphicNo = chara->data[CHAR_FACEIMAGENUMBER];
        row.sequence = aux->data[CHAR_AUX_SEQUENCE];
        row.registNumber = chara->data[CHAR_REGISTNUMBER];
        std::snprintf(row.cdkey, sizeof row.cdkey, "%s", CHAR_getChar(chara, CHAR_CDKEY));
        std::snprintf(row.name, sizeof row.name, "%s", CHAR_getChar(chara, CHAR_NAME));
        row.titleId = aux->data[CHAR_AUX_TITLEID];
        std::snprintf(row.ownTitle, sizeof row.ownTitle, "%s", CHAR_getChar(chara, CHAR_OWNTITLE));
        GUILD_DB_addMemberRow(guild, row);
    }
    GUILD_memberLogin(chara);
}

// A player who leaves the world lets go of its member slot.
void guildAtLogout(Chara* chara) {
    GUILD_memberLogout(chara);
}

}  // namespace

void DB_setReplies(const DbReplies& r) {
    const DbReplies& n = kNobodyWaits;
    keepFilled(g_replies.findBySerial, r.findBySerial, n.findBySerial);
    keepFilled(g_replies.endLoginStep, r.endLoginStep, n.endLoginStep);
    keepFilled(g_replies.closeConnection, r.closeConnection, n.closeConnection);
    keepFilled(g_replies.charList, r.charList, n.charList);
    keepFilled(g_replies.charCreated, r.charCreated, n.charCreated);
    keepFilled(g_replies.charDeleted, r.charDeleted, n.charDeleted);
    keepFilled(g_replies.loginFailed, r.loginFailed, n.loginFailed);
    keepFilled(g_replies.enterWorld, r.enterWorld, n.enterWorld);
    keepFilled(g_replies.logoutDone, r.logoutDone, n.logoutDone);
    keepFilled(g_replies.lockNotice, r.lockNotice, n.lockNotice);
}

const DbReplies& DB_getReplies() {
    return g_replies;
}

int DB_findJobConnection(const DbJob* job, bool checkFd) {
    if (!job || job->serial < 0) return -1;
    const int i = g_replies.findBySerial(job->serial);
    if (i < 0) return -1;
    if (checkFd && i != job->fd) {
        CONSOLE_printf("%s:%d %s", kSrc, __LINE__, TRANSLATE_format(nullptr, 0, 2030, kSrc, __LINE__));
        return -1;
    }
    return i;
}

namespace {

int saveLogoutWork(DbJob* job) {
    auto* chara = static_cast<Chara*>(job->payload1);
    // A character a script deleted while it was online has no rows left to write: its logout only
    // unlocks the account (the deletion ran first, jobs of one account run in order).
    const CharaPlayerExt* ext = chara ? CHAR_getPlayerExt(chara) : nullptr;
    const int saved = ext && ext->deleted ? 1 : chara ? DB_saveCharacterWith(chara, job->guildCopy) : 0;
    // The account is unlocked whether or not the save went through: a failed save must not keep
    // the player out of the game.
    DB_unlockAccount(job->cdkey);
    job->result = saved;
    DB_setText(job, saved ? "" : "Cannot save");
    return saved;
}

int saveLogoutComplete(DbJob* job);

}  // namespace

int DB_saveLogoutWorker(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    return job ? saveLogoutWork(job) : 0;
}

int DB_saveLogoutNow(const DbJob* request) {
    if (!request) return 0;
    DbJob job = *request;
    job.text = nullptr;
    job.textSize = 0;
    job.next = job.prev = nullptr;
    DB_setText(&job, "");
    job.guildCopy = GUILD_DB_makeSaveCopy(static_cast<Chara*>(job.payload1));
    const int saved = saveLogoutWork(&job);
    saveLogoutComplete(&job);
    GUILD_DB_freeSaveCopy(job.guildCopy);
    if (job.text) MyFree(job.text, kSrc, __LINE__);
    return saved;
}

int DB_saveCharWorker(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* copy = static_cast<Chara*>(job->payload1);
    job->result = copy ? DB_saveCharacterWith(copy, job->guildCopy) : 0;
    return job->result;
}

int DB_loadCharCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    if (job->payload2) {
        MyFree(job->payload2, kSrc, __LINE__);
        job->payload2 = nullptr;
    }
    auto* chara = static_cast<Chara*>(job->payload1);
    job->payload1 = nullptr;
    const int conn = DB_findJobConnection(job, false);
    if (conn < 0) {
        // Nobody waits for this character: free it and give its account back.
        if (job->result == 1 && chara) {
            freeLoaded(chara);
            DB_queueUnlock(job->cdkey);
        }
        return 1;
    }
    const int fd = DB_findJobConnection(job, true);
    if (job->result != 1 || !chara) {
        if (fd >= 0) {
            const char* text = job->text ? job->text : "";
            if (std::strncmp(text, "locked", 6) == 0) {
                g_replies.lockNotice(text[6] == ':' ? text + 7 : "", job->cdkey);
                g_replies.loginFailed(fd, "locked");
            } else {
                g_replies.loginFailed(fd, text);
            }
            g_replies.endLoginStep(fd);
        }
        LOG_login(job->cdkey, "**********", "Login", -1, job->text ? job->text : "");
        if (chara) freeLoaded(chara);
        return 1;
    }
    if (fd < 0 || accountInWorld(chara)) {
        const bool refused = fd >= 0;
        freeLoaded(chara);
        // The other character of the account keeps the lock; only an unanswered load gives it back.
        if (!refused) DB_queueUnlock(job->cdkey);
        if (refused) {
            g_replies.loginFailed(fd, "locked");
            g_replies.endLoginStep(fd);
            LOG_login(job->cdkey, "**********", "Login", -1, "locked");
        }
        return 1;
    }
    g_replies.enterWorld(chara, job->serial, fd);
    // The login may have failed and freed the character again.
    if (CHAR_CheckCharPointer(chara) && chara->data[CHAR_WHICHTYPE] == CHAR_TYPEPLAYER)
        guildAtLogin(chara, job->guildRowGone != 0);
    return 1;
}

int DB_saveLogoutCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    return job ? saveLogoutComplete(job) : 0;
}

namespace {

int saveLogoutComplete(DbJob* job) {
    auto* chara = static_cast<Chara*>(job->payload1);
    job->payload1 = nullptr;
    const int conn = DB_findJobConnection(job, false);
    if (chara) {
        if (conn < 0) chara->data[CHAR_FD] = -1;
        // The player leaves whether or not its save went through; the event is told it is gone.
        callSaved(chara->data[CHAR_INDEX], 1);
        guildAtLogout(chara);
        DB_freeCharaBelongings(chara);
        LOG_login(job->cdkey, CHAR_getChar(chara, CHAR_NAME), "Logout", -1, "OK");
        CHAR_freeChara(chara);
    }
    if (conn < 0) return 1;
    const int fd = DB_findJobConnection(job, true);
    if (fd < 0) return 1;
    g_replies.endLoginStep(fd);
    g_replies.logoutDone(fd, job->result ? "successful" : "failed", job->text ? job->text : "");
    return 1;
}

}  // namespace

void DB_finishCharSave(const char* cdkey, Chara* copy, Chara* live, int result, const char* text) {
    if (copy) {
        LOG_login(cdkey, CHAR_getChar(copy, CHAR_NAME), "Save", copy->data[CHAR_REGISTNUMBER],
                  result == 1 ? "OK" : (text ? text : ""));
        callSaved(copy->data[CHAR_INDEX], result);
        CHAR_freeSaveCopy(copy);
    }
    if (CHAR_CheckCharPointer(live)) {
        if (CharaPlayerExt* ext = CHAR_getPlayerExt(live)) ext->saving = 0;
        CHAR_setWorkFlg(__FILE__, __LINE__, live, CHAR_WORKFLG_SAVED, 0);  // the save mark of CHAR_charSave
    } else {
        CONSOLE_yellow("%s:%d Error %s:%d \n", "char/char_base", __LINE__, kSrc, __LINE__);
    }
}

int DB_saveCharCompletion(int jobNo) {
    DbJob* job = DB_getJob(jobNo);
    if (!job) return 0;
    auto* copy = static_cast<Chara*>(job->payload1);
    job->payload1 = nullptr;
    auto* live = static_cast<Chara*>(job->payload2);
    job->payload2 = nullptr;
    DB_finishCharSave(job->cdkey, copy, live, job->result, job->text);
    return 1;
}
