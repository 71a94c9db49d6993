// The script constant rows (catalogue number, value) and the table the script engine is given.

#include "core/const_source.h"

#include <cstring>

#include "core/alloc.h"
#include "core/game_rules.h"
#include "core/translate.h"

// Character record kinds and slots, then the item record fields and flags, then the two bag
// constants. The catalogue holds each name at its number; the value is the slot or field number the
// script API takes. Names here are the catalogue's own wording, kept for checking the catalogue.
#define CONST_SOURCE_ROWS(X)                      \
    X(2500, "对象类型_无", 0)                     \
    X(2501, "对象类型_人", 1)                     \
    X(2502, "对象类型_怪", 2)                     \
    X(2503, "对象类型_宠", 3)                     \
    X(2504, "对象类型_NPC", 80)                   \
    X(2505, "对象_类型", 3)                       \
    X(2506, "对象_序", 3)                         \
    X(2507, "对象_形象", 4)                       \
    X(2508, "对象_可视", 4)                       \
    X(2509, "对象_原形", 5)                       \
    X(2510, "对象_地图类型", 6)                   \
    X(2511, "对象_MAP", 6)                        \
    X(2512, "对象_地图", 7)                       \
    X(2513, "对象_X", 8)                          \
    X(2514, "对象_Y", 9)                          \
    X(2515, "对象_方向", 10)                      \
    X(2516, "左上", 0)                            \
    X(2517, "上", 1)                              \
    X(2518, "右上", 2)                            \
    X(2519, "右", 3)                              \
    X(2520, "右下", 4)                            \
    X(2521, "下", 5)                              \
    X(2522, "左下", 6)                            \
    X(2523, "左", 7)                              \
    X(2524, "对象_等级", 11)                      \
    X(2525, "对象_血", 12)                        \
    X(2526, "对象_魔", 13)                        \
    X(2527, "对象_体力", 14)                      \
    X(2528, "对象_力量", 15)                      \
    X(2529, "对象_强度", 16)                      \
    X(2530, "对象_速度", 17)                      \
    X(2531, "对象_魔法", 18)                      \
    X(2532, "对象_运", 19)                        \
    X(2533, "对象_运气", 19)                      \
    X(2534, "对象_种族", 20)                      \
    X(2535, "种族_人型", 0)                       \
    X(2536, "种族_精灵", 11)                      \
    X(2537, "对象_地属性", 21)                    \
    X(2538, "对象_水属性", 22)                    \
    X(2539, "对象_火属性", 23)                    \
    X(2540, "对象_风属性", 24)                    \
    X(2541, "对象_抗毒", 25)                      \
    X(2542, "对象_抗睡", 26)                      \
    X(2543, "对象_抗石", 27)                      \
    X(2544, "对象_抗醉", 28)                      \
    X(2545, "对象_抗乱", 29)                      \
    X(2546, "对象_抗忘", 30)                      \
    X(2547, "对象_必杀", 31)                      \
    X(2548, "对象_反击", 32)                      \
    X(2549, "对象_命中", 33)                      \
    X(2550, "对象_闪躲", 34)                      \
    X(2551, "对象_道具栏", 35)                    \
    X(2552, "对象_技能栏", 36)                    \
    X(2553, "对象_死亡数", 37)                    \
    X(2554, "对象_伤害数", 38)                    \
    X(2555, "对象_杀宠数", 39)                    \
    X(2556, "对象_占卜时间", 40)                  \
    X(2557, "对象_受伤", 41)                      \
    X(2558, "对象_移间", 42)                      \
    X(2559, "对象_循时", 43)                      \
    X(2560, "对象_经验", 44)                      \
    X(2561, "对象_升级点", 45)                    \
    X(2562, "对象_图类", 46)                      \
    X(2563, "对象_名色", 47)                      \
    X(2564, "对象_ALLOCPOINT", 48)                \
    X(2565, "对象_吃时", 49)                      \
    X(2566, "对象_DataPN", 51)                    \
    X(2567, "对象_RegistNumber", 52)              \
    X(2568, "对象_职业", 53)                      \
    X(2569, "对象_职阶", 54)                      \
    X(2570, "对象_职类ID", 55)                    \
    X(2571, "对象_脸", 56)                        \
    X(2572, "对象_金币", 57)                      \
    X(2573, "对象_水晶货币", 58)                  \
    X(2574, "对象_银行金币", 59)                  \
    X(2575, "对象_耐力", 60)                      \
    X(2576, "对象_灵巧", 61)                      \
    X(2577, "对象_智力", 62)                      \
    X(2578, "对象_魅力", 63)                      \
    X(2579, "对象_声望", 64)                      \
    X(2580, "对象_称号", 65)                      \
    X(2581, "对象_记录点", 66)                    \
    X(2582, "对象_战宠", 67)                      \
    X(2583, "对象_聊天距离", 68)                  \
    X(2584, "对象_HelpPoint", 69)                 \
    X(2585, "对象_登陆次数", 70)                  \
    X(2586, "对象_说话次数", 71)                  \
    X(2587, "对象_说次", 71)                      \
    X(2588, "对象_获得宠数", 72)                  \
    X(2589, "对象_宠得数", 72)                    \
    X(2590, "对象_邮数", 73)                      \
    X(2591, "对象_生产数", 74)                    \
    X(2592, "对象_走动次数", 75)                  \
    X(2593, "对象_走次", 75)                      \
    X(2594, "对象_宠死亡数", 76)                  \
    X(2595, "对象_宠死数", 76)                    \
    X(2596, "对象_宠复活数", 77)                  \
    X(2597, "对象_宠复数", 77)                    \
    X(2598, "对象_宠治疗数", 78)                  \
    X(2599, "对象_宠治数", 78)                    \
    X(2600, "对象_封印数", 79)                    \
    X(2601, "对象_OtherFlg", 80)                  \
    X(2602, "对象_日声望上限", 81)                \
    X(2603, "对象_声望获取时间", 82)              \
    X(2604, "对象_声望下降时间", 83)              \
    X(2605, "对象_Renewalflg", 85)                \
    X(2606, "ENDEVENT1", 86)                      \
    X(2607, "ENDEVENT2", 87)                      \
    X(2608, "ENDEVENT3", 88)                      \
    X(2609, "ENDEVENT4", 89)                      \
    X(2610, "ENDEVENT5", 90)                      \
    X(2611, "ENDEVENT6", 91)                      \
    X(2612, "ENDEVENT7", 92)                      \
    X(2613, "ENDEVENT8", 93)                      \
    X(2614, "NOWEVENT1", 118)                     \
    X(2615, "NOWEVENT2", 119)                     \
    X(2616, "NOWEVENT3", 120)                     \
    X(2617, "NOWEVENT4", 121)                     \
    X(2618, "NOWEVENT5", 122)                     \
    X(2619, "NOWEVENT6", 123)                     \
    X(2620, "NOWEVENT7", 124)                     \
    X(2621, "NOWEVENT8", 125)                     \
    X(2622, "RECIPE1", 150)                       \
    X(2623, "RECIPE2", 151)                       \
    X(2624, "RECIPE3", 152)                       \
    X(2625, "RECIPE4", 153)                       \
    X(2626, "RECIPE5", 154)                       \
    X(2627, "RECIPE6", 155)                       \
    X(2628, "RECIPE7", 156)                       \
    X(2629, "RECIPE8", 157)                       \
    X(2630, "RECIPE9", 158)                       \
    X(2631, "RECIPE10", 159)                      \
    X(2632, "RECIPE11", 160)                      \
    X(2633, "RECIPE12", 161)                      \
    X(2634, "RECIPE13", 162)                      \
    X(2635, "RECIPE14", 163)                      \
    X(2636, "RECIPE15", 164)                      \
    X(2637, "RECIPE16", 165)                      \
    X(2638, "RECIPE17", 166)                      \
    X(2639, "RECIPE18", 167)                      \
    X(2640, "RECIPE19", 168)                      \
    X(2641, "RECIPE20", 169)                      \
    X(2642, "RECIPE21", 170)                      \
    X(2643, "RECIPE22", 171)                      \
    X(2644, "RECIPE23", 172)                      \
    X(2645, "RECIPE24", 173)                      \
    X(2646, "RECIPE25", 174)                      \
    X(2647, "RECIPE26", 175)                      \
    X(2648, "RECIPE27", 176)                      \
    X(2649, "RECIPE28", 177)                      \
    X(2650, "RECIPE29", 178)                      \
    X(2651, "RECIPE30", 179)                      \
    X(2652, "RECIPE31", 180)                      \
    X(2653, "RECIPE32", 181)                      \
    X(2654, "ALBUM1", 214)                        \
    X(2655, "ALBUM2", 215)                        \
    X(2656, "ALBUM3", 216)                        \
    X(2657, "ALBUM4", 217)                        \
    X(2658, "ALBUM5", 218)                        \
    X(2659, "ALBUM6", 219)                        \
    X(2660, "ALBUM7", 220)                        \
    X(2661, "ALBUM8", 221)                        \
    X(2662, "ALBUM9", 222)                        \
    X(2663, "ALBUM10", 223)                       \
    X(2664, "ALBUM11", 224)                       \
    X(2665, "ALBUM12", 225)                       \
    X(2666, "ALBUM13", 226)                       \
    X(2667, "ALBUM14", 227)                       \
    X(2668, "ALBUM15", 228)                       \
    X(2669, "ALBUM16", 229)                       \
    X(2670, "ALBUM17", 230)                       \
    X(2671, "ALBUM18", 231)                       \
    X(2672, "ALBUM19", 232)                       \
    X(2673, "ALBUM20", 233)                       \
    X(2674, "ALBUM21", 234)                       \
    X(2675, "ALBUM22", 235)                       \
    X(2676, "ALBUM23", 236)                       \
    X(2677, "ALBUM24", 237)                       \
    X(2678, "ALBUM25", 238)                       \
    X(2679, "ALBUM26", 239)                       \
    X(2680, "ALBUM27", 240)                       \
    X(2681, "ALBUM28", 241)                       \
    X(2682, "ALBUM29", 242)                       \
    X(2683, "ALBUM30", 243)                       \
    X(2684, "ALBUM31", 244)                       \
    X(2685, "ALBUM32", 245)                       \
    X(2686, "对象_银行最大宠数", 246)             \
    X(2687, "对象_银行最大物数", 247)             \
    X(2688, "对象_DP", 248)                       \
    X(2689, "对象_话色", 249)                     \
    X(2690, "对象_位置", 250)                     \
    X(2691, "对象_GM", 251)                       \
    X(2692, "DUNGEON_CLR_1", 252)                 \
    X(2693, "DUNGEON_CLR_2", 253)                 \
    X(2694, "DUNGEON_CLR_3", 254)                 \
    X(2695, "LASTSAVETIME", 255)                  \
    X(2696, "RANKDOWNFLG", 256)                   \
    X(2697, "PENALTY", 257)                       \
    X(2698, "对象_掉魂", 257)                     \
    X(2699, "对象_登陆点", 258)                   \
    X(2700, "FEVER_RESETTIME", 259)               \
    X(2701, "对象_卡时", 260)                     \
    X(2702, "对象_房子ID", 261)                   \
    X(2703, "对象_房子期限", 262)                 \
    X(2704, "TIMEOUTDUNGEONID", 263)              \
    X(2705, "TIMEOUTSERVERNUMBER", 264)           \
    X(2706, "对象_原始图档", 265)                 \
    X(2707, "宠物_主人RegistNumber", 51)          \
    X(2708, "宠物_捕捉难度", 53)                  \
    X(2709, "宠物_基础忠诚", 54)                  \
    X(2710, "宠物_技能栏", 55)                    \
    X(2711, "宠物_获取时等级", 56)                \
    X(2712, "宠物_PETID", 72)                     \
    X(2713, "对象_PET_DepartureBattleStatus", 73) \
    X(2714, "宠物状态_无", 0)                     \
    X(2715, "宠物状态_散步", 16)                  \
    X(2716, "对象_名字", 4000)                    \
    X(2717, "对象_原名", 4000)                    \
    X(2718, "对象_玩家称号", 4001)                \
    X(2719, "对象_宠名", 4001)                    \
    X(2720, "对象_CDK", 4002)                     \
    X(2721, "对象_账号", 4002)                    \
    X(2722, "对象_主人CDK", 4003)                 \
    X(2723, "对象_主人名字", 4004)                \
    X(2724, "对象_主人原名", 4004)                \
    X(2725, "对象_战死", 6000)                    \
    X(2726, "对象_战斗信息开关", 6001)            \
    X(2727, "对象_登陆富豪榜", 6002)              \
    X(2728, "对象_组队开关", 6003)                \
    X(2729, "对象_PK开关", 6004)                  \
    X(2730, "对象_对战开关", 6004)                \
    X(2731, "对象_队聊开关", 6005)                \
    X(2732, "对象_名片开关", 6006)                \
    X(2733, "对象_交易开关", 6007)                \
    X(2734, "对象_打卡", 6008)                    \
    X(2735, "对象_网络超时", 6009)                \
    X(2736, "对象_家族开关", 6010)                \
    X(2737, "对象_DEBUG开关", 8000)               \
    X(2738, "对象_使用MIC", 8001)                 \
    X(2739, "对象_已保存", 8002)                  \
    X(2740, "对象_不遇敌开关", 8003)              \
    X(2741, "对象_自动战斗开关", 8007)            \
    X(2742, "对象_自动战斗准备状态", 8008)        \
    X(2743, "道栏_头位", 0)                       \
    X(2948, "道栏_身位", 1)                       \
    X(2949, "道栏_左手", 2)                       \
    X(2950, "道栏_右手", 3)                       \
    X(2951, "道栏_脚位", 4)                       \
    X(2952, "道栏_首饰1", 5)                      \
    X(2953, "道栏_首饰2", 6)                      \
    X(2744, "道栏_水晶", 7)                       \
    X(2745, "道栏_1", 8)                          \
    X(2746, "道栏_2", 9)                          \
    X(2747, "道栏_3", 10)                         \
    X(2748, "道栏_4", 11)                         \
    X(2749, "道栏_5", 12)                         \
    X(2750, "道栏_6", 13)                         \
    X(2751, "道栏_7", 14)                         \
    X(2752, "道栏_8", 15)                         \
    X(2753, "道栏_9", 16)                         \
    X(2754, "道栏_10", 17)                        \
    X(2755, "道栏_11", 18)                        \
    X(2756, "道栏_12", 19)                        \
    X(2757, "道栏_13", 20)                        \
    X(2758, "道栏_14", 21)                        \
    X(2759, "道栏_15", 22)                        \
    X(2760, "道栏_16", 23)                        \
    X(2761, "道栏_17", 24)                        \
    X(2762, "道栏_18", 25)                        \
    X(2763, "道栏_19", 26)                        \
    X(2764, "道栏_20", 27)                        \
    X(2765, "宠道栏_水晶", 0)                     \
    X(2766, "宠道栏_饰品2", 4)                    \
    X(2767, "对象_战斗中", 422)                   \
    X(2768, "对象_战斗状态", 422)                 \
    X(2769, "对象_BattleIndex", 423)              \
    X(2770, "对象_战斗Index", 423)                \
    X(2771, "对象_战斗Side", 424)                 \
    X(2772, "对象_最大血", 437)                   \
    X(2773, "对象_最大魔", 438)                   \
    X(2774, "对象_攻击力", 439)                   \
    X(2775, "对象_防御力", 440)                   \
    X(2776, "对象_敏捷", 441)                     \
    X(2777, "对象_精神", 442)                     \
    X(2778, "对象_回复", 443)                     \
    X(2779, "对象_BUFF必杀", 457)                 \
    X(2780, "对象_BUFF命中", 458)                 \
    X(2781, "对象_BUFF闪躲", 459)                 \
    X(2782, "对象_BUFF反击", 460)                 \
    X(2783, "对象_实际抗毒", 462)                 \
    X(2784, "对象_实际抗睡", 463)                 \
    X(2785, "对象_实际抗石", 464)                 \
    X(2786, "对象_实际抗醉", 465)                 \
    X(2787, "对象_实际抗乱", 466)                 \
    X(2788, "对象_实际抗忘", 467)                 \
    X(2789, "对象_Poison", 462)                   \
    X(2790, "对象_Sleep", 463)                    \
    X(2791, "对象_Stone", 464)                    \
    X(2792, "对象_Drunk", 465)                    \
    X(2793, "对象_Confusion", 466)                \
    X(2794, "对象_Amnesia", 467)                  \
    X(2795, "对象_实际必杀", 468)                 \
    X(2796, "对象_实际反击", 469)                 \
    X(2797, "对象_实际命中", 470)                 \
    X(2798, "对象_实际闪躲", 471)                 \
    X(2799, "对象_OBJ", 473)                      \
    X(2800, "对象_获得经验", 478)                 \
    X(2801, "对象_获得DP", 478)                   \
    X(2802, "对象_骑宠", 502)                     \
    X(2803, "对象_移速", 505)                     \
    X(2804, "对象_RebirthSkill", 508)             \
    X(2805, "对象_RebirthFlag", 509)              \
    X(2806, "对象_RebirthView", 510)              \
    X(2807, "对象_RebirthLevel", 511)             \
    X(2808, "对象_RebirthAttr", 512)              \
    X(2809, "对象_RebirthBaseImage", 513)         \
    X(2810, "对象_TalkedIndex", 582)              \
    X(2811, "对象_FD", 522)                       \
    X(2812, "宠物_忠诚", 522)                     \
    X(2813, "对象_ENEMY_PetFlg", 522)             \
    X(2814, "对象_组队模式", 523)                 \
    X(2815, "对象_ENEMY_ActionFlag", 523)         \
    X(2816, "对象_最低遇敌率", 524)               \
    X(2817, "对象_ENEMY_BossFlg", 524)            \
    X(2818, "对象_NPC_EVENT_TYPE", 524)           \
    X(2819, "对象_最高遇敌率", 525)               \
    X(2820, "对象_ENEMY_ModCaptureDefault", 525)  \
    X(2821, "对象_ENEMY_Tactics", 526)            \
    X(2822, "对象_ENEMY_Summon1", 527)            \
    X(2823, "对象_ENEMY_Summon2", 528)            \
    X(2824, "对象_ENEMY_Escape", 529)             \
    X(2825, "对象_NPC_HeadGraNo", 529)            \
    X(2826, "对象_ENEMY_Msg", 530)                \
    X(2827, "对象_rideImage", 531)                \
    X(2828, "对象_ENEMY_BattleAction", 532)       \
    X(2829, "对象_魔攻", 535)                     \
    X(2830, "对象_魔法攻击力", 535)               \
    X(2831, "对象_魔强", 535)                     \
    X(2832, "对象_魔抗", 536)                     \
    X(2833, "对象_魔法防御力", 536)               \
    X(2834, "对象_魔法抗性", 536)                 \
    X(2835, "对象_PET_HeadGraNo", 545)            \
    X(2836, "宠物_Weight", 546)                   \
    X(2837, "宠物_MaxWeight", 547)                \
    X(2838, "对象_ENEMY_ID", 549)                 \
    X(2839, "对象_香下限", 551)                   \
    X(2840, "对象_香上限", 552)                   \
    X(2841, "对象_香步数", 553)                   \
    X(2842, "对象_ENEMY_HeadGraNo", 555)          \
    X(2843, "对象_WindowBuffer1", 556)            \
    X(2844, "对象_WindowBuffer2", 557)            \
    X(2845, "对象_WindowBuffer3", 558)            \
    X(2846, "对象_ENEMY_STYLE", 556)              \
    X(2847, "ITEMSET_ID", 0)                      \
    X(2848, "ITEMSET_BASEIMAGENUMBER", 1)         \
    X(2849, "ITEMSET_COST", 2)                    \
    X(2850, "ITEMSET_TYPE", 3)                    \
    X(2851, "ITEMSET_OTHERFLG", 4)                \
    X(2852, "ITEMSET_EQUIPBOTHHAND", 5)           \
    X(2853, "ITEMSET_ABLEUSEFIELD", 6)            \
    X(2854, "ITEMSET_ABLEUSEBATTLE", 7)           \
    X(2855, "ITEMSET_TARGET", 8)                  \
    X(2856, "ITEMSET_REMAIN", 9)                  \
    X(2857, "ITEMSET_MAXREMAIN", 10)              \
    X(2858, "ITEMSET_LEVEL", 11)                  \
    X(2859, "ITEMSET_BASEFAILEDPROB", 12)         \
    X(2860, "ITEMSET_MAXDURABILITY", 13)          \
    X(2861, "ITEMSET_ATTACKNUM_MIN", 14)          \
    X(2862, "ITEMSET_ATTACKNUM_MAX", 15)          \
    X(2863, "ITEMSET_ABLEEFFECTBETWEENHAVE", 16)  \
    X(2864, "ITEMSET_MODIFYMODFLG", 17)           \
    X(2865, "ITEMSET_MODIFYATTACK", 18)           \
    X(2866, "ITEMSET_MODIFYDEFENCE", 19)          \
    X(2867, "ITEMSET_MODIFYAGILITY", 20)          \
    X(2868, "ITEMSET_MODIFYMAGIC", 21)            \
    X(2869, "ITEMSET_MODIFYRECOVERY", 22)         \
    X(2870, "ITEMSET_MODIFYCRITICAL", 23)         \
    X(2871, "ITEMSET_MODIFYCOUNTER", 24)          \
    X(2872, "ITEMSET_MODIFYHITRATE", 25)          \
    X(2873, "ITEMSET_MODIFYAVOID", 26)            \
    X(2874, "ITEMSET_MODIFYHP", 27)               \
    X(2875, "ITEMSET_MODIFYFORCEPOINT", 28)       \
    X(2876, "ITEMSET_MODIFYLUCK", 29)             \
    X(2877, "ITEMSET_MODIFYCHARISMA", 30)         \
    X(2878, "ITEMSET_MODIFYCHARM", 31)            \
    X(2879, "ITEMSET_MODIFYATTRIB", 32)           \
    X(2880, "ITEMSET_MODIFYATTRIB2", 33)          \
    X(2881, "ITEMSET_MODIFYATTRIBVALUE", 34)      \
    X(2882, "ITEMSET_MODIFYATTRIBVALUE2", 35)     \
    X(2883, "ITEMSET_MODIFYSTAMINA", 36)          \
    X(2884, "ITEMSET_MODIFYDEX", 37)              \
    X(2885, "ITEMSET_MODIFYINTELLIGENCE", 38)     \
    X(2886, "ITEMSET_POISON", 39)                 \
    X(2887, "ITEMSET_SLEEP", 40)                  \
    X(2888, "ITEMSET_STONE", 41)                  \
    X(2889, "ITEMSET_DRUNK", 42)                  \
    X(2890, "ITEMSET_CONFUSION", 43)              \
    X(2891, "ITEMSET_AMNESIA", 44)                \
    X(2892, "ITEMSET_SPECIALEFFECT", 45)          \
    X(2893, "ITEMSET_SPECIALEFFECTVALUE", 46)     \
    X(2894, "ITEMSET_SPECIALEFFECTVALUE2", 47)    \
    X(2895, "ITEMSET_MATERIAL_WEAPON", 48)        \
    X(2896, "ITEMSET_MATERIAL_ARMOUR", 49)        \
    X(2897, "ITEMSET_MATERIAL_ACCESSORY", 50)     \
    X(2898, "ITEMSET_USEACTION", 51)              \
    X(2899, "ITEMSET_DROPATLOGOUT", 52)           \
    X(2900, "ITEMSET_VANISHATDROP", 53)           \
    X(2901, "ITEMSET_CANPETMAIL", 54)             \
    X(2902, "ITEMSET_RSS", 55)                    \
    X(2903, "ITEMSET_CANSELL", 56)                \
    X(2904, "ITEMSET_EXPLANATION1", 57)           \
    X(2905, "ITEMSET_EXPLANATION2", 58)           \
    X(2906, "ITEMSET_LEAKEDPROB", 59)             \
    X(2907, "ITEMSET_RARE_FLG", 60)               \
    X(2908, "ITEMSET_INBOX_FLG", 61)              \
    X(2909, "ITEMSET_PUTTIME", 62)                \
    X(2910, "ITEMSET_LEAKLEVEL", 63)              \
    X(2911, "ITEMSET_MERGEFLG", 64)               \
    X(2912, "ITEMSET_DURABILITY", 65)             \
    X(2913, "ITEMSET_SELLUNIT", 66)               \
    X(2914, "ITEMSET_CREATETIME", 67)             \
    X(2915, "ITEMSET_TIMELIMIT", 68)              \
    X(2916, "ITEMSET_ENDTIME", 69)                \
    X(2917, "ITEMSET_VAR1", 70)                   \
    X(2918, "ITEMSET_VAR2", 71)                   \
    X(2919, "ITEMSET_VAR3", 72)                   \
    X(2920, "ITEMSET_VAR4", 73)                   \
    X(2921, "ITEMSET_ADM", 74)                    \
    X(2922, "ITEMSET_HOUSE_X", 75)                \
    X(2923, "ITEMSET_HOUSE_Y", 76)                \
    X(2924, "ITEMSET_MONSTERATTRIB", 77)          \
    X(2925, "ITEMSET_WEIGHT", 78)                 \
    X(2926, "ITEM_OTHERFLG_INCUSE", 1)            \
    X(2927, "ITEM_OTHERFLG_HANKO", 2)             \
    X(2928, "ITEM_OTHERFLG_SHOVEL", 4)            \
    X(2929, "ITEM_OTHERFLG_CANADDJEWEL", 8)       \
    X(2930, "ITEM_OTHERFLG_IMMUTABLE", 16)        \
    X(2931, "ITEM_OTHERFLG_UNBREAK", 32)          \
    X(2932, "ITEM_OTHERFLG_DISABLE", 0x40000000)  \
    X(2933, "ITEMSET_FIRSTNAME", 4000)            \
    X(2934, "ITEMSET_TRUENAME", 4001)             \
    X(2935, "ITEMSET_MEMO", 4002)                 \
    X(2936, "ITEMSET_ARGUMENT", 4003)             \
    X(2937, "ITEMSET_RENAMECDKEY", 4004)          \
    X(2938, "ITEMSET_INITFUNC", 4005)             \
    X(2939, "ITEMSET_WATCHFUNC", 4006)            \
    X(2940, "ITEMSET_USEFUNC", 4007)              \
    X(2941, "ITEMSET_ATTACHFUNC", 4008)           \
    X(2942, "ITEMSET_DETACHFUNC", 4009)           \
    X(2943, "ITEMSET_DROPFUNC", 4010)             \
    X(2944, "ITEMSET_PREPICKUPFUNC", 4011)        \
    X(2945, "ITEMSET_PICKUPFUNC", 4012)           \
    X(2946, "道具_Obj索引", 6000)                 \
    X(2947, "道具_已装备", 6002)                  \
    X(CONST_MSG_EXTBAGPAGE, "EXTBAGPAGE", 0)      \
    X(CONST_MSG_EXTITEMMAX, "EXTITEMMAX", 28)

// Turns one listed row into a brace pair and drops the name, so X(2500, "对象类型_无", 0) becomes
// {2500, 0} and a comma. The comma belongs to the expansion: it separates the rows from each other
// and from the end row that the table definition puts straight after the list.
#define CONST_SOURCE_ROW(id, name, value) {id, value},
// Holds 456 rows and then the end row at index 456. The rows stay in list order, which is not
// number order: message 2743 sits at index 243, 2948 to 2953 follow at 244 to 249, and 2744 comes
// after them at 250. An index therefore can't be worked out from a message number. Values repeat
// as well (2532 and 2533 are both 19), so a value doesn't identify a row. The extern declaration
// in the header gives this const array external linkage, which a const object at namespace scope
// would otherwise lack.
const ConstSourceRow ConstSourceTable[] = {CONST_SOURCE_ROWS(CONST_SOURCE_ROW){-1, 0}};
#undef CONST_SOURCE_ROW

namespace {

// Second expansion of the same list, this time keeping just the name. Because both arrays grow out
// of one list, adding, moving or removing a row changes them together, and the index of a name
// stays the index of its message number.
#define CONST_SOURCE_NAME(id, name, value) name,
// Runs parallel to ConstSourceTable but has no end row, so its last element, at index 455, is the
// name listed for CONST_MSG_EXTITEMMAX. The elements point at string literals, which last for the
// whole run, so pointers handed out from here must not be freed. These names don't reach the
// script table, whose names come from the catalogue.
constexpr const char* kDefaultNames[] = {CONST_SOURCE_ROWS(CONST_SOURCE_NAME)};
#undef CONST_SOURCE_NAME

// Taken from the array's own size, so it follows the list without a number to keep up to date. It
// gives 456 for the present rows, the same figure CONST_sourceCount reaches by walking to the end
// row. The cast makes it an int, which lets the bounds test compare it with a signed row.
constexpr int kDefaultCount = static_cast<int>(sizeof(kDefaultNames) / sizeof(kDefaultNames[0]));

// The catalogue has this many slots; no more rows are read before the end row.
constexpr int kMaxRows = 8192;

}  // namespace

// Set together with ScriptConstCount in the last steps of CONST_buildScriptConstTable. A build
// that can't get memory touches neither, so they keep the pair of an earlier build, or null and 0
// if there was none.
ConstEntry* ScriptConstTable = nullptr;
// Counts the entries before the closing null-name entry, so the constants are at 0 to
// ScriptConstCount - 1 and the closing entry is at ScriptConstCount itself. Rows whose message
// number is out of the catalogue's range are counted too.
int ScriptConstCount = 0;

// Walks the table from the start on every call instead of using a stored figure. The walk ends at
// the first row whose msgId is not positive, so a row numbered 0 would end the table just as -1
// does, and rows listed after it would be ignored here and by the table builder, though
// kDefaultNames would still hold their names.
int CONST_sourceCount() {
    // Serves as index and count at once: when the row at index n fails the test, exactly n rows
    // lie before it. The limit is compared before the row is read, so index kMaxRows is never
    // looked at. A table with only the end row gives 0.
    int n = 0;
    while (n < kMaxRows && ConstSourceTable[n].msgId > 0) ++n;
    return n;
}

// Takes a position in the list, not a message number. Row 0 is the name for message 2500, but row
// 244 is the one for 2948, because 2948 to 2953 are placed between 2743 and 2744. To compare names
// with the catalogue, walk the rows and look up ConstSourceTable[row].msgId with the same row.
const char* CONST_sourceDefaultName(int row) {
    // Both ends need a test because row is signed: -1 would otherwise read in front of the array.
    // 455 is the last row accepted, and 456, the position of the end row in ConstSourceTable,
    // already gives null.
    if (row < 0 || row >= kDefaultCount) return nullptr;
    return kDefaultNames[row];
}

// Makes one entry per source row in the same order, then adds the closing entry and publishes the
// result. Names and the two rule-driven values are read at the moment of the call, so the
// catalogue and GameRules must be loaded first; a later change to GameRules doesn't reach a table
// already built. Another call builds a fresh table and moves the globals to it, while holders of
// the old pointer keep seeing the old values.
const ConstEntry* CONST_buildScriptConstTable() {
    // Read once and used for the allocation, the loop and the closing entry, so the three can't
    // disagree about the size.
    const int count = CONST_sourceCount();
    // The extra element is room for the closing entry. Where a pointer takes 8 bytes an entry
    // takes 16, so 456 rows need 457 * 16 = 7312 bytes. The cast keeps the product in int, and it
    // can't overflow, as kMaxRows holds count to 8192 and thus the size to 131088 bytes in that
    // layout.
    auto* table = static_cast<ConstEntry*>(MYALLOC(static_cast<int>(sizeof(ConstEntry)) * (count + 1)));
    // Leaves before the globals are written, so a failed build doesn't replace a table that is
    // already in use. The caller has to check for null.
    if (table == nullptr) return nullptr;
    // Fills position i from row i with no gaps, even for rows that get no name, so an index means
    // the same constant in this table, in ConstSourceTable and in CONST_sourceDefaultName.
    for (int i = 0; i < count; ++i) {
        const ConstSourceRow& row = ConstSourceTable[i];
        ConstEntry& e = table[i];
        // Stored before the number check so that a row skipped below still carries its listed
        // value. It also has to come ahead of the two game-rule lines, which replace it; placed
        // after them it would put the listed values back.
        e.value = row.value;
        // The highest usable message number is TRANSLATE_MAX - 1, and a number above it must not
        // be looked up. No lower test is needed here, since CONST_sourceCount stops at the first
        // msgId that is 0 or less. Were TRANSLATE_MAX 7001, for example, message 7000 would pass
        // and 7001 would be caught.
        if (row.msgId > TRANSLATE_MAX - 1) {
            // Must be a pointer to text and not null, because a null name marks the end of the
            // table and would hide the constants behind this one from a reader that walks to the
            // end entry.
            e.name = "";
            e.len = 0;
            // Jumps over the game-rule lines as well as the lookup, so CONST_MSG_EXTBAGPAGE or
            // CONST_MSG_EXTITEMMAX would keep the listed 0 or 28 if its number were out of range.
            continue;
        }
        // Keeps the pointer it is given and makes no copy, so the catalogue text has to stay in
        // place and unchanged for as long as the table is used. Replacing the text at that address
        // later would leave e.len out of step with it.
        e.name = TRANSLATE_getText(row.msgId);
        // Measures bytes, not characters, so a Chinese name is longer here than it looks;
        // "ITEMSET_ID%" gives 11, 10 for the name and 1 for the "%". strlen needs a non-null,
        // NUL-terminated text from the lookup above.
        e.len = static_cast<int32_t>(std::strlen(e.name));
        // The 0 in the list is replaced by the loaded rule. The row is recognised by its message
        // number, not by its text, so renaming the constant in the catalogue doesn't break the
        // link.
        if (row.msgId == CONST_MSG_EXTBAGPAGE) e.value = GameRules.extbagpage;
        // Replaces the listed 28 with defaultbagsize: with a rule of 40, the entry would read 40.
        // The two message numbers differ, so at most one of these lines acts on a row and their
        // order doesn't matter.
        if (row.msgId == CONST_MSG_EXTITEMMAX) e.value = GameRules.defaultbagsize;
    }
    // Index count is the extra element allocated above, 456 with the present list. Code that walks
    // until name is null stops here without needing ScriptConstCount.
    table[count] = ConstEntry{nullptr, 0, 0};  // MyAlloc zeroes, but say so
    // Assigned once the entries and the closing one are written, so the global is never set to a
    // table that is still being filled. Each further successful call adds another table's worth of
    // memory to the process.
    ScriptConstTable = table;
    // The source rows are constant, so a repeated build stores the same number and the count also
    // fits tables built earlier.
    ScriptConstCount = count;
    // The same memory as ScriptConstTable, but seen through a pointer to const, so a caller can
    // read the entries through the result and not change them.
    return table;
}
