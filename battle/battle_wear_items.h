#pragma once
// Readings that the wear roll and the break messages share: which slots a character wears items in,
// whether an item there takes part, where its durability stands against its marks, and the duel
// floors on which nothing wears.

#include <string>

#include "char/char_base.h"

namespace battle_wear {

// Slots 0-7 of a player, the five equipment slots of any other character.
int equipSlotCount(const Chara* chara);
// The live item of an equipment slot, -1 none; a bad index is reported on the console at the
// caller's place and counts as none.
int slotItem(Chara* chara, int slot, const char* file = __builtin_FILE(), int line = __builtin_LINE());
// The item is in use and its equipped mark is set.
bool worn(int item);
bool hasOtherFlag(int item, int bit);
// An immutable or unbreakable item already announced as broken: left out of every test.
bool leftOut(int item);
// The durability crossed the half (or tenth) mark in the last wear roll.
bool crossedHalf(int item);
bool crossedTenth(int item);
bool broken(int item);
// Hand item other than a shield; head ornament in an accessory slot; armour by type.
bool handWeapon(int item);
bool headOrnament(int item);
bool armour(int item);
// The character stands on a duel floor (a pet without a world object: its owner's floor).
bool onDuelFloor(Chara* chara);
// The pet's rider when it is a valid character, else null.
Chara* riderOf(Chara* chara);

// A list of items of one character: "CHT|14|4|3|0|" and "<name>的" before the first, "和" between
// two, each item's display name, and the closing message; written into the speech buffer.
class ItemList {
  public:
    explicit ItemList(Chara* owner) : owner_(owner) {}
    void add(int item);
    bool empty() const { return count_ == 0; }
    int count() const { return count_; }
    // Closes the list with the catalogue message and writes it; nothing for an empty list.
    void close(int message);

  private:
    Chara* owner_;
    int count_ = 0;
    std::string text_;
};

}  // namespace battle_wear
