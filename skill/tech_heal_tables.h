#pragma once
// The built-in tables of the two healing techniques, first aid and medical treatment, that the field
// techniques and the battle actions both read: the chances by the healer's grade, level and the injury
// tier, the amounts healed by level, the healers' tools and how their stamina and intelligence weigh.

#include <algorithm>
#include <array>

constexpr int kHealLevels = 10;
constexpr int kHealInjuryTiers = 4;
using HealLevelRow = std::array<int, kHealLevels>;

// The tables a healer uses: by the healer's job and tool (RN none, RD the job, RP job and tool).
enum HealGrade : int { kHealGradeRN = 0, kHealGradeRD = 1, kHealGradeRP = 2, kHealGrades = 3 };

// The tools that raise a doctor's and a nurse's tables.
constexpr int kHealDoctorTool = 18246;
constexpr int kHealNurseTool = 18245;

// Treatment: the option key (the injury tier put in) and the failure percent by tier and level.
struct HealTreatmentTable {
    const char* key;
    HealLevelRow failure[kHealInjuryTiers];
};
constexpr HealTreatmentTable kHealTreatment[kHealGrades] = {
    {"RN%d:",
     {{{50, 45, 40, 35, 30, 25, 20, 15, 10, 5}},
      {{85, 75, 70, 67, 63, 60, 57, 45, 35, 20}},
      {{99, 84, 74, 70, 66, 62, 58, 54, 50, 45}},
      {{99, 99, 99, 99, 99, 90, 85, 82, 79, 70}}}},
    {"RD%d:",
     {{{35, 30, 25, 20, 15, 10, 5, 1, 1, 1}},
      {{55, 45, 40, 35, 32, 29, 26, 20, 15, 5}},
      {{80, 65, 55, 52, 49, 46, 43, 40, 30, 20}},
      {{90, 80, 76, 72, 68, 64, 60, 56, 50, 40}}}},
    {"RP%d:",
     {{{15, 10, 5, 1, 1, 1, 1, 1, 0, 0}},
      {{30, 25, 21, 18, 16, 13, 9, 5, 1, 1}},
      {{55, 50, 45, 40, 35, 33, 31, 29, 20, 10}},
      {{80, 70, 65, 60, 55, 50, 45, 40, 30, 20}}}},
};
// The injury a successful treatment heals by level.
constexpr HealLevelRow kHealInjuryHealed = {25, 30, 35, 40, 45, 50, 55, 60, 65, 100};

// First aid: the option key and the success percent by level.
struct HealFirstAidTable {
    const char* key;
    HealLevelRow success;
};
constexpr HealFirstAidTable kHealFirstAid[kHealGrades] = {
    {"RN:", {50, 45, 40, 35, 30, 25, 20, 15, 10, 5}},
    {"RD:", {75, 69, 63, 57, 51, 45, 39, 33, 27, 21}},
    {"RP:", {99, 92, 85, 78, 71, 64, 57, 50, 43, 33}},
};
// The hit points a successful first aid restores by level.
constexpr HealLevelRow kHealHpHealed = {30, 60, 100, 100, 200, 268, 312, 432, 580, 900};

// How stamina and intelligence weigh in a healer's chance and amount.
struct HealStatWeights {
    double stamina, intelligence;
};
constexpr HealStatWeights kHealTreatmentWeights = {0.16, 0.84};
constexpr HealStatWeights kHealFirstAidWeights = {0.5, 0.5};

// A technique level as a column of the tables: below 1 counts as 1, above 10 as 10.
constexpr int TECH_healColumn(int level) {
    return std::clamp(level, 1, kHealLevels) - 1;
}

// Injury tier 1-4: 0-25, 26-50, 51-75, above 75.
constexpr int TECH_injuryTier(int injury) {
    return injury <= 25 ? 1 : injury <= 50 ? 2 : injury <= 75 ? 3 : 4;
}
