// Walk over the directory entries that match a path pattern ("dir/*.txt").
#pragma once

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/sys/ASysPath.h"

namespace pv {
class FindWalk;
}

namespace basalt {
namespace sys {

class IGSystem;

class PathIterator : public basalt::base::GBaseObj {
public:
    using Text = basalt::base::string_new<char>;
    static constexpr const char CLASS_NAME[] = "PathIterator";

    explicit PathIterator(IGSystem* system);
    ~PathIterator() override;
    PathIterator(const PathIterator&) = delete;
    PathIterator& operator=(const PathIterator&) = delete;
    const char* getClassName() const override { return CLASS_NAME; }

    // Starts a walk over the pattern; answers the first entry as the
    // pattern's directory followed by the entry's name ("." and ".."
    // included), or an empty text with the end flag set.
    Text findFirst(const Text& pattern);
    Text findNext();
    // Set when the last find had no further match.
    bool isAtEnd() const { return m_nAtEnd != 0; }

private:
    IGSystem* m_pSystem;
    int m_nAtEnd;
    Text m_sPattern;
    basalt::base::GRefPtr<ASysPath> m_pPath;
    pv::FindWalk* m_pWalk;
    Text m_sEntry;
};

}  // namespace sys
}  // namespace basalt
