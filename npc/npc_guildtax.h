#pragma once
// The guildtax NPC type: members of a guild of this server prepay their hall rent into the guild's
// fund, and once a day after 06:00 local time the rent of every such guild is charged.

#include <cstdint>

struct Chara;

constexpr int NPC_KIND_GUILDTAX = 74;
// The windows: the fund (NEXT) or the refusal (OK), the question, the result.
constexpr int NPC_GUILDTAX_WINDOW_FUND = 400;
constexpr int NPC_GUILDTAX_WINDOW_ASK = 401;
constexpr int NPC_GUILDTAX_WINDOW_RESULT = 402;

// NowTime seconds of the last daily charge, one for every guildtax NPC so that a guild pays once a
// day however many of them stand in the world. The first NPC made stamps it; 0 or less reads as a
// charge more than a day ago.
extern int32_t NPC_guildTaxLastCharge;

// The charge time for `now`: today's 06:00 local time once it has come, else yesterday's.
int64_t NPC_guildTaxChargeTime(int64_t now);

struct NpcShopType;
// The type's row: kind, init, talk and the answers of windows 400 and 401.
extern const NpcShopType NpcGuildTaxType;
// The daily charge, on the loop interval of the NPC's creation entry.
void NPC_GuildTaxLoop(Chara* npc);
