// The embedded file store: paths, directories, the stored bytes and the no-such-file error.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/resource.h"

namespace {

// Compares the files embedded in the program with the repository sources they come from, then
// walks the tree that holds them. The helpers give both sides as plain byte strings: the source is
// read in binary mode, the catalogue's text is converted the way the store is expected to hold it,
// and a stored range is copied out whole. The tests only read the file system, so they can run in
// any order.
std::string readSource(const std::string& rel) {
    std::ifstream in(std::string(DRAVO_SOURCE_DIR) + "/" + rel, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The repository keeps the catalogue in UTF-8 with LF; the program stores it as GBK with CRLF.
std::string toGbkCrlf(const std::string& utf8) {
    // The source must have bare line feeds: "a\nb" becomes "a\r\nb", while a line already ending
    // in CRLF would get a second carriage return.
    std::string crlf;
    for (char c : utf8) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    iconv_t cd = iconv_open("GBK", "UTF-8");
    // A GBK character takes at most two bytes and a UTF-8 one at least one, so twice the input is
    // enough room.
    std::string out(crlf.size() * 2 + 16, '\0');
    char* src = crlf.data();
    size_t srcLeft = crlf.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    EXPECT_NE(r, static_cast<size_t>(-1));
    // iconv lowers dstLeft by what it writes. One three-byte character gets a buffer of 22 bytes
    // and leaves 20, so two remain.
    out.resize(out.size() - dstLeft);
    return out;
}

std::string bytesOf(ResourceRange r) {
    return std::string(r.first, r.second);
}

}  // namespace

TEST(Resource, CatalogueIsStoredAsGbkWithCrlf) {
    const std::string stored = bytesOf(RES_open(RES_getFileSystem(), "lang/msg.yml"));
    EXPECT_EQ(stored, toGbkCrlf(readSource("res/lang/msg.yml")));
    // These two checks use fixed bytes, so they do not depend on the conversion helper being
    // right.
    EXPECT_NE(stored.find("\r\n"), std::string::npos);
    EXPECT_NE(stored.find("\xBA\xCB\xD0\xC4"), std::string::npos);  // "核心" in GBK
}

TEST(Resource, PathIsNormalisedBeforeLookup) {
    const auto& fs = RES_getFileSystem();
    ResourceRange plain = RES_open(fs, "lang/msg.yml");
    for (const char* path : {"/lang/msg.yml", "//lang/msg.yml", "lang/msg.yml/", "/lang/msg.yml//"}) {
        ResourceRange r = RES_open(fs, path);
        // The ranges themselves are compared, not their text: each spelling must lead to the same
        // stored copy.
        EXPECT_EQ(r.first, plain.first) << path;
        EXPECT_EQ(r.second, plain.second) << path;
    }
    EXPECT_EQ(bytesOf(RES_open(fs, "res/init.lua")), readSource("res/init.lua"));
}

TEST(Resource, DirectoriesAndUnknownPathsRaiseNoSuchFile) {
    const auto& fs = RES_getFileSystem();
    // Directories, the root in two spellings, missing names, a file used as a directory, and a
    // wrong letter case.
    for (const char* path : {"lang", "/lang/", "res", "", "/", "lang/nothing.yml", "nothing",
                             "lang/msg.yml/x", "LANG/MSG.YML"}) {
        try {
            RES_open(fs, path);
            ADD_FAILURE() << "no error for " << path;
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code(), std::error_code(ENOENT, std::generic_category())) << path;
            // The message repeats the path as the caller wrote it, so "/lang/" keeps its slashes.
            EXPECT_EQ(std::string(e.what()),
                      std::string(path) + ": " + std::generic_category().message(ENOENT));
        }
    }
}

TEST(Resource, TreeHasDirectoriesWithOrderedChildren) {
    const auto& fs = RES_getFileSystem();
    const ResourceEntry& root = fs.root();
    EXPECT_TRUE(root.isDirectory);
    EXPECT_EQ(root.path, "");
    ASSERT_TRUE(root.children.count("lang"));
    ASSERT_TRUE(root.children.count("res"));

    const ResourceEntry* lang = fs.find("/lang/");
    ASSERT_NE(lang, nullptr);
    EXPECT_TRUE(lang->isDirectory);
    EXPECT_EQ(lang, root.children.at("lang"));
    ASSERT_TRUE(lang->children.count("msg.yml"));
    const ResourceEntry* msg = lang->children.at("msg.yml");
    EXPECT_FALSE(msg->isDirectory);
    EXPECT_EQ(msg->path, "lang/msg.yml");
    EXPECT_EQ(msg, fs.find("lang/msg.yml"));

    // Every child sits under its parent's path and the names come in byte order.
    std::vector<const ResourceEntry*> todo{&root};
    while (!todo.empty()) {
        const ResourceEntry* dir = todo.back();
        todo.pop_back();
        // Starting from the empty string also demands that the first name is not empty; the strict
        // comparison rules out duplicates.
        std::string previous;
        for (const auto& [name, child] : dir->children) {
            EXPECT_LT(previous, name);
            previous = name;
            EXPECT_EQ(child->name, name);
            EXPECT_EQ(child->path, dir->path.empty() ? name : dir->path + "/" + name);
            if (child->isDirectory) todo.push_back(child);
        }
    }
}
