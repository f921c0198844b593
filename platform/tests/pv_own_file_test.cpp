// Files the programs keep for themselves: created 0600, never opened through a
// symbolic link planted at their name, in every mode.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/pv_fs.h"

namespace {

class OwnFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pv_ownfile_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        oldMask = umask(022);
    }
    void TearDown() override {
        umask(oldMask);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string at(const std::string& name) const { return dir + "/" + name; }
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static unsigned modeOf(const std::string& path) {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    std::string dir;
    mode_t oldMask = 0;
};

TEST_F(OwnFile, CreatedPrivateInEveryWritingMode) {
    for (const char* mode : {"wb", "ab", "w+b", "a+b", "wbx"}) {
        const std::string path = at(std::string("f_") + mode[0] + (mode[2] == 'x' ? "x" : ""));
        std::remove(path.c_str());
        FILE* f = pv::openOwnFile(path, mode);
        ASSERT_NE(f, nullptr) << mode;
        EXPECT_EQ(std::fputs("abc", f), 1) << mode;
        EXPECT_EQ(std::fclose(f), 0);
        EXPECT_EQ(modeOf(path), 0600u) << mode;
        EXPECT_EQ(read(path), "abc") << mode;
    }
}

TEST_F(OwnFile, ModesKeepTheirMeaning) {
    const std::string path = at("f");
    ASSERT_TRUE(pv::appendOwnFile(path, "one\n"));
    ASSERT_TRUE(pv::appendOwnFile(path, "two\n"));
    EXPECT_EQ(read(path), "one\ntwo\n");

    FILE* r = pv::openOwnFile(path, "rb");
    ASSERT_NE(r, nullptr);
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, 3, r), 3u);
    EXPECT_EQ(std::fputc('x', r), EOF);  // read only
    std::fclose(r);
    EXPECT_STREQ(buf, "one");

    FILE* u = pv::openOwnFile(path, "r+b");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::fputs("ONE", u), 1);
    std::fclose(u);
    EXPECT_EQ(read(path), "ONE\ntwo\n");

    errno = 0;
    EXPECT_EQ(pv::openOwnFile(path, "wbx"), nullptr);  // exists
    EXPECT_EQ(errno, EEXIST);
    FILE* w = pv::openOwnFile(path, "wb");
    ASSERT_NE(w, nullptr);
    std::fclose(w);
    EXPECT_EQ(read(path), "");

    EXPECT_EQ(pv::openOwnFile(at("none"), "rb"), nullptr);
    EXPECT_EQ(pv::openOwnFile(at("none"), "r+b"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(at("none")));
    for (const char* bad : {"", "q", "rz", "rx"}) {
        errno = 0;
        EXPECT_EQ(pv::openOwnFile(path, bad), nullptr) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
}

TEST_F(OwnFile, PlantedLinkIsRefusedInEveryMode) {
    const std::string target = at("target");
    for (const char* mode : {"rb", "r+b", "wb", "ab", "w+b", "a+b", "wbx"}) {
        std::ofstream(target, std::ios::binary) << "kept";
        const std::string link = at("link");
        std::remove(link.c_str());
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        errno = 0;
        EXPECT_EQ(pv::openOwnFile(link, mode), nullptr) << mode;
        EXPECT_TRUE(pv::isLinkRefused(errno) || (mode[2] == 'x' && errno == EEXIST)) << mode << " " << errno;
        EXPECT_EQ(read(target), "kept") << mode;
    }
    // A dangling link does not create its target either.
    const std::string link = at("dangling");
    ASSERT_EQ(::symlink(at("made").c_str(), link.c_str()), 0);
    EXPECT_FALSE(pv::appendOwnFile(link, "x"));
    EXPECT_FALSE(std::filesystem::exists(at("made")));
}

// The caller learns whether a failed append could not open the file or could
// not write it.
TEST_F(OwnFile, AppendTellsAFailedOpenFromAFailedWrite) {
    bool opened = false;
    EXPECT_TRUE(pv::appendOwnFile(at("f"), "one", &opened));
    EXPECT_TRUE(opened);
    EXPECT_FALSE(pv::appendOwnFile(at("missing/f"), "one", &opened));
    EXPECT_FALSE(opened);
    if (std::filesystem::exists("/dev/full")) {
        EXPECT_FALSE(pv::appendOwnFile("/dev/full", "one", &opened));
        EXPECT_TRUE(opened);
    }
}

}  // namespace
