// The message catalogue: the compiled-in texts, the working directory's override and formatting.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/translate.h"
#include "support/test_env.h"

namespace {

using testenv::gbk;

// Every slot's text, to compare whole tables.
std::vector<std::string> snapshot() {
    // The texts are copied into strings, so a snapshot taken before a reload can still be compared
    // after it.
    std::vector<std::string> all;
    for (int i = 0; i < TRANSLATE_MAX; ++i) all.emplace_back(TRANSLATE_getText(i));
    return all;
}

// The catalogue is shared by the whole test program, so each test starts from the compiled-in
// texts and puts them back at the end. builtin_ is the baseline against which loadOverride
// measures changes.
class Catalogue : public ::testing::Test {
  protected:
    void SetUp() override {
        // A null path loads no override file, which leaves just the compiled-in texts. This must
        // come before the snapshot, or builtin_ could hold an override left by earlier code.
        TRANSLATE_load(nullptr);
        builtin_ = snapshot();
    }
    void TearDown() override { TRANSLATE_load(nullptr); }
    // Loads with an override file of the given content; returns the slots that changed.
    std::set<int> loadOverride(const std::string& yaml) {
        testenv::writeFile(dir_.file("msg.yml"), yaml);
        // Each load starts again from the compiled-in texts. A second call in the same test
        // therefore reports only its own entries, though both calls write to the same msg.yml.
        TRANSLATE_load(dir_.file("msg.yml").c_str());
        std::set<int> changed;
        // The comparison is with builtin_, not with the previous load, so an override that repeats
        // the compiled-in text would not count as a change.
        for (int i = 0; i < TRANSLATE_MAX; ++i)
            if (builtin_[i] != TRANSLATE_getText(i)) changed.insert(i);
        return changed;
    }
    testenv::TempDir dir_;
    std::vector<std::string> builtin_;
};

}  // namespace

TEST_F(Catalogue, CompiledInTextsAreGbk) {
    // gbk() converts the literal to the encoding in which the catalogue holds its texts; comparing
    // with the plain literal would fail for the Chinese ones.
    EXPECT_EQ(TRANSLATE_getText(3), gbk("[信息]"));
    EXPECT_EQ(TRANSLATE_getText(5), gbk("[警告]"));
    EXPECT_EQ(TRANSLATE_getText(7), gbk("[完成]"));
    EXPECT_EQ(TRANSLATE_getText(9), gbk("语法错误 所在文件:%s 所在行:%d\n"));
    EXPECT_EQ(TRANSLATE_getText(228), gbk("[核心]全局配置文件 %s 无法打开,已使用 %s 替代.\n"));
    EXPECT_EQ(TRANSLATE_getText(247), gbk("[核心]DB LinkQue Working\tNum %d\n"));
    EXPECT_EQ(TRANSLATE_getText(1332), gbk("1\n要和谁对战呢？\n"));
    EXPECT_EQ(TRANSLATE_getText(2500), gbk("对象类型_无%"));
    EXPECT_STREQ(TRANSLATE_getText(7000), "EXTBAGPAGE%");
    EXPECT_STREQ(TRANSLATE_getText(7001), "EXTITEMMAX%");
    // Slot 0 has no compiled-in text, while 8192 and -1 lie outside the table. Each of them gives
    // an empty string and not null, so callers can print the result unchecked.
    EXPECT_STREQ(TRANSLATE_getText(0), "");
    EXPECT_STREQ(TRANSLATE_getText(8192), "");
    EXPECT_STREQ(TRANSLATE_getText(-1), "");
}

TEST_F(Catalogue, EveryEntryOfTheSourceIsLoaded) {
    // A text that the YAML reader misread would swallow or shift its neighbours.
    std::string source = testenv::readFile(std::string(DRAVO_SOURCE_DIR) + "/res/lang/msg.yml");
    // The ids are gathered with a plain line scan instead of the YAML reader, so that a mistake of
    // the reader cannot hide itself here.
    std::set<int> ids;
    size_t pos = 0;
    while (pos < source.size()) {
        size_t end = source.find('\n', pos);
        if (end == std::string::npos) end = source.size();
        std::string line = source.substr(pos, end - pos);
        pos = end + 1;
        size_t colon = line.find(": \"");
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        int id = std::stoi(line.substr(0, colon));
        ids.insert(id);
        // An entry with an empty text ends right after its two quotes: for 5: "" the colon is at 1
        // and the line is 5 long, which is 1 + 4. Only such an entry may leave its slot empty.
        EXPECT_EQ(TRANSLATE_getText(id)[0] == '\0', line.size() == colon + 4) << line;
    }
    int filled = 0;
    for (int i = 0; i < TRANSLATE_MAX; ++i) filled += TRANSLATE_getText(i)[0] != '\0';
    // Equal counts show that no slot was filled that the source does not name. An entry with an
    // empty text would lower the left side only, so the source may not hold one.
    EXPECT_EQ(static_cast<size_t>(filled), ids.size());
}

TEST_F(Catalogue, OverrideReplacesOnlyItsEntry) {
    EXPECT_EQ(loadOverride("228: \"cfg %s missing, using %s\\n\"\n"), std::set<int>{228});
    EXPECT_STREQ(TRANSLATE_getText(228), "cfg %s missing, using %s\n");
    // Without the file the compiled-in text is back.
    TRANSLATE_load(dir_.file("absent.yml").c_str());
    EXPECT_EQ(snapshot(), builtin_);
}

TEST_F(Catalogue, OverrideEntriesAreCheckedAgainstTheBuiltInConversions) {
    struct Case {
        const char* yaml;
        int id;
        const char* expected;  // null: the entry is refused
    };
    const Case cases[] = {
        {"228: \"%-20s | %.8s\"", 228, "%-20s | %.8s"},  // same arguments, other widths
        {"228: \"%d %d\"", 228, nullptr},                // ints where texts are expected
        {"228: \"%s\"", 228, nullptr},                   // one argument fewer
        {"228: \"%s %s %s\"", 228, nullptr},             // one more
        {"228: \"%s %s%n\"", 228, nullptr},              // writes through an argument
        {"228: \"%1$s %2$s\"", 228, nullptr},            // positional
        {"9: \"bad line in %s at %5d\\n\"", 9, "bad line in %s at %5d\n"},
        {"9: \"%s:%ld\"", 9, nullptr},  // long where int is passed
        {"1523: \"no script state\"", 1523, "no script state"},
        {"1523: \"100%% sure\"", 1523, "100%% sure"},
        {"5000: \"plain text\"", 5000, "plain text"},  // no built-in text: no conversions allowed
        {"5000: \"a %s\"", 5000, nullptr},
        {"5000: \"trailing %\"", 5000, nullptr},
        {"0x10: \"sixteen\"", 16, "sixteen"},        // hexadecimal key
        {"010: \"eight\"", 8, "eight"},              // octal key
        {"7000: \"BAGPAGES%\"", 7000, "BAGPAGES%"},  // a constant may be renamed
        {"2500: \"RENAMED_KIND%\"", 2500, "RENAMED_KIND%"},
        {"2500: \"K%s%\"", 2500, nullptr},  // a conversion inside a constant name
        {"5001: ~", 5001, "null"},
        {"1523: [1, 2]", 1523, ""},  // a sequence gives the empty text
        // Widths and precisions must fit the 8192-byte buffer the text is formatted into.
        {"9: \"%s at %999999999d\"", 9, nullptr},
        {"228: \"%.999999999s %s\"", 228, nullptr},
        {"9: \"%s at %.8191d\"", 9, nullptr},
        {"9: \"%s at %8190d\"", 9, "%s at %8190d"},
        {"9: \"%-8190s at %d\"", 9, "%-8190s at %d"},
        {"9: \"%s at %0184467440737095516160000d\"", 9, nullptr},  // more digits than any number holds
        {"1523: \"%%999999999d\"", 1523, "%%999999999d"},          // no conversion, only text
    };
    for (const Case& c : cases) {
        // The file is rewritten for each case, so no entry carries over from the case before.
        std::set<int> changed = loadOverride(std::string(c.yaml) + "\n");
        if (c.expected) {
            // The set must hold exactly this id, which means that an accepted text has to differ
            // from the compiled-in one for its case to pass.
            EXPECT_EQ(changed, std::set<int>{c.id}) << c.yaml;
            EXPECT_STREQ(TRANSLATE_getText(c.id), c.expected) << c.yaml;
        } else {
            // A refused entry leaves its slot with the compiled-in text; it is neither emptied nor
            // filled with a part of the override.
            EXPECT_TRUE(changed.empty()) << c.yaml;
        }
    }
}

TEST_F(Catalogue, OverridesThatChangeNothing) {
    // These are ids outside the table, a key too long for an int, broken YAML, a list and a bare
    // text instead of a map, and an empty file.
    for (const char* yaml : {"8192: \"x\"\n", "-1: \"x\"\n", "99999999999999999999: \"x\"\n",
                             "228: [unclosed\n", "{{{:\n", "- 228\n- 229\n", "just text\n", ""}) {
        EXPECT_TRUE(loadOverride(yaml).empty()) << yaml;
    }
    // A key that is no number counts as 0, which has no compiled-in text.
    EXPECT_EQ(loadOverride("abc: \"zero\"\n"), std::set<int>{0});
    EXPECT_STREQ(TRANSLATE_getText(0), "zero");
}

TEST_F(Catalogue, FormatWithoutDestinationRotatesThroughBuffers) {
    std::vector<const char*> got;
    // A null destination makes the call use one of 128 shared buffers in turn. Call 129 gets the
    // first buffer again, so a returned text lasts only until 128 further calls have been made.
    for (int i = 0; i < 129; ++i) got.push_back(TRANSLATE_format(nullptr, 0, 199, i));
    EXPECT_EQ(got[128], got[0]);
    EXPECT_EQ(std::set<const char*>(got.begin(), got.begin() + 128).size(), 128u);
    EXPECT_EQ(std::string(got[127]), gbk("[核心]Enable 127\n"));
    EXPECT_EQ(TRANSLATE_lastId(), 199);
}

TEST_F(Catalogue, ConcurrentCallersGetTheirOwnBuffers) {
    std::vector<std::vector<const char*>> seen(4);
    std::vector<std::thread> threads;
    // Four threads with 30 calls each make 120 calls, fewer than the 128 buffers. No pointer may
    // therefore come up twice, and a repeated one would mean that two callers were given the same
    // buffer.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&seen, t] {
            // Each thread appends only to its own inner vector, and the outer one keeps its size,
            // so the test needs no lock.
            for (int i = 0; i < 30; ++i) seen[t].push_back(TRANSLATE_format(nullptr, 0, 199, t * 100 + i));
        });
    for (auto& th : threads) th.join();
    std::set<const char*> all;
    for (auto& v : seen) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), 120u);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(std::string(seen[t][29]), gbk("[核心]Enable " + std::to_string(t * 100 + 29) + "\n"));
}

TEST_F(Catalogue, LongTextsAreCut) {
    loadOverride("5000: \"" + std::string(9000, 'a') + "\"\n");
    // The shared buffer cuts the 9000 letters to 8190, whereas a destination of 100 bytes keeps 99
    // and the terminator.
    EXPECT_EQ(std::strlen(TRANSLATE_format(nullptr, 0, 5000)), 8190u);
    char small[100];
    EXPECT_EQ(TRANSLATE_format(small, sizeof small, 5000), small);
    EXPECT_EQ(std::strlen(small), 99u);
    // The 'x' filling holds no terminator, so the length of 9000 below also proves that the call
    // wrote one.
    std::vector<char> big(10000, 'x');
    TRANSLATE_format(big.data(), 0, 5000);  // capacity 0: no limit
    EXPECT_EQ(std::strlen(big.data()), 9000u);
}

TEST_F(Catalogue, MissingMessagesFormatEmptyAndKeepTheLastId) {
    TRANSLATE_format(nullptr, 0, 4);
    ASSERT_EQ(TRANSLATE_lastId(), 4);
    // The old text makes it visible when a missing message leaves the destination untouched
    // instead of emptying it.
    char dst[16] = "stale";
    // The first two ids lie outside the table and the other two have no text. None may replace the
    // last id, which stays that of the latest message really formatted.
    for (int id : {8192, -1, 8000, 0}) {
        EXPECT_STREQ(TRANSLATE_format(nullptr, 0, id), "") << id;
        EXPECT_STREQ(TRANSLATE_format(dst, sizeof dst, id), "") << id;
        EXPECT_STREQ(dst, "") << id;
        EXPECT_EQ(TRANSLATE_lastId(), 4) << id;
    }
}

TEST_F(Catalogue, HugeWidthRefusalNamesItsReason) {
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(loadOverride("9: \"%s at %999999999d\\n\"\n").empty());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("message 9 refused: a field width or precision is wider than the message buffer"),
              std::string::npos)
        << out;
}

TEST_F(Catalogue, RefusedOverrideIsReportedWithTheWarningTag) {
    ::testing::internal::CaptureStdout();
    std::set<int> changed = loadOverride("228: \"%d\"\n");
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(changed.empty());
    EXPECT_NE(out.find("message 228 refused"), std::string::npos) << out;
    // The console may show the tag as UTF-8 or as GBK, so either form is accepted.
    EXPECT_TRUE(out.find("[警告]") != std::string::npos || out.find(gbk("[警告]")) != std::string::npos)
        << out;
}
