#pragma once
// The game-master chat commands: the command table, the account list that can narrow who may use
// them, the dispatcher that CHAR_talk hands a bracketed line to, and the word reader the handlers
// share. Every handler is (issuing character, argument text) and answers only the game master.

#include <cstdint>

struct Chara;

// Every command in its fixed table order: X(name, handler). Names are compared byte for byte;
// "finduser" runs the handler of "usersearch".
#define CHATMAGIC_COMMANDS(X)                        \
    /* diagnostic and inspection */                  \
    X(debug, debug)                                  \
    X(battlemsg, battlemsg)                          \
    X(sysinfo, sysinfo)                              \
    X(info, info)                                    \
    X(logclose, logclose)                            \
    X(adddebug, adddebug)                            \
    X(deldebug, deldebug)                            \
    X(showVersion, showVersion)                      \
    X(analyze, analyze)                              \
    X(checksys, checksys)                            \
    X(nullpo, nullpo)                                \
    X(fastnet, fastnet)                              \
    X(macrocheck, macrocheck)                        \
    X(macroconfig, macroconfig)                      \
    X(adjusttime, adjusttime)                        \
    X(createtime, createtime)                        \
    X(activetime, activetime)                        \
    /* arena ring list */                            \
    X(ringwatch, ringwatch)                          \
    /* titles */                                     \
    X(checktitle, checktitle)                        \
    X(changetitle, changetitle)                      \
    X(addtitle, addtitle)                            \
    X(deltitle, deltitle)                            \
    /* character parameters */                       \
    X(level, level)                                  \
    X(gold, gold)                                    \
    X(hp, hp)                                        \
    X(fp, fp)                                        \
    X(vital, vital)                                  \
    X(str, str)                                      \
    X(tgh, tgh)                                      \
    X(quick, quick)                                  \
    X(magic, magic)                                  \
    X(lvup, lvup)                                    \
    X(stamina, stamina)                              \
    X(dex, dex)                                      \
    X(int, int)                                      \
    X(exp, exp)                                      \
    X(fame, fame)                                    \
    X(checkfame, checkfame)                          \
    X(getfame, getfame)                              \
    X(dp, dp)                                        \
    X(updatedp, updatedp)                            \
    X(charm, charm)                                  \
    X(luck, luck)                                    \
    X(setinjury, setinjury)                          \
    X(heal, heal)                                    \
    X(sick, sick)                                    \
    X(metamo, metamo)                                \
    X(morph, morph)                                  \
    X(changeface, changeface)                        \
    X(setjob, setjob)                                \
    /* items */                                      \
    X(additem, additem)                              \
    X(additemmax, additemmax)                        \
    X(addautoitem, addautoitem)                      \
    X(addranditem, addranditem)                      \
    X(delitem, delitem)                              \
    X(iteminfo, iteminfo)                            \
    X(setdur, setdur)                                \
    X(setleaklv, setleaklv)                          \
    X(setallleaklv, setallleaklv)                    \
    X(addrecipeitem, addrecipeitem)                  \
    X(pooliteminfo, pooliteminfo)                    \
    X(exchangeitem, exchangeitem)                    \
    X(exchangegold, exchangegold)                    \
    X(defaultitem, defaultitem)                      \
    X(sortitem, sortitem)                            \
    /* wear table, suit reload and treasure boxes */ \
    X(setdowndur, setdowndur)                        \
    X(setdowndurper, setdowndurper)                  \
    X(resetsuit, resetsuit)                          \
    X(boxsearch, boxsearch)                          \
    X(boxrate, boxrate)                              \
    /* skills and techniques */                      \
    X(setskill, setskill)                            \
    X(setskilllv, setskilllv)                        \
    X(setskillexp, setskillexp)                      \
    X(setallskilllv, setallskilllv)                  \
    X(skillinfo, skillinfo)                          \
    X(techinfo, techinfo)                            \
    X(setpettech, setpettech)                        \
    X(usetech, usetech)                              \
    X(skillsort, skillsort)                          \
    X(delskill, delskill)                            \
    X(setskillslot, setskillslot)                    \
    X(skillslot, skillslot)                          \
    X(checkskilllv, checkskilllv)                    \
    /* pets */                                       \
    X(makepet, makepet)                              \
    X(putpet, putpet)                                \
    X(makerandpet, makerandpet)                      \
    X(petexp, petexp)                                \
    X(exchangepet, exchangepet)                      \
    X(delpet, delpet)                                \
    X(petinfo, petinfo)                              \
    X(loyalty, loyalty)                              \
    X(putpetloyalty, putpetloyalty)                  \
    X(petlogflg, petlogflg)                          \
    /* warp and movement */                          \
    X(warp, warp)                                    \
    X(shortwarp, shortwarp)                          \
    X(warpsearch, warpsearch)                        \
    X(npcsearch, npcsearch)                          \
    X(roomwarp, roomwarp)                            \
    X(warpplayergroup, warpplayergroup)              \
    X(warpplayer, warpplayer)                        \
    X(warpusergroup, warpusergroup)                  \
    X(warpuser, warpuser)                            \
    X(movechar, movechar)                            \
    X(followchar, followchar)                        \
    X(setobj, setobj)                                \
    X(joinparty, joinparty)                          \
    X(dischargeparty, dischargeparty)                \
    /* dungeons, rooms and ships */                  \
    X(makedungeon, makedungeon)                      \
    X(deldungeon, deldungeon)                        \
    X(deldungeon2, deldungeon2)                      \
    X(stopdungeon, stopdungeon)                      \
    X(deldungeonflg, deldungeonflg)                  \
    X(dungeonlimit, dungeonlimit)                    \
    X(dungeonlist, dungeonlist)                      \
    X(roomset, roomset)                              \
    X(checkroomlimit, checkroomlimit)                \
    X(shiptimer, shiptimer)                          \
    X(shiptake, shiptake)                            \
    X(shipdown, shipdown)                            \
    /* battle and encounters */                      \
    X(battlemap, battlemap)                          \
    X(battlein, battlein)                            \
    X(battlewatch, battlewatch)                      \
    X(noencount, noencount)                          \
    X(infobattle, infobattle)                        \
    X(setpenalty, setpenalty)                        \
    X(rescue, rescue)                                \
    /* flags */                                      \
    X(setendflg, setendflg)                          \
    X(setnowflg, setnowflg)                          \
    X(checkendflg, checkendflg)                      \
    X(checknowflg, checknowflg)                      \
    X(setrecipeflg, setrecipeflg)                    \
    X(inforecipe, inforecipe)                        \
    X(setalbumflg, setalbumflg)                      \
    X(infoalbum, infoalbum)                          \
    X(setallalbumflg, setallalbumflg)                \
    X(entryalbum, entryalbum)                        \
    X(checkglobalflg, checkglobalflg)                \
    X(setglobalflg, setglobalflg)                    \
    X(resetglobalflg, resetglobalflg)                \
    X(tcheckglobalflg, tcheckglobalflg)              \
    X(tsetglobalflg, tsetglobalflg)                  \
    X(tresetglobalflg, tresetglobalflg)              \
    X(checkfavor, checkfavor)                        \
    X(checkrecipe, checkrecipe)                      \
    /* guild administration */                       \
    X(getGuild, getGuild)                            \
    X(createGuild, createGuild)                      \
    X(delGuild, delGuild)                            \
    X(getGuildMemberList, getGuildMemberList)        \
    X(addGuildMember, addGuildMember)                \
    X(delGuildMember, delGuildMember)                \
    X(getGuildTitleList, getGuildTitleList)          \
    X(addGuildTitle, addGuildTitle)                  \
    X(delGuildTitle, delGuildTitle)                  \
    X(allocationTitle, allocationTitle)              \
    X(changeMaster, changeMaster)                    \
    X(getOutYou, getOutYou)                          \
    X(changeGuildName, changeGuildName)              \
    X(tax, tax)                                      \
    X(checkdpnum, checkdpnum)                        \
    X(checkmaxpphl, checkmaxpphl)                    \
    X(checkoinum, checkoinum)                        \
    X(checkisuse, checkisuse)                        \
    X(checkmonsname, checkmonsname)                  \
    X(checkroomid, checkroomid)                      \
    X(setisuse, setisuse)                            \
    X(setmonsname, setmonsname)                      \
    /* accounts and connections */                   \
    X(save, save)                                    \
    X(cdkeysearch, cdkeysearch)                      \
    X(changepralid, changepralid)                    \
    X(pralsearch, pralsearch)                        \
    X(usersearch, usersearch)                        \
    X(finduser, usersearch)                          \
    X(killuser, killuser)                            \
    X(killplayer, killplayer)                        \
    X(simplelogout, simplelogout)                    \
    X(alllogout, alllogout)                          \
    X(telcdkey, telcdkey)                            \
    /* mail, address book and announcements */       \
    X(announce, announce)                            \
    X(filladdressbook, filladdressbook)              \
    X(randomaddressbook, randomaddressbook)          \
    X(infopetmail, infopetmail)                      \
    X(setmailmode, setmailmode)                      \
    X(systemmail, systemmail)                        \
    X(effect, effect)                                \
    /* reloads */                                    \
    X(resetmsg, resetmsg)                            \
    X(resetbadmsg, resetbadmsg)                      \
    X(resettecharea, resettecharea)                  \
    X(resetnpc, resetnpc)                            \
    X(resetenemyai, resetenemyai)                    \
    X(resetrss, resetrss)                            \
    X(resetgenebox, resetgenebox)                    \
    X(doluafile, doluafile)                          \
    X(resetexp, resetexp)                            \
    X(resetenemyexp, resetenemyexp)                  \
    X(resetpartyexp, resetpartyexp)                  \
    X(resetheadcover, resetheadcover)                \
    /* fever and stamps */                           \
    X(feverstart, feverstart)                        \
    X(feverstop, feverstop)                          \
    X(feverhavetime, feverhavetime)                  \
    X(hanko, hanko)                                  \
    X(stampcount, stampcount)                        \
    X(addstampcnt, addstampcnt)

// One handler per command, CHAR_CHAT_DEBUG_<handler>.
#define CHATMAGIC_DECLARE(name, handler) void CHAR_CHAT_DEBUG_##handler(Chara* gm, const char* args);
CHATMAGIC_COMMANDS(CHATMAGIC_DECLARE)
#undef CHATMAGIC_DECLARE

struct ChatMagicEntry {
    const char* name;
    void (*handler)(Chara* gm, const char* args);
    int32_t level;  // the key a caller must hold: 1 in every row
    uint32_t hash;  // FNV-1a of the name, filled at start-up
};

constexpr int CHATMAGIC_COMMANDNUM = 202;
extern ChatMagicEntry ChatMagicTable[CHATMAGIC_COMMANDNUM];

// The accounts that may use the commands while `chatmagiccdkeycheck` is 1 and the caller's GM level
// is 0. Emptied at start-up, changed only by adddebug and deldebug, never saved.
struct ChatMagicCDKey {
    int32_t used;
    char cdkey[32];
};
constexpr int CHATMAGIC_CDKEYMAX = 100;
extern ChatMagicCDKey ChatMagicCDKeyList[CHATMAGIC_CDKEYMAX];

// 32-bit FNV-1a (offset basis 2166136261, prime 16777619) over the bytes of a text.
uint32_t CHATMAGIC_hash(const char* text);
// Start-up: stores the hash of each command's name with the command.
void CHATMAGIC_initHashes();
// Start-up: empties the account list.
void CHATMAGIC_clearCDKeyList();

// A connected player whose account id is on the debugger list read at start-up: only such a caller
// ever holds key 1, whatever slot 251 or work flag 0 say.
bool CHATMAGIC_isGameMaster(Chara* chara);

// Runs a command line (the text between the brackets) for the issuing character with key 0 or 1.
// Never answers on its own: an unknown word, a wrong key or a refused account ends silently.
void CHATMAGIC_dispatch(Chara* chara, const char* text, int key);

// The n-th word (1-based) of src, words being runs of characters other than blank and tab, cut to
// 127 bytes, into dst (at least 128 bytes); the number of bytes copied, 0 when there is no such word.
int CHATMAGIC_getNthToken(const char* src, int n, char* dst);
// True when `path` is a script game masters and scripts may run: relative, no "..", a regular ".lua"
// file below the script root (symbolic links followed).
bool CHATMAGIC_isRunnableScript(const char* path);
