#pragma once
// What the end-to-end programs share: the server's ready text, reading the test client's lines, the
// accounts of a sample installation, the login, creation and entry sequences, a client that keeps
// every line it read, and the installation's database opened in the test process (SQLite or MySQL) so
// a test can set rows up and read them while the server runs; and the fixture that starts the server on
// a copy of the sample installation with its accounts.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dravo_client.h"
#include "support/test_env.h"

namespace e2e {

using dravo_client::Client;
using dravo_client::Line;
using Clock = std::chrono::steady_clock;

// The console line of a server that takes clients.
inline constexpr const char* kReady = "服务端已启动成功";
// Any 32 characters pass as the client's token of a login line.
inline const std::string kToken = "0123456789abcdef0123456789abcdef";
constexpr int kWaitMs = 8000;
constexpr int kPollMs = 100;

// ---- accounts ----------------------------------------------------------------------------------------

inline constexpr const char* kNoAccountTool = "build the account tool first: ninja dravo-account";
bool accountToolBuilt();
// The password each account gets from addAccounts.
std::string password(const std::string& account);
// Adds the accounts to the installation in `dir` with the account tool; "" when all were added, else
// what the tool said for the first one it refused (the rest are not tried).
std::string addAccounts(const std::string& dir, const std::vector<std::string>& accounts);

// ---- reading lines -----------------------------------------------------------------------------------

enum class TrailingEmpty { Keep, Drop };
// Decoded fields of a line (name first); Drop leaves out the empty fields at its end.
std::vector<std::string> fieldsOf(const std::string& line, TrailingEmpty trailing = TrailingEmpty::Keep);
std::string nameOf(const std::string& line);
// The description (the "|" parts: kind, object, x, y, direction, image, ...) of the character named
// `name` in an nsY line, empty when none.
std::vector<std::string> describedIn(const std::string& nsYLine, const std::string& name);
// The parts of `s` between the separators (one empty part for an empty text).
std::vector<std::string> split(const std::string& s, char sep);
// The item slot entries of an rU line: client slot -> the fields of its entry.
using SlotEntries = std::map<int, std::vector<std::string>>;
SlotEntries slotEntries(const std::string& line);
// The client slot whose latest rU entry among the lines names the item (`name` in the server's text),
// -1 when none.
int slotNamed(const std::vector<std::string>& lines, const std::string& name);
// The value of one field of a status line ("aPc") by its mask bit; nullopt when the line lacks it. The
// text is the mask (1 for every field), then one value per set bit in bit order.
std::optional<int> statusField(const std::string& line, int bit);
// The integer a text begins with, or -1000 when it does not begin with one.
int leadingInt(const std::string& text);
// The next line named `name`, skipping others, reading `pollMs` at a time; nullopt when none came in time.
std::optional<std::string> nextNamed(Client& c, const std::string& name, int waitMs = kWaitMs,
                                     int pollMs = kPollMs);

// ---- the login sequences -----------------------------------------------------------------------------

// A connection to the server on `port` of this host (a failure is a test failure).
Client connect(int port);
// JFVf <token> <password> <account> <version>, and the whV answer.
Line loginLine(const std::string& account, const std::string& pw);
std::optional<std::string> login(Client& c, const std::string& account, const std::string& pw,
                                 int waitMs = kWaitMs, int pollMs = kPollMs);
std::optional<std::string> login(Client& c, const std::string& account);
// A connection whose account logged in with its password (anything else is a test failure).
Client loggedIn(int port, const std::string& account, int waitMs = kWaitMs, int pollMs = kPollMs);
// The creation line: place, name, image, the five values and the four elements.
Line create(const std::string& name, int place = 0, int image = 100002,
            std::vector<int> stats = {15, 15, 0, 0, 0}, std::vector<int> elements = {5, 5, 0, 0});
// The fields of the DZ answer to a creation, empty when none came.
std::vector<std::string> createChar(Client& c, const Line& line);
// Entering the world with the character `regNo`.
Line enterLine(int regNo);
// Leaves the world with WA; the save's answer must come.
void leave(Client& c);

// A client that keeps every line it read, so tests can look for lines in any order.
struct Player {
    Client c;
    std::vector<std::string> lines;
    size_t seen = 0;

    void pump(int ms);
    // The next line named `name` after the ones already taken, waiting up to ms.
    std::optional<std::string> next(const std::string& name, int ms = kWaitMs);
    // The names of the lines up to and including the next one named `name` (empty when none came).
    std::vector<std::string> namesUntil(const std::string& name, int ms = kWaitMs);
    // Waits until pred holds for some line named `name` received so far (any position).
    std::optional<std::string> find(const std::string& name,
                                    const std::function<bool(const std::string&)>& pred, int ms = kWaitMs);
    // The same from position `from` of the lines on; no pred takes any line of that name.
    std::optional<std::string> findFrom(size_t from, const std::string& name,
                                        const std::function<bool(const std::string&)>& pred = {},
                                        int ms = kWaitMs);
    // Whether the line `whole` came at position `from` or later, waiting up to ms.
    bool sawLine(size_t from, const std::string& whole, int ms = kWaitMs);
    // Whether a system message ("Zd") with the text `gbkText` came at position `from` or later.
    bool toldFrom(size_t from, const std::string& gbkText, int ms = kWaitMs);
    // Takes what has arrived within ms and answers where the lines after it will start.
    size_t mark(int ms = 300);
    void skipAll();
};

// Whether a line named `name` came to the player from line `from` on (no waiting).
bool cameFrom(const Player& p, size_t from, const std::string& name);
// The player's lines from `from` on, each cut to 200 characters, for a failure's message.
std::string linesFrom(const Player& p, size_t from);

// Logs the account in on `port`, makes its character "<account>_hero", sets `seed` (an SQL SET list)
// on its stored row when given, and enters the world with it; each step must succeed.
void enter(Player& p, int port, const std::string& account, const std::string& seed = "");
// Logs the account in again on `port` and enters with the character its first login made (the stored
// row's number); each step must succeed.
void reenter(Player& p, int port, const std::string& account);

// ---- the installation's database ---------------------------------------------------------------------

enum class Engine { Sqlite, Mysql };
// Test names of the engines, for INSTANTIATE_TEST_SUITE_P.
struct EngineName {
    template <class Info>
    std::string operator()(const Info& info) const {
        return info.param == Engine::Sqlite ? "Sqlite" : "Mysql";
    }
};
inline constexpr const char* kNoMysql = "DRAVO_MYSQL_* not set (scripts/mariadb.sh starts a test server)";
bool haveMysql();

// The database of a sample installation, opened in this process as well. What it set up goes with it.
class SampleDatabase {
  public:
    SampleDatabase();
    ~SampleDatabase();
    SampleDatabase(const SampleDatabase&) = delete;
    SampleDatabase& operator=(const SampleDatabase&) = delete;
    // A fresh database of this program's own on the test MySQL server, named after `suffix`, with the
    // base schema, and the installation's setup.cf pointed at it; dropped again at the end.
    void useMysql(testenv::SampleInstall& inst, const std::string& suffix);
    // The installation's own SQLite file: the working directory moves into the installation (and back
    // at the end) and the pool opens its data.db3.
    void openSqlite(const testenv::SampleInstall& inst);

  private:
    std::unique_ptr<testenv::InTempDir> cwd_;
    std::string mysqlDb_;
};

// Statements on the pool SampleDatabase opened (a failure is a test failure).
void exec(const std::string& sql);
int count(const std::string& sql);  // a 32-bit column
int64_t value(const std::string& sql);
std::string text(const std::string& sql);

// ---- the server on a sample installation -------------------------------------------------------------

// A test on a fresh copy of the sample installation: SetUp changes the copy (configure), adds the
// accounts, opens its SQLite database in this process, runs prepare and starts the server; TearDown
// stops the server and removes the copy.
class ServerTest : public ::testing::Test {
  protected:
    std::unique_ptr<testenv::SampleInstall> inst;
    std::unique_ptr<testenv::ServerProcess> server;
    std::unique_ptr<SampleDatabase> db;

    // The accounts SetUp adds, each with its password().
    virtual std::vector<std::string> accounts() const { return {"alice"}; }
    // Changes to the copy before its accounts are added: keys, scripts, data files.
    virtual void configure() {}
    // Runs with the database open, before the server starts: rows the server must find.
    virtual void prepare() {}
    // How long SetUp waits for the server to be ready, in seconds; 0 leaves the start to the test.
    virtual int readySeconds() const { return 60; }

    void SetUp() override;
    void TearDown() override;
    // Stops the server if it runs, starts it again on the copy and waits for its ready line.
    void startServer(int readySec = 60);
    // Appends Lua code to the copy's main script.
    void addToScript(const std::string& lua);
    // Logs the account in, makes its character "<account>_hero", sets `seed` on its row and enters.
    void enter(Player& p, const std::string& account, const std::string& seed = "");
    // Whether the copy's log/<file> holds `text` now, or within `seconds` (the log writer flushes late).
    bool logNow(const std::string& file, const std::string& text) const;
    bool logHas(const std::string& file, const std::string& text, int seconds = 5) const;
};

}  // namespace e2e
