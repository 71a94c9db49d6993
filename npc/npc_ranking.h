#pragma once
// The ranking NPC types, DuelRanking and GoldRanking: their talk handlers, fixed windows and type rows
// (the pages built from the companion's answers are declared in npc/npc_services.h).

#include "npc/npc_shop.h"

struct Chara;

// Kinds of NPC_GoldRankingSendNotice; any other kind tells "registered".
enum NpcGoldNotice : int {
    NPC_GOLD_NOTICE_REGISTERED = 0,
    NPC_GOLD_NOTICE_REMOVED = 1,
    NPC_GOLD_NOTICE_ALREADY = 2,
    NPC_GOLD_NOTICE_NOT_REGISTERED = 3,
};

// Talk: the menu to a player of kind 1 facing the NPC from the next cell and not in a battle.
void NPC_DuelRankingTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_GoldRankingTalked(Chara* npc, Chara* talker, const char* text, int color, int mode);
void NPC_DuelRankingSendMenu(Chara* npc, Chara* player);
// Also refreshes a registered player's gold entry, with or without a connection.
void NPC_GoldRankingSendMenu(Chara* npc, Chara* player);
// Notice window 352 of the kind to the connection; nothing for a negative descriptor.
void NPC_GoldRankingSendNotice(Chara* npc, int fd, int kind);

extern const NpcShopType NpcDuelRankingType;  // 30
extern const NpcShopType NpcGoldRankingType;  // 32
