// Least forms of the look tables until their readers are built: every table is empty.

#include "char/char_morph.h"

MorphLookTable MORPH_getGuiseTable() {  // PENDING(char): the rows MORPH_initGuise reads from `guisefile`
    return {nullptr, 0};
}
MorphLookTable MORPH_getMorphTable() {  // PENDING(char): the rows MORPH_initMorph reads from `morphfile`
    return {nullptr, 0};
}
int MORPH_getMub2Race(int) {  // PENDING(char): the race column MORPH_initMorphMub reads from `morphmub2file`
    return -1;
}
