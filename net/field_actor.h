#pragma once
// The character a field message speaks for, looked up the way every such handler does it.

struct Chara;
struct KwelArgs;

// The player in the world on connection `fd`, moved first to the place the message gives in its
// fields 1 and 2 (where the client shows it); null when there is none or the move ended it.
Chara* kwelproto_placedActor(int fd, const KwelArgs& a);
// The same player, also null while it is in a battle: a field action never happens there.
Chara* kwelproto_fieldActor(int fd, const KwelArgs& a);
