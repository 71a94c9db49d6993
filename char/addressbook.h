#pragma once
// The address book: cards of other players, the hash that finds every online card about one account,
// card exchange face to face, the card senders, and mail between card holders.
// ADDRESSBOOK_InitHash, ADDRESSBOOK_getCharPointer(ByCdkey), ADDRESSBOOK_sendSysMail,
// ADDRESSBOOK_LoginLogout, ADDRESSBOOK_deleteEntry and ADDRESSBOOK_answerCardWindow are declared in
// char/char_services.h.

#include <cstdint>

#include "char/char_base.h"

constexpr int ADDRESSBOOK_HASHSIZE = 2111;
// Walks of one bucket stop after this many nodes.
constexpr int ADDRESSBOOK_MAXLOOP = 10000;
// The candidates a card exchange lists (the list holds more places than are ever filled).
constexpr int ADDRESSBOOK_CANDIDATES_LISTED = 7;
// The highest server number of the cluster; group mail counts per server 0..this.
constexpr int ADDRESSBOOK_SERVERMAX = 12;
// Option bits of a mail.
constexpr int ADDRESSBOOK_MAIL_GUILD = 0x100;
constexpr int ADDRESSBOOK_MAIL_SYSTEM = 4;

// The bucket of an account id (bytes taken as signed values).
uint32_t ADDRESSBOOK_hashOf(const char* text);
int ADDRESSBOOK_getIndex(Chara* owner, const char* cdkey, int regnum);
int ADDRESSBOOK_makeEntry(Chara* owner, Chara* other, AddressBookEntry* out);
void ADDRESSBOOK_linkEntry(Chara* owner, int index);
AddressBookEntry* ADDRESSBOOK_FindHashEntry(const char* cdkey, int regnum, const Chara* except);
// Calls `visit` for every linked card about (cdkey, regnum), walking its bucket the bounded way.
void ADDRESSBOOK_forEachCard(const char* cdkey, int regnum, void (*visit)(AddressBookEntry* card, void* arg),
                             void* arg);
void ADDRESSBOOK_setCharPointerHash(Chara* chara, int on);
void ADDRESSBOOK_ExchangeCards(Chara* a, Chara* b);
void ADDRESSBOOK_ClientExchangeCard(Chara* a);
// Empties card `index` (0..59) of the owner's book after taking it out of the hash, then resends the book.
void ADDRESSBOOK_clientDeleteCard(Chara* owner, int index);
void ADDRESSBOOK_sendEntry(Chara* owner, int index, int isNew);
void ADDRESSBOOK_sendAll(Chara* owner);
void ADDRESSBOOK_publishEntry(const AddressBookEntry* card);
// The card's text of "vI" (at most 127 bytes), for a card in use or a free slot.
void ADDRESSBOOK_entryText(const AddressBookEntry* card, int isNew, char* out, int size);

// ---- mail -----------------------------------------------------------------------------------------
void ADDRESSBOOK_ClientMail(Chara* sender, int index, const char* text, int option);
void ADDRESSBOOK_ClientGroupMail(Chara* sender, int onlineOnly, const char* text, int option);
void ADDRESSBOOK_sendSystemMail(const AddressBookEntry* card, const char* text);
// One mail to the companion from this server: queued for the built-in store when it is on, else written
// to the companion link.
void ADDRESSBOOK_companionMessage(const char* from, int fromReg, const char* to, int toReg, const char* text,
                                  int option, int target);
// A mail from the companion server or the built-in store for a player online here.
void keshsvproto_Message_recv(const char* fromCdkey, int fromRegnum, const char* toCdkey, int toRegnum,
                              const char* text, int option, int target);
// Whether an account id may send mail: not a name the mail traffic reserves ("system", "GrpMsg") and
// free of the bytes that split companion keys and fields.
bool ADDRESSBOOK_isMailableCdkey(const char* cdkey);
