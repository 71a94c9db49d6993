#pragma once
// Fixture of the trading and service NPC tests: the fixture's NPC made one of a type as the generation
// makes it, facing the talker, the talker's talk and window replies to it, the last window sent, and a
// creation entry of the NPC's own.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <string>

#include "char/char_base.h"
#include "char/char_data.h"
#include "char/char_item.h"
#include "item/item_fields.h"
#include "item/item.h"
#include "npc/npc_services.h"
#include "npc/npc_types.h"
#include "test_npc_event_cmd_fixture.h"

namespace npctypetest {

// The talker looks east at the NPC on the next cell, which looks back west.
constexpr int kEast = 2, kWest = 6;

// A creation table of one entry in place of the world's while it lives, the NPC made from that entry.
class OwnCreationEntry {
  public:
    explicit OwnCreationEntry(Chara* npc) {
        NpcCreateTable = &entry;
        NpcCreateNum = 1;
        npc->data[CHAR_NPC_CREATEINDEX] = 0;
    }
    ~OwnCreationEntry() {
        NpcCreateTable = savedTable_;
        NpcCreateNum = savedNum_;
    }
    OwnCreationEntry(const OwnCreationEntry&) = delete;
    OwnCreationEntry& operator=(const OwnCreationEntry&) = delete;

    NpcCreateEntry entry{};

  private:
    NpcCreateEntry* const savedTable_ = NpcCreateTable;
    const int savedNum_ = NpcCreateNum;
};

// A judged item of id `id` named `name` made for the test and put into the character's slot; its index.
inline int putNamedItem(Chara* c, int slot, int id, const char* name) {
    const int index = ITEM_allocItemIndex();
    ITEM_initItemDefault(index);
    ITEM_itemArray[index].used = 1;
    ItemPart& p = ITEM_itemArray[index].part;
    p.data[ITEMSET_ID] = id;
    p.data[ITEMSET_LEAKLEVEL] = 1;
    std::snprintf(p.str[ITEMSET_TRUENAME], ITEM_STRLEN, "%s", name);
    EXPECT_EQ(CHAR_setItemIndex(__FILE__, __LINE__, c, slot, index), -1);
    EXPECT_EQ(c->data[CHAR_ITEMINDEX + slot], index);
    return index;
}

template <class Base>
class NpcTypeFixture : public Base {
  protected:
    using Window = typename Base::Window;

    void SetUp() override {
        Base::SetUp();
        this->talker->data[CHAR_DIR] = kEast;
        this->npc->data[CHAR_DIR] = kWest;
    }
    void TearDown() override {
        NpcCreateTable = savedCreateTable_;
        NpcCreateNum = savedCreateNum_;
        Base::TearDown();
    }

    // Makes the fixture's NPC one made from a creation entry of its own, in a table of that one entry put in
    // place of the world's until the test ends: the entry, empty, to fill.
    NpcCreateEntry& ownCreateEntry() {
        createEntry_ = NpcCreateEntry{};
        NpcCreateTable = &createEntry_;
        NpcCreateNum = 1;
        this->npc->data[CHAR_NPC_CREATEINDEX] = 0;
        return createEntry_;
    }

    // Makes the fixture's NPC one of the type, with the argument, as the generation would.
    void become(const char* type, const std::string& arg = "") {
        const int row = NPC_findTypeByName(type);
        ASSERT_GE(row, 0);
        args_.push_back(arg);
        CHAR_setPtr(this->npc, CHAR_NPC_ARGUMENT_PTR, args_.back().data());
        NPC_setCharaHandlers(this->npc, NpcTypeTable[row].handlers);
        ASSERT_EQ(NpcTypeTable[row].handlers.init(this->npc), 1);
    }
    void talk(Chara* who = nullptr) {
        CHAR_getCallback<NpcTalkedFunc>(this->npc, CHAR_TALKEDFUNC_PTR)(this->npc, who ? who : this->talker,
                                                                        "", 0, 0);
    }
    void reply(int number, int button, const char* data, Chara* who = nullptr) {
        CHAR_getCallback<NpcWindowTalkedFunc>(this->npc, CHAR_WINDOWTALKEDFUNC_PTR)(
            this->npc, who ? who : this->talker, number, button, data);
    }
    // The last window sent to fd, the record cleared; number -1 when none was.
    Window last(int fd = 1) {
        const auto w = this->windows(fd);
        Base::clearSent();
        return w.empty() ? Window{-1, -1, -1, -1, ""} : w.back();
    }

    // A new pet of the level, named "pet<level>", in use but nobody's yet.
    static Chara* newPet(int level) {
        Chara* p = CHAR_takeFreeEntry(1);
        EXPECT_NE(p, nullptr);
        if (p == nullptr) return nullptr;
        CHAR_initChara(p, CHAR_TYPEPET);
        p->data[CHAR_USE] = 1;
        p->data[CHAR_OBJINDEX] = -1;
        p->data[CHAR_LV] = level;
        std::snprintf(CHAR_getChar(p, CHAR_NAME), 32, "pet%d", level);
        return p;
    }

    // The arguments handed to the NPC, kept for as long as it reads them.
    std::deque<std::string> args_;

  private:
    NpcCreateEntry createEntry_{};
    NpcCreateEntry* savedCreateTable_ = NpcCreateTable;
    int savedCreateNum_ = NpcCreateNum;
};

}  // namespace npctypetest
