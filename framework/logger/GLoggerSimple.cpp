/*
 * Chooses the back end once, at construction, and leaves formatting and writing to ALogger. The
 * one operation added here reads a text file piece by piece and sends each piece through trace, so
 * the listing passes through the same back end as other lines.
 */
#include "framework/logger/GLoggerSimple.h"

#include <cstdint>

#include "framework/logger/GLoggerImplCons.h"
#include "framework/logger/GLoggerImplFlDaily.h"
#include "framework/sys/AFile.h"
#include "framework/sys/IGSystem.h"

namespace basalt::impl::simple::logger {

using basalt::base::GRefPtr;
using basalt::logger::ALoggerImpl;
using String = basalt::base::string_new<char>;

GLoggerSimple::GLoggerSimple(int32_t kind, const char* name) {
    if (kind == 3 || kind == 6 || kind == 7)
        setImpl(GRefPtr<ALoggerImpl>(new GLoggerImplFlDaily(name, GLoggerImplFlDaily::MODE_KEEP_OPEN)));
    else
        setImpl(GRefPtr<ALoggerImpl>(new GLoggerImplCons(name)));
}

GLoggerSimple::~GLoggerSimple() = default;

const char* GLoggerSimple::getClassName() const {
    return CLASS_NAME;
}

// Failures are silent: a null name, a missing file, a failed open or an exception ends the
// listing, and lines already logged stay.
void GLoggerSimple::traceNumbered(const char* fileName) {
    try {
        basalt::sys::AGSystem* system = basalt::sys::getSystem();
        if (fileName == nullptr || system == nullptr || !system->isFile(fileName))
            return;
        GRefPtr<basalt::io::file::AFile> file = basalt::io::file::createFile();
        if (file.isNull() || file->open(fileName, basalt::io::file::IFileConst::enRead, 0, 0) != 0)
            return;
        // Only the bytes present at the start are listed, so a file that grows
        // while it is listed (the log itself) still ends the listing.
        const int32_t size = file->getSize();
        // A size past 31 bits reads as negative: no bound is known then.
        const int64_t bound = size > 0 ? size : INT64_MAX;
        // Counts bytes as read, line ends included. With a size of 10 and reads of 6 and 4, the
        // count reaches 10 and a third piece, though read, is not logged.
        int64_t consumed = 0;
        if (size != 0) {
            char buffer[1024];
            int number = 0;
            for (int32_t n = file->readLine(buffer, sizeof buffer); n > 0 && consumed < bound;
                 n = file->readLine(buffer, sizeof buffer)) {
                consumed += n;
                String line(buffer, static_cast<size_t>(n));
                // Only a full CR LF pair is cut: "abc\r\n" becomes "abc", while a lone line feed
                // stays inside the brackets.
                if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
                    line.resize(line.size() - 2);
                trace(3, "line(%02d)=[%s]", number, line.empty() ? "Empty Line!!!" : line.c_str());
                ++number;
            }
        }
        file->close();
    } catch (...) {
    }
}

} // namespace basalt::impl::simple::logger
