#pragma once
// The information NPC types Titleman and Equipman: their type rows and the equipment text.

#include <string>

#include "npc/npc_shop.h"

// The equipment text of a job row: the levels limited to `limit`, then the job's full levels, centred
// for the large message box, within 1,024 bytes.
std::string NPC_EquipmanText(int jobRow, int limit);
// Centres each line (lines end at the two characters backslash and "n") of at most 61 bytes for a
// window 62 columns wide; longer lines stay as they are. The result keeps to 1,023 bytes.
std::string NPC_EquipmanCenter(const std::string& text);

extern const NpcShopType NpcTitlemanType;  // 27
extern const NpcShopType NpcEquipmanType;  // 37
