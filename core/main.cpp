// Entry point of the game server.
int main(int argc, char** argv, char** envp) { return 1; }
