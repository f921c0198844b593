// Path objects: a path split into drive, directory, file name and extension,
// each replaceable, joined again on demand. Separators are written '/'.
#pragma once

#include <cstddef>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt {
namespace sys {

class IGSystem;

struct PathParts {
    basalt::base::string_new<char> drive;  // lower case; empty on this platform
    basalt::base::string_new<char> dir;    // with leading and trailing separators
    basalt::base::string_new<char> fname;  // without extension
    basalt::base::string_new<char> ext;    // "." alone: no extension
};

class ASysPath : public basalt::base::GBaseObj {
public:
    using Text = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "ASysPath";
    const char* getClassName() const override { return CLASS_NAME; }

    // Clears, then splits the path as given.
    virtual void setPath(const Text& path) = 0;
    // Clears, then splits the absolute form of the path; answers getFullPath.
    virtual Text setFullPath(const char* path) = 0;

    void clear();
    Text setDrive(const Text& drive);    // stored lower-cased
    Text setDir(const Text& dir);        // '\' stored as '/'
    Text setFileName(const Text& name);
    Text setExt(const Text& ext);        // leading dots dropped, one '.' put in front
    Text getDrive() const { return m_parts.drive; }
    Text getDir() const { return m_parts.dir; }
    Text getDirPath() const;             // drive and directory
    Text getFileName() const;            // name and extension (unless ".")
    Text getFullPath() const;            // all parts joined

    const PathParts& getParts() const { return m_parts; }

protected:
    PathParts m_parts;
    bool m_bFlag = false;
    Text m_sFullPath;
};

// Helpers on '/'-separated texts.
// The part after the last 'c'; the whole text when 'c' does not occur.
const char* afterLast(const char* text, char c);
// The text up to and including the last 'c' (at most 256 characters), in one
// process-wide buffer that the next call overwrites; "." when 'c' does not occur.
const char* dirPart(const char* text, char c);
// The last component; runs of '/' count as one, a trailing '/' stays with the
// component ("a/b/" gives "b/"), "/" gives "/".
const char* baseName(const char* text);
// Copies baseName(text) into dest (at most destSize - 1 characters) and, when
// it holds a '.' and is at least 2 characters long, cuts it at its last '.'.
char* stripExt(char* dest, size_t destSize, const char* text);

}  // namespace sys

namespace impl {
namespace simple {
namespace sys {

class GSysPathSymple : public basalt::sys::ASysPath {
public:
    static constexpr const char CLASS_NAME[] = "GSysPathSymple";

    GSysPathSymple();
    explicit GSysPathSymple(const char* path);  // setFullPath
    const char* getClassName() const override { return CLASS_NAME; }

    void setPath(const Text& path) override;
    Text setFullPath(const char* path) override;

private:
    void split(const Text& path);
    basalt::sys::IGSystem* m_pSystem;
};

}  // namespace sys
}  // namespace simple
}  // namespace impl
}  // namespace basalt
