// What the end-to-end programs share: accounts, login sequences, reading lines and the sample's database.
#include "support/e2e_login.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "orm/sql_conn.h"
#include "test_db_fixture.h"

namespace e2e {

// Carries an end-to-end test from installation to answers: it adds accounts, logs characters in,
// reads the server's lines and queries the database. ServerTest::SetUp fixes the order, with
// settings, accounts and database ready before the server starts. Player::pump moves whole lines
// from the client into lines; next consumes them through seen, while findFrom searches from a
// given position and leaves seen alone. Line readers such as slotEntries and statusField build on
// fieldsOf and split.
bool accountToolBuilt() {
    return testenv::fileExists(std::string(DRAVO_BUILD_DIR) + "/tools/account/dravo-account");
}

std::string password(const std::string& account) {
    return "pw-" + account;
}

std::string addAccounts(const std::string& dir, const std::vector<std::string>& accounts) {
    for (const std::string& name : accounts) {
        auto [code, out] = testenv::runAccountTool(dir, {"add", name}, password(name) + "\n");
        // Stops at the first account that fails and returns the tool's output; accounts added
        // before it stay. An empty result means success.
        if (code != 0) return "adding " + name + ": exit code " + std::to_string(code) + "\n" + out;
    }
    return "";
}

std::vector<std::string> fieldsOf(const std::string& line, TrailingEmpty trailing) {
    std::string l = line;
    // With Drop, "whV 0  \n" is cut to "whV 0" before splitting, so empty fields at the end
    // vanish.
    if (trailing == TrailingEmpty::Drop)
        while (!l.empty() && (l.back() == '\n' || l.back() == ' ')) l.pop_back();
    std::vector<std::string> f = dravo_client::splitFields(l);
    // Unescaping comes after the split, so a separator that was escaped inside a field cannot
    // divide it. Field 0 is the line's name and stays as it is.
    for (size_t i = 1; i < f.size(); ++i) f[i] = dravo_client::unescape(f[i]);
    return f;
}

std::vector<std::string> describedIn(const std::string& nsYLine, const std::string& name) {
    const auto f = fieldsOf(nsYLine, TrailingEmpty::Drop);
    if (f.size() < 2) return {};
    for (const std::string& one : split(f[1], '\t')) {
        const std::vector<std::string> parts = split(one, '|');
        // The name is piece 8, but at least ten pieces are required, so callers may read up to
        // piece 9 of a list that is not empty.
        if (parts.size() > 9 && parts[8] == name) return parts;
    }
    return {};
}

std::string nameOf(const std::string& line) {
    // Without a space, find gives npos and the whole line is returned, including its line end.
    return line.substr(0, line.find(' '));
}

bool cameFrom(const Player& p, size_t from, const std::string& name) {
    for (size_t k = from; k < p.lines.size(); ++k)
        if (nameOf(p.lines[k]) == name) return true;
    return false;
}

std::string linesFrom(const Player& p, size_t from) {
    std::string all;
    // Cuts each line to 200 characters to keep failure messages readable.
    for (size_t k = from; k < p.lines.size(); ++k) all += p.lines[k].substr(0, 200) + "\n";
    return all;
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    size_t a = 0;
    for (;;) {
        const size_t b = s.find(sep, a);
        // Empty pieces are kept: "a||b" gives "a", "" and "b", and an empty string gives one empty
        // piece. The result therefore has at least one element, which statusField relies on when
        // it reads parts[0].
        out.push_back(s.substr(a, b == std::string::npos ? std::string::npos : b - a));
        if (b == std::string::npos) return out;
        a = b + 1;
    }
}

SlotEntries slotEntries(const std::string& line) {
    constexpr size_t kEntryFields = 14;  // fields of one item slot entry
    SlotEntries out;
    const auto f = fieldsOf(line);
    if (f.size() < 2) return out;
    const auto parts = split(f[1], '|');
    // Takes only whole groups of 14 pieces: 30 pieces give two entries, and the last two pieces
    // are ignored.
    for (size_t k = 0; k + kEntryFields <= parts.size(); k += kEntryFields) {
        std::vector<std::string> entry(parts.begin() + static_cast<long>(k),
                                       parts.begin() + static_cast<long>(k + kEntryFields));
        // Piece 0 is the slot number and must be numeric, or stoi throws. A second entry for the
        // same slot replaces the first.
        out[std::stoi(entry[0])] = entry;
    }
    return out;
}

int slotNamed(const std::vector<std::string>& lines, const std::string& name) {
    std::map<int, bool> holds;
    for (const std::string& l : lines) {
        if (nameOf(l) != "rU") continue;
        for (const auto& [slot, fields] : slotEntries(l)) {
            bool has = false;
            for (const std::string& f : fields) has = has || f == name;
            // Lines are replayed in order, so a later entry overrules an earlier one. If the item
            // moves from slot 3 to 5, the new entry for slot 3 clears it and 5 is returned. With
            // several holders the lowest slot wins, as the map is sorted.
            holds[slot] = has;
        }
    }
    for (const auto& [slot, has] : holds)
        if (has) return slot;
    return -1;
}

std::optional<int> statusField(const std::string& line, int bit) {
    const auto f = fieldsOf(line);
    if (f.size() < 2) return std::nullopt;
    const auto parts = split(f[1], '|');
    // The piece "1" stands for a line with all fields, so it becomes a full mask instead of bit 0
    // alone.
    const uint32_t mask =
        parts[0] == "1" ? 0xffffffffu : static_cast<uint32_t>(dravo_client::decodeInt(parts[0]));
    if (bit < 1 || bit > 31 || !(mask & (1u << bit))) return std::nullopt;
    // Values follow the mask in rising bit order, with unset bits left out. With bits 1, 2 and 4
    // set, asking for bit 4 passes two set bits, so the value is piece 3.
    size_t at = 1;
    for (int b = 1; b < bit; ++b)
        if (mask & (1u << b)) ++at;
    if (at >= parts.size()) return std::nullopt;
    return std::atoi(parts[at].c_str());
}

int leadingInt(const std::string& text) {
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        // Reached when the text does not start with a number or the number does not fit an int;
        // "12abc" still gives 12.
        return -1000;
    }
}

std::optional<std::string> nextNamed(Client& c, const std::string& name, int waitMs, int pollMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    while (Clock::now() < end) {
        auto line = c.readLine(pollMs);
        // The space is part of the comparison, so a longer name with the same beginning does not
        // match. Lines of other names are read and dropped.
        if (line && line->compare(0, name.size() + 1, name + " ") == 0) return line;
    }
    return std::nullopt;
}

Client connect(int port) {
    Client c;
    EXPECT_TRUE(c.connect("127.0.0.1", static_cast<uint16_t>(port)));
    return c;
}

Line loginLine(const std::string& account, const std::string& pw) {
    return Line("JFVf").s(kToken).s(pw).s(account).s("1.0");
}

std::optional<std::string> login(Client& c, const std::string& account, const std::string& pw, int waitMs,
                                 int pollMs) {
    c.sendLine(loginLine(account, pw));
    return nextNamed(c, "whV", waitMs, pollMs);
}

std::optional<std::string> login(Client& c, const std::string& account) {
    return login(c, account, password(account));
}

Client loggedIn(int port, const std::string& account, int waitMs, int pollMs) {
    // A failed connection or login is reported as a test failure, but the client is still
    // returned.
    Client c = connect(port);
    EXPECT_EQ(login(c, account, password(account), waitMs, pollMs).value_or("(none)"), "whV 0  \n")
        << account;
    return c;
}

Line create(const std::string& name, int place, int image, std::vector<int> stats,
            std::vector<int> elements) {
    Line l("aSEl");
    l.i(place).s(name).i(image).i(0);
    for (int v : stats) l.i(v);
    for (int v : elements) l.i(v);
    return l;
}

std::vector<std::string> createChar(Client& c, const Line& line) {
    c.sendLine(line);
    auto r = nextNamed(c, "DZ");
    // No answer gives an empty list, so callers must check the size before reading fields.
    return r ? fieldsOf(*r) : std::vector<std::string>{};
}

Line enterLine(int regNo) {
    return Line("emRV").i(regNo).i(0).i(0);
}

void leave(Client& c) {
    c.sendLine(Line("WA"));
    EXPECT_EQ(nextNamed(c, "HMNy").value_or(""), "HMNy successful  \n");
}

void Player::pump(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    // The body runs at least once, so pump(0) still collects what is ready. Buffered lines are
    // taken before more input is read.
    do {
        while (auto l = c.readLine(0)) lines.push_back(*l);
        // Leaves the loop early when the client reports false; the loop after it still takes whole
        // lines left in the buffer.
        if (!c.pump(10)) break;
    } while (Clock::now() < end);
    while (auto l = c.readLine(0)) lines.push_back(*l);
}

std::optional<std::string> Player::next(const std::string& name, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Lines passed over are consumed too: with A, B and C collected, next("B") leaves seen at
        // C, and a later next("A") does not find the old A, though find does.
        for (; seen < lines.size(); ++seen)
            if (nameOf(lines[seen]) == name) return lines[seen++];
        // Checked after the scan, so lines that are already collected are found even with no time
        // left or the peer gone.
        if (Clock::now() >= end || c.peerClosed()) return std::nullopt;
        pump(50);
    }
}

std::vector<std::string> Player::namesUntil(const std::string& name, int ms) {
    const size_t from = seen;
    // On a timeout the result is empty, yet seen has moved past the lines searched. On success the
    // awaited name is the last in the list.
    if (!next(name, ms)) return {};
    std::vector<std::string> names;
    for (size_t i = from; i < seen; ++i) names.push_back(nameOf(lines[i]));
    return names;
}

std::optional<std::string> Player::find(const std::string& name,
                                        const std::function<bool(const std::string&)>& pred, int ms) {
    return findFrom(0, name, pred, ms);
}

std::optional<std::string> Player::findFrom(size_t from, const std::string& name,
                                            const std::function<bool(const std::string&)>& pred, int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // from is a copy that moves on as lines arrive, so no line is tested twice and the
        // caller's position and seen stay put. An empty predicate accepts the first line of that
        // name.
        for (; from < lines.size(); ++from)
            if (nameOf(lines[from]) == name && (!pred || pred(lines[from]))) return lines[from];
        if (Clock::now() >= end || c.peerClosed()) return std::nullopt;
        pump(50);
    }
}

bool Player::sawLine(size_t from, const std::string& whole, int ms) {
    return findFrom(
               from, nameOf(whole), [&](const std::string& l) { return l == whole; }, ms)
        .has_value();
}

bool Player::toldFrom(size_t from, const std::string& gbkText, int ms) {
    return findFrom(
               from, "Zd",
               [&](const std::string& l) {
                   const auto f = fieldsOf(l);
                   // The text must be equal, not merely contained.
                   return f.size() > 1 && f[1] == gbkText;
               },
               ms)
        .has_value();
}

size_t Player::mark(int ms) {
    // Pumping first puts lines that arrive within ms before the mark, so a search from it starts
    // with what comes afterwards.
    pump(ms);
    return lines.size();
}

void Player::skipAll() {
    pump(0);
    seen = lines.size();
}

void enter(Player& p, int port, const std::string& account, const std::string& seed) {
    ASSERT_TRUE(p.c.connect("127.0.0.1", static_cast<uint16_t>(port)));
    p.c.sendLine(loginLine(account, password(account)));
    ASSERT_EQ(p.next("whV").value_or(""), "whV 0  \n");
    p.c.sendLine(create(account + "_hero"));
    auto made = p.next("DZ");
    ASSERT_TRUE(made);
    const auto f = fieldsOf(*made, TrailingEmpty::Drop);
    ASSERT_EQ(f[1], "successful") << *made;
    // The seed is a list of SQL assignments. It has to run once the row exists and before the
    // enter line is sent, so that the character enters with these values. A failure in exec is
    // recorded but does not stop this function.
    if (!seed.empty()) exec("UPDATE tbl_character SET " + seed + " WHERE CdKey='" + account + "'");
    p.c.sendLine(enterLine(dravo_client::decodeInt(f[2])));
    ASSERT_EQ(p.next("hPUd").value_or(""), "hPUd successful  \n");
}

void reenter(Player& p, int port, const std::string& account) {
    // Uses count to read a number rather than a row count; the account's character must already be
    // stored.
    const int regNo = count("SELECT RegistNumber FROM tbl_character WHERE CdKey = '" + account + "'");
    ASSERT_TRUE(p.c.connect("127.0.0.1", static_cast<uint16_t>(port)));
    p.c.sendLine(loginLine(account, password(account)));
    ASSERT_EQ(p.next("whV").value_or(""), "whV 0  \n");
    p.c.sendLine(enterLine(regNo));
    ASSERT_EQ(p.next("hPUd").value_or(""), "hPUd successful  \n");
}

bool haveMysql() {
    return dbtest::haveMysql();
}

SampleDatabase::SampleDatabase() = default;

SampleDatabase::~SampleDatabase() {
    // The name is empty unless useMysql ran, so a run on SQLite drops no MySQL database.
    if (!mysqlDb_.empty()) dbtest::dropMysqlDatabase(mysqlDb_);
    cwd_.reset();
}

void SampleDatabase::useMysql(testenv::SampleInstall& inst, const std::string& suffix) {
    // The name is kept for the destructor and written to setup.cf below, so the server uses the
    // database prepared here. This must happen before the server starts.
    mysqlDb_ = dbtest::freshMysqlDatabase(suffix);
    dbtest::runMysqlBaseSchema();
    inst.setKey("setup.cf", "dbengine", "0");
    inst.setKey("setup.cf", "dbservname", dbtest::envOr("DRAVO_MYSQL_HOST"));
    inst.setKey("setup.cf", "dbport", dbtest::envOr("DRAVO_MYSQL_PORT"));
    inst.setKey("setup.cf", "dbusername", dbtest::envOr("DRAVO_MYSQL_USER"));
    inst.setKey("setup.cf", "dbpassword", dbtest::envOr("DRAVO_MYSQL_PASSWORD"));
    inst.setKey("setup.cf", "dbdatabasename", mysqlDb_);
}

void SampleDatabase::openSqlite(const testenv::SampleInstall& inst) {
    cwd_ = std::make_unique<testenv::InTempDir>();
    // Moves into the installation's directory after cwd_ is set and before the session pool is
    // opened.
    ASSERT_EQ(chdir(inst.dir().c_str()), 0);
    dbtest::configureSqlite();
    ORM_initSessionPool();
}

void exec(const std::string& sql) {
    SqlConn conn;
    // ASSERT returns from exec alone; a caller that must stop as well has to wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(conn.exec(sql.c_str())) << conn.lastError << "\n" << sql;
}

int count(const std::string& sql) {
    SqlConn conn;
    // Stays -1 when no connection is made, so a failed query is not mistaken for a count of zero.
    int32_t n = -1;
    EXPECT_TRUE(conn.ok() && conn.exec(sql.c_str(), sqlInto(n))) << conn.lastError << "\n" << sql;
    return n;
}

int64_t value(const std::string& sql) {
    SqlConn conn;
    int64_t n = -1;
    EXPECT_TRUE(conn.ok() && conn.exec(sql.c_str(), sqlInto(n))) << conn.lastError << "\n" << sql;
    return n;
}

std::string text(const std::string& sql) {
    SqlConn conn;
    std::string v;
    EXPECT_TRUE(conn.ok() && conn.exec(sql.c_str(), sqlInto(v))) << conn.lastError << "\n" << sql;
    return v;
}

void ServerTest::SetUp() {
    ASSERT_TRUE(accountToolBuilt()) << kNoAccountTool;
    inst = std::make_unique<testenv::SampleInstall>();
    // Runs once the installation exists and before accounts are added, so changes to its files are
    // in place when the server starts.
    ASSERT_NO_FATAL_FAILURE(configure());
    ASSERT_EQ(addAccounts(inst->dir(), accounts()), "");
    db = std::make_unique<SampleDatabase>();
    ASSERT_NO_FATAL_FAILURE(db->openSqlite(*inst));
    ASSERT_NO_FATAL_FAILURE(prepare());
    // With readySeconds() at 0 the test starts the server itself, after any further preparation.
    if (readySeconds() > 0) ASSERT_NO_FATAL_FAILURE(startServer(readySeconds()));
}

void ServerTest::TearDown() {
    // The server goes first because it runs in the installation's directory, which is released
    // last.
    server.reset();
    db.reset();
    inst.reset();
}

void ServerTest::startServer(int readySec) {
    // Drops the old server before the new one is built; the assignment below would otherwise
    // construct the new process while the old one was still held.
    server.reset();
    server = std::make_unique<testenv::ServerProcess>(inst->dir());
    ASSERT_TRUE(server->waitFor(kReady, readySec)) << server->output();
}

void ServerTest::addToScript(const std::string& lua) {
    std::ofstream script(inst->file("lua/init.lua"), std::ios::app);
    script << lua;
}

void ServerTest::enter(Player& p, const std::string& account, const std::string& seed) {
    e2e::enter(p, inst->port(), account, seed);
}

bool ServerTest::logNow(const std::string& file, const std::string& text) const {
    const std::string path = inst->file("log/" + file);
    // A log that does not exist yet counts as not holding the text, so logHas can wait for the
    // file to appear.
    return testenv::fileExists(path) && testenv::readFile(path).find(text) != std::string::npos;
}

bool ServerTest::logHas(const std::string& file, const std::string& text, int seconds) const {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        // Looks before checking the time, so a wait of 0 seconds still reads the log once.
        if (logNow(file, text)) return true;
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

}  // namespace e2e
