// Serial-line address: port name and line settings.
#pragma once

#include <cstdint>

#include "framework/io/AAddr.h"

namespace basalt::io::rs232 {

class AddrRs232 : public basalt::io::AAddr {
public:
    static constexpr const char CLASS_NAME[] = "AddrRs232";

    // "1", 115200, 8, 'N', 1, 200
    AddrRs232();
    AddrRs232(const char* port, int32_t baudRate, int32_t byteSize, char parity, int32_t stopBits,
              int32_t timeOut);
    ~AddrRs232() override = default;

    const char* getClassName() const override;
    // Answers this object for "AddrRs232" only.
    basalt::base::IGUnk* getInterface(const char* name) override;

    void trace(basalt::logger::ILogger* log) override;
    // Port, baud rate, byte size, parity, stop bits, time-out separated by ","
    // ("1,115200,8,N,1,200"); a parity character 0 is written as an empty field.
    String toString() override;
    // Fields in the order of toString; absent fields leave their members
    // unchanged. 0 for a null text, else 1.
    int parse(const char* text, basalt::logger::ILogger* log) override;

    String getPort() const { return sPort; }
    void setPort(const char* port) { sPort = port; }
    int32_t getBaudRate() const { return nBaudRate; }
    void setBaudRate(int32_t v) { nBaudRate = v; }
    int32_t getByteSize() const { return nByteSize; }
    void setByteSize(int32_t v) { nByteSize = v; }
    char getParity() const { return cParity; }
    void setParity(char c) { cParity = c; }
    int32_t getStopBits() const { return nStopBits; }
    void setStopBits(int32_t v) { nStopBits = v; }
    // Last setting of the port, handed on unchanged (milliseconds).
    int32_t getTimeOut() const { return nTimeOut; }
    void setTimeOut(int32_t v) { nTimeOut = v; }

private:
    String parityText() const;

    String sPort;
    int32_t nBaudRate;
    int32_t nByteSize;
    char cParity;
    int32_t nStopBits;
    int32_t nTimeOut;
};

} // namespace basalt::io::rs232
