// The answer files of a synchronous request: "aresult.txt" (the answer line),
// "arecimg.txt" (the shaped receipt) and "arecpar.txt" (the result
// parameters), each named by the value of "vantor.rec.path" followed directly
// by the file name.
#pragma once

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}
namespace basalt::sys {
class IGSystem;
}

namespace vantor::req {

class VantorAnswerFiles {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char FILE_RESULT[] = "aresult.txt";
    static constexpr const char FILE_RECIMG[] = "arecimg.txt";
    static constexpr const char FILE_RECPAR[] = "arecpar.txt";

    // recPath: the value of "vantor.rec.path" (empty: no answer files).
    VantorAnswerFiles(basalt::sys::IGSystem* sys, basalt::logger::ILogger* logger, const String& recPath);

    bool isSet() const { return !m_sRecPath.empty(); }
    // Whether the value names an existing directory (files are written then).
    bool isDirectory() const;
    const String& resultPath() const { return m_sResult; }
    const String& imagePath() const { return m_sImage; }
    const String& paramsPath() const { return m_sParams; }

    // At the request's start: logs the paths and removes the three files
    // (or logs that the key is not set). False when a file that exists
    // cannot be removed (the path and the reason in the log): the request
    // is then refused, since that file would read as its answer.
    bool prepare();
    // At the request's end: when the value names a directory, writes the
    // three texts, each through a temporary name renamed over the file (a
    // file that cannot be written is said in the log with the reason, and
    // the old one stays removed).
    void write(const String& answer, const String& receipt, const String& params);

    // A regular file at path is deleted: 0 when deleted, 1 when the deletion
    // failed; -1 when there is no such file (and when a failure is caught).
    static int removeFile(basalt::sys::IGSystem* sys, const char* path);
    // Writes exactly the text (binary, no terminating zero, no added line
    // end) to "<path>.tmp" and renames it over path. False when a step fails
    // (errno tells why); the temporary file is then removed.
    static bool writeFile(const char* path, const String& text);

private:
    basalt::sys::IGSystem* m_pSys;
    basalt::logger::ILogger* m_pLogger;
    String m_sRecPath;
    String m_sResult;
    String m_sImage;
    String m_sParams;
};

} // namespace vantor::req
