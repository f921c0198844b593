// Files and the file-system operations of the system service.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/SysUtils.h"
#include "testing/support/TempFiles.h"

using basalt::base::GRefPtr;
using basalt::io::file::AFile;
using basalt::io::file::IFileConst;
using basalt::io::file::copyFile;
using basalt::io::file::createFile;
using basalt::sys::getSystem;
namespace fs = std::filesystem;

namespace {

// Runs the file object and the system service's file operations against real files below a new
// temporary directory. FileTempDir owns that directory: put and get reach the bytes through
// standard streams, so what the tested code wrote or read is checked by a second route. The tests
// follow a file object through open, use, close and reopen, then move on to copying, listing,
// renaming and deleting by path. Tests that change the current directory save the old one and
// return to it, because it belongs to the whole process and the temporary directory is deleted at
// scope end.
struct FileTempDir {
    std::string path;
    FileTempDir() {
        std::string tmpl = pvtest::tempBase() + "/pv_sys_file_XXXXXX";
        // mkdtemp writes the chosen name over the six X characters in place, so it needs the
        // string's writable buffer and not a literal.
        char* p = mkdtemp(tmpl.data());
        if (p == nullptr)
            throw std::runtime_error("mkdtemp");
        path = p;
    }
    ~FileTempDir() {
        // The error_code overload reports a failed removal without throwing. An exception leaving
        // a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so
    // the bytes are in the file when put returns. The string's own length counts, so zero bytes
    // are written too.
    void put(const std::string& name, const std::string& bytes) const {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    // A missing file gives an empty string just as an empty file does, so tests that must tell the
    // two apart ask fs::exists as well.
    std::string get(const std::string& name) const {
        std::ifstream in(at(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// Builds the Windows form of a path. On Linux a backslash is an ordinary name character, so such a
// path reaches the intended file only if the tested code converts it.
std::string fileBackslashed(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// The count includes ".", ".." and the descriptor opendir itself uses. That surplus is the same on
// each call, so only the difference between two counts means something.
size_t openDescriptors() {
    size_t n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (d == nullptr)
        return 0;
    while (readdir(d) != nullptr)
        ++n;
    closedir(d);
    return n;
}

}  // namespace

// One file object is reopened in mode after mode on the same file, and each step builds on the
// content the step before left. Changing the order means recomputing the expected strings.
TEST(SysFile, OpenModes) {
    FileTempDir dir;
    const std::string f = dir.at("m.txt");
    GRefPtr<AFile> file = createFile();
    ASSERT_FALSE(file.isNull());
    EXPECT_FALSE(file->isOpen());

    EXPECT_EQ(file->open(f.c_str(), IFileConst::enRead, 0, 0), IFileConst::enErrOpen);  // missing
    // Read-update wants an existing file as plain reading does. Neither of these opens may create
    // it.
    EXPECT_EQ(file->open(f.c_str(), IFileConst::enReadUpdate, 1, 0), IFileConst::enErrOpen);

    ASSERT_EQ(file->open(f.c_str(), IFileConst::enWrite, 1, 0), 0);  // text flag: no translation
    EXPECT_TRUE(file->isOpen());
    file->write("one");
    file->close();
    // The content is checked after close, when buffered bytes have reached the file.
    EXPECT_EQ(dir.get("m.txt"), "one");

    ASSERT_EQ(file->open(f.c_str(), IFileConst::enAppend, 0, 0), 0);
    file->write("two");
    file->close();
    EXPECT_EQ(dir.get("m.txt"), "onetwo");

    // Reading begins at offset 0, but the write goes to the end: "onetwo" plus "3" gives
    // "onetwo3", although just three bytes had been read.
    ASSERT_EQ(file->open(f.c_str(), IFileConst::enAppendUpdate, 0, 0), 0);  // reads from the start
    char buf[16] = {};
    EXPECT_EQ(file->readBytes(buf, 3), 3);
    EXPECT_STREQ(buf, "one");
    file->write("3");
    file->close();
    EXPECT_EQ(dir.get("m.txt"), "onetwo3");

    // Writing starts at offset 0 without truncation, so "ON" replaces the first two bytes of
    // "onetwo3" and the other five remain.
    ASSERT_EQ(file->open(f.c_str(), IFileConst::enReadUpdate, 0, 0), 0);  // keeps, overwrites
    file->write("ON");
    file->close();
    EXPECT_EQ(dir.get("m.txt"), "ONetwo3");

    ASSERT_EQ(file->open(f.c_str(), IFileConst::enWriteUpdate, 0, 0), 0);  // truncates, reads back
    file->write("xyz");
    // Kind 2 with distance -1 goes back to the start. Without it the read would begin behind the
    // three bytes just written.
    EXPECT_EQ(file->seek(2, -1), 0);
    // The buffer still holds "one" from the earlier read. Clearing it also supplies the
    // terminating zero that EXPECT_STREQ needs, since readBytes is asked for raw bytes.
    memset(buf, 0, sizeof buf);
    EXPECT_EQ(file->readBytes(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "xyz");
    file->close();

    for (int mode : {0, 7}) {  // other modes open "rb"
        ASSERT_EQ(file->open(f.c_str(), mode, 1, 0), 0) << mode;
        memset(buf, 0, sizeof buf);
        EXPECT_EQ(file->readBytes(buf, sizeof buf), 3) << mode;
        // The stream is open for reading, so the write has to report a negative result. The check
        // after the loop confirms that "xyz" was left untouched.
        EXPECT_LT(file->write("no"), 0) << mode;
        file->close();
    }
    EXPECT_EQ(dir.get("m.txt"), "xyz");
}

// A null path must be refused before the current stream is closed, so the object stays usable on
// file "a" after the failed call.
TEST(SysFile, NullPathKeepsTheOpenStream) {
    FileTempDir dir;
    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open(dir.at("a").c_str(), IFileConst::enWrite, 0, 0), 0);
    EXPECT_EQ(file->open(nullptr, IFileConst::enWrite, 0, 0), IFileConst::enErrNoPath);
    EXPECT_TRUE(file->isOpen());
    file->write("kept");
    // A new open closes the previous stream first.
    ASSERT_EQ(file->open(dir.at("b").c_str(), IFileConst::enWrite, 0, 0), 0);
    // No close was called for "a". Finding its text here shows that opening "b" flushed and closed
    // the earlier stream.
    EXPECT_EQ(dir.get("a"), "kept");
    file->close();
}

// The write results count the bytes put out, line end included: "ab" gives 4, a null line gives 2
// for the bare line end, and "c" gives 3.
TEST(SysFile, WritesAndLines) {
    FileTempDir dir;
    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open(dir.at("w").c_str(), IFileConst::enWrite, 1, 0), 0);
    EXPECT_EQ(file->writeln(basalt::base::string_new<char>("ab")), 4);
    EXPECT_EQ(file->writeln(static_cast<const char*>(nullptr)), 2);
    EXPECT_EQ(file->writeln("c"), 3);
    EXPECT_EQ(file->write(static_cast<const char*>(nullptr)), 0);
    EXPECT_EQ(file->write(basalt::base::string_new<char>("d")), 1);
    // The length comes from the argument and not from a terminator, so the zero byte in the middle
    // is written and counted.
    EXPECT_EQ(file->writeBytes("e\0f", 3), 3);
    EXPECT_EQ(file->writeBytes(nullptr, 3), 0);
    EXPECT_EQ(file->writeBytes("x", 0), 0);
    EXPECT_TRUE(file->flush());
    file->close();
    // The sum is 4 + 2 + 3 + 1 + 3 = 13 bytes. The length is passed explicitly because a string
    // built from the literal alone would stop at the zero byte.
    EXPECT_EQ(dir.get("w"), std::string("ab\r\n\r\nc\r\nde\0f", 13));

    ASSERT_EQ(file->open(dir.at("w").c_str(), IFileConst::enRead, 1, 0), 0);
    char line[64];
    EXPECT_EQ(file->readLine(line, sizeof line), 4);
    EXPECT_STREQ(line, "ab\r\n");
    // A buffer of one byte has room for the terminator alone. This call and the null one below
    // consume nothing, as the next read still starts at the second line.
    EXPECT_EQ(file->readLine(line, 1), 0);
    EXPECT_EQ(file->readLine(nullptr, 10), 0);
    EXPECT_EQ(file->readLine(line, 2), 1);  // size - 1 characters
    EXPECT_STREQ(line, "\r");
    // The short read before took the "\r" of the empty line, so its "\n" is still waiting and
    // comes back as a line of one character.
    EXPECT_EQ(file->readLine(line, sizeof line), 1);
    EXPECT_EQ(file->readLine(line, sizeof line), 3);
    EXPECT_EQ(file->readLine(line, sizeof line), 2);  // "de\0f": length up to the zero
    EXPECT_EQ(file->readLine(line, sizeof line), 0);  // end of file
    // End of file is a count of 0, which callers can tell from enErrRead, the answer when no
    // stream is open.
    EXPECT_EQ(file->readBytes(line, sizeof line), 0);
    file->close();
}

// A new object that was never opened must answer with error codes and not touch a stream. Closing
// it still counts as success, and its size is -1 because it has no path yet.
TEST(SysFile, OperationsWithoutAStream) {
    GRefPtr<AFile> file = createFile();
    char buf[8];
    EXPECT_EQ(file->write("x"), IFileConst::enErrWrite);
    EXPECT_EQ(file->write(basalt::base::string_new<char>("x")), IFileConst::enErrWrite);
    EXPECT_EQ(file->writeln("x"), IFileConst::enErrWrite);
    EXPECT_EQ(file->writeln(basalt::base::string_new<char>("x")), IFileConst::enErrWrite);
    EXPECT_EQ(file->writeBytes("x", 1), IFileConst::enErrWrite);
    EXPECT_EQ(file->readBytes(buf, sizeof buf), IFileConst::enErrRead);
    EXPECT_EQ(file->readLine(buf, sizeof buf), IFileConst::enErrRead);
    EXPECT_FALSE(file->flush());
    EXPECT_EQ(file->close(), 0);
    EXPECT_EQ(file->getSize(), -1);
    EXPECT_EQ(file->getErrorCode(-5), 0);
}

// The first argument of seek picks the kind of move, the second the distance, and the result is
// the new offset. Each byte of the file is the digit of its own offset, so a read shows where the
// stream stands.
TEST(SysFile, SeekKinds) {
    FileTempDir dir;
    dir.put("s", "0123456789");
    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open(dir.at("s").c_str(), IFileConst::enRead, 0, 0), 0);
    EXPECT_EQ(file->seek(1, -1), 10);  // to the end: the length
    EXPECT_EQ(file->seek(2, -1), 0);   // to the start
    EXPECT_EQ(file->seek(0, 3), 3);    // forward from here
    char buf[8] = {};
    EXPECT_EQ(file->readBytes(buf, 4), 4);
    // The read of four bytes from offset 3 ended at 7, and 7 - 2 = 5. The next byte read is
    // therefore '5'.
    EXPECT_EQ(file->seek(2, 2), 5);    // two back from 7
    EXPECT_EQ(file->readBytes(buf, 1), 1);
    EXPECT_EQ(buf[0], '5');
    EXPECT_EQ(file->seek(9, 4), 0);    // other kinds: the start
    // Five back from offset 0 would be -5. The move is refused and the position stays 0.
    EXPECT_EQ(file->seek(2, 5), 0);    // before the start: stays
    file->close();
}

// The size is looked up by the path the object remembers, so it still works after close. A failed
// open replaces that path too: the last answer is -1 and not the 5 of the earlier file.
TEST(SysFile, SizeNeedsNoOpenStream) {
    FileTempDir dir;
    dir.put("z", "12345");
    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open(dir.at("z").c_str(), IFileConst::enRead, 0, 0), 0);
    file->close();
    EXPECT_EQ(file->getSize(), 5);
    EXPECT_EQ(file->open(dir.at("missing").c_str(), IFileConst::enRead, 0, 0), IFileConst::enErrOpen);
    EXPECT_EQ(file->getSize(), -1);
}

TEST(SysFile, LastErrorTextAfterAMissingFile) {
    FileTempDir dir;
    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open(dir.at("none").c_str(), IFileConst::enRead, 0, 0), IFileConst::enErrOpen);
    // The code and text come from errno, so they must be asked for before another library call can
    // change it. ENOENT is 2 on Linux, hence the "(0x2)" at the end of the text.
    EXPECT_EQ(basalt::utils::getLastErrorCode(), ENOENT);
    EXPECT_EQ(basalt::utils::getLastErrorText(), "No such file or directory (0x2)");
    errno = 987654;  // no message for this code
    EXPECT_EQ(basalt::utils::getLastErrorText(), "");
}

TEST(SysFile, CopyFile) {
    FileTempDir dir;
    dir.put("src", std::string("line1\r\nline\0two", 15));
    // The old target has 5000 bytes against 15 in the source, so a copy that did not truncate
    // would leave a visible tail.
    dir.put("dst", std::string(5000, 'o'));
    ASSERT_EQ(copyFile(dir.at("src").c_str(), dir.at("dst").c_str()), 0);
    EXPECT_EQ(dir.get("dst"), dir.get("src"));  // replaced, not appended

    // Steps of 7 taken modulo 256 pass through all byte values, among them zero, CR and LF. As
    // 5000 is no multiple of 512 or 4096, a copy in blocks of such sizes must also handle a short
    // last block.
    std::string big;
    for (int i = 0; i < 5000; ++i)
        big += static_cast<char>(i * 7);
    dir.put("big", big);
    ASSERT_EQ(copyFile(dir.at("big").c_str(), dir.at("big2").c_str()), 0);
    EXPECT_EQ(dir.get("big2"), big);

    dir.put("empty", "");
    // An empty source is no error: the target has to be created with size 0.
    EXPECT_EQ(copyFile(dir.at("empty").c_str(), dir.at("e2").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.at("e2")));
    EXPECT_EQ(fs::file_size(dir.at("e2")), 0u);

    EXPECT_EQ(copyFile(dir.at("missing").c_str(), dir.at("x").c_str()), IFileConst::enCopyNoSource);
    // A directory can exist and still not serve as a source, so it gets the same code as a missing
    // file.
    EXPECT_EQ(copyFile(dir.path.c_str(), dir.at("x").c_str()), IFileConst::enCopyNoSource);
    // The source is fine here, but the parent directory of the target does not exist, which gives
    // the separate code for the target side.
    EXPECT_EQ(copyFile(dir.at("src").c_str(), dir.at("nodir/x").c_str()), IFileConst::enCopyTargetOpen);

    // Onto itself: the file stays as it was.
    EXPECT_EQ(copyFile(dir.at("big").c_str(), (dir.path + "/./big").c_str()), 0);
    // Both names lead to one file, so opening the target for truncation would have emptied the
    // source before it was read.
    EXPECT_EQ(dir.get("big"), big);
}

// Opening /dev/full succeeds and writing to it fails for lack of space. With so few bytes the
// failure may show up only when a buffer is flushed, so the copy has to check that step as well.
TEST(SysFile, CopyOntoAFullDeviceFails) {
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    FileTempDir dir;
    dir.put("src", "data that cannot be stored");
    EXPECT_EQ(copyFile(dir.at("src").c_str(), "/dev/full"), IFileConst::enCopyIo);
}

TEST(SysFile, DyingFileObjectsCloseTheirStreams) {
    FileTempDir dir;
    dir.put("r", "x");
    // The baseline is taken after put has closed its stream, so the loop alone can change the
    // count.
    const size_t before = openDescriptors();
    for (int i = 0; i < 50; ++i) {
        // The reference is the sole owner and ends with each pass without an explicit close. One
        // descriptor leaked per pass would raise the count by 50.
        GRefPtr<AFile> file = createFile();
        ASSERT_EQ(file->open(dir.at("r").c_str(), IFileConst::enRead, 0, 0), 0);
    }
    EXPECT_EQ(openDescriptors(), before);
}

TEST(SysFile, BackslashPathsReachTheFile) {
    FileTempDir dir;
    auto* sys = getSystem();
    const std::string b = fileBackslashed(dir.path);

    GRefPtr<AFile> file = createFile();
    ASSERT_EQ(file->open((b + "\\f.txt").c_str(), IFileConst::enWrite, 0, 0), 0);
    file->write("abc");
    file->close();
    EXPECT_EQ(dir.get("f.txt"), "abc");
    EXPECT_EQ(file->getSize(), 3);
    // The object stores the converted path, so callers get forward slashes back whatever form they
    // passed in.
    EXPECT_EQ(file->getPath(), dir.at("f.txt"));

    EXPECT_TRUE(sys->isFile((b + "\\f.txt").c_str()));
    EXPECT_TRUE(sys->isDirectory((b + "\\").c_str()));
    EXPECT_EQ(sys->getFileSize((b + "\\f.txt").c_str()), 3);
    EXPECT_EQ(copyFile((b + "\\f.txt").c_str(), (b + "\\g.txt").c_str()), 0);
    EXPECT_EQ(dir.get("g.txt"), "abc");
    EXPECT_EQ(sys->renameFile((b + "\\g.txt").c_str(), (b + "\\h.txt").c_str()), 0);
    EXPECT_TRUE(fs::exists(dir.at("h.txt")));
    // At this point the directory holds f.txt and h.txt. The copy g.txt was renamed and not
    // duplicated.
    EXPECT_EQ(sys->listDir(b.c_str()).size(), 2u);
    EXPECT_EQ(sys->deleteFile((b + "\\h.txt").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.at("h.txt")));
    EXPECT_TRUE(sys->makeDirs((b + "\\d1\\d2").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.at("d1/d2")));
    // d1 still contains d2, so the removal has to work from the bottom up.
    EXPECT_TRUE(sys->removeDir((b + "\\d1").c_str()));
    EXPECT_FALSE(fs::exists(dir.at("d1")));

    // The two entries are access and modification time in seconds. The service answers in
    // milliseconds, so 1700000000 becomes 1700000000000.
    struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, dir.at("f.txt").c_str(), times, 0), 0);
    EXPECT_EQ(sys->getFileTime((b + "\\f.txt").c_str())->getMillis(), 1700000000000LL);

    const std::string before = basalt::utils::getCurrentDir();
    ASSERT_TRUE(sys->setCurrentDir(b.c_str()));
    // The system reports the current directory with symbolic links resolved, so the expected path
    // is made canonical in case the temporary base contains a link.
    EXPECT_EQ(basalt::utils::getCurrentDir(), fs::canonical(dir.path).string());
    ASSERT_EQ(basalt::utils::changeDir(before.c_str()), 0);
}

// Names are ordered by unsigned byte value: "B" (0x42) comes before "a" (0x61), and 0xE0 comes
// last. Compared as signed characters, 0xE0 would be negative and come first. Directories are
// listed beside files.
TEST(SysDirs, ListingIsSortedNamesWithoutDots) {
    FileTempDir dir;
    dir.put("b", "");
    dir.put("a", "");
    dir.put("B", "");
    dir.put("\xE0", "");  // cp1251 byte above ASCII sorts last
    fs::create_directory(dir.at("c"));
    auto names = getSystem()->listDir(dir.path.c_str());
    std::vector<std::string> got(names.begin(), names.end());
    EXPECT_EQ(got, (std::vector<std::string>{"B", "a", "b", "c", "\xE0"}));
    EXPECT_TRUE(getSystem()->listDir(dir.at("missing").c_str()).empty());
}

TEST(SysDirs, MakeDirsCreatesEveryLevel) {
    FileTempDir dir;
    auto* sys = getSystem();
    const std::string before = basalt::utils::getCurrentDir();
    ASSERT_EQ(basalt::utils::changeDir(dir.path.c_str()), 0);
    EXPECT_TRUE(sys->makeDirs("t/a/b/c"));
    EXPECT_TRUE(fs::is_directory(dir.at("t/a/b/c")));
    // The result tells whether something was created, so a path that already exists in full
    // answers false. In the next call t/a exists and x alone is new, which is enough for true.
    EXPECT_FALSE(sys->makeDirs("t/a/b/c"));  // nothing to create
    EXPECT_TRUE(sys->makeDirs("t/a/x/"));
    EXPECT_TRUE(fs::is_directory(dir.at("t/a/x")));
    ASSERT_EQ(basalt::utils::changeDir(before.c_str()), 0);

    EXPECT_TRUE(sys->makeDirs(dir.at("abs/one/two").c_str()));
    EXPECT_TRUE(fs::is_directory(dir.at("abs/one/two")));
    dir.put("file", "x");
    // A regular file stands where a directory level is needed, so nothing can be created below it.
    EXPECT_FALSE(sys->makeDirs(dir.at("file/sub").c_str()));
    EXPECT_FALSE(sys->makeDirs(""));
    EXPECT_FALSE(sys->makeDirs(nullptr));
}

// Deleting a tree must remove the links inside it and not what they point to. The directory "keep"
// lies outside the tree and is reached through links alone, so its files show whether one was
// followed.
TEST(SysDirs, RemoveDirLeavesLinkTargetsIntact) {
    FileTempDir dir;
    auto* sys = getSystem();
    fs::create_directories(dir.at("keep/inner"));
    dir.put("keep/inner/precious", "data");
    dir.put("keep/file", "data");
    fs::create_directories(dir.at("tree/a/b"));
    dir.put("tree/a/b/f", "x");
    dir.put("tree/top", "x");
    fs::create_directory_symlink(dir.at("keep"), dir.at("tree/a/linkdir"));
    fs::create_symlink(dir.at("keep/file"), dir.at("tree/linkfile"));
    fs::create_symlink(dir.at("nowhere"), dir.at("tree/dangling"));
    // Opening a FIFO for reading blocks until a writer appears, so the removal has to unlink it
    // without opening it.
    ASSERT_EQ(mkfifo(dir.at("tree/fifo").c_str(), 0600), 0);

    EXPECT_TRUE(sys->removeDir(dir.at("tree").c_str()));
    // symlink_status examines the name itself without following a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.at("tree"))));
    EXPECT_EQ(dir.get("keep/inner/precious"), "data");
    EXPECT_EQ(dir.get("keep/file"), "data");

    // A link given as the directory is not followed.
    fs::create_directory_symlink(dir.at("keep"), dir.at("link"));
    EXPECT_FALSE(sys->removeDir(dir.at("link").c_str()));
    EXPECT_EQ(dir.get("keep/inner/precious"), "data");

    EXPECT_FALSE(sys->removeDir(dir.at("keep/file").c_str()));
    EXPECT_FALSE(sys->removeDir(dir.at("missing").c_str()));
    // The root and a bare drive must be turned down before the walk begins, because this call
    // names the real root directory of the machine.
    EXPECT_FALSE(sys->removeDir("/"));
    EXPECT_FALSE(sys->removeDir("C:"));
    EXPECT_TRUE(fs::exists(dir.at("keep/file")));
}

TEST(SysDirs, RemoveDirAnswersTrueWhenPartsCannotBeRemoved) {
    // Nothing below this directory can be deleted, nor the directory itself.
    const char* fixed = "/proc/self/fdinfo";
    ASSERT_TRUE(getSystem()->isDirectory(fixed));
    // True means that the directory was accepted and walked, not that it is gone. Callers who need
    // that must test for it, as the next line does.
    EXPECT_TRUE(getSystem()->removeDir(fixed));
    EXPECT_TRUE(getSystem()->isDirectory(fixed));
    EXPECT_TRUE(getSystem()->isFile("/proc/self/fdinfo/0"));
}

TEST(SysDirs, FileTestsRenameAndDelete) {
    FileTempDir dir;
    auto* sys = getSystem();
    dir.put("old", "new content");
    dir.put("target", "old content");
    fs::create_directory(dir.at("d"));

    EXPECT_TRUE(sys->isFile(dir.at("old").c_str()));
    EXPECT_FALSE(sys->isFile(dir.at("d").c_str()));
    EXPECT_FALSE(sys->isFile(nullptr));
    EXPECT_TRUE(sys->isDirectory((dir.at("d") + "/").c_str()));
    EXPECT_FALSE(sys->isDirectory(dir.at("old").c_str()));
    EXPECT_EQ(sys->getFileSize(dir.at("missing").c_str()), -1);
    struct stat st;
    ASSERT_EQ(stat(dir.at("d").c_str(), &st), 0);
    // The service returns a 32-bit size, so the value from stat is narrowed the same way before
    // the comparison. A directory gets its own size and not -1.
    EXPECT_EQ(sys->getFileSize(dir.at("d").c_str()), static_cast<int32_t>(st.st_size));

    // Renaming onto an existing file replaces it. The failures below return 1, and a directory as
    // the target is one of them.
    EXPECT_EQ(sys->renameFile(dir.at("old").c_str(), dir.at("target").c_str()), 0);
    EXPECT_EQ(dir.get("target"), "new content");
    EXPECT_FALSE(fs::exists(dir.at("old")));
    EXPECT_EQ(sys->renameFile(dir.at("old").c_str(), dir.at("x").c_str()), 1);
    EXPECT_EQ(sys->renameFile(dir.at("target").c_str(), dir.at("d").c_str()), 1);
    EXPECT_EQ(dir.get("target"), "new content");  // a failed rename loses nothing

    // deleteFile handles files alone: a directory is refused and stays, even when it is empty.
    EXPECT_EQ(sys->deleteFile(dir.at("d").c_str()), 1);
    EXPECT_TRUE(fs::is_directory(dir.at("d")));
    EXPECT_EQ(sys->deleteFile(dir.at("missing").c_str()), 1);
    EXPECT_EQ(sys->deleteFile(dir.at("target").c_str()), 0);
    EXPECT_FALSE(fs::exists(dir.at("target")));

    // No file: the time value keeps its initial (current) time.
    const int64_t now = sys->createSystemTime()->getMillis();
    // A directory has no file time here, so the answer is close to the present. The 5000 ms of
    // slack absorb small differences between the two clock readings.
    EXPECT_GE(sys->getFileTime(dir.at("d").c_str())->getMillis(), now - 5000);
}
