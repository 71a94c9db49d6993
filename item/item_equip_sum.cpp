// The equipment sums of the parameter recalculation.

#include "item/item_equip_sum.h"

#include "char/char_base.h"

void ITEM_sumEquipParameter(Chara*, int) {}
void ITEM_sumEquipModifier(Chara*, Chara*) {}
int ITEM_calcEquipLevelCap(Chara* chara) {
    const int old = chara->data[CHAR_LEVELCAP];
    chara->data[CHAR_LEVELCAP] = chara->data[CHAR_LV];
    return old;
}
int ITEM_scaleByDurability(int, int value) {
    return value;
}
void TECH_chargeItemTechCost(Chara*, int, Chara*) {}
