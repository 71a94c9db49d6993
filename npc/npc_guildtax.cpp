// The guildtax NPC type: the rent prepayment windows of a guild's members and the daily charge of
// every guild of this server, run by whichever guildtax NPC's loop finds the day's charge due.

#include "npc/npc_guildtax.h"

#include <cstdint>
#include <ctime>
#include <iterator>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_status.h"
#include "core/server.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "guild/guild_services.h"
#include "npc/npc_shop.h"
#include "platform/clock.h"

int32_t NPC_guildTaxLastCharge = 0;

namespace {

constexpr int kMsgFund = 2152;  // "家族会馆每天的租金是 %d，目前已预付 %d，还可以使用 %d 天。"
constexpr int kMsgNotHere = 2153;  // "只有在本服务器成立的家族才能在这里缴纳家族会馆租金。"
constexpr int kMsgAsk = 2154;        // "要预付 %d 的家族会馆租金吗？"
constexpr int kMsgNoGold = 2155;     // "金钱不足，无法缴纳租金。"
constexpr int kMsgCeiling = 2156;    // "预付的租金已达上限，无法再缴纳。"
constexpr int kMsgPaid = 2157;       // "已预付 %d 的家族会馆租金。"
constexpr int kMsgPaidLog = 2158;    // "payGuildRent (money=%d total=%d)"
constexpr int kMsgNotServed = 2159;  // "您的家族无法在这里缴纳家族会馆租金。"

constexpr int64_t kDay = 86400;
constexpr int64_t kChargeHour = 6;
constexpr size_t kTextSize = 1024;

// The guild a player pays for here: one of this server that is not being dissolved.
GuildRecord* servedGuild(Chara* player) {
    if (!GUILD_charGuild(player)) return nullptr;
    GuildRecord* g = GUILD_getGuild(CHAR_getPlayerAux(player)->data[CHAR_AUX_GUILDID]);
    if (!g || g->serverNumber != SetupConfig.servernumber || g->state == GUILD_STATE_DISSOLVING)
        return nullptr;
    return g;
}

void send(Chara* npc, Chara* player, int buttons, int seqNo, const char* text) {
    NPC_ShopSendWindow(player, npc, NPC_WINDOW_MESSAGE, buttons, seqNo, text);
}

void talked(Chara* npc, Chara* player, const char*, int, int) {
    char text[kTextSize];
    const GuildRecord* g = servedGuild(player);
    if (!g) {
        send(npc, player, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_FUND, TRANSLATE_getText(kMsgNotHere));
        return;
    }
    const int rent = SetupConfig.daychargetouse;
    const int days = g->guildMark / (rent < 1 ? 1 : rent);
    TRANSLATE_format(text, sizeof text, kMsgFund, rent, g->guildMark, days);
    send(npc, player, NPC_BUTTON_NEXT, NPC_GUILDTAX_WINDOW_FUND, text);
}

void askPayment(Chara* npc, Chara* player, int, int, const char*) {
    if (!servedGuild(player)) return;
    char text[kTextSize];
    TRANSLATE_format(text, sizeof text, kMsgAsk, SetupConfig.paymoneytoonce);
    send(npc, player, NPC_BUTTON_YESNO, NPC_GUILDTAX_WINDOW_ASK, text);
}

void refuse(Chara* npc, Chara* player, int msg) {
    send(npc, player, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_RESULT, TRANSLATE_getText(msg));
}

// The payer's gold and the guild's fund are written by one save: the payer's, queued now, carrying the
// guild row. Written apart, a crash between the two saves would lose the payment or pay it twice.
void saveWithFund(Chara* player, GuildRecord* g) {
    // Without a save queued now, the row goes with the next save of a member.
    g->rowDue = 1;
    CHAR_charSaveNow(player);
}

void pay(Chara* npc, Chara* player, int, int, const char*) {
    GuildRecord* g = servedGuild(player);
    if (!g) return refuse(npc, player, kMsgNotServed);
    const int64_t amount = SetupConfig.paymoneytoonce;
    if (player->data[CHAR_GOLD] < amount) return refuse(npc, player, kMsgNoGold);
    if (SetupConfig.beforehandgivemoney < amount + g->guildMark) return refuse(npc, player, kMsgCeiling);
    // A negative amount would hand gold out of the fund: the payment takes none.
    if (!NPC_ShopPay(player, amount)) return refuse(npc, player, kMsgNoGold);
    CHAR_sendStatus(player, CHAR_STATUS_GOLD);
    // Within the ceiling, which is a 32-bit setting: the fund stays within 32 bits.
    g->guildMark = static_cast<int32_t>(amount + g->guildMark);
    saveWithFund(player, g);
    char text[kTextSize];
    TRANSLATE_format(text, sizeof text, kMsgPaid, SetupConfig.paymoneytoonce);
    send(npc, player, NPC_BUTTON_OK, NPC_GUILDTAX_WINDOW_RESULT, text);
    char action[kTextSize];
    TRANSLATE_format(action, sizeof action, kMsgPaidLog, SetupConfig.paymoneytoonce, g->guildMark);
    GUILD_log(player, action);
}

int init(Chara*) {
    // Every guildtax NPC counts from the start of the server; one made later keeps the shared day.
    if (NPC_guildTaxLastCharge <= 0) NPC_guildTaxLastCharge = NowTime.sec;
    return 1;
}

// Face to face within 2 cells at a distance below 3, or looking at the NPC from at most 2 cells.
constexpr NpcShopReach kTalkReach = {2, 2, 2, 0};
// Face to face within 2 cells, or at most 2 cells away on the NPC's floor.
constexpr NpcShopReach kReplyReach = {2, 0, 0, 2};

constexpr NpcWindowHandlerEntry kWindows[] = {
    {NPC_GUILDTAX_WINDOW_FUND, NPC_BUTTON_NEXT, askPayment},
    {NPC_GUILDTAX_WINDOW_ASK, NPC_BUTTON_YES, pay},
};

}  // namespace

const NpcShopType NpcGuildTaxType = {NPC_KIND_GUILDTAX,   init, talked, kTalkReach, kReplyReach, kWindows,
                                     std::size(kWindows), false};

int64_t NPC_guildTaxChargeTime(int64_t now) {
    struct tm local {};
    PLATFORM_localTime(now, &local);
    const int64_t midnight = now - (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);
    const int64_t today = midnight + kChargeHour * 3600;
    return now >= today ? today : today - kDay;
}

void NPC_GuildTaxLoop(Chara*) {
    const int64_t now = NowTime.sec;
    const int64_t last = NPC_guildTaxLastCharge > 0 ? NPC_guildTaxLastCharge : now - kDay - 1;
    if (last >= NPC_guildTaxChargeTime(now)) return;
    GUILD_chargeDailyRent();
    NPC_guildTaxLastCharge = NowTime.sec;
}
