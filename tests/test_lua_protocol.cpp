// The Protocol script module and the received-message hook on the real script state, character
// table, connection table and client dispatcher: connection and character lookups, composed lines,
// the escape functions, handlers that take client messages over (or not), and bad script input.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "char/char_base.h"
#include "core/game_rules.h"
#include "core/translate.h"
#include "lua/npc_lua.h"
#include "net/connect.h"
#include "net/kwel_dispatch.h"
#include "test_char_fixture.h"
#include "test_script_fixture.h"

namespace {

// Fixture with a player on connection 1 and an NPC that has no connection, both placed in the real
// tables. Scripts reach them through the globals a and npc, which hold character indexes rather
// than pointers, so tests can write short calls such as Protocol.GetFdByCharIndex(npc).
class ProtocolModule : public chartest::CharFixture, protected scripttest::ScriptCalls {
  protected:
    // The base must build the tables first, because the two characters and connection 1 live in
    // them, and the script state must be open before exec can set the globals.
    void SetUp() override {
        CharFixture::SetUp();
        GameRules.logpacket = 0;
        openScript(nullptr);
        a = player(1, "alice", 10, 10);
        // The address is written straight into the connection, bounded by the field's own size;
        // the GetIp(1) case expects exactly this text back.
        std::snprintf(ConnectTable[1].peerText, sizeof ConnectTable[1].peerText, "10.1.2.3");
        npc = placeChara(2, CHAR_TYPENPC, MAPSET_NORMAL, kFloorA, 12, 12);
        // exec answers an empty string on success and the error text otherwise, so a failed setup
        // stops here with its message instead of as odd results later.
        ASSERT_EQ(exec("a = " + std::to_string(a->data[CHAR_INDEX]) +
                       "; npc = " + std::to_string(npc->data[CHAR_INDEX])),
                  "");
    }
    // Reverse order of SetUp: the script state goes first, while the tables its functions work on
    // still exist.
    void TearDown() override {
        closeScript();
        CharFixture::TearDown();
    }

    // The value of an expression with what it printed kept off the output (and in `printed`).
    std::string quiet(const std::string& expr) {
        // captured hands back the console text, so the expression's value has to leave the lambda
        // through a reference.
        std::string v;
        printed = maptest::captured([&] { v = eval(expr); });
        return v;
    }
    static std::string plainError(int msg) { return std::string("ERR:test:1: ") + TRANSLATE_getText(msg); }
    // Recognizes Lua's own argument error, which reads "bad argument #n to 'f' (message)". The
    // space after the number keeps #1 from matching #10, and the function's name is left out of
    // the comparison.
    static bool isArgError(const std::string& r, int arg, int msg) {
        return r.rfind("ERR:", 0) == 0 &&
               r.find("bad argument #" + std::to_string(arg) + " ") != std::string::npos &&
               r.find(std::string("(") + TRANSLATE_getText(msg) + ")") != std::string::npos;
    }
    // Dispatches one client line on fd as the input pass does; the dispatcher's answer.
    int dispatch(int fd, const std::string& line) {
        // The dispatcher takes a writable buffer, so the line is copied; it then gets the line
        // feed that ends a client line and the zero that ends the C string. "xyzQ a" becomes 8
        // bytes.
        std::vector<char> buf(line.begin(), line.end());
        buf.push_back('\n');
        buf.push_back('\0');
        int r = 0;
        // Shares `printed` with quiet() and overwrites it, so a check of the console text must
        // come before the next dispatch or quiet call.
        printed = maptest::captured([&] { r = kwelproto_dispatchMessage(fd, buf.data()); });
        return r;
    }

    Chara* a = nullptr;
    Chara* npc = nullptr;
    // Console text of the latest dispatch or quiet call, empty when that printed nothing.
    std::string printed;
};

// The two descriptor lookups differ in both input and codes. GetCharByFd wants a real number, so
// '1' and nil give -1, a descriptor without a connection -2 and a connection without a character
// -3. GetCharIndexFromFd also takes numeric text and numbers its codes from -1.
TEST_F(ProtocolModule, LookupsFindConnectionsAndCharacters) {
    const std::string ai = std::to_string(a->data[CHAR_INDEX]);
    // Connection 3 is in use but not logged in, while connection 4 is left unused; together they
    // separate "no connection" from "connection without a character" in the table below.
    Connect& bare = ConnectTable[3];  // a connection without a character yet
    bare.use = 1;
    bare.loginState = 0;
    const struct {
        const char* call;
        std::string want;
    } cases[] = {
        {"Protocol.GetCharByFd(1)", ai},
        {"Protocol.GetCharByFd('1')", "-1"},
        {"Protocol.GetCharByFd(nil)", "-1"},
        {"Protocol.GetCharByFd(99)", "-2"},
        {"Protocol.GetCharByFd(-1)", "-2"},
        {"Protocol.GetCharByFd(4)", "-2"},
        {"Protocol.GetCharByFd(3)", "-3"},
        {"Protocol.GetCharByFd(0/0)", "-2"},
        {"Protocol.GetCharIndexFromFd(1)", ai},
        {"Protocol.GetCharIndexFromFd('1')", ai},
        {"Protocol.GetCharIndexFromFd(99)", "-1"},
        {"Protocol.GetCharIndexFromFd(4)", "-1"},
        {"Protocol.GetCharIndexFromFd(3)", "-2"},
        {"Protocol.GetFdByCharIndex(a)", "1"},
        {"Protocol.GetFdByCharIndex(npc)", "-1"},
        {"Protocol.GetFdByCharIndex('x')", "-1"},
        {"Protocol.GetFdByCharIndex()", "-1"},
        {"Protocol.GetFdByCharIndex(a, 1)", "-1"},
        {"Protocol.GetFdByCharIndex(-1)", "-1"},
        {"Protocol.GetIp(1)", "10.1.2.3"},
        {"Protocol.GetIp(99)", ""},
        {"Protocol.GetIp(-1)", ""},
        {"Protocol.FlushBuffer(99)", "-1"},
        {"Protocol.FlushBuffer(4)", "-1"},
        {"type(Protocol.FlushBuffer(1))", "number"},
    };
    for (const auto& c : cases) EXPECT_EQ(quiet(c.call), c.want) << c.call;
    // With the login state raised but still no character attached, the answer moves from -2 to -3:
    // the state is tested before the character.
    bare.loginState = LOGIN_IN_WORLD;
    EXPECT_EQ(eval("Protocol.GetCharIndexFromFd(3)"), "-3");
    // The connection is handed back, so that descriptor 3 counts as unused again for the rest of
    // the test and the teardown.
    bare.use = 0;
    // 1e300 fits no int; it must end as "no such character" and not wrap round to some valid
    // index.
    EXPECT_EQ(quiet("Protocol.GetFdByCharIndex(1e300)"), "-1");
    // A wrong number of arguments is reported on argument 1 even when the surplus one is the
    // second, as in the (1, 2) call below.
    EXPECT_TRUE(isArgError(eval("Protocol.GetCharByFd()"), 1, 2300));
    EXPECT_TRUE(isArgError(eval("Protocol.GetCharIndexFromFd(1, 2)"), 1, 2300));
    EXPECT_TRUE(isArgError(eval("Protocol.GetCharIndexFromFd('x')"), 1, 3801));
    // These two functions raise the plain error with a position, and use one message for a wrong
    // count and a wrong type alike.
    for (const char* call : {"Protocol.GetIp()", "Protocol.GetIp('x')", "Protocol.FlushBuffer(1, 2)",
                             "Protocol.FlushBuffer({})"})
        EXPECT_EQ(eval(call), plainError(3800)) << call;
}

// A sent line is the message name followed by its fields, each after one space. Texts are escaped
// so that a space inside them cannot be read as a separator, and numbers are written in base 62.
TEST_F(ProtocolModule, SendComposesLinesWithEscapedTextsAndBase62Numbers) {
    // 'a b' turns into a\Sb, 61 into Z, the last of the 62 digits, and -1 keeps its sign in front
    // of the digit 1.
    EXPECT_EQ(eval("Protocol.Send(a, 'abc', 'a b', 61, -1)"), "1");
    EXPECT_EQ(sent(1), std::vector<std::string>({"abc a\\Sb Z -1"}));
    clearSent();
    // A name without fields goes out bare, with no trailing space.
    EXPECT_EQ(eval("Protocol.Send(a, 'n')"), "1");
    // Fractions are cut off, so 61.9 gives Z like 61, and 1e300 is held at the largest 32-bit
    // integer. The text is x\y once C++ and Lua have read the literal, and its backslash is
    // doubled on the line.
    EXPECT_EQ(eval("Protocol.SendToFd(1, 7, 61.9, 1e300, 'x\\\\y')"), "1");
    EXPECT_EQ(sent(1), std::vector<std::string>({"n", "7 Z " + chartest::b62(INT32_MAX) + " x\\\\y"}));
    clearSent();
    // Characters that are no connected player, and descriptors of no connection.
    npc->data[CHAR_FD] = 1;
    // The NPC now carries the descriptor of a live connection, so its refusal comes from its not
    // being a player and not from a missing descriptor.
    const struct {
        std::string call;
        std::string want;
    } refused[] = {
        {"Protocol.Send(npc, 'abc')", "-1"},
        {"Protocol.Send(1e300, 'abc')", "-1"},
        {"Protocol.Send(" + std::to_string(CHAR_charaNum) + ", 'abc')", "-1"},
        {"Protocol.SendToFd(4, 'abc')", "-1"},
        {"Protocol.SendToFd(-1, 'abc')", "-1"},
        {"Protocol.SendToFd(99, 'abc')", "-1"},
        // A line longer than its buffer is not sent in part.
        {"Protocol.Send(a, 'big', string.rep('a', 40000), string.rep(' ', 13000))", "-1"},
        {"Protocol.SendToFd(1, 'big', string.rep('a', 65532))", "-1"},
    };
    // The limit applies to the escaped line: 13000 spaces double to 26000 bytes, which makes 3 + 1
    // + 40000 + 1 + 26000 = 66005. Unescaped, the same line would take 53005 bytes and fit.
    for (const auto& c : refused) EXPECT_EQ(quiet(c.call), c.want) << c.call;
    // A real player without a connection is refused too. The descriptor is restored right after,
    // since connection 1 is needed again below.
    a->data[CHAR_FD] = -1;
    EXPECT_EQ(eval("Protocol.Send(a, 'abc')"), "-1");
    a->data[CHAR_FD] = 1;
    // The longest line that passes: "big", a space and 65531 letters make 65535 bytes. One letter
    // more was refused above.
    EXPECT_EQ(eval("Protocol.SendToFd(1, 'big', string.rep('a', 65531))"), "1");
    // The record was cleared before the refused calls, so finding just the long line on connection
    // 1 also proves that none of them sent anything, not even a part.
    EXPECT_TRUE(sent(4).empty());
    ASSERT_EQ(sent(1).size(), 1u);
    EXPECT_EQ(sent(1)[0].size(), 65535u);
    clearSent();
    // The messages show the order of the checks: count, then target, then name, then fields. Note
    // that -1 raises an error in Send but is an ordinary -1 answer in SendToFd.
    const struct {
        const char* call;
        int msg;
    } errors[] = {
        {"Protocol.Send(a)", 3801},
        {"Protocol.SendToFd()", 3801},
        {"Protocol.Send('x', 'abc')", 3802},
        {"Protocol.SendToFd({}, 'abc')", 3802},
        {"Protocol.Send(-1, 'abc')", 3802},
        {"Protocol.Send(a, {})", 3803},
        {"Protocol.Send(a, '')", 3803},
        {"Protocol.SendToFd(1, string.rep('n', 257))", 3803},
        {"Protocol.Send(a, 'abc', 1, {})", 3804},
        {"Protocol.SendToFd(1, 'abc', nil)", 3804},
        {"Protocol.Send(a, 'abc', true)", 3804},
    };
    for (const auto& e : errors) EXPECT_EQ(eval(e.call), plainError(e.msg)) << e.call;
    // 256 bytes is the longest name; 257 raised an error above. The single line recorded
    // afterwards also shows that a call failing at a later field, such as (a, 'abc', 1, {}), had
    // sent nothing.
    EXPECT_EQ(eval("Protocol.SendToFd(1, string.rep('n', 256))"), "1");
    EXPECT_EQ(sent(1), std::vector<std::string>({std::string(256, 'n')}));
}

// There are two separate notations. The kwelproto pair turns a space into \S and doubles a
// backslash; the other pair writes a comma as \c, a bar as \z and a backslash as \y. Text escaped
// by one pair must be read back by the same pair.
TEST_F(ProtocolModule, EscapeFunctionsConvertBothForms) {
    // Lua keeps equal short strings as one object, so s and u share their bytes. Converting in the
    // argument's own memory would change both variables, hence the checks on all three globals.
    ASSERT_EQ(exec("s = 'x\\\\cy'; t = Protocol.makeStringFromEscaped(s); u = 'x\\\\cy'"), "");
    EXPECT_EQ(global("t"), "x,y");
    EXPECT_EQ(global("s"), "x\\cy");  // the argument, shared with u, stays as it was
    EXPECT_EQ(global("u"), "x\\cy");
    // Each literal is read twice, first by C++ and then by Lua, so four backslashes here are one
    // in the script's string. An embedded zero ends the text, as 'ab\0cd' shows.
    const struct {
        const char* call;
        std::string want;
    } cases[] = {
        {"Protocol.kwelprotoEscapeString('a b\\\\c\\n\\r')", "a\\Sb\\\\c\\n\\r"},
        {"Protocol.kwelprotoUnescapeString('a\\\\Sb\\\\\\\\c\\\\n')", "a b\\c\n"},
        {"Protocol.makeEscapeString('a,b|c\\\\d\\n')", "a\\cb\\zc\\yd\\n"},
        {"Protocol.makeStringFromEscaped('a\\\\cb\\\\zc\\\\yd\\\\n')", "a,b|c\\d\n"},
        {"Protocol.kwelprotoEscapeString(12)", "12"},
        {"Protocol.makeEscapeString('')", ""},
        {"Protocol.kwelprotoEscapeString('ab\\0cd')", "ab"},
        {"#Protocol.kwelprotoEscapeString(string.rep(' ', 8192))", "16384"},
        {"#Protocol.makeEscapeString(string.rep(',', 8191) .. 'a')", "16383"},
        {"#Protocol.makeEscapeString(string.rep(',', 8192))", "16382"},  // an escape is never split
        {"#Protocol.makeStringFromEscaped(string.rep('a', 8192))", "8192"},
    };
    // makeEscapeString returns at most 16383 bytes. 8191 commas and a letter fill that exactly;
    // 8192 commas would need 16384, so the last pair is dropped whole and 8191 * 2 = 16382 remain.
    // kwelprotoEscapeString has room for the full doubling.
    for (const auto& c : cases) EXPECT_EQ(eval(c.call), c.want) << c.call;
    const char* functions[] = {"kwelprotoEscapeString", "kwelprotoUnescapeString", "makeEscapeString",
                               "makeStringFromEscaped"};
    // All four functions share one set of checks: exactly one argument, a text or number, and no
    // more than 8192 bytes, the length the table above still accepts.
    for (const char* f : functions) {
        const std::string p = std::string("Protocol.") + f;
        EXPECT_EQ(eval(p + "()"), plainError(3801)) << f;
        EXPECT_EQ(eval(p + "('a', 'b')"), plainError(3801)) << f;
        EXPECT_EQ(eval(p + "({})"), plainError(3802)) << f;
        EXPECT_EQ(eval(p + "(nil)"), plainError(3802)) << f;
        EXPECT_EQ(eval(p + "(string.rep('a', 8193))"), plainError(3803)) << f;
    }
}

// xyzQ is unknown to the server, so the dispatcher's result tells what the handler did: 0 when it
// took the line over, -1 when the line went on and was found unknown.
TEST_F(ProtocolModule, HandlersTakeClientMessagesOverOnlyWhenTheyAnswerSo) {
    // No handler: the unknown name is the dispatcher's error as before.
    EXPECT_EQ(dispatch(1, "xyzQ a"), -1);
    // The handler reads its answer from the global ret, which lets the table below change the
    // answer without registering again, and keeps its arguments in seen.
    ASSERT_EQ(exec("ret = 1; function onX(fd, name, f) seen = {fd, name, f}; return ret end\n"
                   "Protocol.OnRecv(nil, 'xyzQ', 'onX')"),
              "");
    // Fields reach the handler as they were sent: a\Sb is still escaped and 1Z is still text, so
    // decoding is the script's task. The message name is passed separately and is not among the
    // fields.
    EXPECT_EQ(dispatch(1, "xyzQ a\\Sb 1Z"), 0);
    EXPECT_EQ(eval("seen[1]"), "1");
    EXPECT_EQ(eval("seen[2]"), "xyzQ");
    EXPECT_EQ(eval("#seen[3] .. '|' .. seen[3][1] .. '|' .. seen[3][2]"), "2|a\\Sb|1Z");
    // A line without fields still gives the handler a table, an empty one, so it can take the
    // length without a nil check.
    EXPECT_EQ(dispatch(1, "xyzQ"), 0);
    EXPECT_EQ(eval("#seen[3]"), "0");
    // The answer is cut to an integer and anything but zero takes the line over. Thus 0.5 and -0.9
    // count as 0 while -1 and '2' take over; true, tables, other text and 0/0 do not count as
    // numbers.
    const struct {
        const char* answer;
        int dispatched;
    } answers[] = {
        {"1", 0},  {"0", -1},    {"nil", -1}, {"0.5", -1}, {"-0.9", -1}, {"'2'", 0},
        {"-1", 0}, {"true", -1}, {"{}", -1},  {"'x'", -1}, {"0/0", -1},  {"1e300", 0},
    };
    for (const auto& c : answers) {
        ASSERT_EQ(exec(std::string("ret = ") + c.answer), "");
        EXPECT_EQ(dispatch(1, "xyzQ"), c.dispatched) << c.answer;
    }
    // A failing handler is printed and never takes the line over.
    ASSERT_EQ(exec("function onErr() error('boom') end; Protocol.OnRecv(nil, 'xyzQ', 'onErr')"), "");
    // ret still holds 1e300 from the table, so onX would have taken this line over. The -1 shows
    // that registering a name again replaces its former handler.
    EXPECT_EQ(dispatch(1, "xyzQ"), -1);
    // rfind from position 0 tests for a prefix: the output must start with this text, which names
    // both the message and the function.
    EXPECT_EQ(printed.rfind("[LUA] Protocol.OnRecv[xyzQ] handler: onErr error: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("boom"), std::string::npos) << printed;
    // A name that is no function is skipped; the function may be defined later.
    ASSERT_EQ(exec("Protocol.OnRecv(nil, 'xyzQ', 'later')"), "");
    EXPECT_EQ(dispatch(1, "xyzQ"), -1);
    EXPECT_EQ(printed, "");
    // The function is looked up by name at each dispatch, so defining it now is enough and OnRecv
    // need not be called again.
    ASSERT_EQ(exec("function later() return 1 end"), "");
    EXPECT_EQ(dispatch(1, "xyzQ"), 0);
    // A handler for a message the server knows keeps the built-in handler away only when it says so.
    // (fd 5 has no connection, so the built-in handler's own check ends the line after the hook.)
    ASSERT_EQ(exec("function onKnown(fd, name) known = name; return 0 end\n"
                   "Protocol.OnRecv(nil, 'zA', 'onKnown')"),
              "");
    EXPECT_TRUE(kwelproto_isKnownMessage("zA"));
    // This 0 is the built-in path's result, not the handler's: onKnown answers 0, which for an
    // unknown name would have led to -1. That the hook ran is seen from the global `known`.
    EXPECT_EQ(dispatch(5, "zA 1 2 x 3"), 0);
    EXPECT_EQ(global("known"), "zA");
}

TEST_F(ProtocolModule, OnRecvChecksItsArgumentsAndRunsItsFile) {
    // The arguments are checked from left to right, each with its own message. nil as the file
    // means there is none to run, and a number does not pass as a message name.
    const struct {
        const char* call;
        int msg;
    } errors[] = {
        {"Protocol.OnRecv(nil, 'a')", 3800},     {"Protocol.OnRecv(nil, 'a', 'f', 1)", 3800},
        {"Protocol.OnRecv({}, 'a', 'f')", 3801}, {"Protocol.OnRecv(nil, 5, 'f')", 3802},
        {"Protocol.OnRecv(nil, '', 'f')", 3802}, {"Protocol.OnRecv(nil, 'a', nil)", 3803},
        {"Protocol.OnRecv(nil, 'a', '')", 3803},
    };
    for (const auto& e : errors) EXPECT_EQ(eval(e.call), plainError(e.msg)) << e.call;
    // The file runs first; its failure is printed and the name is registered all the same.
    const std::string file = tmp.file("recv.lua");
    // The file defines a global function, which is what OnRecv's third argument names; running the
    // file first makes it available.
    testenv::writeFile(file, "function fromFile() return 1 end\n");
    ASSERT_EQ(exec("Protocol.OnRecv('" + file + "', 'fiLE', 'fromFile')"), "");
    EXPECT_EQ(dispatch(1, "fiLE"), 0);
    // exec still answers an empty string: a file that cannot be run is reported on the console and
    // not raised in the calling script.
    printed = maptest::captured([&] {
        EXPECT_EQ(exec("Protocol.OnRecv('" + tmp.file("missing.lua") + "', 'fiLE2', 'fromFile')"), "");
    });
    EXPECT_EQ(printed.rfind("[LUA] Protocol.OnRecv dofile error: ", 0), 0u) << printed;
    // The handler works because fromFile is still defined from the first file.
    EXPECT_EQ(dispatch(1, "fiLE2"), 0);
    // Errors caught by pcall must leave nothing on the Lua stack. A single leaked value per round
    // would raise the top by 1000.
    const int top = lua_gettop(L);
    ASSERT_EQ(exec("for i = 1, 1000 do pcall(Protocol.Send, a, 'x', {}); pcall(Protocol.OnRecv, 1);"
                   " pcall(Protocol.GetCharIndexFromFd, 'x') end"),
              "");
    EXPECT_EQ(lua_gettop(L), top);
}

}  // namespace
