// The follow links of the game-master follow command: setting, reading and clearing them, and the
// moves of the follower after the followed player's steps and warps.

#include "char/char_follow.h"

#include <cstdlib>

#include "char/char_base.h"
#include "char/char_services.h"
#include "char/char_slots.h"
#include "char/char_view.h"
#include "char/char_walk.h"
#include "char/char_warp.h"
#include "net/kwel_send.h"

namespace {

CharaPlayerExt* extOf(Chara* c) {
    if (!c || !CHAR_CheckCharPointer(c) || c->data[CHAR_WHICHTYPE] != CHAR_TYPEPLAYER) return nullptr;
    return CHAR_getPlayerExt(c);
}

// The follower of a player, when it is still a character in use.
Chara* liveFollower(Chara* leader) {
    CharaPlayerExt* ext = extOf(leader);
    if (!ext || !ext->follower) return nullptr;
    Chara* f = ext->follower;
    if (!CHAR_CheckCharPointer(f) || !f->data[CHAR_USE] || f == leader) return nullptr;
    return f;
}

}  // namespace

void CHAR_setFollowLink(Chara* follower, Chara* target) {
    CharaPlayerExt* fext = extOf(follower);
    CharaPlayerExt* text = extOf(target);
    if (!fext || !text) return;
    text->follower = follower;
    fext->followTarget = target;
}

Chara* CHAR_getFollowTarget(Chara* chara) {
    CharaPlayerExt* ext = extOf(chara);
    return ext ? ext->followTarget : nullptr;
}

Chara* CHAR_getWatchFollower(Chara* chara) {
    return liveFollower(chara);
}

void CHAR_clearWatchLinks(Chara* chara) {
    CharaPlayerExt* ext = extOf(chara);
    if (!ext) return;
    // The partner's side points back at the leaving player only while the link is mutual.
    if (CharaPlayerExt* f = extOf(ext->follower); f && f->followTarget == chara) f->followTarget = nullptr;
    if (CharaPlayerExt* t = extOf(ext->followTarget); t && t->follower == chara) t->follower = nullptr;
    ext->follower = nullptr;
    ext->followTarget = nullptr;
}

void CHAR_moveFollower(Chara* leader, int oldX, int oldY, bool tellFollower) {
    Chara* f = liveFollower(leader);
    if (!f) return;
    const int fx = f->data[CHAR_X], fy = f->data[CHAR_Y];
    const bool sameFloor =
        f->data[CHAR_MAPID] == leader->data[CHAR_MAPID] && f->data[CHAR_FLOOR] == leader->data[CHAR_FLOOR];
    if (!sameFloor || std::abs(fx - oldX) > 1 || std::abs(fy - oldY) > 1) {
        CHAR_WARP(f, leader->data[CHAR_MAPID], leader->data[CHAR_FLOOR], leader->data[CHAR_X],
                  leader->data[CHAR_Y]);
        return;
    }
    if (fx == oldX && fy == oldY) return;
    CHAR_walk(f, CHAR_directionFromDelta(oldX - fx, oldY - fy), 0);
    if (!tellFollower || !CHAR_CheckCharPointer(f)) return;
    const int fd = CHAR_viewFd(f);
    if (fd >= 0) kwelproto_QBt_send(fd, f->data[CHAR_X], f->data[CHAR_Y], f->data[CHAR_DIR]);
}

void CHAR_warpFollower(Chara* leader) {
    // A warp goes down a chain of followers; when the chain leads back to the character whose warp
    // started it (game masters following each other), it stops there instead of warping for ever.
    static Chara* origin = nullptr;
    Chara* f = liveFollower(leader);
    if (!f || f == origin) return;
    const bool first = origin == nullptr;
    if (first) origin = leader;
    CHAR_WARP(f, leader->data[CHAR_MAPID], leader->data[CHAR_FLOOR], leader->data[CHAR_X],
              leader->data[CHAR_Y]);
    if (first) origin = nullptr;
}
