// The GuildDel NPC type: the master of a guild of this server dissolves it after two confirmations;
// the result window follows once the guild's backup has been written.

#include <cstring>

#include "char/char_base.h"
#include "core/setup_config.h"
#include "guild/guild_services.h"
#include "npc/npc_guild.h"
#include "npc/npc_services.h"
#include "npc/npc_shop.h"

namespace {

constexpr int kWindowAsk = 382;
constexpr int kWindowRefused = 383;
constexpr int kWindowStarted = 385;
constexpr int kWindowConfirm = 393;

// Fields of the argument: message ids.
constexpr int kFieldAsk = 0;
constexpr int kFieldNotMaster = 1;
constexpr int kFieldStarted = 3;
constexpr int kFieldOtherServer = 4;
constexpr int kFieldNoGuild = 5;

// Who may dissolve: the field of the refusal, or -1 for the recorded master of a guild of this server.
int refusalField(Chara* player) {
    const GuildRecord* g = GUILD_charGuild(player);
    if (!g) return kFieldNoGuild;
    if (g->serverNumber != SetupConfig.servernumber) return kFieldOtherServer;
    if (!GUILD_isMaster(g, player)) return kFieldNotMaster;
    return -1;
}

}  // namespace

int NPC_GuildDelInit(Chara* npc) {
    npc->data[CHAR_WHICHTYPE] = NPC_KIND_GUILDDEL;
    return 1;
}

void NPC_GuildDelTalked(Chara* npc, Chara* player, const char*, int, int) {
    if (!npc || NPC_ShopPlayerFd(player) < 0) return;
    if (!NPC_isFaceToFace(player, npc, 1) && !NPC_isFacingTarget(player, npc, 1)) return;
    const int field = refusalField(player);
    if (field >= 0) {
        NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, NPC_GUILD_BUTTON_OK, kWindowRefused,
                            NPC_GuildFieldText(npc, field), true);
        return;
    }
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, NPC_GUILD_BUTTON_YES | NPC_GUILD_BUTTON_NO,
                        kWindowAsk, NPC_GuildFieldText(npc, kFieldAsk), true);
}

void NPC_GuildDelWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char*) {
    const int fd = npc ? NPC_ShopPlayerFd(player) : -1;
    if (fd < 0 || (seqNo != kWindowAsk && seqNo != kWindowConfirm)) return;
    if (!NPC_GuildTakeReply(player, npc, seqNo)) return;
    // Only the master is asked; between the question and the answer he may have lost the role.
    if (refusalField(player) >= 0) return;
    if (seqNo == kWindowAsk)
        GUILD_delNpcAnswer(npc, player, fd, button);
    else
        GUILD_delNpcConfirm(npc, player, fd, button);
}

void GUILD_npcShowResult(Chara* player) {
    if (!player || !CHAR_CheckCharPointer(player) || !player->data[CHAR_USE]) return;
    CharaPlayerExt* ext = CHAR_getPlayerExt(player);
    Chara* npc = ext ? ext->pendingGuildNpc : nullptr;
    // Only this type's conversation waits for the backup: another NPC's argument has no result text.
    if (!npc || !CHAR_CheckCharPointer(npc) || npc->data[CHAR_WHICHTYPE] != NPC_KIND_GUILDDEL) return;
    NPC_GuildSendWindow(player, npc, NPC_GUILD_WINDOW_MESSAGE, NPC_GUILD_BUTTON_OK, kWindowStarted,
                        NPC_GuildFieldText(npc, kFieldStarted), true);
}
