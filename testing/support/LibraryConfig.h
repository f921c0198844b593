// Pieces of the payment library's configuration file for a test run against
// a simulated pin pad: its line (TCP on loopback or a serial path) and the
// work directory that takes the library's data and its debug log. Lines
// are "key = value" ended by CR LF.
#pragma once

#include <string>

namespace pvtest {

inline std::string pinpadLineConfig(bool tcp, int port, const std::string& serialPath) {
    if (tcp)
        return "vantor.pinpad.line.type = ip\r\n"
               "vantor.pinpad.line.ip = 127.0.0.1\r\n"
               "vantor.pinpad.line.port = " +
               std::to_string(port) + "\r\n";
    return "vantor.pinpad.line.type = rs232\r\n"
           "vantor.pinpad.port = " +
           serialPath + "\r\n";
}

inline std::string workDirConfig(const std::string& workDir) {
    return "prot.db.dsn = " + workDir + "/\r\n"
           "log.file.name = " + workDir + "/payvantor.log\r\n"
           "log.level = debug\r\n";
}

}  // namespace pvtest
