// Failure of a socket operation, with its message text.
#pragma once

#include <exception>
#include <string>

class SocketException : public std::exception {
public:
    // With incSysMsg the message gets ":" and, when the calling thread's C
    // run-time error number is not 0, the text of that number (at most 63
    // characters).
    explicit SocketException(const std::string& message, bool incSysMsg = false);
    // The same with an explicit error number in place of the current one.
    SocketException(const std::string& message, bool incSysMsg, int sysErr);
    SocketException(const SocketException&) = default;
    SocketException& operator=(const SocketException&) = default;
    ~SocketException() noexcept override;

    const char* what() const noexcept override;

private:
    void build(const std::string& message, bool incSysMsg, int sysErr);

    std::string m_sMessage;
};
