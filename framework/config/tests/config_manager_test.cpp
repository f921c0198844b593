// Finding and loading the configuration file, and single-setting edits.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "framework/config/GCfgFile.h"
#include "framework/config/GConfigManager.h"
#include "framework/config/tests/config_test_util.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "testing/support/CaptureLogger.h"

using basalt::base::GRefPtr;
using basalt::config::GCfgFile;
using basalt::config::GConfigManager;
using basalt::logger::ALogger;
using basalt::utils::prop::AProperties;
using basalt::utils::prop::getGlobalProperties;
using cfgtest::getFile;
using cfgtest::putFile;
using cfgtest::TempDir;
using String = basalt::base::string_new<char>;

namespace {

// A run directory (the current directory of the test) and a home directory
// named by VESPRAHOME, with its "res" subdirectory.
class ConfigSearch : public ::testing::Test {
protected:
    // Every test gets fresh directories, but the property store is global and is not cleared here,
    // so tests set the properties they depend on.
    void SetUp() override {
        run = dir.at("run");
        home = dir.at("home");
        ASSERT_EQ(::mkdir(run.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((home + "/res").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((run + "/sub").c_str(), 0755), 0);
        cwd = std::make_unique<cfgtest::CwdGuard>(run);
        ASSERT_EQ(basalt::sys::getSystem()->putEnv(("VESPRAHOME=" + home).c_str()), 0);
        // Read back after the change of directory, so the expected paths are spelled as the
        // library spells the current directory, even where the temporary path runs through a link.
        run = basalt::utils::getCurrentDir();
        log = pvtest::makeCaptureLogger();
        props = getGlobalProperties();
        ASSERT_NE(props, nullptr);
    }
    void TearDown() override { cwd.reset(); }

    // A second reference to the same object, so what the manager logs can be read through log.
    GRefPtr<ALogger> logger() const { return GRefPtr<ALogger>(log.get()); }

    // Declared first and therefore destroyed last, after the directory guard and the logger.
    TempDir dir;
    std::string run;
    std::string home;
    std::unique_ptr<cfgtest::CwdGuard> cwd;
    GRefPtr<pvtest::CaptureLogger> log;
    AProperties* props = nullptr;
};

// Both places hold the file with a different "from", so that value tells which one was loaded.
TEST_F(ConfigSearch, CurrentDirectoryBeforeHomeRes) {
    putFile(run + "/payvantor.cfg", "from = run\r\n");
    putFile(home + "/res/payvantor.cfg", "from = res\r\n");
    GConfigManager manager(logger());
    ASSERT_TRUE(manager.setCfgData("VESPRAHOME", "payvantor.cfg"));
    EXPECT_EQ(props->getProperty("from"), "run");
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), run + "/payvantor.cfg");
    // The directory is stored with its closing slash, ready for a file name to be appended.
    EXPECT_EQ(props->getProperty("path.payvantor.cfg"), run + "/");
    EXPECT_EQ(std::string(manager.getCfgPath()), run + "/payvantor.cfg");
    // The logger re-read its settings from the loaded store.
    EXPECT_EQ(log->impl()->initCount(), 1);
}

// The run directory is empty here, so the search has to go on to "res" under the home directory.
TEST_F(ConfigSearch, FoundUnderHomeRes) {
    putFile(home + "/res/payvantor.cfg", "from = res\r\n");
    GConfigManager manager(logger());
    ASSERT_TRUE(manager.setCfgData("VESPRAHOME", "payvantor.cfg"));
    EXPECT_EQ(props->getProperty("from"), "res");
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), home + "/res/payvantor.cfg");
    EXPECT_EQ(props->getProperty("path.payvantor.cfg"), home + "/res/");
}

TEST_F(ConfigSearch, NameWithDirectoryIsOnlyAPath) {
    putFile(run + "/app.cfg", "from = run\r\n");
    putFile(home + "/res/app.cfg", "from = res\r\n");
    GConfigManager manager(logger());
    // Files called "app.cfg" exist in both search places, yet neither is taken: a name with a
    // directory is not cut down to its last part. A backslash counts as a directory separator too.
    EXPECT_EQ(manager.findConfigFile("VESPRAHOME", "sub/app.cfg"), nullptr);
    EXPECT_EQ(manager.findConfigFile("VESPRAHOME", "sub\\app.cfg"), nullptr);

    putFile(run + "/sub/app.cfg", "from = sub\r\n");
    const char* found = manager.findConfigFile("VESPRAHOME", "sub\\app.cfg");
    ASSERT_NE(found, nullptr);
    // A relative name stays relative in the result, with its backslash turned into a slash, while
    // the directory property below is absolute.
    EXPECT_STREQ(found, "sub/app.cfg");
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "sub/app.cfg");
    // The property keeps this fixed name although the file found is "app.cfg"; it is not built
    // from the file's name.
    EXPECT_EQ(props->getProperty("path.payvantor.cfg"), run + "/sub/");

    // Candidates are normalised lexically before they are tested.
    found = manager.findConfigFile("VESPRAHOME", (run + "/sub/../sub/./app.cfg").c_str());
    ASSERT_NE(found, nullptr);
    // Both "sub/.." and "." are gone, so the same file is reported under one spelling.
    EXPECT_EQ(std::string(found), run + "/sub/app.cfg");
}

TEST_F(ConfigSearch, MissingFileIsReported) {
    // A marker value: a failed search must leave the store as it was.
    props->setProperty("search.kept", "yes");
    GConfigManager manager(logger());
    EXPECT_FALSE(manager.setCfgData("VESPRAHOME", "nowhere.cfg"));
    bool reported = false;
    for (const auto& line : log->lines())
        reported |= line.level == 6 && line.text == "GConfigManager::setCfgData,error find config file!";
    EXPECT_TRUE(reported) << log->joined();
    EXPECT_TRUE(log->contains("GConfigManager::setCfgData,exit,2,false"));
    EXPECT_EQ(props->getProperty("search.kept"), "yes");
    // The logger re-reads its settings only after a load, so a failed search must not trigger it.
    EXPECT_EQ(log->impl()->initCount(), 0);

    // With the variable unset only "/res/<name>" is tried.
    ASSERT_EQ(basalt::sys::getSystem()->putEnv("PV_CFG_UNSET_VAR="), 0);
    EXPECT_EQ(manager.findConfigFile("PV_CFG_UNSET_VAR", "nowhere.cfg"), nullptr);
    EXPECT_TRUE(log->contains("Found a folder: "));
}

TEST_F(ConfigSearch, DefaultNamesComeFromTheStore) {
    putFile(home + "/res/basalt.cfg", "from = default\r\n");
    props->setProperty("basalt.cfg.filename", "");
    // The constructor replaces this value with "BASALTHOME", while the real variable name set
    // further down survives initDefaults.
    props->setProperty("basalt.env.homedir", "V");
    GConfigManager manager(logger());
    EXPECT_EQ(props->getProperty("basalt.env.homedir"), "BASALTHOME");

    // No variable named: "basalt.env.homedir" names it.
    props->setProperty("basalt.env.homedir", "VESPRAHOME");
    manager.initDefaults();
    EXPECT_EQ(props->getProperty("basalt.env.homedir"), "VESPRAHOME");
    EXPECT_EQ(manager.getDirFromEnviron(nullptr), home);

    // No file named: "basalt.cfg.filename" names it, by default "basalt.cfg".
    props->setProperty("basalt.cfg.filename", "basalt.cfg");
    // With both arguments null, the variable's name and the file's name are taken from the two
    // properties set above.
    ASSERT_TRUE(manager.setCfgData(nullptr, nullptr));
    EXPECT_EQ(props->getProperty("from"), "default");
    // The property that gave the bare name now holds the full path, so a later search without a
    // name would start from that path.
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), home + "/res/basalt.cfg");
}

TEST_F(ConfigSearch, CommandLineFeedsTheStore) {
    GConfigManager manager(logger());
    // Long form, short form, the property that receives the value, a description and the number of
    // values, here one.
    manager.addOption("-cfg", "-c", "basalt.cfg.filename", "file", 1, false);
    const char* good[] = {"prog", "-c", "given.cfg"};
    EXPECT_TRUE(manager.initInstance(3, good, nullptr, nullptr));
    EXPECT_EQ(props->getProperty("basalt.cfg.filename"), "given.cfg");
    EXPECT_TRUE(log->contains("argv[2]=given.cfg"));

    // The option needs one value and the command line ends after it, so parsing fails.
    const char* bad[] = {"prog", "-cfg"};
    EXPECT_FALSE(manager.initInstance(2, bad, nullptr, nullptr));
    EXPECT_TRUE(log->contains("GConfigManager::initInstance(),exit,false,1"));
}

TEST_F(ConfigSearch, SecretArgumentsAreHiddenInTheLog) {
    GConfigManager manager(logger());
    manager.addOption("-pwd", "-p", "host.ssl.pwd", "key password", 1, false);
    // One secret is joined by "=" and one is an argument of its own, so both ways of writing it
    // are covered. Both begin with "S3cret", which lets one search at the end catch either.
    const char* args[] = {"prog", "-pwd=S3cretTwo", "-p", "S3cretPw"};
    EXPECT_TRUE(manager.initInstance(4, args, nullptr, nullptr));
    // The option is given twice; the later value wins.
    EXPECT_EQ(props->getProperty("host.ssl.pwd"), "S3cretPw");
    EXPECT_TRUE(log->contains("argv[1]=-pwd=***"));
    EXPECT_TRUE(log->contains("argv[2]=-p"));
    EXPECT_TRUE(log->contains("argv[3]=***"));
    EXPECT_FALSE(log->contains("S3cret")) << log->joined();
}

// ---- single-setting edits

class ConfigEdit : public ::testing::Test {
protected:
    // Only the names are set; each test decides whether the file exists, since some check that an
    // edit does not create it.
    void SetUp() override {
        log = pvtest::makeCaptureLogger();
        file = dir.at("payvantor.cfg");
        sav = dir.at("payvantor.sav");
    }
    GRefPtr<ALogger> logger() const { return GRefPtr<ALogger>(log.get()); }

    TempDir dir;
    GRefPtr<pvtest::CaptureLogger> log;
    std::string file;
    std::string sav;
};

TEST_F(ConfigEdit, UpdateMatchesTheKeyExactly) {
    // The last two keys contain "log.level" as a beginning and as an end, so a match on part of a
    // key would change them.
    const std::string old = "# levels\r\nlog.level = 5\r\nlog.level.x = 1\r\nmylog.level = 1\r\n";
    putFile(file, old);
    // Differs from both the old and the new value in the file, so any write to the store by the
    // edit would show.
    getGlobalProperties()->setProperty("log.level", "7");
    GConfigManager manager(logger());
    ASSERT_TRUE(manager.upd(file.c_str(), "log.level", "2"));
    EXPECT_EQ(getFile(file), "# levels\r\nlog.level = 2\r\nlog.level.x = 1\r\nmylog.level = 1\r\n");
    // The copy holds the bytes from before the edit, not the new content.
    EXPECT_EQ(getFile(sav), old);
    // The store is left to the caller.
    EXPECT_EQ(getGlobalProperties()->getProperty("log.level"), "7");
    EXPECT_FALSE(cfgtest::exists(file + ".tmp"));

    // A key that no line holds is appended.
    ASSERT_TRUE(manager.upd(file.c_str(), "new.key", "v"));
    EXPECT_EQ(getFile(file), "# levels\r\nlog.level = 2\r\nlog.level.x = 1\r\nmylog.level = 1\r\nnew.key = v\r\n");
}

TEST_F(ConfigEdit, UpdateLineForms) {
    // Lines are trimmed and end with CR LF; every line of the key is replaced;
    // commented lines of the key stay.
    putFile(file, "  a=1  \n#a = 0\nb:2\na\t9\nlong = " + std::string(3000, 'x') + "\n");
    // Covers the separators "=", ":" and tab, a bare LF, and a line of over 3000 characters that
    // must come through whole.
    GCfgFile cfg(logger(), file.c_str());
    // With true as the last argument the old line is kept as a comment and the new one follows it:
    // "  a=1  " becomes "#a=1" and "a = 3". Both lines of the key are treated so, hence two new
    // lines.
    ASSERT_TRUE(cfg.updateProp("a", "3", true));
    EXPECT_EQ(getFile(file), "#a=1\r\na = 3\r\n#a = 0\r\nb:2\r\n#a\t9\r\na = 3\r\nlong = " +
                                 std::string(3000, 'x') + "\r\n");
}

TEST_F(ConfigEdit, UpdateRefusals) {
    GConfigManager manager(logger());
    // An edit of a missing file fails and creates neither the file nor its ".sav" copy.
    EXPECT_FALSE(manager.upd(file.c_str(), "a", "1"));
    EXPECT_FALSE(cfgtest::exists(file));
    EXPECT_FALSE(cfgtest::exists(sav));
    EXPECT_TRUE(log->contains("Error,updateProp!"));

    putFile(file, "a = 1\r\n");
    // The line break would smuggle in a second setting, "b = 3"; the same rule holds for a break
    // in a key.
    EXPECT_FALSE(manager.upd(file.c_str(), "a", "2\r\nb = 3"));
    EXPECT_FALSE(manager.upd(file.c_str(), "", "2"));
    EXPECT_FALSE(manager.add(file.c_str(), "x\ny", "2"));
    EXPECT_EQ(getFile(file), "a = 1\r\n");
}

TEST_F(ConfigEdit, SecretsStayOutOfTheLog) {
    putFile(file, "host.ssl.pwd = oldsecret\r\nplain = 1\r\n");
    // Set before the edit, so the modes checked at the end show that the rewritten file and its
    // copy both take over 0600.
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    GConfigManager manager(logger());
    ASSERT_TRUE(manager.upd(file.c_str(), "host.ssl.pwd", "newsecret"));
    EXPECT_EQ(getFile(file), "host.ssl.pwd = newsecret\r\nplain = 1\r\n");
    EXPECT_FALSE(log->contains("oldsecret"));
    EXPECT_FALSE(log->contains("newsecret"));
    // The harmless line is logged, which shows that the secrets are missing because they are
    // hidden and not because nothing was logged.
    EXPECT_TRUE(log->contains("plain = 1"));
    // Neither the file nor its copy becomes readable by others.
    EXPECT_EQ(cfgtest::modeOf(file), 0600u);
    EXPECT_EQ(cfgtest::modeOf(sav), 0600u);
}

TEST_F(ConfigEdit, DeleteCommentsOut) {
    putFile(file, "host.port = 1\r\n# host.port\r\nhost.portx = 2\nx.host.port = 3\r\n  host.port: 4\n");
    GConfigManager manager(logger());
    ASSERT_TRUE(manager.del(file.c_str(), "host.port"));
    // Deleting puts "#" before each line of the key, even one that is already a comment, which
    // becomes "## host.port". The similar keys stay, and bare LF ends become CR LF.
    EXPECT_EQ(getFile(file),
              "#host.port = 1\r\n## host.port\r\nhost.portx = 2\r\nx.host.port = 3\r\n#  host.port: 4\r\n");
    // The copy keeps the original bytes, bare LF ends included.
    EXPECT_EQ(getFile(sav), "host.port = 1\r\n# host.port\r\nhost.portx = 2\nx.host.port = 3\r\n  host.port: 4\n");

    EXPECT_FALSE(manager.del(dir.at("none.cfg").c_str(), "host.port"));
    EXPECT_TRUE(log->contains("Error,deleteProp in file "));
}

TEST_F(ConfigEdit, AddPutsTheSettingOnItsOwnLine) {
    GConfigManager manager(logger());
    // add does not create a missing file.
    EXPECT_FALSE(manager.add(file.c_str(), "a", "1"));
    EXPECT_FALSE(cfgtest::exists(file));

    // No line end after the last setting: add has to write one first, or the new setting would
    // join this line.
    putFile(file, "a = 1");
    ASSERT_TRUE(manager.add(file.c_str(), "b", "2"));
    // add does not look for the key, so a second call gives a second line rather than replacing
    // the first.
    ASSERT_TRUE(manager.add(file.c_str(), "b", "3"));
    EXPECT_EQ(getFile(file), "a = 1\r\nb = 2\r\nb = 3\r\n");

    // An empty file has no line to finish, so no blank line may come before the setting.
    putFile(file, "");
    ASSERT_TRUE(manager.add(file.c_str(), "c", "4"));
    EXPECT_EQ(getFile(file), "c = 4\r\n");
}

// A file system that fills up during the append (a file-size limit in a
// child process): the call answers false and the file is as it was.
TEST_F(ConfigEdit, AddOnAFullDiskLeavesTheFileIntact) {
    const std::string old = "a = 1\r\nb = 2";
    putFile(file, old);
    // The limit lowers the hard maximum too, which an ordinary process cannot raise again, so it
    // is set in a child and the test program keeps its own.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default this signal kills the process at the limit; ignored, it lets the write fail
        // with an error that add can report.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim;
        // The old text has 12 bytes, so the limit is 18. The append needs 25 more, 37 in all, and
        // is therefore cut off in the middle.
        lim.rlim_cur = lim.rlim_max = old.size() + 6;
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            _exit(10);
        GConfigManager manager(logger());
        if (manager.add(file.c_str(), "long.key", "long value"))
            _exit(11);
        // The exit code names the step that went wrong: 10 the limit, 11 an add that succeeded, 12
        // a missing log message. _exit skips the exit handlers and buffered output inherited from
        // the parent.
        _exit(log->contains("Error, Write file") ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // The file must equal the old text exactly; even the added line end may not remain.
    EXPECT_EQ(getFile(file), old) << pvtest::hexOf(getFile(file));

    GConfigManager manager(logger());
    // The same call without the limit succeeds, so the failure in the child came from the limit
    // alone.
    ASSERT_TRUE(manager.add(file.c_str(), "long.key", "long value"));
    EXPECT_EQ(getFile(file), old + "\r\nlong.key = long value\r\n");
}

// Settings files that are links, and edits with no lock file to be had: an
// edit changes the file the link names (its ".sav" beside it), so that every
// home whose link names it keeps sharing it; without any lock file the edit
// still runs, written aside and renamed, and the log says so once.
TEST_F(ConfigEdit, LinkedFilesAndEditsWithoutALockFile) {
    struct Row {
        const char* name;
        bool linked;
        bool noLockFile;
    };
    const Row rows[] = {{"a link", true, false}, {"no lock file", false, true}, {"a link, no lock file", true, true}};
    // Carried across the rows because the message comes once per process: the second row expects
    // it, and the third, also without a lock file, must not see it.
    bool told = false;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir base;
        std::filesystem::create_directories(base.at("shared"));
        std::filesystem::create_directories(base.at("home1/res"));
        std::filesystem::create_directories(base.at("home2/res"));
        const std::string target = base.at("shared/payvantor.cfg");
        putFile(target, "log.level = 5\r\n");
        const std::string one = row.linked ? base.at("home1/res/payvantor.cfg") : target;
        const std::string two = row.linked ? base.at("home2/res/payvantor.cfg") : target;
        if (row.linked) {
            // One link is relative and one absolute. The relative target counts from the link's
            // own directory, so it climbs out of "home1/res" by two levels.
            std::filesystem::create_symlink("../../shared/payvantor.cfg", one);
            std::filesystem::create_symlink(target, two);
        }
        TempDir locks;
        const char* had = std::getenv("VESPRALOCKDIR");
        // Copied, because the pointer from getenv may not survive the setenv below.
        const std::string kept = had != nullptr ? had : "";
        if (row.noLockFile) {
            // A lock directory that others could move aside is never used.
            ASSERT_EQ(::chmod(locks.path.c_str(), 0777), 0);
            setenv("VESPRALOCKDIR", locks.path.c_str(), 1);
        }
        log->clear();
        GConfigManager manager(logger());
        // These are EXPECT and not ASSERT, so a failed edit still reaches the lines that restore
        // the variable.
        EXPECT_TRUE(manager.upd(one.c_str(), "log.level", "2"));
        EXPECT_TRUE(manager.upd(two.c_str(), "a.key", "1"));
        if (had != nullptr)
            setenv("VESPRALOCKDIR", kept.c_str(), 1);
        else
            unsetenv("VESPRALOCKDIR");
        // Both edits land in the one shared file, though with links they were made through
        // different names.
        EXPECT_EQ(getFile(target), "log.level = 2\r\na.key = 1\r\n");
        // The copy is from before the second edit, so it already holds the first one's new level.
        EXPECT_EQ(getFile(base.at("shared/payvantor.sav")), "log.level = 2\r\n");
        if (row.linked) {
            // Renaming over the link itself would have replaced it by a plain file and ended the
            // sharing.
            EXPECT_TRUE(std::filesystem::is_symlink(one));
            EXPECT_TRUE(std::filesystem::is_symlink(two));
            EXPECT_FALSE(cfgtest::exists(base.at("home1/res/payvantor.sav")));
        }
        // Said once in the process, at its first edit without a lock file.
        EXPECT_EQ(log->contains("No lock file can be had"), row.noLockFile && !told) << log->joined();
        told = told || row.noLockFile;
    }
}

TEST(ConfigSavName, Forms) {
    // Only the last extension is replaced, so "x.tar.cfg" keeps ".tar". A dot in a directory name
    // is no extension: "/etc/a.b/cfg" gets ".sav" appended.
    EXPECT_EQ(GCfgFile::savName("C:\\shop\\payvantor.cfg"), "C:/shop/payvantor.sav");
    EXPECT_EQ(GCfgFile::savName("payvantor.cfg"), "payvantor.sav");
    EXPECT_EQ(GCfgFile::savName("/etc/a.b/cfg"), "/etc/a.b/cfg.sav");
    EXPECT_EQ(GCfgFile::savName("/etc/x.tar.cfg"), "/etc/x.tar.sav");
    // Escaped separators belong to the key and lose their backslash; the first unescaped one ends
    // it.
    EXPECT_EQ(GCfgFile::lineKey("a\\ b\\=c = 1"), "a b=c");
    EXPECT_EQ(GCfgFile::lineKey("log.level:5"), "log.level");
}

}  // namespace
