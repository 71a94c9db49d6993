// The start-up banner: the server's name in large letters, its version and build tag.
#include <cstring>

#include "core/console.h"
#include "core/init.h"
#include "core/server.h"
#include "core/translate.h"

namespace {

// Six rows of 80 columns.
constexpr const char* kBannerArt[6] = {
    "               #######    #######       ###     ##       ##   #######            ",
    "               ##    ##   ##    ##     ## ##    ##       ##  ##     ##           ",
    "               ##     ##  ##    ##    ##   ##    ##     ##   ##     ##           ",
    "               ##     ##  #######    ##     ##    ##   ##    ##     ##           ",
    "               ##    ##   ##   ##    #########     ## ##     ##     ##           ",
    "               #######    ##    ##   ##     ##      ###       #######            ",
};

constexpr const char* kRule = INIT_RULE;
constexpr const char* kIndent = "                              ";  // 30 blanks

}  // namespace

// Prints text 176 in the default colour, then version and build tag on the banner background, all
// without a line break, so the caller places and ends the line. The console is left green, and a
// caller wanting another colour must reset it.
void INIT_printVersionTag() {
    UTIL_resetConsoleColor();
    CONSOLE_write(TRANSLATE_getText(176));
    UTIL_setConsoleBanner();
    CONSOLE_printf("%sc%s", ServerVersion, BuildTag);
    UTIL_resetConsoleColor();  // the version's green background must not run on
    UTIL_setConsoleGreen();
}

void INIT_printBanner() {
    UTIL_setConsoleGreen();
    CONSOLE_printf("%s\n\n\n\n\n\n", kRule);
    // The last row gets five newlines: one ends the row, four leave blank lines below the letters.
    for (int i = 0; i < 6; ++i) CONSOLE_printf("%s%s", kBannerArt[i], i == 5 ? "\n\n\n\n\n" : "\n");
    CONSOLE_write(kIndent);
    INIT_printVersionTag();
    // Still green, because INIT_printVersionTag switches it back on after its own reset.
    CONSOLE_printf("\n%s\n\n", kRule);
    UTIL_resetConsoleColor();
    // Catalogue texts go in as arguments, so a "%" in them is printed as it stands.
    CONSOLE_printf("%s%s\n\n", kIndent, TRANSLATE_getText(174));
    CONSOLE_printf("%s%s\n\n", kIndent, TRANSLATE_getText(175));
}
