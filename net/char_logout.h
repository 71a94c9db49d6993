#pragma once
// Character logout of a connection (the login sequence's counterpart).

// Saves and removes the character of fd's connection from the world; 0 when it failed.
int CHAR_logout(int fd);
