// Protocol addresses: a framework address of the device layer with a kind by
// which the connection helpers choose serial, device (USB) or TCP/TLS
// handling.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"
#include "framework/io/AAddr.h"
#include "framework/logger/ILogger.h"

namespace prot::base {

// Kinds of protocol addresses.
class IAddrConst {
public:
    enum EnAddrKind : int32_t {
        enAddrKindNotDef = 0,
        enAddrKindRs232 = 1,    // serial port
        enAddrKindDevice = 2,   // any device address (USB)
        enAddrKindTcpip = 3,    // TCP/IP (or a shared device address)
        enAddrKindTcpipSsl = 4, // TCP/IP with TLS
    };
};

class APrAddr : public basalt::base::GBaseObj, public IAddrConst {
public:
    using String = basalt::base::string_new<char>;
    using AddrRef = basalt::base::GRefPtr<basalt::io::AAddr>;

    static constexpr const char CLASS_NAME[] = "APrAddr";
    const char* getClassName() const override { return CLASS_NAME; }

    explicit APrAddr(int32_t kind) : m_nKind(kind) {}
    ~APrAddr() override = default;
    APrAddr(const APrAddr&) = delete;
    APrAddr& operator=(const APrAddr&) = delete;

    // ---- slots after those of the counted object
    // Text form of the address; empty here.
    virtual String toString() { return String(); }
    // Writes the address to the logger (null: nothing).
    virtual void trace(basalt::logger::ILogger* logger) = 0;
    // The wrapped framework address.
    virtual AddrRef getAddr() = 0;
    // Replaces the address by one read from the text; -1 here.
    virtual int parse(const char* text) {
        (void)text;
        return -1;
    }

    int32_t getKind() const { return m_nKind; }

protected:
    int32_t m_nKind;
};

// Any framework address: kind 2 when made from a plain pointer (the USB
// address of the link parameters), kind 3 when made from a counted reference.
class PrAddrBase : public APrAddr {
public:
    static constexpr const char CLASS_NAME[] = "PrAddrBase";
    const char* getClassName() const override { return CLASS_NAME; }

    explicit PrAddrBase(basalt::io::AAddr* addr);
    explicit PrAddrBase(const AddrRef& addr);
    ~PrAddrBase() override;

    // The wrapped address's own trace, without lines of its own.
    void trace(basalt::logger::ILogger* logger) override;
    AddrRef getAddr() override { return m_pAddr; }

private:
    AddrRef m_pAddr;
};

} // namespace prot::base
