#pragma once
// The guild NPC types: founding a guild (GuildNew), dissolving it (GuildDel), the guild hall entrance
// marker (GuildWarp), a new guild monster (GldMonMaster) and the master handover (replaceGM), with the
// window helpers they share.

#include <string>

struct Chara;

constexpr int NPC_KIND_GUILDNEW = 63;
constexpr int NPC_KIND_GUILDDEL = 64;
constexpr int NPC_KIND_GUILDWARP = 65;
constexpr int NPC_KIND_GLDMONMASTER = 66;
constexpr int NPC_KIND_REPLACEGM = 76;

// Window buttons of these conversations.
constexpr int NPC_GUILD_BUTTON_OK = 1;
constexpr int NPC_GUILD_BUTTON_CANCEL = 2;
constexpr int NPC_GUILD_BUTTON_YES = 4;
constexpr int NPC_GUILD_BUTTON_NO = 8;
constexpr int NPC_GUILD_BUTTON_NEXT = 32;

int NPC_GuildNewInit(Chara* npc);
void NPC_GuildNewTalked(Chara* npc, Chara* player, const char* text, int color, int mode);
void NPC_GuildNewWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);
// Window 379: the guild and room names ("|" fields 1 and 2 of the reply).
void NPC_GuildNewNameReply(Chara* npc, Chara* player, int button, const char* data);

int NPC_GuildDelInit(Chara* npc);
void NPC_GuildDelTalked(Chara* npc, Chara* player, const char* text, int color, int mode);
void NPC_GuildDelWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

int NPC_GuildWarpInit(Chara* npc);

int NPC_GldMonMasterInit(Chara* npc);
void NPC_GldMonMasterTalked(Chara* npc, Chara* player, const char* text, int color, int mode);
void NPC_GldMonMasterWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);

int NPC_replaceGMInit(Chara* npc);
void NPC_replaceGMTalked(Chara* npc, Chara* player, const char* text, int color, int mode);
void NPC_replaceGMWindowTalked(Chara* npc, Chara* player, int seqNo, int button, const char* data);
void NPC_replaceGMConfirm(Chara* npc, Chara* player);
void NPC_replaceGMChange(Chara* npc, Chara* player);

// ---- shared by the guild NPC types --------------------------------------------------------------
// The message text of "|" field `field` of the NPC's argument ("" for a missing field or an id
// without a text).
std::string NPC_GuildFieldText(const Chara* npc, int field);
// The integer of "|" field `field` of the NPC's argument (-1 missing, 0 empty).
int NPC_GuildField(const Chara* npc, int field);
// Window types of these conversations.
constexpr int NPC_GUILD_WINDOW_MESSAGE = 0;
constexpr int NPC_GUILD_WINDOW_NAMES = 35;
// Sends a window at the NPC to the player's connection, the text centred when `centred`; the player's
// last-talked NPC becomes the NPC. False when the player has no connection.
bool NPC_GuildSendWindow(Chara* player, Chara* npc, int type, int buttons, int seqNo, const std::string& text,
                         bool centred);
// True when the player's last window is `seqNo` at this NPC's object; that window is then closed, so
// each window is answered once.
bool NPC_GuildTakeReply(Chara* player, const Chara* npc, int seqNo);
// The first bag slot (8 to the usable end) holding a valid item of the id, or -1; an index that is
// neither -1 nor valid is reported on the console and skipped.
int NPC_GuildFindBagItem(Chara* player, int itemId);
