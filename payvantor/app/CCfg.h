// Where the runtime finds the terminal's TLS files when the configuration
// names none: "cert/term/" (terminal certificates) and "cert/ca/" (CA files)
// below the directory of the running program.
#pragma once

#include "framework/base/string_new.h"

namespace payvantor::app {

class CCfg {
public:
    using String = basalt::base::string_new<char>;

    // Directory of the program that runs the library (/proc/self/exe), up to
    // and including its last '/' (or '\'); empty when the path has neither.
    static String ModuleDir();
    // LastCertInDir of ModuleDir() + "cert/term/".
    static String TermCertFile();
    // LastFileInDir of ModuleDir() + "cert/ca/".
    static String CaCertFile();
    // Full path of the currently valid certificate file of the directory
    // that expires last (on equal expiry the one enumerated later), or empty.
    static String LastCertInDir(const char* dir);
    // Full path of the most recently written file of the directory (never a
    // directory), or empty.
    static String LastFileInDir(const char* dir);
};

} // namespace payvantor::app
