// Line settings shared by the two port classes: the accepted rates, parity
// letters, stop bits and byte sizes, and the time-outs of a port.
#pragma once

#include "platform/pv_serial.h"

namespace basalt::io::rs232 {

enum class SerLineCheck { Ok, BadBaud, BadParity, BadStopBits, BadByteSize, BadFlow };

// Flow control as the port classes number it differently.
enum class SerFlowKind { None, Hardware, XonXoff, Invalid };

// Checks in this order: baud rate (110 ... 256000 of the list), parity
// letter (E, M, N, O, S in either case), stop bits (1, 2, 15 for one and a
// half), byte size (7 or 8), flow. Fills *out when every check passes.
SerLineCheck buildLineSettings(int baudRate, char parity, int stopBits, int byteSize, SerFlowKind flow,
                               pv::SerialSettings* out);

// Read interval and read total constant t, write total constant 200 ms,
// multipliers 0.
pv::SerialTimeouts portTimeouts(const pv::SerialTimeouts& current, int t);

} // namespace basalt::io::rs232
