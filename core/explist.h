#pragma once
// The optional experience and list tables (experience per level, enemy experience, party rates,
// head covers) that replace built-in game values when their game-rule switch is on.

// One row of the two-column lists.
struct ExpListPair {
    int first;
    int second;
};

// Experience needed per level: entry n is level n (the first entry line is level 0).
extern int* ExpList;
extern int ExpListNum;
// Enemy experience list, in line order (loaded and kept; no rule reads it).
extern int* EnemyExpList;
extern int EnemyExpListNum;
// Party experience rates, in line order.
extern ExpListPair* PartyExpList;
extern int PartyExpListNum;
// Head covers: item id and its value, in line order.
extern ExpListPair* HeadCoverList;
extern int HeadCoverListNum;

// Each reader loads its file (named by the game rules) into a fresh table that replaces the one in
// use; 1 when read, 0 on failure (the table read before, or none, stays in use).
int CONFIG_readExpList();
int CONFIG_readEnemyExpList();
int CONFIG_readPartyExpList();
int CONFIG_readHeadCoverList();

// Release a table and set its count to 0.
void CONFIG_releaseExpList();
void CONFIG_releaseEnemyExpList();
void CONFIG_releasePartyExpList();
void CONFIG_releaseHeadCoverList();
