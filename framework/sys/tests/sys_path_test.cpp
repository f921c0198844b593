// Paths: the helpers on separators and line ends, path objects and their
// splitting, the module helpers and the wildcard walk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "testing/support/TempFiles.h"

using basalt::base::GRefPtr;
using basalt::sys::ASysPath;
using basalt::sys::PathIterator;
using basalt::sys::getSystem;
namespace bu = basalt::utils;
namespace fs = std::filesystem;

namespace {

// Checks how paths are cleaned, split, rebuilt and matched against wildcards. Much of it is plain
// text work with the expected results in tables, on paths that need not exist. The
// current-directory test and the iterator test need real entries, which PathTempDir creates and
// removes again. Inputs often mix both kinds of slash, while the results mainly use forward
// slashes.
struct PathTempDir {
    std::string path;
    PathTempDir() {
        std::string tmpl = pvtest::tempBase() + "/pv_sys_path_XXXXXX";
        // The name is filled in over the X characters, so the writable buffer of the string is
        // handed over.
        char* p = mkdtemp(tmpl.data());
        if (p == nullptr)
            throw std::runtime_error("mkdtemp");
        path = p;
    }
    ~PathTempDir() {
        // With an error_code a failed clean-up stays silent, where a throwing destructor would end
        // the program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    // Leaves a closed file of one byte. The iterator test uses nothing but the names.
    void touch(const std::string& name) const { std::ofstream(path + "/" + name) << "x"; }
};

std::string backslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

}  // namespace

// An empty path stays empty, because adding a slash would turn it into the root. A trailing
// separator of either kind is not doubled, and backslashes inside the path are converted as well.
TEST(SysPathHelpers, AddPathSeparatorTable) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"/data/res", "/data/res/"},
        {"\\data\\res", "/data/res/"},
        {"/data/res/", "/data/res/"},
        {"/data/res\\", "/data/res/"},
        {"rel", "rel/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bu::addPathSeparator(c.in), c.out) << "input '" << c.in << "'";
}

TEST(SysPathHelpers, SeparatorsAndLastPart) {
    EXPECT_EQ(bu::removePathSeparator("/a/b/"), "/a/b");
    EXPECT_EQ(bu::removePathSeparator("a\\"), "a");
    EXPECT_EQ(bu::removePathSeparator("a"), "a");
    // The root keeps its slash. Without this exception it would become an empty path.
    EXPECT_EQ(bu::removePathSeparator("/"), "/");
    EXPECT_EQ(bu::removePathSeparator(""), "");
    EXPECT_EQ(bu::normalizePath("a\\b\\c"), "a/b/c");
    EXPECT_EQ(bu::normalizePath("plain/text"), "plain/text");
    EXPECT_EQ(bu::normalizePath(nullptr), "");
    EXPECT_EQ(bu::toForwardSlashes("x\\y/z"), "x/y/z");
    EXPECT_EQ(bu::toForwardSlashes(nullptr), "");
    // The last part is returned with the separator in front of it, so "/a/b/c.txt" gives "/c.txt".
    // A text without a separator comes back whole.
    EXPECT_EQ(bu::getLastPathPart("/a/b/c.txt"), "/c.txt");
    EXPECT_EQ(bu::getLastPathPart("a\\b"), "/b");
    EXPECT_EQ(bu::getLastPathPart("c.txt"), "c.txt");
}

// Parts are resolved as text, without asking the disk. In "/a//b/./c/../d" the empty part and "."
// drop out and ".." cancels "c", which leaves "/a/b/d". A trailing slash is kept, and ".." at the
// root stays at the root.
TEST(SysPathHelpers, FullPathNameIsLexical) {
    const std::string cwd = bu::getCurrentDir();
    ASSERT_FALSE(cwd.empty());
    EXPECT_EQ(bu::getFullPathName("/"), "/");
    EXPECT_EQ(bu::getFullPathName("\\"), "/");
    EXPECT_EQ(bu::getFullPathName("/a//b/./c/../d"), "/a/b/d");
    EXPECT_EQ(bu::getFullPathName("/a/b/"), "/a/b/");
    // A relative path is put behind the current directory. "exe" and ".." cancel each other, and
    // the backslash is converted on the way.
    EXPECT_EQ(bu::getFullPathName("exe/../res\\ssl.cfg"), cwd + "/res/ssl.cfg");
    EXPECT_EQ(bu::getFullPathName("/.."), "/");
}

TEST(SysPathHelpers, CurrentDirectory) {
    PathTempDir dir;
    const std::string before = bu::getCurrentDir();
    ASSERT_EQ(bu::changeDir(backslashed(dir.path).c_str()), 0);
    // The system returns the directory with links resolved, so the expected value must be
    // canonical too.
    EXPECT_EQ(bu::getWorkDir(), fs::canonical(dir.path).string());
    EXPECT_EQ(bu::getCurrentDirEx(true), fs::canonical(dir.path).string() + "/");
    EXPECT_EQ(bu::getCurrentDirEx(false), fs::canonical(dir.path).string());
    EXPECT_EQ(bu::changeDir((dir.path + "/missing").c_str()), -1);
    EXPECT_EQ(bu::changeDir(nullptr), -1);
    // The old directory is restored before the destructor of dir deletes the one in use.
    ASSERT_EQ(bu::changeDir(before.c_str()), 0);
}

// One CR LF pair is removed per call, and only a complete pair. A lone "\n" stays, and a text of
// one character must not be read before its start.
TEST(SysPathHelpers, LineEnds) {
    EXPECT_EQ(bu::getLineEnd(), "\r\n");
    EXPECT_EQ(bu::appendLineEnd("ab"), "ab\r\n");
    EXPECT_EQ(bu::removeLineEnd("ab\r\n"), "ab");
    EXPECT_EQ(bu::removeLineEnd("\r\n"), "");
    EXPECT_EQ(bu::removeLineEnd("ab\n"), "ab\n");
    EXPECT_EQ(bu::removeLineEnd("a"), "a");
    EXPECT_EQ(bu::removeLineEnd("ab\r\n\r\n"), "ab\r\n");
}

// The destructor inverts the flag it was given and does not simply clear it: true becomes false in
// the first two scopes, false becomes true in the last.
TEST(SysPathHelpers, BooleanHelperInvertsAtScopeEnd) {
    bool flag = true;
    { bu::GBooleanHelper h(&flag); }
    EXPECT_FALSE(flag);
    flag = true;
    try {
        bu::GBooleanHelper h(&flag);
        // Leaving the block by an exception destroys the helper before the handler runs, so the
        // flag is already inverted when the test goes on.
        throw std::runtime_error("leave");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(flag);
    { bu::GBooleanHelper h(&flag); }
    EXPECT_TRUE(flag);
}

// Exactly one trailing separator goes, so "/dir//" keeps one slash, and the root is left alone. In
// the last row two backslashes become one, which shows that the rest of the text is not converted.
TEST(SysPath, RemoveTrailingSeparatorTable) {
    auto* sys = getSystem();
    ASSERT_NE(sys, nullptr);
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/dir/", "/dir"}, {"/dir//", "/dir/"}, {"/dir\\", "/dir"}, {"/dir", "/dir"},
        {"/", "/"},        {"", ""},            {"d\\\\", "d\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sys->removeTrailingSeparator(c.in), c.out) << "input '" << c.in << "'";
    EXPECT_EQ(sys->removeTrailingSeparator(nullptr), "");
}

// A drive is one letter and a colon, optionally followed by a backslash. Further text, a digit or
// a missing colon makes it something else.
TEST(SysPath, DriveSpecTable) {
    auto* sys = getSystem();
    EXPECT_TRUE(sys->isDriveSpec("C:"));
    EXPECT_TRUE(sys->isDriveSpec("C:\\"));
    EXPECT_FALSE(sys->isDriveSpec("C:\\a"));
    EXPECT_FALSE(sys->isDriveSpec("1:"));
    EXPECT_FALSE(sys->isDriveSpec("C"));
    EXPECT_FALSE(sys->isDriveSpec(nullptr));
}

// The Part's examples in their Linux form.
TEST(SysPath, SplitAndRebuild) {
    // A null argument gives an empty path object. The same object is reused below, so each setPath
    // must replace the parts left by the one before.
    GRefPtr<ASysPath> p = getSystem()->createPath(nullptr);
    ASSERT_FALSE(p.isNull());

    for (const char* in : {"/Data/Res/ssl.cfg", "\\Data\\Res\\ssl.cfg", "/Data\\Res/ssl.cfg"}) {
        p->setPath(in);
        EXPECT_EQ(p->getDrive(), "") << in;
        EXPECT_EQ(p->getDir(), "/Data/Res/") << in;
        EXPECT_EQ(p->getParts().fname, "ssl") << in;
        EXPECT_EQ(p->getParts().ext, ".cfg") << in;
        EXPECT_EQ(p->getFileName(), "ssl.cfg") << in;
        EXPECT_EQ(p->getDirPath(), "/Data/Res/") << in;
        EXPECT_EQ(p->getFullPath(), "/Data/Res/ssl.cfg") << in;
    }

    p->setPath("readme");
    EXPECT_EQ(p->getDir(), "");
    EXPECT_EQ(p->getParts().fname, "readme");
    // A name without an extension stores "." as its extension, and the full path leaves that lone
    // dot out.
    EXPECT_EQ(p->getParts().ext, ".");
    EXPECT_EQ(p->getFullPath(), "readme");

    p->setPath("/a/b.dat");
    EXPECT_EQ(p->setExt("txt"), ".txt");
    EXPECT_EQ(p->getFullPath(), "/a/b.txt");
    // Clearing the extension also stores ".", so "/a/b.txt" is rebuilt as "/a/b" and not as
    // "/a/b.".
    EXPECT_EQ(p->setExt(""), ".");
    EXPECT_EQ(p->getFullPath(), "/a/b");
    EXPECT_EQ(p->getFileName(), "b");

    p->setPath("/etc/.cfg");
    // The last dot starts the extension even at the beginning of a name, so ".cfg" is all
    // extension and the name part is empty.
    EXPECT_EQ(p->getParts().fname, "");
    EXPECT_EQ(p->getFullPath(), "/etc/.cfg");
    p->setPath("/a/..");
    // setPath only splits, it does not resolve "..". Rebuilding must give back the same text.
    EXPECT_EQ(p->getFullPath(), "/a/..");

    p->clear();
    EXPECT_EQ(p->getFileName(), "");
    EXPECT_EQ(p->getFullPath(), "");
}

TEST(SysPath, Setters) {
    GRefPtr<ASysPath> p = getSystem()->createPath(nullptr);
    EXPECT_EQ(p->setExt("txt"), ".txt");
    EXPECT_EQ(p->setExt(".txt"), ".txt");
    // Leading dots are reduced to one, so callers may pass the extension with or without its dot.
    EXPECT_EQ(p->setExt("..txt"), ".txt");
    EXPECT_EQ(p->setDir("x\\y\\"), "x/y/");
    EXPECT_EQ(p->setDrive("C:"), "c:");
    // Lower-casing has to cover the cp1251 letters too: 0xC4 becomes 0xE4, which a conversion
    // limited to ASCII would leave as it is.
    EXPECT_EQ(p->setDrive("\xC4:"), "\xE4:");  // cp1251 capital De
    EXPECT_EQ(p->setFileName("name"), "name");
}

TEST(SysPath, FullPathAndRefusedParts) {
    const std::string cwd = bu::getCurrentDir();
    // Unlike setPath, createPath makes its argument absolute: "a" and ".." cancel out, and the
    // rest is put behind the current directory.
    GRefPtr<ASysPath> p = getSystem()->createPath("a/../b\\c.txt");
    EXPECT_EQ(p->getFullPath(), cwd + "/b/c.txt");
    EXPECT_EQ(p->getDir(), cwd + "/b/");
    EXPECT_EQ(p->setFullPath("/x/y.z"), "/x/y.z");
    EXPECT_EQ(p->setFullPath(nullptr), "");

    // The name part is too long to be accepted. The whole path is then empty, directory included,
    // so callers never get a shortened path that names another file.
    p->setPath("/dir/" + std::string(300, 'n') + ".txt");
    EXPECT_EQ(p->getFullPath(), "");
    EXPECT_EQ(p->getDir(), "");
}

TEST(SysPath, ModuleHelpers) {
    using namespace basalt::sys;
    EXPECT_STREQ(afterLast("a/b/c", '/'), "c");
    EXPECT_STREQ(afterLast("abc", '/'), "abc");
    EXPECT_STREQ(dirPart("a/b/c", '/'), "a/b/");
    // Without a separator the directory part is ".", the current directory, and not an empty text.
    EXPECT_STREQ(dirPart("abc", '/'), ".");
    // The directory part would be 301 characters with its slash, and the result is cut to 256.
    // Longer directories therefore do not come back whole.
    std::string longText(300, 'd');
    longText += "/x";
    EXPECT_EQ(std::string(dirPart(longText.c_str(), '/')), std::string(256, 'd'));

    // A separator at the very end does not start a new part, so "a/b/" gives "b/" and "/" stays
    // "/".
    struct Case {
        const char* in;
        const char* base;
    } cases[] = {
        {"a/b", "b"}, {"a//b", "b"}, {"a/b/", "b/"}, {"/", "/"}, {"b", "b"}, {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(baseName(c.in), c.base) << c.in;

    char buf[64];
    // The directory and the last extension go, so of "a.tar.gz" the "a.tar" is left.
    EXPECT_STREQ(stripExt(buf, sizeof buf, "dir/a.tar.gz"), "a.tar");
    EXPECT_STREQ(stripExt(buf, sizeof buf, ".cfg"), "");
    EXPECT_STREQ(stripExt(buf, sizeof buf, "noext"), "noext");
    char small[4];
    // Four bytes hold three characters and the terminator, so "abcdef" is cut to "abc".
    EXPECT_STREQ(stripExt(small, sizeof small, "abcdef.g"), "abc");
}

TEST(SysPathIterator, WalksMatchesOfAPattern) {
    PathTempDir dir;
    dir.touch("a.txt");
    dir.touch("b.txt");
    dir.touch("c.log");
    // A directory whose name fits the pattern is expected among the matches, as the walk does not
    // filter by type.
    fs::create_directory(dir.path + "/sub.txt");

    GRefPtr<PathIterator> it = getSystem()->createPathIterator();
    ASSERT_FALSE(it.isNull());
    EXPECT_FALSE(it->isAtEnd());
    std::vector<std::string> seen;
    // The end is asked for after each fetch and before the entry is used, because the fetch that
    // finds nothing returns an empty text.
    for (std::string e = it->findFirst(backslashed(dir.path) + "\\*.txt"); !it->isAtEnd();
         e = it->findNext()) {
        seen.push_back(e);
        // Stops the test if the walk never reaches its end.
        ASSERT_LT(seen.size(), 10u);
    }
    // The order of directory entries is not fixed, so they are sorted before the comparison.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{dir.path + "/a.txt", dir.path + "/b.txt",
                                              dir.path + "/sub.txt"}));
    // Going on past the end is allowed: the answer stays empty and the iterator stays at its end.
    EXPECT_EQ(it->findNext(), "");
    EXPECT_TRUE(it->isAtEnd());

    // Every entry, "." and ".." among them; a new findFirst starts over.
    seen.clear();
    for (std::string e = it->findFirst(dir.path + "/*"); !it->isAtEnd(); e = it->findNext()) {
        seen.push_back(e);
        ASSERT_LT(seen.size(), 10u);
    }
    // Three files, one directory, "." and ".." make six.
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_NE(std::find(seen.begin(), seen.end(), dir.path + "/."), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), dir.path + "/.."), seen.end());

    EXPECT_EQ(it->findFirst(dir.path + "/*.none"), "");
    EXPECT_TRUE(it->isAtEnd());
    EXPECT_EQ(it->findFirst(dir.path + "/missing/*"), "");
    EXPECT_TRUE(it->isAtEnd());
    // "?" stands for exactly one character, so "c.log" fits. The successful search also clears the
    // end state left by the failed ones.
    EXPECT_EQ(it->findFirst(dir.path + "/?.log"), dir.path + "/c.log");
    EXPECT_FALSE(it->isAtEnd());
}
