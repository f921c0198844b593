// What a peer sent before the library's next message (the late answer of an
// earlier request, a host's answer to a block whose read already gave up)
// answers nothing that follows: it is read off the line and dropped, and the
// log says how much.
#pragma once

#include <cstdint>
#include <string>

namespace basalt::io {
class IDevice;
}
namespace basalt::logger {
class ILogger;
}

namespace prot::impl::pinpad {

class PpStaleInput {
public:
    // At most this many bytes are read off one line at a time: a peer that
    // keeps sending is not waited out.
    static constexpr int32_t DROP_MAX = 65536;

    // Reads whatever the device already holds, without waiting, and drops
    // it; the number of bytes dropped (logged with the text when above 0).
    // With quietMs above 0 it reads on until the line has been quiet that
    // long (a line just opened, whose peer sends at once): each read waits
    // at most quietMs, all of them together at most maxMs (quietMs when 0).
    static int32_t drop(basalt::io::IDevice* dev, basalt::logger::ILogger* log, const char* pszWhat,
                        int32_t quietMs = 0, int32_t maxMs = 0);

    // How the last request on a pin pad's line (named by
    // ProtPpConnHelper::lineName) ended, for the process: clean when the pin
    // pad closed it with its own closing command, nothing of the run having
    // failed, been cut or cancelled. A line no request of the process used
    // counts as not clean.
    static void markLineEnd(const std::string& line, bool clean);
    static bool lineEndedClean(const std::string& line);

    // Before a request: what the line holds is read off without waiting
    // when the last request on it ended clean and nothing came since;
    // otherwise (or when that read found bytes) it is read off until the
    // line has been quiet quietMs, within maxMs. The bytes dropped.
    static int32_t dropBeforeRequest(basalt::io::IDevice* dev, basalt::logger::ILogger* log, const char* pszWhat,
                                     const std::string& line, int32_t quietMs, int32_t maxMs);
};

} // namespace prot::impl::pinpad
