// The movie and speech buffers with their append rule, and the writers of the action tokens.
#include "battle/battle_movie.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "battle/battle_record.h"
#include "battle/battle_text.h"
#include "char/char_base.h"
#include "char/char_data.h"
#include "core/util.h"

namespace {

// One buffer with its write position. The end is the buffer's start plus BATTLE_TEXT_BUFSIZE; a
// token fits while the text stays at or below BATTLE_TEXT_MAXLEN bytes before the zero.
struct MovieBuffer {
    // Holds a zero-terminated string at all times: the bytes before text[pos] are the content and
    // text[pos] is the zero, which every append and clear must restore.
    char text[BATTLE_TEXT_BUFSIZE];
    int pos;
};
// One pair of buffers serves the whole program. The writers take no battle number to choose a
// buffer by, so text of two battles runs together unless the buffer is cleared between them.
MovieBuffer Movie{{0}, 0};
MovieBuffer Speech{{0}, 0};

int appendTo(MovieBuffer& b, const char* token, int n) {
    // An empty token counts as appended although nothing changes; a negative length is refused.
    if (n <= 0) return n == 0 ? 1 : 0;
    // The text may grow to BATTLE_TEXT_BUFSIZE - 2 bytes. Under the header's limit of 16,382, a
    // buffer at 16,380 takes a 2-byte token but drops a 3-byte one, and leaves text and position
    // untouched.
    if (b.pos + n >= BATTLE_TEXT_BUFSIZE - 1) return 0;
    std::memcpy(b.text + b.pos, token, static_cast<size_t>(n));
    b.pos += n;
    // The copy above leaves out the token's own zero, so the string has to be closed again at the
    // new position.
    b.text[b.pos] = 0;
    return 1;
}

// Formats into a local array first, so a failed or overlong token never leaves a partial text in
// the buffer. The caller keeps ownership of ap and ends it.
int appendVf(MovieBuffer& b, const char* fmt, va_list ap) {
    char token[1024];
    // vsnprintf answers the length the full text needs, not what it stored. That is how a cut is
    // noticed: 1,023 bytes still fit with the zero, 1,024 do not.
    int n = std::vsnprintf(token, sizeof token, fmt, ap);
    if (n < 0) return 0;
    // A token longer than the local buffer is not a token any writer makes; drop it whole rather
    // than append a cut one.
    if (n >= static_cast<int>(sizeof token)) return 0;
    return appendTo(b, token, n);
}

// Hex fields are the 32-bit pattern of the value.
inline unsigned hx(int v) {
    // %X expects an unsigned argument. The conversion keeps the bit pattern, so 26 prints as 1A
    // and -2 as FFFFFFFE.
    return static_cast<unsigned>(v);
}

}  // namespace

// ---- the flag word ---------------------------------------------------------------------------------

uint32_t BATTLE_physicalHitFlags(int bodyGuard, int outcome, uint32_t dodgeBits, int tribeRate,
                                 int barrierKind, int injured) {
    uint32_t f = bodyGuard ? BATTLE_HITFLG_BODYGUARD : 0u;
    // A miss leaves before the tribe, barrier and injury arguments are looked at, so whatever the
    // caller passes there cannot reach the word. The body guard bit is kept.
    if (outcome == BATTLE_OUTCOME_MISS) return f | dodgeBits;
    if (tribeRate > 0)
        f |= BATTLE_HITFLG_TRIBEPLUS;
    else if (tribeRate < 0)
        f |= BATTLE_HITFLG_TRIBEMINUS;
    const bool critical = outcome == BATTLE_OUTCOME_CRITICAL;
    uint32_t base = critical ? BATTLE_HITFLG_CRITICAL : BATTLE_HITFLG_HIT;
    uint32_t barrier = 0;
    bool injuryShows = critical && injured;
    // Kinds are compared as whole numbers, not tested as bits, so a combined value lands in the
    // default and adds nothing. Most kinds equal their flag bit, but the old reflection value -2
    // does not: OR-ed in directly it would set every bit except the lowest.
    switch (barrierKind) {
        case BATTLE_BARRIER_SPECIALGUARD:
            barrier = BATTLE_HITFLG_SPECIALGUARD;
            break;
        case BATTLE_BARRIER_REFLECT_OLD:
        case BATTLE_BARRIER_REFLECT:
            barrier = BATTLE_HITFLG_ATKREFLECT;
            break;
        case BATTLE_BARRIER_ABSORB:
            barrier = BATTLE_HITFLG_ATKABSORB;
            break;
        case BATTLE_BARRIER_NULLIFY:
            barrier = BATTLE_HITFLG_ATKNULLIFY;
            break;
        case BATTLE_BARRIER_REBIRTH2:
            barrier = BATTLE_HITFLG_REBIRTH2;
            // The caller may pass injured as 1 here; the blow had no effect, so the word must not
            // show an injury.
            injuryShows = false;
            break;
        case BATTLE_BARRIER_SIDETECH:
            barrier = BATTLE_HITFLG_SIDETECH;
            injuryShows = false;
            break;
        default:
            break;
    }
    // For example, a critical hit on a body guard with a positive tribe rate, physical reflection
    // and an injury gives 0x200 | 0x40000000 | 0x2 | 0x2000 | 0x200000 = 0x40202202.
    f |= base | barrier;
    if (injuryShows) f |= BATTLE_HITFLG_INJURED;
    return f;
}

// ---- the buffers -------------------------------------------------------------------------------------

int BATTLE_movieAppend(const char* token) {
    // Null answers 0, the same as a token that did not fit. The token is copied as it stands, so a
    // percent sign in it has no special meaning, unlike in the formatting variant.
    if (!token) return 0;
    return appendTo(Movie, token, static_cast<int>(std::strlen(token)));
}

int BATTLE_movieAppendf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    // The result is held so that va_end runs before the return.
    int r = appendVf(Movie, fmt, ap);
    va_end(ap);
    return r;
}

int BATTLE_speechAppend(const char* token) {
    if (!token) return 0;
    return appendTo(Speech, token, static_cast<int>(std::strlen(token)));
}

// Speech has its own position and limit, so a full movie buffer does not stop speech tokens, nor
// the reverse.
int BATTLE_speechAppendf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int r = appendVf(Speech, fmt, ap);
    va_end(ap);
    return r;
}

// This is the live buffer, not a copy: the next append or clear changes what the pointer shows, so
// a caller that needs the text later must copy it first.
const char* BATTLE_movieText() {
    return Movie.text;
}
int BATTLE_movieLength() {
    return Movie.pos;
}
void BATTLE_movieClear() {
    // Both steps are needed: the position decides where the next token goes, and the zero makes
    // the text read as empty. The older bytes behind it stay until overwritten.
    Movie.pos = 0;
    Movie.text[0] = 0;
}
// A started movie already has length 2, so a length of 0 means cleared, not a turn without
// actions. The speech buffer is not touched and needs its own clear.
void BATTLE_movieStart() {
    BATTLE_movieClear();
    appendTo(Movie, "M|", 2);
}
const char* BATTLE_speechText() {
    return Speech.text;
}
int BATTLE_speechLength() {
    return Speech.pos;
}
void BATTLE_speechClear() {
    Speech.pos = 0;
    Speech.text[0] = 0;
}

// ---- single fields and fixed tokens -------------------------------------------------------------------

int BATTLE_writeHexField(int value) {
    return BATTLE_movieAppendf("%X|", hx(value));
}
// The text is the same as BATTLE_writeHexField(255) gives, so a reader can tell the end mark from
// a value only by its place. A value of -1 prints as FFFFFFFF and does not collide.
int BATTLE_writeEndList() {
    return BATTLE_movieAppend("FF|");
}
int BATTLE_writeEndToken() {
    return BATTLE_movieAppend("END|");
}
int BATTLE_writeClearLead() {
    return BATTLE_movieAppend("CLR|");
}
int BATTLE_writeSkillUpLead() {
    return BATTLE_movieAppend("SUP|");
}

// ---- leads ---------------------------------------------------------------------------------------------

int BATTLE_writeSkillLead(int techId, int fp, int motion, int actor) {
    // The i49 and l1E fields are fixed text here; BATTLE_writeSkillLeadLevel is the lead that
    // fills them from arguments. Technique 100, cost 5, motion 2 and actor 10 give
    // "SKL|s64|f5|i49|l1E|pFFFFFFFF|2|aA|".
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|", hx(techId), hx(fp), hx(motion),
                               hx(actor));
}
int BATTLE_writeSkillLeadLevel(int techId, int fp, int skillId, int level, int motion, int actor) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i%X|l%X|pFFFFFFFF|%X|a%X|", hx(techId), hx(fp), hx(skillId),
                               hx(level), hx(motion), hx(actor));
}
// The argument zero is written as passed, not forced to 0.
int BATTLE_writeSkillLeadDance(int techId, int fp, int zero, int effect, int actor) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|%X|a%X|", hx(techId), hx(fp), hx(zero),
                               hx(effect), hx(actor));
}
int BATTLE_writeSkillLeadValue(int techId, int fp, int motion, int actor, int value) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|%X|a%X|%X|", hx(techId), hx(fp), hx(motion),
                               hx(actor), hx(value));
}
int BATTLE_writeSkillLeadNoMotion(int techId, int fp, int actor) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|a%X|", hx(techId), hx(fp), hx(actor));
}
int BATTLE_writeSkillLeadTarget(int techId, int fp, int actor, int target, int value) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|a%X|d%X|%X|", hx(techId), hx(fp), hx(actor),
                               hx(target), hx(value));
}
int BATTLE_writeSkillLeadThrow(int techId, int fp, int motion, int actor) {
    return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|w%X|a%X|", hx(techId), hx(fp), hx(motion),
                               hx(actor));
}

int BATTLE_writePhysicalLead(int hitType, int techId, int fp, int motion, int actor) {
    // Use the same hit type here and in BATTLE_writeHitRecord, since the two split the fields
    // between them. Types 0 and 1 ignore techId and fp and write fixed values; types 2 and 5 leave
    // the actor to the record.
    switch (hitType) {
        case 0:
            return BATTLE_movieAppend("SKL|s1C84|f0|i49|l1E|pFFFFFFFF|a0|");
        case 1:
            return BATTLE_movieAppendf("SKL|s1C84|f0|i49|l1E|pFFFFFFFF|w%X|a%X|", hx(motion), hx(actor));
        case 2:
            return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|", hx(techId), hx(fp));
        case 3:
            return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|a%X|", hx(techId), hx(fp), hx(actor));
        case 5:
            return BATTLE_movieAppendf("SKL|s%X|f%X|i49|l1E|pFFFFFFFF|w%X|", hx(techId), hx(fp), hx(motion));
        case 6:
            return BATTLE_writeSkillLeadThrow(techId, fp, motion, actor);
        default:  // 4: no lead
            return 0;
    }
}

int BATTLE_writeHitRecord(int hitType, int actor, int target, uint32_t flags, int damage) {
    // The flags are already unsigned and skip hx. Actor 10, target 3, flags 0x22 and damage 50
    // give "aA|d3|f22|32|" for type 2, but "d3|22|32|" for type 3, whose lead has named the actor.
    switch (hitType) {
        case 0:
            return BATTLE_movieAppendf("a%X|d%X|%X|%X|", hx(actor), hx(target), flags, hx(damage));
        case 2:
        case 5:
            return BATTLE_movieAppendf("a%X|d%X|f%X|%X|", hx(actor), hx(target), flags, hx(damage));
        case 1:
        case 3:
        case 6:
            return BATTLE_movieAppendf("d%X|%X|%X|", hx(target), flags, hx(damage));
        default:  // 4: no record
            return 0;
    }
}

int BATTLE_writeBombHitRecord(int target, uint32_t flags, int damage, int bombState, int bombSuccess,
                              const char* throwerName, int itemId) {
    // A "|" in a name would end the field early and inject tokens: the name goes in escaped.
    char name[256];
    UTIL_escapeField(throwerName ? throwerName : "", name, sizeof name);
    return BATTLE_movieAppendf("d%X|%X|%X|%X|%X|%s|%X|", hx(target), flags, hx(damage), hx(bombState),
                               hx(bombSuccess), name, hx(itemId));
}

// These fields carry no letter, so only their position and the record's flag word identify them.
// They must directly follow their record, before a body guard or status code field.
int BATTLE_writeEquipImageFields(int baseImage, int rideImage, int headIcon) {
    return BATTLE_movieAppendf("%X|%X|%X|", hx(baseImage), hx(rideImage), hx(headIcon));
}
int BATTLE_writeBloodField(int hp) {
    return BATTLE_movieAppendf("b%X|", hx(hp));
}
int BATTLE_writeBodyGuardField(int guardEntry) {
    return BATTLE_writeHexField(guardEntry);
}
int BATTLE_writeStatusCodeField(int statusCode) {
    return BATTLE_writeHexField(statusCode);
}

// ---- records ---------------------------------------------------------------------------------------------

int BATTLE_writeCounterRecord(int counterer, int countered, uint32_t flags, int damage) {
    return BATTLE_movieAppendf("a%X|d%X|f%X|%X|", hx(counterer), hx(countered), flags, hx(damage));
}
int BATTLE_writeTargetHitRecord(int target, uint32_t flags, int damage) {
    return BATTLE_movieAppendf("d%X|%X|%X|", hx(target), flags, hx(damage));
}
// Here the d field is the damage, not a target as in the hit records; the target is named once by
// BATTLE_writeComboLead.
int BATTLE_writeComboRecord(int member, uint32_t flags, int damage) {
    return BATTLE_movieAppendf("a%X|f%X|d%X|", hx(member), flags, hx(damage));
}
int BATTLE_writeTechRecord(int target, uint32_t flags, int amount) {
    return BATTLE_movieAppendf("%X|f%X|d%X|", hx(target), flags, hx(amount));
}
int BATTLE_writeTechFlagRecord(int target, uint32_t flags) {
    return BATTLE_movieAppendf("%X|f%X|", hx(target), flags);
}

// ---- stand-alone tokens
// ------------------------------------------------------------------------------------

int BATTLE_writeGuardToken(int entry) {
    // Two pieces, each appended when it fits.
    const int lead = BATTLE_movieAppend("bg|");
    // The single & makes the answer 1 only when both pieces went in. An answer of 0 can still
    // leave one of them in the buffer. Entry 10 gives "bg|a|".
    return BATTLE_movieAppendf("%x|", hx(entry)) & lead;
}
int BATTLE_writeActToken(int entry) {
    return BATTLE_movieAppendf("ACT|%X|", hx(entry));
}
int BATTLE_writeComboLead(int target) {
    return BATTLE_movieAppendf("CMB|d%X|", hx(target));
}
int BATTLE_writeFpSpentToken(int entry, int fp) {
    return BATTLE_movieAppendf("CFP|a%X|d%X|", hx(entry), hx(fp));
}
int BATTLE_writeStatusValueToken(int entry, int v) {
    return BATTLE_movieAppendf("BST|a%X|t%X|", hx(entry), hx(v));
}
int BATTLE_writeLeftBattleToken(int entry) {
    return BATTLE_movieAppendf("ESC|et%X|f1|", hx(entry));
}
int BATTLE_writeParamEndToken(int entry) {
    return BATTLE_movieAppendf("PUE|%X|", hx(entry));
}
int BATTLE_writeDamageUpEndToken(int entry) {
    return BATTLE_movieAppendf("PDN|%X|", hx(entry));
}
int BATTLE_writePositionToken(int entry) {
    return BATTLE_movieAppendf("POS|%X|", hx(entry));
}
int BATTLE_writePetRefuseToken(int entry) {
    return BATTLE_movieAppendf("PNO|a%X|", hx(entry));
}
int BATTLE_writePetLeaveToken(int entry) {
    return BATTLE_movieAppendf("PLV|a%X|", hx(entry));
}
// Prefix and text are formatted as one token, so the 1,023-byte limit covers both: the prefix
// takes 13 bytes, and a text above 1,010 drops the whole line. Null writes the bare prefix.
int BATTLE_writeSystemLine(const char* text) {
    return BATTLE_movieAppendf("CHT|14|%X|3|0|%s", 4u, text ? text : "");
}
int BATTLE_writeSpeechSystemLine(const char* text) {
    return BATTLE_speechAppendf("CHT|14|%X|3|60|%s", 4u, text ? text : "");
}
int BATTLE_writeSpeechChatLine(const char* text) {
    return BATTLE_speechAppendf("CHT|14|%X|3|0|%s", 4u, text ? text : "");
}

int BATTLE_writeCharaChangeToken(int battle, Chara* chara) {
    if (!chara || !CHAR_CheckCharPointer(chara)) return 0;
    // Only the HP and FP fields follow shown. The entry number, base image and head icon are read
    // from chara even when it rides.
    const Chara* shown = chara;
    int rideImage = 0;
    if (CHAR_getInt(chara, CHAR_WHICHTYPE) == CHAR_TYPEPLAYER) {
        const int slot = CHAR_getInt(chara, CHAR_RIDEPET);
        // A negative ride slot or one past the pet limit is never looked up; the character then
        // shows its own values and a ride image of 0.
        Chara* pet = slot >= 0 && slot < CHAR_MAXPETHAVE ? CHAR_getPet(chara, slot) : nullptr;
        if (pet && CHAR_CheckCharPointer(pet)) {
            shown = pet;
            rideImage = CHAR_getInt(pet, CHAR_BASEIMAGENUMBER);
        }
    }
    int head = CHAR_getInt(chara, CHAR_HEADIMAGE);
    // Without this a negative head image would be written as a large number such as FFFFFFFF.
    if (head < 0) head = 0;
    return BATTLE_speechAppendf("CBC|%X|%X|%X|%X|%X|%X|%X|%X|", hx(BATTLE_getCharaEntryNo(battle, chara)),
                                hx(CHAR_getInt(chara, CHAR_BASEIMAGENUMBER)), hx(CHAR_getInt(shown, CHAR_HP)),
                                hx(CHAR_getInt(shown, CHAR_MAXHP)), hx(CHAR_getInt(shown, CHAR_FP)),
                                hx(CHAR_getInt(shown, CHAR_MAXFP)), hx(rideImage), hx(head));
}
