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

// The readers on a file of their own (tests; start-up reads the files `setup.cf` names through
// MORPH_initMorph, MORPH_initMorphMub and MORPH_initGuise): 1 read, 0 failed.
int MORPH_initMorphFrom(const char* path);
int MORPH_initMorphMubFrom(const char* path);
int MORPH_initGuiseFrom(const char* path);

MorphLookTable MORPH_getGuiseTable();
MorphLookTable MORPH_getMorphTable();
// The race of an image listed in the second morph table with its enabled column set (the image lying
// between the table's smallest and largest image); -1 for any other image.
int MORPH_getMub2Race(int image);
// True when the second morph table lists the image: it lies between the table's smallest and largest
// image and the first row of that image has its enabled column set; that row's race goes to *kind.
bool MORPH_findMub2(int image, int* kind);
// The rows the second morph table holds.
int MORPH_getMub2Count();
