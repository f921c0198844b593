// Writing a store back into its file.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "framework/config/GPropertiesSimple.h"
#include "framework/config/PropsWriter.h"
#include "framework/config/tests/config_test_util.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::impl::simple::utils::prop::PropsWriter;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::createProperties;
using cfgtest::getFile;
using cfgtest::putFile;
using cfgtest::TempDir;

namespace {

const char kCommented[] =
    "# header comment\r\n"
    "\r\n"
    "a = 1\r\n"
    "! other comment\r\n"
    "b:old value\r\n"
    "   c\t=\t3\r\n"
    "solo\r\n"
    "e =\r\n"
    "long = one \\\r\n"
    "    two\r\n"
    "\r\n"
    "# tail = 9\r\n"
    "kept = as is";

GRefPtr<AProperties> changedStore() {
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("a", "10");
    props->setProperty("b", "new");
    props->setProperty("c", "3");
    props->setProperty("solo", "x");
    props->setProperty("e", "5");
    props->setProperty("long", "joined");
    props->setProperty("z", "26");
    props->setProperty("y", "25");
    return props;
}

const char kRewritten[] =
    "# header comment\r\n"
    "\r\n"
    "a = 10\r\n"
    "! other comment\r\n"
    "b:new\r\n"
    "   c\t=\t3\r\n"
    "solo\r\n"
    "e =5\r\n"
    "long = joined\r\n"
    "\r\n"
    "# tail = 9\r\n"
    "kept = as is";

TEST(ConfigWriter, RewritesOnlyTheValues) {
    TempDir dir;
    const std::string file = dir.at("app.cfg");
    putFile(file, kCommented);
    GRefPtr<AProperties> props = changedStore();

    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_EQ(getFile(file), kRewritten) << pvtest::hexOf(getFile(file));
    EXPECT_FALSE(cfgtest::exists(file + ".tmp"));

    // With append-missing the keys the file lacks follow in table order; a
    // key-only line is copied as it is, so its key counts as missing.
    putFile(file, kCommented);
    ASSERT_TRUE(props->store(file.c_str(), true));
    const std::string expected = std::string(kRewritten) + "\r\nsolo=x\r\ny=25\r\nz=26\r\n";
    EXPECT_EQ(getFile(file), expected) << pvtest::hexOf(getFile(file));

    // The store is not changed by writing it.
    EXPECT_EQ(props->size(), 8);
}

TEST(ConfigWriter, PartExampleAndNothingMissing) {
    TempDir dir;
    const std::string file = dir.at("p.cfg");
    putFile(file, "a = 1\r\n");
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("a", "2");
    props->setProperty("b", "3");
    ASSERT_TRUE(props->store(file.c_str(), true));
    EXPECT_EQ(getFile(file), "a = 2\r\n\r\nb=3\r\n");

    // Storing again appends nothing: every key is in the file now.
    ASSERT_TRUE(props->store(file.c_str(), true));
    EXPECT_EQ(getFile(file), "a = 2\r\n\r\nb=3\r\n");

    putFile(file, "a = 1\r\n");
    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_EQ(getFile(file), "a = 2\r\n");
}

TEST(ConfigWriter, RoundTripKeepsTheFile) {
    TempDir dir;
    const std::string file = dir.at("r.cfg");
    const std::string text =
        "# paths\r\npath = C:\\\\dir\\\\sub\r\nkey\\=x = v\r\nmark = #1\r\n\xCA\xEB\xFE\xF7 = \xC7\xED\xE0\xF7\r\n";
    putFile(file, text);
    GRefPtr<AProperties> props = createProperties();
    ASSERT_TRUE(props->load(file.c_str()));
    ASSERT_EQ(props->getProperty("path"), "C:\\dir\\sub");
    ASSERT_TRUE(props->store(file.c_str(), true));
    EXPECT_EQ(getFile(file), text) << pvtest::hexOf(getFile(file));
}

TEST(ConfigWriter, WrittenTextsReadBackAsStored) {
    TempDir dir;
    const std::string file = dir.at("w.cfg");
    putFile(file, "a = 1\r\nb = 2\r\n");
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("a", "x\r\ninjected=1\\");
    props->setProperty("b", "=lead\tend");
    props->setProperty("odd key:=", "v");
    props->setProperty("#notcomment", "w");
    ASSERT_TRUE(props->store(file.c_str(), true));

    GRefPtr<AProperties> back = createProperties();
    ASSERT_TRUE(back->load(file.c_str()));
    EXPECT_EQ(back->size(), 4) << pvtest::hexOf(getFile(file));
    // Line ends cannot survive in a value, but they cannot split it either.
    EXPECT_EQ(back->getProperty("a"), "xinjected=1\\");
    EXPECT_EQ(back->getProperty("b"), "=lead\tend");
    EXPECT_EQ(back->getProperty("odd key:="), "v");
    EXPECT_EQ(back->getProperty("#notcomment"), "w");
    EXPECT_EQ(back->getProperty("injected", "absent"), "absent");

    EXPECT_EQ(PropsWriter::escapeValue("C:\\d"), "C:\\\\d");
    EXPECT_EQ(PropsWriter::escapeKey("a b"), "a\\ b");
}

TEST(ConfigWriter, FailuresLeaveTheFile) {
    TempDir dir;
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("a", "2");

    // A missing file: false, and no temporary file is left behind.
    const std::string missing = dir.at("missing.cfg");
    EXPECT_FALSE(props->store(missing.c_str(), true));
    EXPECT_FALSE(cfgtest::exists(missing));
    EXPECT_FALSE(cfgtest::exists(missing + ".tmp"));

    // An empty file cannot be parsed.
    const std::string empty = dir.at("empty.cfg");
    putFile(empty, "");
    EXPECT_FALSE(props->store(empty.c_str(), true));
    EXPECT_EQ(getFile(empty), "");
    EXPECT_FALSE(cfgtest::exists(empty + ".tmp"));

    // The temporary file cannot be made.
    const std::string blocked = dir.at("blocked.cfg");
    putFile(blocked, "a = 1\r\n");
    ASSERT_EQ(::mkdir((blocked + ".tmp").c_str(), 0700), 0);
    EXPECT_FALSE(props->store(blocked.c_str(), true));
    EXPECT_EQ(getFile(blocked), "a = 1\r\n");
}

// A link planted where the temporary file goes is removed, never followed;
// a stale temporary file is replaced by a private one.
TEST(ConfigWriter, TemporaryFileIsMadeAfresh) {
    TempDir dir;
    const std::string file = dir.at("app.cfg");
    const std::string victim = dir.at("victim");
    putFile(file, "host.ssl.pwd = old\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    putFile(victim, "keep me");
    ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(::symlink(victim.c_str(), (file + ".tmp").c_str()), 0);
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("host.ssl.pwd", "S3cret");
    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_EQ(getFile(file), "host.ssl.pwd = S3cret\r\n");
    EXPECT_EQ(getFile(victim), "keep me");
    EXPECT_EQ(cfgtest::modeOf(victim), 0600u);
    EXPECT_FALSE(cfgtest::exists(file + ".tmp"));

    // A stale temporary file, readable by others, is replaced and gone after the save.
    putFile(file + ".tmp", "host.ssl.pwd = stale\r\n");
    ASSERT_EQ(::chmod((file + ".tmp").c_str(), 0644), 0);
    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_FALSE(cfgtest::exists(file + ".tmp"));

    // A save that fails neither follows a planted link nor leaves a file behind.
    const std::string gone = dir.at("gone.cfg");
    ASSERT_EQ(::symlink(victim.c_str(), (gone + ".tmp").c_str()), 0);
    EXPECT_FALSE(props->store(gone.c_str(), false));
    EXPECT_EQ(getFile(victim), "keep me");
    EXPECT_FALSE(cfgtest::exists(gone + ".tmp"));
}

// The last entry of a file without a line end gets the store's value too.
TEST(ConfigWriter, LastEntryWithoutLineEnd) {
    TempDir dir;
    const std::string file = dir.at("e.cfg");
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("k", "7");
    props->setProperty("a", "1");
    const struct {
        const char* before;
        const char* after;
        const char* readBack;  // k as the file gives it afterwards
    } rows[] = {
        {"a = 1\r\nk =", "a = 1\r\nk =7", "7"},
        {"a = 1\r\nk = ", "a = 1\r\nk = 7", "7"},
        {"a = 1\r\nk:", "a = 1\r\nk:7", "7"},
        {"k = 3", "k = 7", "7"},
        {"a = 1\r\nk", "a = 1\r\nk", ""},  // a key alone is copied as it is
    };
    for (const auto& r : rows) {
        putFile(file, r.before);
        ASSERT_TRUE(props->store(file.c_str(), false)) << r.before;
        EXPECT_EQ(getFile(file), r.after) << r.before;
        GRefPtr<AProperties> back = createProperties();
        ASSERT_TRUE(back->load(file.c_str()));
        EXPECT_EQ(back->getProperty("k"), r.readBack) << r.before;
    }
    // Nothing is appended twice.
    putFile(file, "k =");
    ASSERT_TRUE(props->store(file.c_str(), true));
    EXPECT_EQ(getFile(file), "k =7\r\na=1\r\n");
}

TEST(ConfigWriter, KeepsThePermissions) {
    TempDir dir;
    const std::string file = dir.at("secret.cfg");
    putFile(file, "host.ssl.pwd = old\r\n");
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    GRefPtr<AProperties> props = createProperties();
    props->setProperty("host.ssl.pwd", "new");
    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_EQ(getFile(file), "host.ssl.pwd = new\r\n");
    EXPECT_EQ(cfgtest::modeOf(file), 0600u);

    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(props->store(file.c_str(), false));
    EXPECT_EQ(cfgtest::modeOf(file), 0640u);
}

// Drops the capabilities that let root write into a read-only directory.
bool dropWriteOverride() {
    __user_cap_header_struct header{};
    __user_cap_data_struct data[2]{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        data[cap / 32].effective &= ~(1u << (cap % 32));
        data[cap / 32].permitted &= ~(1u << (cap % 32));
    }
    return syscall(SYS_capset, &header, data) == 0;
}

TEST(ConfigWriter, ReadOnlyDirectory) {
    TempDir dir;
    const std::string sub = dir.at("ro");
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string file = sub + "/app.cfg";
    putFile(file, kCommented);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);

    // The store runs in a child whose rights cannot pass over the mode.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && !dropWriteOverride())
            _exit(3);
        bool stored;
        {
            // Released before the exit, so the lock's open count stays right.
            GRefPtr<AProperties> props = changedStore();
            stored = props->store(file.c_str(), true);
        }
        _exit(stored ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: store answered true, 3: capabilities not dropped";
    EXPECT_EQ(getFile(file), kCommented);
    EXPECT_FALSE(cfgtest::exists(file + ".tmp"));
}

}  // namespace
