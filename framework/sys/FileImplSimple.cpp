/*
 * Wraps a stdio stream as a file object and offers a whole-file copy beside it. open turns the
 * mode number into an fopen mode and keeps the native path; reading, writing, seeking and flushing
 * then work on m_pFile, and a null m_pFile marks the object as closed. getSize asks the file
 * system by the kept path, so it needs no open stream. copyFile does not use the class: it asks
 * the system object for its checks and handles two streams of its own.
 */
#include <cerrno>
#include <cstring>

#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_fs.h"

namespace basalt {
namespace io {
namespace file {

basalt::base::GRefPtr<AFile> createFile() {
    return basalt::base::GRefPtr<AFile>(new basalt::impl::simple::io::file::FileImplSimple());
}

namespace {

// Closes its stream on each way out of copyFile, exceptions included; a null f means there is
// nothing to close.
struct StreamCloser {
    FILE* f = nullptr;
    ~StreamCloser() {
        if (f != nullptr)
            fclose(f);
    }
};

}  // namespace

int32_t copyFile(const char* source, const char* target) {
    try {
        basalt::sys::AGSystem* sys = basalt::sys::getSystem();
        if (sys == nullptr || source == nullptr || target == nullptr || !sys->isFile(source))
            return IFileConst::enCopyNoSource;
        const std::string src = pv::nativePath(source);
        const std::string dst = pv::nativePath(target);
        // Copying a file onto itself would delete it first: it already is the copy.
        if (pv::sameFile(src, dst))
            return IFileConst::enCopyOk;
        // The target is opened for appending below, so an old file has to go first or the copy
        // would land behind its content.
        if (sys->isFile(target) && sys->deleteFile(target) != 0)
            return IFileConst::enCopyTargetDelete;

        StreamCloser in, out;
        in.f = fopen(src.c_str(), "rbe");
        if (in.f == nullptr)
            return IFileConst::enCopySourceOpen;
        out.f = fopen(dst.c_str(), "abe");
        if (out.f == nullptr)
            return IFileConst::enCopyTargetOpen;

        char buf[2048];
        while (true) {
            size_t n = fread(buf, 1, sizeof buf, in.f);
            if (n < 1)
                break;
            if (fwrite(buf, 1, n, out.f) != n)
                return IFileConst::enCopyIo;
        }
        // fread gives 0 both at the end of the file and on an error; ferror tells the two apart.
        if (ferror(in.f))
            return IFileConst::enCopyIo;
        if (fflush(out.f) != 0)
            return IFileConst::enCopyIo;
        // The target is closed by hand because fclose can still report a failed write. The pointer
        // is taken from the closer first, or the stream would be closed a second time.
        FILE* f = out.f;
        out.f = nullptr;
        if (fclose(f) != 0)
            return IFileConst::enCopyIo;
        return IFileConst::enCopyOk;
    } catch (...) {
        return IFileConst::enCopyNoSource;
    }
}

}  // namespace file
}  // namespace io

namespace impl {
namespace simple {
namespace io {
namespace file {

FileImplSimple::FileImplSimple() : m_pFile(nullptr) {
    m_pSystem = basalt::sys::getSystem();
}

FileImplSimple::~FileImplSimple() {
    close();
}

bool FileImplSimple::isOpen() {
    return m_pFile != nullptr;
}

int32_t FileImplSimple::open(const char* path, int32_t mode, int32_t textFlag, int32_t /*reserved*/) {
    if (path == nullptr)
        return enErrNoPath;
    if (m_pSystem.isNull())
        return enErrNoSystem;
    // Comes after both checks, so a call refused by them leaves the stream opened earlier in
    // place. From here on the old stream is gone, even if the new open fails.
    close();
    m_sPath = pv::nativePath(path);
    // Text and binary streams are the same here: no newline translation.
    (void)textFlag;
    // The 'e' marks the descriptor close-on-exec, so that started programs do not inherit it. An
    // unknown mode opens for reading.
    const char* how;
    switch (mode) {
    case enRead: how = "rbe"; break;
    case enWrite: how = "wbe"; break;
    case enAppend: how = "abe"; break;
    case enReadUpdate: how = "r+be"; break;
    case enWriteUpdate: how = "w+be"; break;
    case enAppendUpdate: how = "a+be"; break;
    default: how = "rbe"; break;
    }
    // What is written is the program's own (logs, state files, journals):
    // created private, never through a link planted at the name.
    const bool readOnly = std::strcmp(how, "rbe") == 0;
    m_pFile = readOnly ? fopen(m_sPath.c_str(), how) : pv::openOwnFile(m_sPath, how);
    if (m_pFile == nullptr)
        return enErrOpen;
    return enOk;
}

int32_t FileImplSimple::close() {
    if (m_pFile != nullptr) {
        FILE* f = m_pFile;
        // Cleared before fclose, since the stream must not be used again whatever fclose answers.
        // m_sPath stays, so getSize still works after closing.
        m_pFile = nullptr;
        getErrorCode(fclose(f));
    }
    return enOk;
}

int32_t FileImplSimple::getSize() {
    pv::FileInfo info;
    if (m_sPath.empty() || !pv::fileInfo(m_sPath, &info))
        return -1;
    if (info.kind == pv::FileKind::Directory)
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(info.size));
}

// Answers the new position, or the one before the move when the move fails; 0 without a stream.
// Kind 0 moves by count from the current place. Kind 1 with count -1 goes to the end. Kind 2 steps
// back by count, from 100 with count 30 to 70, or goes to the start when count is -1.
int32_t FileImplSimple::seek(int32_t kind, int32_t count) {
    int32_t last = 0;
    if (m_pFile == nullptr)
        return last;
    try {
        const long p = ftell(m_pFile);
        if (p < 0)
            return last;
        last = static_cast<int32_t>(p);
        int r;
        if (kind == 0)
            r = fseek(m_pFile, count, SEEK_CUR);
        else if (kind == 1 && count == -1)
            r = fseek(m_pFile, 0, SEEK_END);
        else if (kind == 1)
            r = fseek(m_pFile, p + count, SEEK_END);
        else if (kind == 2 && count == -1)
            r = fseek(m_pFile, 0, SEEK_SET);
        else if (kind == 2)
            r = fseek(m_pFile, p - count, SEEK_SET);
        else
            r = fseek(m_pFile, 0, SEEK_SET);
        if (r != 0)
            return last;
        const long now = ftell(m_pFile);
        return now < 0 ? last : static_cast<int32_t>(now);
    } catch (...) {
        return last;
    }
}

int32_t FileImplSimple::write(const Text& text) {
    if (m_pFile == nullptr)
        return enErrWrite;
    return fprintf(m_pFile, "%s", text.c_str());
}

int32_t FileImplSimple::write(const char* text) {
    if (m_pFile == nullptr)
        return enErrWrite;
    if (text == nullptr)
        return 0;
    return fprintf(m_pFile, "%s", text);
}

int32_t FileImplSimple::writeBytes(const void* data, int32_t length) {
    if (m_pFile == nullptr)
        return enErrWrite;
    if (data == nullptr || length <= 0)
        return 0;
    try {
        return static_cast<int32_t>(fwrite(data, 1, static_cast<size_t>(length), m_pFile));
    } catch (...) {
        return 0;
    }
}

int32_t FileImplSimple::writeln(const Text& text) {
    if (m_pFile == nullptr)
        return enErrWrite;
    // The two bytes of the line end count too: "abc" answers 5.
    return fprintf(m_pFile, "%s%s", text.c_str(), "\r\n");
}

int32_t FileImplSimple::writeln(const char* text) {
    if (m_pFile == nullptr) {
        if (!m_pSystem.isNull()) {
            if (auto* sys = dynamic_cast<basalt::sys::IGSystem*>(m_pSystem.get()))
                sys->printErr("FileImplSimple::writeln(),exit,enErrWrite");
        }
        return enErrWrite;
    }
    return fprintf(m_pFile, "%s%s", text ? text : "", "\r\n");
}

int32_t FileImplSimple::readBytes(void* buffer, int32_t size) {
    if (m_pFile == nullptr)
        return enErrRead;
    if (buffer == nullptr || size <= 0)
        return 0;
    try {
        return static_cast<int32_t>(fread(buffer, 1, static_cast<size_t>(size), m_pFile));
    } catch (...) {
        return 0;
    }
}

int32_t FileImplSimple::readLine(char* buffer, int32_t size) {
    if (m_pFile == nullptr)
        return enErrRead;
    if (buffer == nullptr || size <= 0)
        return 0;
    try {
        // fgets keeps the '\n' and takes at most size - 1 characters, so a longer line comes in
        // pieces over several calls. An empty line still has its '\n', which sets it apart from
        // the 0 at the end of the file.
        if (fgets(buffer, size, m_pFile) == nullptr) {
            buffer[0] = 0;
            return 0;
        }
        return static_cast<int32_t>(strlen(buffer));
    } catch (...) {
        return 0;
    }
}

bool FileImplSimple::flush() {
    if (m_pFile == nullptr)
        return false;
    return fflush(m_pFile) == 0;
}

int32_t FileImplSimple::getErrorCode(int32_t /*result*/) {
    return 0;
}

}  // namespace file
}  // namespace io
}  // namespace simple
}  // namespace impl
}  // namespace basalt
