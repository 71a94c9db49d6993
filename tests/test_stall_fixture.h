#pragma once
// The world the stall tests share: stalls allowed on floor A with none open, a seller and a buyer
// side by side, and the goods handed to them.

#include <gtest/gtest.h>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/stall.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "item/item.h"
#include "test_world_fixture.h"

namespace worldtest {

class StallFixture : public ItemFixture {
  protected:
    void SetUp() override {
        ItemFixture::SetUp();
        TRANSLATE_load("/nonexistent/msg.yml");
        GameRules.stallflg = 1;
        GameRules.stallmax = 100;
        GameRules.stallmaps = {kFloorA};
        STALL_resetAll();
    }
    // A seller at (10,10) and a buyer holding `gold` at (11,10), both of level 10.
    void addTraders(int gold) {
        seller = bagPlayer(1, "seller", 10, 10);
        buyer = bagPlayer(2, "buyer", 11, 10);
        seller->data[CHAR_LV] = 10;
        buyer->data[CHAR_LV] = 10;
        buyer->data[CHAR_GOLD] = gold;
    }
    // A new item put into the bag slot of the character; its index.
    static int give(Chara* c, int slot) {
        const int index = makeItem(10, 0);
        CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index);
        ITEM_setCharPointer(index, c);
        return index;
    }
    // A new pet of the level taken by the character.
    static Chara* petOf(Chara* c, int level = 10) {
        Chara* pet = newChara(1, CHAR_TYPEPET);
        pet->data[CHAR_LV] = level;
        EXPECT_GE(CHAR_addPet(c, pet), 0);
        return pet;
    }

    Chara* seller = nullptr;
    Chara* buyer = nullptr;
};

}  // namespace worldtest
