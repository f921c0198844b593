/*
 * Walks the directory entries that match a pattern, one per call. findFirst() splits the pattern
 * into directory and name and opens the walk; findNext() continues it, putting the same directory
 * before each name. Both raise the end flag on entry and lower it only once an entry is found, so
 * early failures also read as the end.
 */
#include "framework/sys/PathIterator.h"

#include "framework/sys/IGSystem.h"
#include "platform/pv_fs.h"

namespace basalt {
namespace sys {

// The destructor leaves system alone, so it must stay alive while findFirst() may run; null is
// allowed.
PathIterator::PathIterator(IGSystem* system)
    : m_pSystem(system), m_nAtEnd(0), m_pWalk(nullptr) {}

PathIterator::~PathIterator() {
    delete m_pWalk;
}

PathIterator::Text PathIterator::findFirst(const Text& pattern) {
    m_nAtEnd = 1;
    try {
        if (m_pWalk != nullptr)
            m_pWalk->close();
        else
            m_pWalk = new pv::FindWalk();
        m_sPattern = pattern;
        if (m_pSystem != nullptr)
            m_pPath = m_pSystem->createPath(pattern.c_str());
        else
            m_pPath = new basalt::impl::simple::sys::GSysPathSymple(pattern.c_str());
        if (m_pPath.isNull())
            return Text();
        std::string name;
        if (!m_pWalk->first(m_pPath->getDirPath(), m_pPath->getFileName(), &name)) {
            m_pWalk->close();
            return Text();
        }
        m_nAtEnd = 0;
        m_sEntry = name;
        return Text(m_pPath->getDirPath() + name);
    } catch (...) {
        return Text();
    }
}

PathIterator::Text PathIterator::findNext() {
    m_nAtEnd = 1;
    try {
        // Without an earlier findFirst() there is no walk yet, so the answer is empty and the end
        // flag stays set.
        if (m_pWalk == nullptr || !m_pWalk->isOpen() || m_pPath.isNull())
            return Text();
        std::string name;
        if (!m_pWalk->next(&name)) {
            m_pWalk->close();
            return Text();
        }
        m_nAtEnd = 0;
        m_sEntry = name;
        return Text(m_pPath->getDirPath() + name);
    } catch (...) {
        return Text();
    }
}

}  // namespace sys
}  // namespace basalt
