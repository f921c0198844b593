/*
 * Writes texts to the stdio stream in m_pStream. write does the work under the object's lock and
 * flushes after each text; writeLn sends the text and then the line end through it. The
 * constructor leaves the stream null, and write answers -1 as long as it is.
 */
#include <cstring>

#include "framework/base/GMutex.h"
#include "framework/sys/IGSystem.h"
#include "framework/sys/IWriter.h"

namespace basalt {
namespace impl {
namespace simple {
namespace io {
namespace cons {

GConsoleWriter::GConsoleWriter(int /*kind*/) : m_pStream(nullptr), m_bFlag(false) {}

GConsoleWriter::~GConsoleWriter() {
    close();
}

bool GConsoleWriter::isOpen() {
    return true;
}

void GConsoleWriter::close() {
    if (m_pStream != nullptr) {
        fclose(m_pStream);
        m_pStream = nullptr;
    }
}

int GConsoleWriter::write(const char* text) {
    basalt::base::GSynchronized guard(this);
    // A stream that once failed keeps its error mark, as nothing here clears it, so later writes
    // answer -1 as well.
    if (m_pStream == nullptr || ferror(m_pStream))
        return -1;
    if (text == nullptr || *text == 0)
        return -1;
    size_t len = strlen(text);
    size_t n = fwrite(text, 1, len, m_pStream);
    flush();
    return static_cast<int>(n);
}

int GConsoleWriter::writeLn(const char* text) {
    try {
        if (basalt::sys::getSystem() == nullptr)
            return -1;
        int a = write(text);
        int b = write("\r\n");
        if (b == -1)
            return -1;
        return a + b;
    } catch (...) {
        printf("GConsoleWriter::writeLn:Unknown exception!");
        return -1;
    }
}

int GConsoleWriter::flush() {
    return fflush(m_pStream);
}

}  // namespace cons
}  // namespace io
}  // namespace simple
}  // namespace impl
}  // namespace basalt
