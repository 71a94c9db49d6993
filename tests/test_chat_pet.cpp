// The pet commands of game masters on a fixture world: pets made from the sample's enemies, their
// experience, loyalty and details, the swap with the bank's pet pool, deleting them, raising the
// loyalty of the pets standing in the world and the pet-mail log switch; an unlisted player whose
// lines do nothing, nothing done while the game master fights, and bad arguments without harm.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "char/chat_pet.h"
#include "support/queued_random.h"
#include "test_chat_own_fixture.h"

namespace {

using chartest::Zdr;
using chattest::line;
using owntest::kGmFd;
using owntest::kOtherFd;
using owntest::Row;

// Runs the pet commands as the game master provided by the shared fixture, with short ways to the
// carried pets, the pool and the count of sent lines.
class ChatPet : public owntest::OwnCommands {
  protected:
    void SetUp() override {
        OwnCommands::SetUp();
        // The log switch is a global, so it is put back to off before each test and does not
        // depend on what ran earlier.
        PetLogFlag = 0;
    }
    // An empty position gives a null pointer, which the tests use to see that a pet has left.
    Chara* pet(int position) { return CHAR_getPet(gm, position); }
    // The pool array is indexed directly, so the place must be a valid one; an empty place holds
    // null.
    Chara* pool(int place) { return CHAR_getPlayerExt(gm)->poolPets[place]; }
    static size_t count(const char* name) { return named(kGmFd, name).size(); }
};

TEST_F(ChatPet, MakePetTurnsTheFirstEnemyOfTheIdIntoAPetAndSendsIt) {
    // A pet is made by way of an enemy, so the count is taken first to prove afterwards that the
    // enemy was removed.
    const int before = othersInUse();
    const std::vector<Zdr> replies = run("makepet 1");
    Chara* made = pet(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(replies, std::vector<Zdr>{line(fmt(1764, made->data[CHAR_INDEX]))});
    // The level at which the pet was obtained has to be stored along with its current level, and
    // the two are equal for a new pet.
    EXPECT_EQ(made->data[CHAR_PET_GETLV], made->data[CHAR_LV]);
    EXPECT_GE(made->data[CHAR_LV], 1);
    EXPECT_LE(made->data[CHAR_LV], 5);
    EXPECT_GE(count("IsSy"), 1u);
    EXPECT_GE(count("AU"), 1u);
    EXPECT_EQ(othersInUse(), before);  // the enemy it was made from is gone

    EXPECT_TRUE(run("makepet 99999").empty());  // no such enemy: silent
    EXPECT_EQ(pet(1), nullptr);
}

TEST_F(ChatPet, WithFivePetsMakingFailsAndLeavesNoEnemyBehind) {
    // With every position taken, the failure comes at the point where the pet has to be stored.
    // The equal counts afterwards show that the enemy is cleaned up on that path too.
    for (int i = 0; i < CHAR_MAXPETHAVE; ++i) makePet();
    const int before = othersInUse();
    EXPECT_EQ(run("makepet 1"), std::vector<Zdr>{line(fmt(1763))});
    EXPECT_EQ(othersInUse(), before);
    EXPECT_EQ(run("makerandpet"), std::vector<Zdr>{line(fmt(1763))});
    EXPECT_EQ(othersInUse(), before);
}

TEST_F(ChatPet, MakeRandPetFillsTheEmptyPositionsWithLevelsFromTheRowsInOrder) {
    // Three pets take positions 0 to 2, which leaves 3 and 4 for the command to fill.
    for (int i = 0; i < 3; ++i) makePet();
    QueuedRandom draws;
    draws.setFallback(0);  // every draw the lowest it may be: the levels 1 and 3, enemy row 0
    const std::vector<Zdr> replies = run("makerandpet");
    ASSERT_NE(pet(3), nullptr);
    ASSERT_NE(pet(4), nullptr);
    EXPECT_EQ(replies,
              std::vector<Zdr>({line(fmt(1765, CHAR_getChar(pet(3), CHAR_NAME), pet(3)->data[CHAR_INDEX])),
                                line(fmt(1765, CHAR_getChar(pet(4), CHAR_NAME), pet(4)->data[CHAR_INDEX]))}));
    // The list must hold at least one draw before its first entry is read on the next line.
    ASSERT_FALSE(draws.asked().empty());
    EXPECT_EQ(draws.asked()[0], std::make_pair(1, 5));  // the first row's levels
    EXPECT_EQ(pet(3)->data[CHAR_LV], 1);
    EXPECT_EQ(pet(4)->data[CHAR_LV], 3);  // the second row's lowest
    EXPECT_EQ(pet(4)->data[CHAR_PET_GETLV], 3);
    // Each new pet's own position as it joins, then every occupied position after the last one.
    EXPECT_EQ(count("AU"), 2u + 5u);
}

TEST_F(ChatPet, ExperienceAndLoyaltyOfACarriedPet) {
    Chara* p = makePet();
    // Position 3 is valid but empty and gets an answer, while petexp with 9 or -1 stays silent.
    // Loyalty is held between -10000 and 10000, also for a number too large for 32 bits. An empty
    // position and an invalid one give the same loyalty reply, so the last row looks at the
    // console to tell them apart.
    const Row rows[] = {
        {"petexp 0 500", {line("pet[0] exp = 500")}, [&] { EXPECT_EQ(p->data[CHAR_EXP], 500); }},
        {"petexp 3 5", {line("petposition err")}, [] {}},
        {"petexp 9 5", {}, [] {}},
        {"petexp -1 5", {}, [] {}},
        {"loyalty 0 20000",
         {yellow("VariableLoyalty=10000 ")},
         [&] { EXPECT_EQ(p->data[CHAR_PET_VARIABLELOYALTY], 10000); }},
        {"loyalty 0 -50000",
         {yellow("VariableLoyalty=-10000 ")},
         [&] { EXPECT_EQ(p->data[CHAR_PET_VARIABLELOYALTY], -10000); }},
        {"loyalty 0 99999999999", {yellow("VariableLoyalty=10000 ")}, [] {}},
        {"loyalty 2 5", {yellow(msg(599))}, [] {}},
        {"loyalty 7 5", {yellow(msg(599))}, [&] { EXPECT_NE(console.find("err "), std::string::npos); }},
    };
    for (const Row& r : rows) {
        // The command must run before effect() is called, because some effects look at the slot or
        // the console text it leaves behind.
        EXPECT_EQ(run(r.text), r.replies) << r.text;
        r.effect();
    }
}

TEST_F(ChatPet, PetInfoShowsElevenLinesInAlternatingColours) {
    Chara* p = makePet();
    // Five values are packed into one number, six bits apart, with the first at bit 24 and the
    // last at bit 0; here that makes 17314053. The values 1 to 5 all differ, so a swapped shift
    // would show in the line checked below.
    p->data[CHAR_ALLOCPOINT] = (1 << 24) | (2 << 18) | (3 << 12) | (4 << 6) | 5;
    const std::vector<Zdr> replies = run("petinfo 0");
    ASSERT_EQ(replies.size(), 11u);
    // Even lines are yellow and odd ones plain, starting with yellow.
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(replies[i].color, i % 2 == 0 ? 4 : 0) << i;
    EXPECT_EQ(replies[10].color, 4);
    // Finding the text at position 0 means the line starts with it; what follows depends on the
    // pet and is left open.
    EXPECT_EQ(replies[0].text.rfind("P|name:", 0), 0u) << replies[0].text;
    EXPECT_EQ(replies[5], line("AlVit:1 AlStr:2 AlTgh:3 AlQui:4 AlMgc:5"));
    EXPECT_EQ(replies[10].text.rfind("P|ModLoyalty: [", 0), 0u) << replies[10].text;
    EXPECT_EQ(run("petinfo 3"), std::vector<Zdr>{yellow(msg(599))});
}

TEST_F(ChatPet, ExchangePetSwapsACarriedPetWithThePool) {
    Chara* first = makePet();
    Chara* second = makePet();
    // The refusals come first, while both pets are still in place, so the swap that follows also
    // shows that they moved nothing. 5 is one past the last carried position.
    EXPECT_EQ(run("exchangepet 5 0"), std::vector<Zdr>{yellow("invalid pet place")});
    EXPECT_EQ(run("exchangepet 0 5"), std::vector<Zdr>{yellow("invalid pool pet place")});
    EXPECT_EQ(run("exchangepet 0 -1"), std::vector<Zdr>{yellow("invalid pool pet place")});
    EXPECT_EQ(run("exchangepet 0 0"), std::vector<Zdr>{line("exchange [0] <-> [0]")});
    // The pool place was empty, so the swap amounts to a move: the position becomes null and the
    // pool holds the very same record.
    EXPECT_EQ(pet(0), nullptr);
    EXPECT_EQ(pool(0), first);
    EXPECT_EQ(count("AU"), 1u);
    // Back again: it comes after the other carried pet in the client's list.
    EXPECT_EQ(run("exchangepet 0 0"), std::vector<Zdr>{line("exchange [0] <-> [0]")});
    EXPECT_EQ(pet(0), first);
    EXPECT_EQ(pool(0), nullptr);
    const CharaPlayerExt* ext = CHAR_getPlayerExt(gm);
    EXPECT_EQ(ext->petSeqNo[0], ext->petSeqNo[1] + 1);
    EXPECT_EQ(pet(1), second);
}

TEST_F(ChatPet, APetLeavingItsPositionTakesTheOwnersMarksAndItsFloorObjectWithIt) {
    Chara* resting = makePet();
    for (int& t : CHAR_getPetSkills(resting)->techId) t = -1;
    int set = 0;
    maptest::captured([&] { set = PET_setPetStates(gm, 3, 0, 0, 0, 0); });
    ASSERT_EQ(set, 1);
    // The object number is noted before the swap, because the pet's own slot is set to -1 when it
    // leaves.
    const int obj = resting->data[CHAR_OBJINDEX];
    ASSERT_GE(obj, 0);
    EXPECT_EQ(run("exchangepet 0 0"), std::vector<Zdr>{line("exchange [0] <-> [0]")});
    EXPECT_EQ(pool(0), resting);
    EXPECT_EQ(ObjectTable[obj].type, OBJTYPE_NOUSE);
    EXPECT_EQ(resting->data[CHAR_OBJINDEX], -1);

    Chara* fighter = makePet();
    // The position is asked for and not assumed, since it depends on what the swap above left
    // free.
    const int fighterAt = CHAR_getPetSlot(fighter);
    fighter->data[CHAR_PET_DEPARTUREBATTLESTATUS] = 2 | CHAR_PETWALK_ASKS_TO_WALK;
    // Both marks point at the pet about to be deleted. If they stayed, they would refer to an
    // empty position, so both are expected to go to -1.
    gm->data[CHAR_DEFAULTPET] = fighterAt;
    gm->data[CHAR_WALKINGPET] = fighterAt;
    EXPECT_TRUE(run(("delpet " + std::to_string(fighterAt)).c_str()).empty());
    EXPECT_EQ(fighter->data[CHAR_USE], 0);
    EXPECT_EQ(gm->data[CHAR_DEFAULTPET], -1);
    EXPECT_EQ(gm->data[CHAR_WALKINGPET], -1);
}

TEST_F(ChatPet, DelPetDeletesOneOrAllWithSystemLines) {
    for (int i = 0; i < 3; ++i) makePet();
    // The name is copied before anything is deleted. It is also used for the pet at position 1,
    // which works because the pets from makePet share one name.
    const std::string name = CHAR_getChar(pet(0), CHAR_NAME);
    EXPECT_TRUE(run("delpet 7").empty());
    EXPECT_EQ(systemMessages(kGmFd),
              std::vector<std::string>({msg(1856), "usage: delpet all or index(0-4)"}));
    EXPECT_TRUE(run("delpet -1").empty());
    EXPECT_EQ(systemMessages(kGmFd).size(), 2u);
    EXPECT_TRUE(run("delpet 4").empty());  // an empty position: silent
    EXPECT_TRUE(systemMessages(kGmFd).empty());
    Chara* gone = pet(1);
    EXPECT_TRUE(run("delpet 1").empty());
    EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{fmt(1855, name.c_str())});
    EXPECT_EQ(pet(1), nullptr);
    EXPECT_EQ(gone->data[CHAR_USE], 0);
    // The word is accepted with an extra letter at the end. Two of the three pets are left at this
    // point, so two lines are expected.
    EXPECT_TRUE(run("delpet allx").empty());
    EXPECT_EQ(systemMessages(kGmFd).size(), 2u);
    for (int p = 0; p < CHAR_MAXPETHAVE; ++p) EXPECT_EQ(pet(p), nullptr) << p;
}

TEST_F(ChatPet, NothingIsDeletedOrSwappedWhileTheGameMasterFights) {
    Chara* p = makePet();
    // The pets and the arguments are all valid here, so the battle mode is the only reason for the
    // commands to do nothing.
    gm->data[CHAR_BATTLEMODE] = 1;
    EXPECT_TRUE(run("delpet 0").empty());
    EXPECT_TRUE(run("delpet all").empty());
    EXPECT_TRUE(run("exchangepet 0 0").empty());
    EXPECT_TRUE(sent(kGmFd).empty());
    EXPECT_EQ(pet(0), p);
    EXPECT_EQ(pool(0), nullptr);
    gm->data[CHAR_BATTLEMODE] = 0;
}

// One pet lies below 5000, one above it and one is carried. Only the first is raised, from 100 to
// exactly 5000, and the reply counts that single change.
TEST_F(ChatPet, PutPetLoyaltyRaisesOnlyLowLoyaltiesOfPetsInTheWorld) {
    Chara* low = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 30, 30);
    Chara* high = placeChara(1, CHAR_TYPEPET, MAPSET_NORMAL, kFloorA, 31, 30);
    Chara* carried = makePet();
    low->data[CHAR_PET_VARIABLELOYALTY] = 100;
    high->data[CHAR_PET_VARIABLELOYALTY] = 6000;
    carried->data[CHAR_PET_VARIABLELOYALTY] = 100;
    EXPECT_EQ(run("putpetloyalty"), std::vector<Zdr>{yellow(fmt(1773, 1))});
    EXPECT_EQ(low->data[CHAR_PET_VARIABLELOYALTY], 5000);
    EXPECT_EQ(high->data[CHAR_PET_VARIABLELOYALTY], 6000);
    EXPECT_EQ(carried->data[CHAR_PET_VARIABLELOYALTY], 100);
}

TEST_F(ChatPet, PutPetDropsThePetBesideTheGameMaster) {
    Chara* p = makePet();
    EXPECT_TRUE(run("putpet 0").empty());
    EXPECT_EQ(pet(0), nullptr);
    // The pet leaves its position but its record stays in use, now with an object on the floor;
    // that separates dropping from deleting.
    EXPECT_EQ(p->data[CHAR_USE], 1);
    EXPECT_GE(p->data[CHAR_OBJINDEX], 0);
}

TEST_F(ChatPet, PetLogSwitchesOnlyForTheExactWords) {
    // The rows build on each other: a refused word must leave the flag as the row before set it, 1
    // after "on" and 0 after "off". In "on off" only the first word decides.
    const struct {
        const char* text;
        std::string notice;
        int flag;
    } cases[] = {
        {"petlogflg on", "PetLog ON", 1}, {"petlogflg On", msg(1796), 1},
        {"petlogflg", msg(1796), 1},      {"petlogflg off", "PetLog OFF", 0},
        {"petlogflg onx", msg(1796), 0},  {"petlogflg on off", "PetLog ON", 1},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(c.text).empty()) << c.text;
        EXPECT_EQ(systemMessages(kGmFd), std::vector<std::string>{c.notice}) << c.text;
        EXPECT_EQ(PetLogFlag, c.flag) << c.text;
    }
}

TEST_F(ChatPet, AnUnlistedPlayerTypingTheCommandsGetsNothingAndChangesNothing) {
    // An enemy or pet created by mistake would raise this count even if the player got no reply.
    const int before = othersInUse();
    for (const char* text : {"makepet 1", "makerandpet", "petlogflg on", "putpetloyalty", "delpet all",
                             "petinfo 0", "exchangepet 0 0", "loyalty 0 1", "petexp 0 1", "putpet 0"}) {
        EXPECT_TRUE(run(text, other).empty()) << text;
        EXPECT_TRUE(sent(kOtherFd).empty()) << text;
    }
    EXPECT_EQ(CHAR_getPet(other, 0), nullptr);
    EXPECT_EQ(PetLogFlag, 0);
    EXPECT_EQ(othersInUse(), before);
}

TEST_F(ChatPet, BadArgumentsAreAnsweredWithoutHarm) {
    // A pet at position 0 gives the commands something to act on when a strange argument is read
    // as 0.
    makePet();
    const char* commands[] = {"makepet", "putpet",  "petexp",  "exchangepet",   "delpet",
                              "petinfo", "loyalty", "petinfo", "putpetloyalty", "petlogflg"};
    for (const std::string& arg : owntest::badArguments()) {
        for (const char* command : commands) {
            const std::string text = std::string(command) + " " + arg;
            run(text.c_str());
            // This stops at the first text that damages the game master's record, since later runs
            // would only repeat the failure.
            ASSERT_TRUE(CHAR_CheckCharPointer(gm)) << text;
        }
    }
    // 4294967296 is 2^32 and would become position 0, a valid one, if it were cut to 32 bits; the
    // refusal shows that it is not.
    EXPECT_EQ(run("exchangepet 4294967296 0"), std::vector<Zdr>{yellow("invalid pet place")});
    EXPECT_FALSE(run(("makerandpet " + std::string(200, 'z')).c_str()).empty());  // the argument is ignored
}

}  // namespace
