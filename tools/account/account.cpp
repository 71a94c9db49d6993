// The account tool: creates accounts (password from standard input or a prompt, stored as a salted
// hash), lists them without their password, and enables, disables and unlocks them, on the database
// that the installation's setup.cf names.

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sodium.h>

#include "char/addressbook.h"
#include "core/console.h"
#include "core/setup_config.h"
#include "core/translate.h"
#include "db/db_services.h"
#include "db/migrations.h"
#include "lua/npc_lua.h"
#include "net/auth.h"
#include "orm/sql_conn.h"

namespace {

// Runs one account command against the installation's database and returns its result as the exit
// status: 0 for success, 1 when the database, the hashing or the library start fails, 2 for a bad
// command line, name, password or setup, 3 when the account exists already or is not found. main
// reads the options, enters the folder, loads the setup, starts the session pool and creates a
// missing schema, in that order, then calls one function per command. Those functions share no
// data but open sessions of their own, so they can run only after that preparation.
constexpr size_t kLoginMax = 31;     // the account id a client can send
constexpr size_t kPasswordMax = 15;  // the password bytes a client login carries

// To standard output when asked for (-h, --help), to standard error after a wrong command line.
void usage(FILE* to = stderr) {
    std::fprintf(to,
                 "usage: dravo-account [-d dir] [-f setup.cf] command\n"
                 "       dravo-account -h | --help   this text\n"
                 "  add LOGIN       create an enabled account; the password is read from standard input\n"
                 "                  (first line) or asked for twice at a terminal\n"
                 "  list            list the accounts (no passwords) and who holds their lock\n"
                 "  enable LOGIN    allow the account to log in\n"
                 "  disable LOGIN   refuse its logins\n"
                 "  unlock LOGIN    remove its login locks (after a server stopped without logging it out)\n"
                 "  dir is the installation folder (default: the current one).\n");
}

// Lengths count bytes, not characters: 31 bytes pass and 32 are refused. The final word belongs to
// the address book's own rule, so a name must satisfy both checks.
bool validLogin(const char* login) {
    const size_t n = std::strlen(login);
    if (n == 0 || n > kLoginMax) return false;
    for (size_t i = 0; i < n; ++i) {
        // The unsigned cast keeps bytes from 0x80 up out of the control range; as a signed char,
        // 0xB0 would be negative and fail the test against 0x20.
        const unsigned char c = static_cast<unsigned char>(login[i]);
        // The login check rewrites these bytes, so an account holding them could never log in.
        if (c <= 0x20 || c == '%' || c == '\\' || c == '"' || c == '\'' || c == '|') return false;
    }
    // Mail uses these names as its system sender and group recipient, and splits its keys and
    // fields at these bytes: such an account could pose as the server or break a card's key.
    return ADDRESSBOOK_isMailableCdkey(login);
}

// One line without its line end; at a terminal without echo.
bool readSecretLine(const char* prompt, std::string& out) {
    // Only a terminal gets a prompt and has its echo switched off; piped input is read silently,
    // so scripts can feed the password.
    const bool tty = isatty(0);
    termios old{};
    if (tty) {
        std::fprintf(stderr, "%s", prompt);
        // The saved settings must be put back after reading, or the shell would stay without echo
        // once the tool ends.
        tcgetattr(0, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(0, TCSANOW, &quiet);
    }
    out.clear();
    int ch;
    // Tells an empty line from the end of input: a bare line feed returns true with an empty
    // string, while no byte at all returns false.
    bool any = false;
    while ((ch = std::getchar()) != EOF) {
        any = true;
        if (ch == '\n') break;
        if (ch != '\r') out.push_back(static_cast<char>(ch));
    }
    if (tty) {
        tcsetattr(0, TCSANOW, &old);
        // The user's Enter was not echoed, so the cursor is moved to a new line here.
        std::fprintf(stderr, "\n");
    }
    return any;
}

// The bytes are zeroed before clear(), which only sets the length to 0 and would leave them in
// memory. sodium_memzero is used because an optimizer may drop a plain memset of data that is not
// read again.
void wipe(std::string& s) {
    if (!s.empty()) sodium_memzero(s.data(), s.size());
    s.clear();
}

// The password is read, checked and hashed before a session is opened, so no session waits while
// somebody types.
int addAccount(const char* login) {
    if (!validLogin(login)) {
        std::fprintf(
            stderr,
            "error: a login name is 1 to %zu bytes without blanks, control bytes or any of %%\\\"'|#, "
            "and is not system or GrpMsg in any letter case\n",
            kLoginMax);
        return 2;
    }
    std::string pw, again;
    if (!readSecretLine("Password: ", pw)) {
        std::fprintf(stderr, "error: no password given\n");
        return 2;
    }
    if (isatty(0)) {
        // The result can be ignored: at end of input the second string stays empty and differs
        // from the first, unless that is empty too, which the length check below refuses.
        readSecretLine("Password again: ", again);
        if (again != pw) {
            wipe(pw);
            wipe(again);
            std::fprintf(stderr, "error: the passwords differ\n");
            return 2;
        }
        wipe(again);
    }
    // Longer passwords are refused, not cut: 15 bytes pass, 16 fail.
    if (pw.empty() || pw.size() > kPasswordMax || pw.find(' ') != std::string::npos) {
        wipe(pw);
        std::fprintf(stderr, "error: a password is 1 to %zu bytes without blanks\n", kPasswordMax);
        return 2;
    }
    char hash[256];
    const bool hashed = AUTH_hashPassword(pw.c_str(), hash, sizeof hash);
    // Wiped before the hash result is looked at, so the failing path drops the plain password as
    // well.
    wipe(pw);
    if (!hashed) {
        std::fprintf(stderr, "error: cannot hash the password\n");
        return 1;
    }
    SqlConn conn;
    if (!conn.ok()) {
        std::fprintf(stderr, "error: no database session\n");
        return 1;
    }
    SqlTransaction trans(conn);
    int32_t count = 0;
    // The login is bound twice because a new account uses it as both CdKey and AccountID; a match
    // in either column refuses it.
    if (!conn.exec("SELECT count(1) FROM tbl_user WHERE CdKey=? or AccountID=?", login, login,
                   sqlInto(count))) {
        std::fprintf(stderr, "error: %s\n", conn.lastError.c_str());
        return 1;
    }
    if (count > 0) {
        std::fprintf(stderr, "error: account %s exists already\n", login);
        return 3;
    }
    const int32_t zero = 0, one = 1;
    // Commit is tried only if the insert succeeded, and either failure ends in the same error
    // message.
    if (!conn.exec(
            "INSERT INTO tbl_user (CdKey,SequenceNumber,AccountID,AccountPassWord,EnableFlg,UseFlg,BadMsg,"
            "DownFlg,ExpFlg) VALUES (?,?,?,?,?,?,?,?,?)",
            login, zero, login, hash, one, one, zero, zero, zero) ||
        !trans.commit()) {
        std::fprintf(stderr, "error: %s\n", conn.lastError.c_str());
        return 1;
    }
    sodium_memzero(hash, sizeof hash);
    std::printf("account %s created\n", login);
    return 0;
}

int listAccounts() {
    SqlConn conn;
    if (!conn.ok()) {
        std::fprintf(stderr, "error: no database session\n");
        return 1;
    }
    // The left join keeps accounts that have no lock row; their ServerName is null and is printed
    // as "-" below.
    SqlRows rows = ORM_selectRows(
        conn,
        "SELECT u.CdKey,u.AccountID,u.EnableFlg,u.UseFlg,u.BadMsg,u.SequenceNumber,"
        "l.ServerName FROM tbl_user u LEFT JOIN tbl_lock l ON l.CdKey=u.CdKey ORDER BY u.CdKey",
        conn.lastError);
    if (!rows) {
        std::fprintf(stderr, "error: %s\n", conn.lastError.c_str());
        return 1;
    }
    std::printf("%-32s %-32s %6s %6s %6s %8s %s\n", "CdKey", "AccountID", "Enable", "Use", "BadMsg",
                "Sequence", "LockedBy");
    int n = 0;
    while (rows.next()) {
        // Column numbers follow the SELECT list from 0, so a change to the list must be carried
        // over to the calls below.
        const SqlRow& r = rows.row();
        const std::string lockedBy = r.isNull(6) ? "-" : r.getText(6);
        std::printf("%-32s %-32s %6d %6d %6d %8d %s\n", r.getText(0).c_str(), r.getText(1).c_str(),
                    r.getInt(2), r.getInt(3), r.getInt(4), r.getInt(5), lockedBy.c_str());
        ++n;
    }
    std::printf("%d account(s)\n", n);
    return 0;
}

int setEnable(const char* login, int32_t value) {
    SqlConn conn;
    if (!conn.ok()) {
        std::fprintf(stderr, "error: no database session\n");
        return 1;
    }
    if (!conn.exec("UPDATE tbl_user SET EnableFlg=? WHERE CdKey=?", value, login)) {
        std::fprintf(stderr, "error: %s\n", conn.lastError.c_str());
        return 1;
    }
    // Zero rows need not mean a missing account: a database that counts only changed rows reports
    // 0 when the flag already had this value. The count tells the two cases apart, so enabling an
    // enabled account still succeeds.
    if (conn.affectedRows == 0) {
        int32_t count = 0;
        conn.exec("SELECT count(1) FROM tbl_user WHERE CdKey=?", login, sqlInto(count));
        if (count == 0) {
            std::fprintf(stderr, "error: no account %s\n", login);
            return 3;
        }
    }
    std::printf("account %s %s\n", login, value ? "enabled" : "disabled");
    return 0;
}

// Unlike setEnable, it gives status 1 for each failure and does not tell an unknown account apart.
int unlock(const char* login) {
    if (!DB_unlockAccount(login)) {
        std::fprintf(stderr, "error: cannot unlock %s\n", login);
        return 1;
    }
    std::printf("account %s unlocked\n", login);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* config = "setup.cf";
    int i = 1;
    // Options must precede the command. With "-d game add bob", i skips the folder name and stops
    // at 3, so argv[3] is the command and argv[4] the login. An -d or -f without a value falls
    // through to the usage text.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-d") == 0 && i + 1 < argc) {
            dir = argv[++i];
        } else if (std::strcmp(argv[i], "-f") == 0 && i + 1 < argc) {
            config = argv[++i];
        } else {
            usage();
            return 2;
        }
    }
    if (i >= argc) {
        usage();
        return 2;
    }
    const std::string command = argv[i];
    const char* login = i + 1 < argc ? argv[i + 1] : nullptr;
    const bool needsLogin = command != "list";
    if ((needsLogin && !login) || (command != "add" && command != "list" && command != "enable" &&
                                   command != "disable" && command != "unlock")) {
        usage();
        return 2;
    }
    // Done before the setup is read, so a relative setup path is looked up inside the installation
    // folder.
    if (dir && chdir(dir) != 0) {
        std::fprintf(stderr, "error: cannot enter %s\n", dir);
        return 2;
    }
    std::snprintf(SetupConfig.configfilename, sizeof SetupConfig.configfilename, "%s", config);
    if (!CONFIG_readSetupFile()) {
        std::fprintf(stderr, "error: cannot read %s\n", config);
        return 2;
    }
    if (sodium_init() < 0) return 1;
    TRANSLATE_load("/nonexistent/msg.yml");
    ORM_initSessionPool();
    // A fresh installation gets its schema here as at server start, so the first account can be made
    // before the server ever ran.
    bool haveSchema;
    {
        // The inner block ends the probe's session before the migrations run.
        SqlConn conn;
        int32_t count = 0;
        haveSchema = conn.ok() && conn.exec("SELECT count(1) FROM tbl_user", sqlInto(count));
    }
    if (!haveSchema) {
        NPC_Lua_Init();
        DB_runMigrations();
    }
    if (command == "add") return addAccount(login);
    if (command == "list") return listAccounts();
    if (command == "enable") return setEnable(login, 1);
    if (command == "disable") return setEnable(login, 0);
    // Only "unlock" can reach this line, since the check above refused other words.
    return unlock(login);
}
