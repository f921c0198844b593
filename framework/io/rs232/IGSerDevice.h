// Serial implementation behind a serial device: opens a port with the line
// settings of a serial address and moves bytes with time-outs.
#pragma once

namespace basalt::io::rs232 {

class IGSerDeviceConst {
public:
    virtual ~IGSerDeviceConst() = default;
};

// t: time-out in milliseconds.
class IGSerDevice : public IGSerDeviceConst {
public:
    virtual bool Open(const char* port, int baudRate, int byteSize, char parity, int stopBits, int timeout) = 0;
    // Closes the port when it is open.
    virtual void Close() = 0;
    // The port handle is not empty.
    virtual bool isOpened() = 0;
    virtual int Send(const char* data, int length, int t) = 0;
    virtual int Recv(char* out, int size, int t) = 0;
    virtual int SendByte(int byte, int t) = 0;
    // The byte (0-255) or -1.
    virtual int RecvByte(int t) = 0;
    // The byte (0-255) is delivered first by the next Recv or RecvByte.
    virtual void PutBackByte(int byte) = 0;
};

} // namespace basalt::io::rs232
