// Files over the C runtime's buffered streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt {
namespace io {
namespace file {

class IFileConst {
public:
    // Result codes.
    enum : int32_t {
        enOk = 0,
        enErrNoPath = 1,      // no path given
        enErrNoSystem = 2,    // no system service bound
        enErrOpen = 13,       // the stream cannot be opened
        enErrRead = 14,       // a read with no open file
        enErrWrite = 18       // a write with no open file
    };
    // Open modes; the text flag picks "t" or "b". Any other mode opens "rb".
    enum : int32_t {
        enRead = 1,          // "r"
        enWrite = 2,         // "w" (created or emptied)
        enAppend = 3,        // "a"
        enReadUpdate = 4,    // "r+"
        enWriteUpdate = 5,   // "w+"
        enAppendUpdate = 6   // "a+"
    };
    // Results of copyFile.
    enum : int32_t {
        enCopyOk = 0,
        enCopyNoSource = 1,       // the source is no file, or the copy raised
        enCopyTargetDelete = 2,   // an existing target cannot be deleted
        enCopySourceOpen = 3,
        enCopyTargetOpen = 4,
        enCopyIo = 5              // reading the source or writing the target failed
    };

protected:
    ~IFileConst() = default;
};

class AFile : public basalt::base::GBaseObj, public IFileConst {
public:
    using Text = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "AFile";
    const char* getClassName() const override { return CLASS_NAME; }

    virtual bool isOpen() = 0;
    // Closes any open stream, stores the path and opens it; 0, 1, 2 or 13.
    virtual int32_t open(const char* path, int32_t mode, int32_t textFlag, int32_t reserved = 0) = 0;
    virtual int32_t close() = 0;
    // Size of the file at the stored path (low 32 bits); -1 when there is none.
    virtual int32_t getSize() = 0;
    // kind 0: count from here; kind 1, -1: to the end; kind 2, -1: to the start;
    // kind 2, n: n back from here. Answers the new position.
    virtual int32_t seek(int32_t kind, int32_t count) = 0;
    virtual int32_t write(const Text& text) = 0;
    virtual int32_t write(const char* text) = 0;
    virtual int32_t writeBytes(const void* data, int32_t length) = 0;
    // The text and "\r\n".
    virtual int32_t writeln(const Text& text) = 0;
    virtual int32_t writeln(const char* text) = 0;
    virtual int32_t readBytes(void* buffer, int32_t size) = 0;
    // One line, line end kept, at most size - 1 characters; its length.
    virtual int32_t readLine(char* buffer, int32_t size) = 0;
    virtual bool flush() = 0;
    virtual int32_t getErrorCode(int32_t result) = 0;

    const Text& getPath() const { return m_sPath; }

protected:
    Text m_sPath;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef1;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pRef2;
    basalt::base::GRefPtr<basalt::base::GBaseObj> m_pSystem;
};

// A new file object (closed).
basalt::base::GRefPtr<AFile> createFile();
// Copies source to target, replacing the target; see IFileConst's copy results.
int32_t copyFile(const char* source, const char* target);

}  // namespace file
}  // namespace io

namespace impl {
namespace simple {
namespace io {
namespace file {

class FileImplSimple : public basalt::io::file::AFile {
public:
    static constexpr const char CLASS_NAME[] = "FileImplSimple";

    FileImplSimple();
    // Closes a stream that is still open.
    ~FileImplSimple() override;
    FileImplSimple(const FileImplSimple&) = delete;
    FileImplSimple& operator=(const FileImplSimple&) = delete;
    const char* getClassName() const override { return CLASS_NAME; }

    bool isOpen() override;
    int32_t open(const char* path, int32_t mode, int32_t textFlag, int32_t reserved = 0) override;
    int32_t close() override;
    int32_t getSize() override;
    int32_t seek(int32_t kind, int32_t count) override;
    int32_t write(const Text& text) override;
    int32_t write(const char* text) override;
    int32_t writeBytes(const void* data, int32_t length) override;
    int32_t writeln(const Text& text) override;
    int32_t writeln(const char* text) override;
    int32_t readBytes(void* buffer, int32_t size) override;
    int32_t readLine(char* buffer, int32_t size) override;
    bool flush() override;
    int32_t getErrorCode(int32_t result) override;

private:
    FILE* m_pFile;
};

}  // namespace file
}  // namespace io
}  // namespace simple
}  // namespace impl
}  // namespace basalt
