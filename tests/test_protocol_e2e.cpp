// Client messages taken over by scripts, against the real server on a copy of the sample installation:
// a probe handler takes a message the server does not know, one that answers 0 leaves "Gp" to its
// built-in handler, a failing handler leaves the line to the dispatcher, a composed line reaches the
// client as the script built it, and the sample's "fldS"/"fldG" handlers answer "fldR". One server run.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/e2e_login.h"
#include "support/test_env.h"

namespace {

using dravo_client::Line;
using e2e::Player;

// Probes of the test: each answers on the line's own connection.
const char* kProbes =
    "\nfunction ProbeTake(fd, name, fields)\n"
    "  Protocol.SendToFd(fd, 'xyzA', #fields, Protocol.kwelprotoUnescapeString(fields[1] or ''))\n"
    "  return 1\n"
    "end\n"
    "Protocol.OnRecv(nil, 'xyzQ', 'ProbeTake')\n"
    "function ProbeGp(fd, name, fields)\n"
    "  Protocol.SendToFd(fd, 'gpSeen', 1)\n"
    "  return 0\n"
    "end\n"
    "Protocol.OnRecv(nil, 'Gp', 'ProbeGp')\n"
    "function ProbeSend(fd, name, fields)\n"
    "  local index = Protocol.GetCharIndexFromFd(fd)\n"
    "  local sent = Protocol.Send(index, 'abc', 'a b', 61, -1)\n"
    "  Protocol.SendToFd(fd, 'sndR', sent, index, Protocol.GetFdByCharIndex(index) == fd and 1 or 0)\n"
    "  return 1\n"
    "end\n"
    "Protocol.OnRecv(nil, 'sndQ', 'ProbeSend')\n"
    "function ProbeFail() error('probe failed') end\n"
    "Protocol.OnRecv(nil, 'failQ', 'ProbeFail')\n"
    // Until the tree has the Field module, the sample's handlers are checked against values kept in
    // memory with its codes for the cases below.
    "if type(Field.Set) ~= 'function' then\n"
    "  local kept = {}\n"
    "  Field.Set = function(i, k, v) if k == '' then return -2 end kept[k] = v ~= '' and v or nil return 1 "
    "end\n"
    "  Field.Get = function(i, k) if k == '' then return -2 end return kept[k] end\n"
    "end\n";

class ProtocolE2E : public e2e::ServerTest {
  protected:
    std::vector<std::string> accounts() const override { return {"alice", "bob"}; }
    void configure() override {
        // The sample's main script runs the services; an installation whose script does not yet is
        // given the line here.
        const std::string init = testenv::readFile(inst->file("lua/init.lua"));
        if (init.find("lua/services.lua") == std::string::npos)
            addToScript("\ndofile(\"lua/services.lua\")\n");
        addToScript(kProbes);
    }
};

TEST_F(ProtocolE2E, ScriptHandlersTakeOverOrLeaveClientMessages) {
    Player p;
    ASSERT_TRUE(p.c.connect("127.0.0.1", static_cast<uint16_t>(inst->port())));
    // Before any login: the handler takes a name the server does not know; its fields come raw.
    p.c.sendRaw("xyzQ a\\Sb Z\n");
    EXPECT_EQ(p.next("xyzA").value_or(""), "xyzA 2 a\\Sb\n");
    // The sample's Field handlers answer a connection without a character in the game with -1.
    p.c.sendLine(Line("fldG").s("@k"));
    EXPECT_EQ(p.next("fldR").value_or(""), "fldR -1\n");
    p.c.sendLine(e2e::loginLine("bob", e2e::password("bob")));
    ASSERT_EQ(p.next("whV").value_or(""), "whV 0  \n");
    // A handler answering 0 sees "Gp", then the built-in handler answers it as before.
    p.c.sendLine(Line("Gp"));
    EXPECT_EQ(p.next("gpSeen").value_or(""), "gpSeen 1\n");
    EXPECT_EQ(p.next("Daj").value_or(""), "Daj 0  \n");
    // A failing handler is printed and the line goes on to the dispatcher.
    p.c.sendLine(Line("failQ"));
    EXPECT_TRUE(server->waitFor("[LUA] Protocol.OnRecv[failQ] handler: ProbeFail error: ", 10))
        << server->output();
    EXPECT_NE(server->output().find("probe failed"), std::string::npos);

    // A player in the world: a line composed by the script, then the sample's Field handlers.
    Player q;
    ASSERT_NO_FATAL_FAILURE(enter(q, "alice"));
    q.c.sendLine(Line("sndQ"));
    EXPECT_EQ(q.next("abc").value_or(""), "abc a\\Sb Z -1\n");
    const auto answer = q.next("sndR");
    ASSERT_TRUE(answer);
    const auto f = e2e::fieldsOf(*answer, e2e::TrailingEmpty::Drop);
    ASSERT_EQ(f.size(), 4u) << *answer;
    EXPECT_EQ(f[1], "1");
    EXPECT_GE(dravo_client::decodeInt(f[2]), 0);
    EXPECT_EQ(f[3], "1");
    const struct {
        Line line;
        std::string answer;
    } cases[] = {
        {Line("fldS").s("@probe").s("5"), "fldR 1\n"},
        {Line("fldG").s("@probe"), "fldR 5\n"},
        {Line("fldS").s("mine").s("a b"), "fldR 1\n"},
        {Line("fldG").s("mine"), "fldR a\\Sb\n"},
        {Line("fldS").s("mine"), "fldR 1\n"},  // no value: erased
        {Line("fldG").s("mine"), "fldR\n"},
        {Line("fldG"), "fldR -2\n"},
    };
    for (const auto& c : cases) {
        q.c.sendLine(c.line);
        // (A line without fields has its line feed right after the name, which is then its name here.)
        EXPECT_EQ(q.next(e2e::nameOf(c.answer)).value_or("(none)"), c.answer) << c.line.str();
    }
}

}  // namespace
