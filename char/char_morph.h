#pragma once
// The look tables a metamorphosis draws from: the guise table (`guisefile`), the morph table
// (`morphfile`) and the races of the second morph table (`morphmub2file`).

#include <cstdint>

// One row of the guise or the morph table: a first column nothing here reads, the level a caster
// needs, and the image.
struct MorphLookRow {
    int32_t first;
    int32_t level;
    int32_t image;
};
// The rows of a table in file order and their count.
struct MorphLookTable {
    const MorphLookRow* rows;
    int count;
};

MorphLookTable MORPH_getGuiseTable();
MorphLookTable MORPH_getMorphTable();
// The race of an image listed in the second morph table with its enabled column set (the image lying
// between the table's smallest and largest image); -1 for any other image.
int MORPH_getMub2Race(int image);
