#pragma once
// Face-to-face trade between two players: the partner list, the choice of a partner, the offers, the
// confirmation and the exchange of items, pets and gold in one step.

struct Chara;

// Catalogue texts of the trade.
constexpr int kMsgTradeNobody = 1384;     // "没有可交易的对象！"
constexpr int kMsgTradeCancelled = 1385;  // "交易中止。"
constexpr int kMsgTradeDone = 1386;       // "交易完成。"
constexpr int kMsgTradeNoRoom = 1387;     // "因物品栏已满所以无法交易。"
constexpr int kMsgTradeBusy = 1388;       // "%s和别人正在交易中。"
constexpr int kMsgTradePetLevel = 1389;   // "以%s的等级是无法使用%s的，因此无法交易。"

// Builds the player's partner list (party members, the cell in front, the cell two steps ahead) and
// sends it, or text 1384 when nobody can be chosen.
void TRADE_FindPartners(int fd, Chara* player);
// Row `row` of the player's last partner list asks to trade with the player.
void TRADE_ChoosePartner(int fd, Chara* player, int row);
// 1 when the two may trade (party, next to each other, or face to face within 2 cells); otherwise both
// traders are reset and 0 returned.
int TRADE_CheckPartner(Chara* player, Chara* partner);
// Replaces and locks the player's offer and shows it to the partner. An offer naming a slot outside the
// shown bag page, or one slot twice, is refused whole and leaves the old offer as it was.
void TRADE_SetOffer(int fd, Chara* player, const char* items, const char* pets, int gold);
// The confirmation (value not 0) or the cancellation (0) of the trade of the player on connection fd.
void TRADE_Confirm(int fd, Chara* player, int value);
void TRADE_Cancel(int fd, Chara* player);
// Check (dryRun 1) or perform (0) the exchange of the offered items or pets; 1 done or possible.
int TRADE_ExchangeItems(Chara* a, Chara* b, int dryRun);
int TRADE_ExchangePets(Chara* a, Chara* b, int dryRun);
// Resets both traders.
void TRADE_resetPair(Chara* a, Chara* b);
// The player leaves the world (logout or a dropped connection): a partner still naming it is reset and
// told the trade ended (1385 and We 0), then the player itself is reset.
void TRADE_leave(Chara* player);
