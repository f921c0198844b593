/*
 * Keeps log lines in memory so that tests can read them back. A CaptureLogger creates a
 * CaptureImpl as its back end, and its reading methods go through impl() to the list that write
 * fills. The list and the init counter are guarded by the back end's mutex, and readers get
 * copies, which later writes or a clear do not change.
 */
#include "testing/support/CaptureLogger.h"

#include <cstdio>

namespace pvtest {

CaptureImpl::CaptureImpl(int type) : ALoggerImpl(type) {
    setLevel(0);
    setFiltersByLevel(true);
}

const char* CaptureImpl::getClassName() const {
    return CLASS_NAME;
}

// Ignores the properties and only counts the call, so a test can check how often a back end was
// initialized.
bool CaptureImpl::initInstance(const basalt::base::GRefPtr<basalt::utils::prop::AProperties>&) {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_initCount;
    return true;
}

void CaptureImpl::write(int level, const char* text) {
    // With level 3 set, a line of level 2 is dropped and one of level 3 is kept; 8 drops
    // everything. A null text is still recorded, as an empty line.
    const int own = getLevel();
    if (own == 8 || level < own)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(CapturedLine{level, text ? text : ""});
}

std::vector<CapturedLine> CaptureImpl::lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> CaptureImpl::texts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::string> out;
    out.reserve(m_lines.size());
    for (const CapturedLine& line : m_lines)
        out.push_back(line.text);
    return out;
}

// Leaves the init count as it is.
void CaptureImpl::clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
}

int CaptureImpl::initCount() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_initCount;
}

CaptureLogger::CaptureLogger(const char* name) {
    basalt::base::GRefPtr<basalt::logger::ALoggerImpl> impl(new CaptureImpl());
    impl->setName(name);
    setImpl(impl);
}

const char* CaptureLogger::getClassName() const {
    return CLASS_NAME;
}

void CaptureLogger::traceNumbered(const char* fileName) {
    trace(3, "traceNumbered:%s", fileName ? fileName : "");
}

// The unchecked cast relies on the constructor having installed a CaptureImpl, so no other back
// end type may be set on this logger.
CaptureImpl* CaptureLogger::impl() const {
    return static_cast<CaptureImpl*>(getImpl().get());
}

std::string CaptureLogger::joined() const {
    std::string out;
    for (const std::string& text : texts()) {
        if (!out.empty())
            out += '\n';
        out += text;
    }
    return out;
}

// Searches each text by itself; a fragment that spans two lines is found only through joined().
bool CaptureLogger::contains(const std::string& fragment) const {
    for (const std::string& text : texts()) {
        if (text.find(fragment) != std::string::npos)
            return true;
    }
    return false;
}

basalt::base::GRefPtr<CaptureLogger> makeCaptureLogger(const char* name) {
    return basalt::base::GRefPtr<CaptureLogger>(new CaptureLogger(name));
}

std::string hexOf(const std::string& bytes) {
    std::string out;
    // Two digits, a blank and the terminating zero fill the cell exactly. The bytes 0A FF give "0A
    // FF", as the last blank is removed.
    char cell[4];
    for (unsigned char c : bytes) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        out += cell;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

} // namespace pvtest
