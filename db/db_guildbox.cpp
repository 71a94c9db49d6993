// The guild item-box pets in the database: the row of a stored pet written, read and removed by the
// store and take jobs, and their completions, which alone change the box's bookkeeping and the live pet.

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "char/char_keys.h"
#include "char/char_data.h"
#include "char/char_recalc.h"
#include "char/char_send.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "db/db_services.h"
#include "db/db_session.h"
#include "guild/guild_services.h"
#include "npc/npc_services.h"
#include "orm/sql_conn.h"

namespace {

constexpr const char* kSrc = "db.cpp";

// tbl_guildItemBoxPet by position.
constexpr int kColInts = 0;
constexpr int kColTechIds = 73;
constexpr int kColTechSeqs = 83;
constexpr int kColTexts = 93;
constexpr int kColIsPool = 98;
constexpr int kColCdKey = 99;
constexpr int kColRegNo = 100;
constexpr int kColPlace = 101;
constexpr int kColFlags = 102;
constexpr int kColGuild = 103;
constexpr int kColCount = 107;
// The active state of a pet whose data is still coming from its row (also when it went back into the
// box meanwhile).
constexpr int kLoadingPet = 4;
constexpr int kLoadingStoredPet = 5;

// What a job of either command carries. The worker reads and writes only `row` and `rowFound`; the pet
// pointer is for the completion, which checks the box slot still names this job before using it.
enum class BoxPetOp : int32_t { TAKE, DELETE, STORE };
struct BoxPetJob {
    BoxPetOp op;
    int32_t guildId;
    int32_t roomNumber;
    int32_t boxPosition;
    int32_t slot;
    int32_t ticket;
    Chara* pet;
    int32_t rowFound;
    int32_t afterStore;  // a delete: the row of a store whose pet left the box meanwhile
    int32_t failed;      // a take that could not read the table (no session, a failed query)
    DbBoxPetRow row;
};

int32_t g_ticket = 0;
int32_t nextTicket() {
    if (++g_ticket <= 0) g_ticket = 1;
    return g_ticket;
}

GuildItemBox* findBox(int guildId, int roomNumber) {
    GuildRecord* guild = GUILD_getGuild(guildId);
    if (!guild) return nullptr;
    for (GuildItemBox& box : guild->itemBox)
        if (box.used && box.roomNumber == roomNumber) return &box;
    return nullptr;
}

BoxPetJob* payload(int job) {
    DbJob* j = DB_getJob(job);
    return j ? static_cast<BoxPetJob*>(j->payload2) : nullptr;
}

void freePayload(int job) {
    DbJob* j = DB_getJob(job);
    if (!j) return;
    delete static_cast<BoxPetJob*>(j->payload2);
    j->payload2 = nullptr;
}

bool queue(int command, BoxPetJob* p) {
    DbJob request{};
    request.command = command;
    request.serial = p->roomNumber;
    request.fd = p->guildId;
    request.arg = p->boxPosition;
    request.callback = -1;
    request.payload2 = p;
    if (DB_addQue(&request, 1) >= 0) return true;
    delete p;
    return false;
}

// The row's own position is busy until the delete has run: no newer pet can be written there meanwhile.
void queueDelete(const BoxPetJob& done) {
    auto* p = new (std::nothrow) BoxPetJob{};
    if (!p) return;
    *p = done;
    p->afterStore = done.op == BoxPetOp::STORE;
    p->op = BoxPetOp::DELETE;
    p->pet = nullptr;
    GuildItemBox* box = findBox(done.guildId, done.roomNumber);
    if (queue(DBCMD_TAKE_GUILDBOX_PET, p) && box) ++box->rowJobs[done.boxPosition];
}

void rowJobDone(GuildItemBox* box, int position) {
    if (box && position >= 0 && position < GUILD_BOX_PETS && box->rowJobs[position] > 0)
        --box->rowJobs[position];
}

// The slot that still names the job (a swap of box slots moves its bookkeeping), or null.
GuildBoxPetSlot* slotOfJob(GuildItemBox* box, const BoxPetJob* p, int32_t GuildBoxPetSlot::*ticket) {
    if (!box) return nullptr;
    for (GuildBoxPetSlot& s : box->petSlots)
        if (s.*ticket == p->ticket) return &s;
    return nullptr;
}

bool validPosition(int position) {
    return position >= 0 && position < GUILD_BOX_PETS;
}

bool readRow(const SqlRow& row, DbBoxPetRow& out) {
    if (row.size() < static_cast<size_t>(kColCount)) return false;
    for (int i = 0; i < DB_BOXPET_INTS; ++i)
        out.ints[i] = row.isNull(kColInts + i) ? 0 : row.getInt(kColInts + i);
    for (int i = 0; i < DB_BOXPET_TECHS; ++i) {
        out.techIds[i] = row.isNull(kColTechIds + i) ? -1 : row.getInt(kColTechIds + i);
        out.techSeqs[i] = row.isNull(kColTechSeqs + i) ? -1 : row.getInt(kColTechSeqs + i);
    }
    for (int s = 0; s < DB_BOXPET_TEXTS; ++s) row.copyText(kColTexts + s, out.str[s]);
    out.flags = row.isNull(kColFlags) ? 0 : row.getInt(kColFlags);
    return true;
}

// What command 31 carries: the rows read by position; the completion turns them into the box's records.
struct BoxPetLoadJob {
    int32_t guildId;
    int32_t roomNumber;
    int32_t found[GUILD_BOX_PETS];
    DbBoxPetRow rows[GUILD_BOX_PETS];
};

// The record of a stored pet from its row: the pet rebuilt in a spare pet entry for its derived values.
void recordFromRow(const DbBoxPetRow& row, int position, GuildBoxPet* record) {
    Chara* pet = CHAR_takeFreeEntry(1);
    if (!pet) return;
    CHAR_initChara(pet, CHAR_TYPEPET);
    DB_boxPetRowToChara(row, pet);
    CHAR_calcCharaBp(pet);
    pet->data[CHAR_RECOVERY] = pet->data[CHAR_RAWRECOVERY];
    if (pet->data[CHAR_HP] > pet->data[CHAR_MAXHP]) pet->data[CHAR_HP] = pet->data[CHAR_MAXHP];
    if (pet->data[CHAR_FP] > pet->data[CHAR_MAXFP]) pet->data[CHAR_FP] = pet->data[CHAR_MAXFP];
    CHAR_applyInjury(pet);
    NPC_packPetRecord(pet, record, position);
    record->used = 1;
    CHAR_releasePetEntry(pet);
}

}  // namespace

bool DB_queueLoadGuildBoxPets(GuildRecord* guild, GuildItemBox* box) {
    if (!guild || !box) return false;
    auto* p = new (std::nothrow) BoxPetLoadJob{};
    if (!p) return false;
    p->guildId = guild->guildID;
    p->roomNumber = box->roomNumber;
    DbJob request{};
    request.command = DBCMD_LOAD_GUILDBOX_PETS;
    request.fd = p->guildId;
    request.serial = p->roomNumber;
    request.callback = -1;
    request.payload2 = p;
    if (DB_addQue(&request, 1) >= 0) return true;
    delete p;
    return false;
}

bool DB_queueDeleteGuildBoxPets(int guildId, int roomNumber) {
    DbJob request{};
    request.command = DBCMD_DELETE_GUILDBOX_PETS;
    request.fd = guildId;
    request.serial = roomNumber;
    request.callback = -1;
    return DB_addQue(&request, 1) >= 0;
}

// Command 31 on a worker: the box's rows into the job.
int DB_loadGuildBoxPets(int job) {
    DbJob* j = DB_getJob(job);
    auto* p = j ? static_cast<BoxPetLoadJob*>(j->payload2) : nullptr;
    if (!p) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn, __LINE__)) return 0;
    std::string error;
    const int32_t g = p->guildId, r = p->roomNumber;
    SqlRows rows =
        ORM_selectRows(conn, "SELECT * FROM tbl_guildItemBoxPet WHERE guildID=? and RoomID=?", error, g, r);
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getGuildPet query %s\n", kSrc, __LINE__, error.c_str());
        return 1;
    }
    while (rows.next()) {
        const SqlRow& row = rows.row();
        if (row.size() < static_cast<size_t>(kColCount) || row.isNull(kColCount - 1)) continue;
        const int position = row.getInt(kColCount - 1);
        // A row outside the box's five positions is passed over.
        if (!validPosition(position) || !readRow(row, p->rows[position])) continue;
        p->found[position] = 1;
    }
    j->result = 1;
    return 1;
}

// Command 31 on the main loop: each position read becomes the record of the box slot of that number,
// unless the box uses that slot already.
int DB_loadGuildBoxPetsCompletion(int job) {
    DbJob* j = DB_getJob(job);
    auto* p = j ? static_cast<BoxPetLoadJob*>(j->payload2) : nullptr;
    if (!p) return 1;
    GuildItemBox* box = findBox(p->guildId, p->roomNumber);
    for (int pos = 0; box && pos < GUILD_BOX_PETS; ++pos) {
        const GuildBoxPetSlot& s = box->petSlots[pos];
        if (!p->found[pos] || box->pets[pos].used || s.kept || s.loading) continue;
        recordFromRow(p->rows[pos], pos, &box->pets[pos]);
    }
    delete p;
    j->payload2 = nullptr;
    return 1;
}

// Command 34 on a worker: every row of the box.
int DB_deleteGuildBoxPets(int job) {
    DbJob* j = DB_getJob(job);
    if (!j) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn, __LINE__)) return 0;
    const int32_t g = j->fd, r = j->serial;
    if (!conn.exec("DELETE FROM tbl_guildItemBoxPet WHERE guildID=? AND roomID=?", g, r))
        CONSOLE_yellow("%s:%d err:guild pet del query err", kSrc, __LINE__);
    j->result = 1;
    return 1;
}

void DB_boxPetRowFromChara(const Chara* pet, DbBoxPetRow& row) {
    row = DbBoxPetRow{};
    for (int i = 0; i < DB_BOXPET_INTS; ++i) row.ints[i] = pet->data[CHAR_COMMON_FIRST + i];
    if (const CharaPetSkills* sk = CHAR_getPetSkills(pet)) {
        for (int i = 0; i < DB_BOXPET_TECHS; ++i) {
            row.techIds[i] = sk->techId[i];
            row.techSeqs[i] = sk->techSeqNo[i];
        }
    }
    for (int s = 0; s < DB_BOXPET_TEXTS; ++s)
        std::snprintf(row.str[s], sizeof row.str[s], "%s", CHAR_getChar(pet, s));
    row.flags = pet->data[CHAR_FLG];
}

void DB_boxPetRowToChara(const DbBoxPetRow& row, Chara* pet) {
    const int32_t ownerRegNo = pet->data[CHAR_PET_OWNERREGISTNUMBER];
    for (int i = 0; i < DB_BOXPET_INTS; ++i) pet->data[CHAR_COMMON_FIRST + i] = row.ints[i];
    pet->data[CHAR_PET_OWNERREGISTNUMBER] = ownerRegNo;
    if (CharaPetSkills* sk = CHAR_getPetSkills(pet)) {
        for (int i = 0; i < DB_BOXPET_TECHS; ++i) {
            sk->techId[i] = row.techIds[i];
            sk->techSeqNo[i] = row.techSeqs[i];
        }
    }
    // Only the name and the name the player gave come back: the owner texts are the new owner's.
    for (int s = 0; s < 2; ++s) std::snprintf(CHAR_getChar(pet, s), 32, "%.31s", row.str[s]);
    pet->data[CHAR_FLG] = row.flags;
}

bool GUILD_DB_insertBoxPet(SqlConn& conn, const DbBoxPetRow& pet, int guildId, int serverNumber, int roomId,
                           int boxPosition) {
    std::string sql = "INSERT INTO tbl_guildItemBoxPet VALUES (";
    for (int i = 0; i < kColCount - 1; ++i) sql += "?, ";
    sql += "?) ";
    DbBoxPetRow row = pet;
    int32_t zero = 0;
    char emptyKey[1] = "";
    int32_t keys[4] = {guildId, serverNumber, roomId, boxPosition};
    std::vector<SqlBind> binds(kColCount, SqlBind{SqlBindKind::Null, false, nullptr, 0});
    auto in = [](int32_t* v) { return SqlBind{SqlBindKind::Int32, false, v, 0}; };
    for (int i = 0; i < DB_BOXPET_INTS; ++i) binds[kColInts + i] = in(&row.ints[i]);
    for (int i = 0; i < DB_BOXPET_TECHS; ++i) {
        binds[kColTechIds + i] = in(&row.techIds[i]);
        binds[kColTechSeqs + i] = in(&row.techSeqs[i]);
    }
    for (int s = 0; s < DB_BOXPET_TEXTS; ++s)
        binds[kColTexts + s] = {SqlBindKind::CharArray, false, row.str[s], sizeof row.str[s]};
    binds[kColIsPool] = in(&zero);
    binds[kColCdKey] = {SqlBindKind::CharArray, false, emptyKey, sizeof emptyKey};
    binds[kColRegNo] = in(&zero);
    binds[kColPlace] = in(&zero);
    binds[kColFlags] = in(&row.flags);
    for (int k = 0; k < 4; ++k) binds[kColGuild + k] = in(&keys[k]);
    if (!conn.execBinds(sql.c_str(), binds.data(), binds.size())) {
        CONSOLE_yellow("%s:%d err:insert GUildItemBoxPet (%s) \n", kSrc, __LINE__, conn.lastError.c_str());
        return false;
    }
    return true;
}

bool GUILD_DB_deleteBoxPet(SqlConn& conn, int guildId, int roomId, int boxPosition) {
    const int32_t g = guildId, r = roomId, p = boxPosition;
    return conn.exec("DELETE FROM tbl_guildItemBoxPet WHERE guildID=? and roomID=? and BoxPosition=?", g, r,
                     p);
}

bool DB_queueStoreBoxPet(GuildRecord* guild, GuildItemBox* box, int slot) {
    if (!guild || !box || slot < 0 || slot >= GUILD_BOX_PETS) return false;
    GuildBoxPetSlot& s = box->petSlots[slot];
    const int position = box->pets[slot].boxPosition;
    if (!s.kept || s.storeJob || !validPosition(position)) return false;
    auto* p = new (std::nothrow) BoxPetJob{};
    if (!p) return false;
    p->op = BoxPetOp::STORE;
    p->guildId = guild->guildID;
    p->roomNumber = box->roomNumber;
    p->boxPosition = position;
    p->slot = slot;
    p->ticket = nextTicket();
    p->pet = s.kept;
    DB_boxPetRowFromChara(s.kept, p->row);
    const int32_t ticket = p->ticket;
    if (!queue(DBCMD_STORE_GUILDBOX_PET, p)) return false;
    s.storeJob = ticket;
    ++box->rowJobs[position];
    return true;
}

bool DB_queueTakeBoxPet(GuildRecord* guild, GuildItemBox* box, int slot, int boxPosition, Chara* pet) {
    if (!guild || !box || !pet || slot < 0 || slot >= GUILD_BOX_PETS || !validPosition(boxPosition))
        return false;
    auto* p = new (std::nothrow) BoxPetJob{};
    if (!p) return false;
    p->op = BoxPetOp::TAKE;
    p->guildId = guild->guildID;
    p->roomNumber = box->roomNumber;
    p->boxPosition = boxPosition;
    p->slot = slot;
    p->ticket = nextTicket();
    p->pet = pet;
    const int32_t ticket = p->ticket;
    if (!queue(DBCMD_TAKE_GUILDBOX_PET, p)) return false;
    box->petSlots[slot].loading = pet;
    box->petSlots[slot].loadJob = ticket;
    box->petSlots[slot].loadPosition = boxPosition;
    ++box->rowJobs[boxPosition];
    return true;
}

// Command 32 on a worker: reads the row into the job (a take), or removes it (the delete that follows a
// take whose pet holds the data now, or a store whose pet left the box meanwhile).
int DB_takeGuildBoxPet(int job) {
    DbJob* j = DB_getJob(job);
    BoxPetJob* p = payload(job);
    if (!j || !p) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn, __LINE__)) {
        p->failed = 1;
        return 0;
    }
    const int32_t g = p->guildId, r = p->roomNumber, pos = p->boxPosition;
    if (p->op == BoxPetOp::DELETE) {
        if (!GUILD_DB_deleteBoxPet(conn, g, r, pos))
            CONSOLE_yellow(p->afterStore ? "%s:%d err:delete pet(%s) \n" : "%s:%d err:delete pet (%s) \n",
                           kSrc, __LINE__, conn.lastError.c_str());
        j->result = 1;
        return 1;
    }
    std::string error;
    SqlRows rows = ORM_selectRows(
        conn, "SELECT * from tbl_guildItemBoxPet WHERE guildID=? and roomID=? and BoxPosition=? ", error, g,
        r, pos);
    j->result = 1;
    if (!rows) {
        CONSOLE_yellow("%s:%d err: getGuildPet query %s\n", kSrc, __LINE__, error.c_str());
        p->failed = 1;
        return 0;
    }
    if (!rows.next() || !readRow(rows.row(), p->row)) return 0;
    p->rowFound = 1;
    return 1;
}

// Command 32 on the main loop: the live pet gets the row's data only while it is still the pet this job
// loads for the slot; the row goes only once a pet holds its data.
int DB_takeGuildBoxPetCompletion(int job) {
    BoxPetJob* p = payload(job);
    if (!p) return 1;
    GuildItemBox* box = findBox(p->guildId, p->roomNumber);
    if (p->op == BoxPetOp::DELETE) {
        rowJobDone(box, p->boxPosition);
        freePayload(job);
        return 1;
    }
    GuildBoxPetSlot* s = slotOfJob(box, p, &GuildBoxPetSlot::loadJob);
    const bool ours = s && s->loading == p->pet;
    // The row could not be read: it still holds the pet, so the half-made pet goes back to the box
    // rather than stay beside it as a second copy.
    if (ours && p->failed && NPC_ItemBoxReturnLoadingPet(p->pet)) {
        rowJobDone(box, p->boxPosition);
        freePayload(job);
        return 1;
    }
    if (ours) {
        s->loading = nullptr;
        s->loadJob = 0;
    }
    Chara* pet = p->pet;
    // A pet entry freed meanwhile (its owner left) and made again is no longer waiting for this row.
    const bool live = ours && CHAR_CheckCharPointer(pet) && pet->data[CHAR_USE] &&
                      (pet->data[CHAR_ACTIVE] == kLoadingPet || pet->data[CHAR_ACTIVE] == kLoadingStoredPet);
    if (live) {
        if (p->rowFound) DB_boxPetRowToChara(p->row, pet);
        pet->data[CHAR_ACTIVE] = 1;
        CHAR_updateParameters(pet);
        if (Chara* owner = CHAR_getPetOwner(pet)) {
            const int place = CHAR_getPetSlot(pet);
            if (place >= 0 && CHAR_CheckCharPointer(owner)) CHAR_sendPetData(owner, place);
        }
    }
    if (live && p->rowFound) {
        // The position stays busy: the delete takes over this job's claim on it.
        rowJobDone(box, p->boxPosition);
        queueDelete(*p);
    } else {
        // Without a pet to hold it the row is kept: the pet stays in the database rather than vanish.
        if (p->rowFound && !live)
            CONSOLE_yellow("%s:%d box pet row kept: guild %d room %d position %d\n", kSrc, __LINE__,
                           p->guildId, p->roomNumber, p->boxPosition);
        rowJobDone(box, p->boxPosition);
    }
    freePayload(job);
    return 1;
}

// Command 33 on a worker: writes the job's copy of the pet as the row of its position.
int DB_storeGuildBoxPet(int job) {
    DbJob* j = DB_getJob(job);
    BoxPetJob* p = payload(job);
    if (!j || !p) return 0;
    SqlConn conn;
    if (!DB_sessionReady(conn, __LINE__)) return 0;
    if (!GUILD_DB_insertBoxPet(conn, p->row, p->guildId, SetupConfig.servernumber, p->roomNumber,
                               p->boxPosition))
        return 0;
    p->rowFound = 1;
    j->result = 1;
    return 1;
}

// Command 33 on the main loop: the slot still keeping this job's pet lets it go (the row holds it now);
// when the pet left the box meanwhile, only the row this job wrote is removed again.
int DB_storeGuildBoxPetCompletion(int job) {
    BoxPetJob* p = payload(job);
    if (!p) return 1;
    GuildItemBox* box = findBox(p->guildId, p->roomNumber);
    GuildBoxPetSlot* s = slotOfJob(box, p, &GuildBoxPetSlot::storeJob);
    const bool ours = s && s->kept == p->pet;
    if (ours) {
        s->storeJob = 0;
        if (p->rowFound) {
            Chara* pet = s->kept;
            s->kept = nullptr;
            // The kept character is no one's now: the row holds the pet.
            if (CHAR_CheckCharPointer(pet)) CHAR_freeChara(pet);
        }
    }
    if (p->rowFound && !ours) {
        rowJobDone(box, p->boxPosition);
        queueDelete(*p);
    } else {
        rowJobDone(box, p->boxPosition);
    }
    freePayload(job);
    return 1;
}
