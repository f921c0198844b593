/*
 * Translates the line values of a port opening into the platform's serial settings and time-outs.
 * buildLineSettings checks and converts one value after another and stops at the first it refuses,
 * while portTimeouts derives new time-outs from the port's current ones. Neither keeps state or
 * touches a port, so the caller has to apply the results.
 */
#include "framework/io/rs232/SerLineSettings.h"

namespace basalt::io::rs232 {

namespace {

// Only an exact match passes: 9600 is accepted, 9601 is not. Negative rates fail here too, before
// the cast to unsigned.
bool acceptedRate(int rate)
{
    static const int kRates[] = {110,   300,   600,   1200,  2400,  4800,   9600,   14400,
                                 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    for (int r : kRates)
        if (r == rate)
            return true;
    return false;
}

} // namespace

SerLineCheck buildLineSettings(int baudRate, char parity, int stopBits, int byteSize, SerFlowKind flow,
                               pv::SerialSettings* out)
{
    // Filled locally, so a refused value leaves *out unchanged.
    pv::SerialSettings s;
    if (!acceptedRate(baudRate))
        return SerLineCheck::BadBaud;
    s.baudRate = static_cast<uint32_t>(baudRate);
    switch (parity) {
    case 'E': case 'e': s.parity = pv::SerialParity::Even; break;
    case 'M': case 'm': s.parity = pv::SerialParity::Mark; break;
    case 'N': case 'n': s.parity = pv::SerialParity::None; break;
    case 'O': case 'o': s.parity = pv::SerialParity::Odd; break;
    case 'S': case 's': s.parity = pv::SerialParity::Space; break;
    default: return SerLineCheck::BadParity;
    }
    switch (stopBits) {
    case 1: s.stopBits = pv::SerialStopBits::One; break;
    case 2: s.stopBits = pv::SerialStopBits::Two; break;
    case 15: s.stopBits = pv::SerialStopBits::OneAndHalf; break;
    default: return SerLineCheck::BadStopBits;
    }
    if (byteSize != 7 && byteSize != 8)
        return SerLineCheck::BadByteSize;
    s.byteSize = byteSize;
    switch (flow) {
    case SerFlowKind::None: s.flow = pv::SerialFlow::None; break;
    case SerFlowKind::Hardware: s.flow = pv::SerialFlow::Hardware; break;
    case SerFlowKind::XonXoff:
        s.flow = pv::SerialFlow::XonXoff;
        // The ASCII characters DC1 and DC3, the customary XON and XOFF.
        s.xonChar = 0x11;
        s.xoffChar = 0x13;
        break;
    default: return SerLineCheck::BadFlow;
    }
    // With a null out the call only checks the values.
    if (out)
        *out = s;
    return SerLineCheck::Ok;
}

pv::SerialTimeouts portTimeouts(const pv::SerialTimeouts& current, int t)
{
    pv::SerialTimeouts r = current;
    uint32_t v = static_cast<uint32_t>(t);
    r.readInterval = v;
    // With multipliers of 0 the limits do not grow with the byte count: at t 300, reading 1 or 100
    // bytes has the same 300 ms total.
    r.readTotalMultiplier = 0;
    r.readTotalConstant = v;
    r.writeTotalMultiplier = 0;
    r.writeTotalConstant = 200;
    return r;
}

} // namespace basalt::io::rs232
