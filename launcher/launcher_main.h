// The launcher's UI main routine: archive, kit options, the window and its page, then the message loop.
#pragma once

#include <functional>

int LAUNCHER_Main(std::function<int()> run);
