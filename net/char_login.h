#pragma once
// The character login sequence, which the database layer's login completion reaches through the reply
// table the network layer installs.

struct Chara;

// A character loaded from the database enters the world on the connection with `serial` (its place, its
// world object, its items, the client's first state). Without that connection the character is freed
// and its account given back.
void LoginEvent(Chara* chara, int serial, int fd);
