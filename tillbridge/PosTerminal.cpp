/*
 * Runs one card operation through a library loaded at run time and leaves the outcome as text
 * files beside the executable. ExecTransaction1 drives numbered steps in a fixed order: find the
 * directory, clear earlier answers, load the library, parse the command line, open a session, send
 * the request, save the receipt data, release the session. A step that fails ends the sequence,
 * yet the result file is still attempted, so a caller can read an answer after a failure too. The
 * steps hand data on through members such as m_sDirExe, m_api, m_nSessId and m_sPpResponce.
 * SetRespCode records the program's own failures; a number leading the library's answer replaces
 * them in m_nRespCode, the returned code.
 */
#include "tillbridge/PosTerminal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <type_traits>

#include "framework/base/GStringUtils.h"
#include "framework/base/StrictNumber.h"
#include "platform/pv_dl.h"
#include "platform/pv_fs.h"
#include "platform/pv_process.h"
#include "tillbridge/TillLog.h"

using namespace tillbridge;

namespace {

struct CodeName {
    int code;
    const char* name;
};

// Searched by value, not indexed, because the codes jump from 20 to 981. A failure reported
// without a message takes its text in the result file from here.
const CodeName kCodeNames[] = {
    {0, "OK"},
    {1, "CARD_ERR_EXE_PATH"},
    {2, "CARD_ERR_CMDLINE_ARG"},
    {3, "CARD_ERR_CMDLINE_PARSE"},
    {4, "CARD_ERR_PAR_COUNTER"},
    {5, "CARD_ERR_UNHANDLED_SYNCH"},
    {6, "CARD_ERR_UNHANDLED_ASYNCH"},
    {7, "CARD_ERR_UNHANDLED_ANSWER"},
    {8, "CARD_ERR_SESSION"},
    {9, "CARD_ERR_PP_RESPONCE"},
    {10, "CARD_ERR_PATH_LIBRARY"},
    {11, "CARD_ERR_LOAD_LIBRARY"},
    {12, "CARD_ERR_CMDLINE_CNTPAR"},
    {13, "CARD_ERR_GET_FUNCTION"},
    {14, "CARD_ERR_OBJECT_NOT_INITIALIZE"},
    {15, "CARD_ERR_INSTANCE_NOT_INITIALIZE"},
    {16, "CARD_ERR_CMD_GETVERS"},
    {17, "CARD_ERR_CMD_GETRC"},
    {18, "CARD_ERR_RECPAR"},
    {19, "CARD_ERR_RECIMG"},
    {20, "CARD_ERR_RETCODE_DSCR"},
    {981, "CARD_ERR_SYSTEM"},
};

// Indexed directly by the step number in beginStep, so the order must match the switch in
// ExecTransaction1; entry 10 is the result file, written after the loop.
const char* const kStepNames[] = {
    "Not def!",
    "Get the full path of the executable",
    "Initialize instance",
    "Pre-deletes all the old files of answers",
    "Load payvantor dll!",
    "Parse command line!",
    "Call vaInitInstance!",
    "Call vaAuthRequest!",
    "Create response data to Ecr!",
    "Call vaReleaseInstance!",
    "Create response code to Ecr!",
};

const char* const kLibraryFile = "payvantor_tls.so";
// The default only: -c replaces the whole path during parsing, which comes before vaInitInstance
// reads it.
const char* const kConfigFile = "payvantor.cfg";
// These three are written into m_sDirExe. A further answer file has to join the list in
// RemoveEcrFiles as well, or a copy from an earlier run would outlive the cleanup.
const char* const kResultFile = "aresult.txt";
const char* const kReceiptFile = "arecimg.txt";
const char* const kParamsFile = "arecpar.txt";

// The poll limit of the asynchronous run, in seconds.
constexpr long kAsyncCancelAfter = 20;

const char* boolText(bool b) { return b ? "true" : "false"; }

// A text the library handed out, copied before the next call.
std::string copyText(const char* text) { return text ? std::string(text) : std::string(); }

// Tests the shape of the sequences only: lead bytes and their continuation bytes, not overlong
// forms or code point ranges. The text must end in a zero byte; a sequence cut short meets that
// zero, fails the continuation test and stops the scan before it runs past the end.
bool validUtf8(const unsigned char* s) {
    while (*s) {
        // The high bits of the lead byte give the number of bytes that follow: 110 means one, 1110
        // two, 11110 three. A continuation byte in the lead position matches none of them and
        // gives -1.
        int extra = *s < 0x80 ? 0 : (*s >> 5) == 0x6 ? 1 : (*s >> 4) == 0xE ? 2 : (*s >> 3) == 0x1E ? 3 : -1;
        if (extra < 0)
            return false;
        ++s;
        for (int i = 0; i < extra; ++i, ++s)
            if ((*s & 0xC0) != 0x80)
                return false;
    }
    return true;
}

// The options that take the next argument as their value.
bool takesValue(const std::string& arg) {
    // Must name the same options that ParseCmdLine reads through optionValue. If one were absent
    // here, tillbridgeWantsUsage would count its value as a positional, and tillbridgeAsksHelp
    // could take that value for a help option.
    return arg == "-c" || arg == "-cfg" || arg == "-d" || arg == "-dll" || arg == "-l" || arg == "-llen";
}

// A request value goes into the line as one piece: a blank would split it
// into several, and a control byte has no place in a request line. A value
// that begins with "[" (the password dialog's parameters of operation 43,
// which the library reads up to their "]") keeps its blanks up to its
// closing "]".
bool isOnePiece(const std::string& value) {
    // For "[1 2] 3" close is 4: the blank at 2 passes and the one at 5 fails. Without a closing
    // "]" close stays npos, and then every blank fails.
    const size_t close = !value.empty() && value[0] == '[' ? value.find(']') : std::string::npos;
    for (size_t i = 0; i < value.size(); ++i) {
        // Compared as unsigned, since CP1251 letters lie above 0x7F and would be negative in a
        // signed char, hence below ' ' and refused as control bytes.
        const unsigned char b = static_cast<unsigned char>(value[i]);
        if (b < ' ' || b == 0x7F || (b == ' ' && (close == std::string::npos || i > close)))
            return false;
    }
    return true;
}

// A negative number ("-5000") is a value, not an option: it keeps its place in
// the request line, and the library answers it.
bool isValueArg(const std::string& arg) {
    // An empty argument counts as a value too: it holds its position, and requestLine later sends
    // "0" for it. A lone "-" does not count and is passed over as an unknown option.
    return arg.empty() || arg[0] != '-' || (arg.size() > 1 && arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

// Printed on stderr in two cases that exclude each other: by ExecTransaction1 when there are fewer
// than three positionals, and by ParseCmdLine when there are enough but one cannot be read.
const char* const kTillbridgeUsage =
    "usage: tillbridge [-a] [-c <cfg>] [-l <bytes>] [-v] [-r] [-h] <protocol id> <value1> <value2>"
    " [<value3> [<value4> [<value5>]]]\n"
    "  <protocol id> is a whole decimal number. The library is sent value1 to value5, each followed\n"
    "  by a blank, as typed (a negative number as well); a value not given is sent as \"0\": for\n"
    "  protocol 15 value3 is the amount (0), value4 the receipt number (0) and value5 the piece after\n"
    "  it (\"0\", read as an RRN of 0). A sixth value and later ones are dropped, so an RRN that would\n"
    "  come sixth (\"1 2 10000 25 n <RRN>\") cannot be passed. Protocols 16 and 17 need value5, the\n"
    "  currency (\"643\"): the \"0\" sent in its place is no currency, and the library answers 985.\n"
    "  A value that holds a blank or a control byte fails the parse, except the blanks of a value that\n"
    "  begins with \"[\" up to its closing \"]\" (the password dialog of operation 43:\n"
    "  '[\"title\" 1 1 4 8 \"salt\"]'). -h prints this text, removes the answer files of an earlier run\n"
    "  and does nothing else.\n"
    "  e.g. tillbridge 15 1 1 10000 25   (protocol 15: cash register 1, purchase, 100.00, receipt 25)\n";

// The value of an option is stepped over, so in "-c -h" the "-h" is a configuration path and not a
// call for help.
bool tillbridgeAsksHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = tillbridgeLowerArg(argv[i]);
        if (arg == "-h" || arg == "-help" || arg == "--help")
            return true;
        if (takesValue(arg))
            ++i;
    }
    return false;
}

bool tillbridgeWantsUsage(int argc, char** argv) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = tillbridgeLowerArg(argv[i]);
        if (isValueArg(arg))
            ++positional;
        else if (takesValue(arg))
            ++i;
    }
    return positional < 3;
}

// Returns nullptr for a code that is not in the table; SetRespCode then leaves its default text in
// place.
const char* tillbridgeCodeName(int code) {
    for (const CodeName& c : kCodeNames)
        if (c.code == code)
            return c.name;
    return nullptr;
}

// Brings an argument to lower-case CP1251, one byte a letter, so that options match in either
// case. A null argument becomes an empty string.
std::string tillbridgeLowerArg(const char* arg) {
    std::string text = arg ? arg : "";
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
    // Text that is not ASCII is converted only if it has the form of UTF-8; otherwise its bytes
    // are kept as single-byte text. The bytes C4 E0 stay as they are, because E0 cannot continue
    // the sequence that C4 opens.
    if (!ascii && validUtf8(reinterpret_cast<const unsigned char*>(text.c_str())))
        text = basalt::base::GStringUtils::convertString(nullptr, "UTF-8", "CP1251", text.c_str());
    for (char& c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        // In CP1251 the capitals at C0 to DF lie 0x20 below their small letters, the same distance
        // as in ASCII. The UTF-8 pair D0 94 was converted to C4 above and becomes E4 here.
        if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF))
            c = static_cast<char>(b + 0x20);
    }
    return text;
}

// The program's path and the time are held as callables and asked for during the run: the path in
// step 1, the clock at each poll of DoRequestAsynch, where it counts whole seconds.
PosTerminal::PosTerminal()
    : exePathSource([] { return pv::executablePath(); }), clock([] { return time(nullptr); }) {}

PosTerminal::~PosTerminal() = default;

// Folds a detailed code into the two results a caller sees. A failure gives m_nRespCode 981
// whatever the code, while the detail survives in m_nErrorLock and, where no message is passed, in
// m_sRespMsg. Code 11 alone leads to "981 CARD_ERR_LOAD_LIBRARY" in the result file. Each call
// overwrites the one before, so the last failure is the one reported. Returns the code it was
// given.
int PosTerminal::SetRespCode(int code, const char* message) {
    m_nRespCode = CARD_ERR_SYSTEM;
    m_sRespMsg = "CARD_ERR_SYSTEM";
    m_nErrorLock = code;
    // The version and the code list are requests that succeeded, so they count as 0 and their text
    // becomes the message.
    if (code == CARD_OK || code == CARD_ERR_CMD_GETVERS || code == CARD_ERR_CMD_GETRC) {
        m_nRespCode = 0;
        m_sRespMsg = message ? message : "OK";
    } else {
        logLine(kLogFile, "m_nErrorLock=%d", code);
        // A message given with a failure goes to the log and the console only; m_sRespMsg keeps
        // "CARD_ERR_SYSTEM" in that case.
        if (message) {
            logLine(kBoth, "Error=%d, %s", code, message);
        } else if (const char* name = tillbridgeCodeName(code)) {
            m_sRespMsg = name;
        }
    }
    logLine(kLogFile, "m_nRespCode=%d,m_sRespMsg=%s", m_nRespCode, m_sRespMsg.c_str());
    return code;
}

// Derives the paths from the executable's own place, not from the current directory:
// "/opt/till/tillbridge" gives m_sDirExe "/opt/till/" with its slash kept, so file names can be
// appended directly. A path without a slash, an empty one included, fails.
bool PosTerminal::InitInstance(const std::string& exePath) {
    logLine(kLogFile, "InitInstance(),enter!");
    bool ok = false;
    const size_t slash = exePath.rfind('/');
    if (slash == std::string::npos) {
        SetRespCode(CARD_ERR_EXE_PATH);
    } else {
        m_sDirExe = exePath.substr(0, slash + 1);
        m_sFullDllName = m_sDirExe + kLibraryFile;
        m_sPathCfgFile = m_sDirExe + kConfigFile;
        logLine(kLogFile, "szFullDllName=%s", m_sFullDllName.c_str());
        logLine(kLogFile, "m_sPathCfgFile=%s", m_sPathCfgFile.c_str());
        ok = true;
    }
    logLine(kLogFile, "InitInstance(),exit! bRet=%s", boolText(ok));
    return ok;
}

bool PosTerminal::RemoveEcrFiles() {
    logLine(kLogFile, "RemoveEcrFiles(),enter");
    bool removed = true;
    for (const char* name : {kResultFile, kReceiptFile, kParamsFile}) {
        const std::string path = m_sDirExe + name;
        logLine(kLogFile, "Remove file:%s", path.c_str());
        // A file that stays would read as this run's answer.
        if (!pv::removeIfPresent(path)) {
            logLine(kLogFile, "The answer file %s cannot be removed (%s)!", path.c_str(), std::strerror(errno));
            // The loop goes on after a failure, so the remaining old answers are still cleared and
            // each file that stays is logged.
            removed = false;
        }
    }
    logLine(kLogFile, "RemoveEcrFiles(),exit!");
    return removed;
}

// Loads the library and binds its functions into m_api. m_bIsLoadDll becomes true only when every
// symbol was found, and CreateResultFile tests it before calling through the table.
bool PosTerminal::GetDllApi() {
    logLine(kLogFile, "GetDllApi(),enter");
    try {
        std::string error;
        m_hModule = pv::libOpen(m_sFullDllName, std::string(), &error);
        if (m_hModule == nullptr) {
            logLine(kLogFile, "Cannot load %s: %s", m_sFullDllName.c_str(), error.c_str());
            std::fprintf(stderr, "tillbridge: cannot load the library %s: %s\n", m_sFullDllName.c_str(), error.c_str());
            SetRespCode(CARD_ERR_LOAD_LIBRARY);
        } else {
            bool all = true;
            // After the first missing symbol no more are looked up and the remaining slots become
            // null, so a table with gaps is never reported as loaded.
            auto bind = [&](auto& slot, const char* name) {
                void* p = all ? pv::libSymbol(m_hModule, name) : nullptr;
                if (p == nullptr)
                    all = false;
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(p);
            };
            bind(m_api.vaGetVersion, "vaGetVersion");
            bind(m_api.vaGetVersionDescription, "vaGetVersionDescription");
            bind(m_api.vaGetLastError, "vaGetLastError");
            bind(m_api.vaGetErrorDescription, "vaGetErrorDescription");
            bind(m_api.vaInitInstance, "vaInitInstance");
            bind(m_api.vaReleaseInstance, "vaReleaseInstance");
            bind(m_api.vaAuthRequest, "vaAuthRequest");
            bind(m_api.vaAuthRequestAsync, "vaAuthRequestAsync");
            bind(m_api.vaGetOpStatus, "vaGetOpStatus");
            bind(m_api.vaGetAuthReceipt, "vaGetAuthReceipt");
            bind(m_api.vaGetAuthResult, "vaGetAuthResult");
            if (all)
                m_bIsLoadDll = true;
            else
                SetRespCode(CARD_ERR_GET_FUNCTION);
        }
    } catch (...) {
        SetRespCode(CARD_ERR_UNHANDLED_ANSWER);
    }
    logLine(kLogFile, "GetDllApi(),exit!m_bIsLoadDll=%s", boolText(m_bIsLoadDll));
    return m_bIsLoadDll;
}

// Fills the protocol id, the values and the options from the arguments. It needs the library
// already bound, because -v and -r call it on the spot. "15 1 1 10000 25" gives protocol 15 and
// the values "1", "1", "10000", "25", with the fifth left empty. The first unreadable item is
// remembered and reported only after the whole line has been walked.
bool PosTerminal::ParseCmdLine(int argc, char** argv) {
    logLine(kLogFile, "ParseCmdLine(),enter!");
    logLine(kConsole, "argc = %d", argc);
    int positional = 0;
    // The first number of the command line that cannot be read; empty for none.
    std::string unreadable;
    // Takes the raw argument rather than the lowered one, since the case of a file path matters. A
    // missing value gives an empty string; a following argument is consumed even when it begins
    // with "-".
    auto optionValue = [&](int& i) { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = tillbridgeLowerArg(argv[i]);
        logLine(kConsole, "sValArgCurrent=%s", arg.c_str());
        if (isValueArg(arg)) {
            if (positional == 0) {
                m_sProtId = arg;
            } else if (positional <= 5) {
                m_sValues[positional - 1] = arg;
                if (!isOnePiece(arg) && unreadable.empty())
                    unreadable = "value" + std::to_string(positional) +
                                 " holds a blank or a control byte; each value is one piece of the request";
            }
            // Counts past the fifth value as well, so later positionals fall through the branches
            // above and are dropped instead of overwriting a stored one.
            ++positional;
        } else if (arg == "-v" || arg == "-ver") {
            const int version = m_api.vaGetVersion();
            const std::string description = copyText(m_api.vaGetVersionDescription());
            logLine(kConsole, "Library: %s", m_sFullDllName.c_str());
            logLine(kConsole, "Version:%d(%s)", version, description.c_str());
            SetRespCode(CARD_ERR_CMD_GETVERS, description.c_str());
        } else if (arg == "-r" || arg == "-retcode") {
            std::string list;
            char head[32];
            for (int code = 0; code <= 998; ++code) {
                snprintf(head, sizeof head, "ErrorId[%03d]=", code);
                list += head;
                list += copyText(m_api.vaGetErrorDescription(code));
                list += '\n';
            }
            // The list is not printed by itself; it becomes m_sRespMsg, which reaches the result
            // file if no later step sets another message and no answer arrives.
            SetRespCode(CARD_ERR_CMD_GETRC, list.c_str());
        } else if (arg == "-a" || arg == "-async") {
            m_bAsync = true;
        } else if (arg == "-c" || arg == "-cfg") {
            m_sPathCfgFile = optionValue(i);
        } else if (arg == "-d" || arg == "-dll") {
            m_sFullDllName = optionValue(i);
        } else if (arg == "-l" || arg == "-llen") {
            // A missing value is a limit of 0; a value that is no byte count
            // fails the parse rather than being read as another limit.
            const std::string value = optionValue(i);
            // An absent value is taken as 0 without being parsed, because the strict reader is
            // meant for text that is there. "-l -5" parses but is refused as negative, and "-l
            // 10k" is refused as no whole number.
            const std::optional<int64_t> bytes = value.empty() ? 0 : basalt::base::readStrictInt64(value);
            if (bytes && *bytes >= 0)
                setLogLimit(*bytes);
            else if (unreadable.empty())
                unreadable = "the log size limit \"" + value + "\" is not a whole number of bytes";
        }
    }
    // Checked before the unreadable items, so a line that is both too short and malformed is
    // reported as CARD_ERR_PAR_COUNTER.
    if (positional < 3) {
        SetRespCode(CARD_ERR_PAR_COUNTER);
        logLine(kLogFile, "ParseCmdLine(),exit,false!");
        return false;
    }
    // The protocol id is read whole: "15abc" or a number past the range of an
    // int is no protocol id, never protocol 15 or a wrapped value.
    const std::optional<int32_t> protId = basalt::base::readStrictInt(m_sProtId);
    if (protId)
        m_nProtId = *protId;
    else if (unreadable.empty())
        unreadable = "the protocol id \"" + m_sProtId + "\" is not a whole decimal number";
    if (!unreadable.empty()) {
        logLine(kLogFile, "Error: %s", unreadable.c_str());
        std::fprintf(stderr, "tillbridge: %s\n%s", unreadable.c_str(), kTillbridgeUsage);
        SetRespCode(CARD_ERR_CMDLINE_PARSE);
        logLine(kLogFile, "ParseCmdLine(),exit,false!");
        return false;
    }
    logLine(kLogFile, "ParseCmdLine(),exit,true!");
    return true;
}

// The pieces are positional, so a gap has to be filled rather than left out. The values "1", "1",
// "10000", "25" and an empty fifth give "1 1 10000 25 0 ", with the blank after the last piece
// included.
std::string PosTerminal::requestLine() const {
    std::string line;
    for (const std::string& v : m_sValues) {
        line += v.empty() ? "0" : v;
        line += ' ';
    }
    return line;
}

// Writes one answer file and turns each failure, exceptions included, into false and
// m_bFileFailed. That flag is not cleared here, so CreateResultFile learns of a failure in an
// earlier file too.
bool PosTerminal::CreateFile(const std::string& fileName, const std::string& text) {
    bool ok = false;
    try {
        logLine(kLogFile, "CreateFile(),enter");
        logLine(kLogFile, "sFlName=%s", fileName.c_str());
        // Cleared first, so that a failure which sets no errno is logged as "a failed write" and
        // not with a stale reason.
        errno = 0;
        ok = writeTextFile(fileName, text, false);
        if (!ok) {
            // Saved at once, because the calls that follow may change errno.
            const int error = errno;
            char buf[128];
            const char* why = error != 0 ? strerror_r(error, buf, sizeof buf) : "a failed write";
            // What a failed write left is no answer: the reader finds none.
            std::remove(fileName.c_str());
            logLine(kLogFile, "The answer file %s cannot be written: %s", fileName.c_str(), why);
            std::fprintf(stderr, "tillbridge: the answer file %s cannot be written: %s\n", fileName.c_str(), why);
            m_bFileFailed = true;
        }
        logLine(kLogFile, ok ? "CreateFile(),exit,Ok!" : "CreateFile(),exit,Error!");
    } catch (...) {
        logLine(kLogFile, "CreateFile(),Error,Unhandled exception!");
        m_bFileFailed = true;
        ok = false;
    }
    return ok;
}

// Fetches the parameters and the receipt image for the session and writes both files. A null text
// still produces an empty file, so the reader finds a file of this run either way. It must run
// before vaReleaseInstance, as both calls need the session.
bool PosTerminal::CreateReceiptData(int sessId) {
    // m_nErrorLock serves as the failure flag of this method: set to 0 here, made nonzero by a
    // failing SetRespCode below. The earlier value comes back only on success.
    const int before = m_nErrorLock;
    m_nErrorLock = 0;
    try {
        logLine(kLogFile, "CreateReceiptData(),enter");
        logLine(kLogFile, "Call vaGetAuthResult()");
        const char* params = m_api.vaGetAuthResult(sessId);
        std::string paramsText = copyText(params);
        if (params) {
            logLine(kLogFile, "pszReceiptPar=%s", paramsText.c_str());
        } else {
            logLine(kLogFile, "Error pszReceiptPar=NULL!");
            SetRespCode(CARD_ERR_RECPAR, "Error pszReceiptPar=NULL!");
        }
        if (!CreateFile(m_sDirExe + kParamsFile, paramsText))
            SetRespCode(CARD_ERR_RECPAR, "Error forming parameters check!");

        logLine(kLogFile, "Call vaGetAuthReceipt()");
        const char* image = m_api.vaGetAuthReceipt(sessId);
        std::string imageText = copyText(image);
        // Null is a failure of the library, whereas an empty text is accepted and merely not
        // logged.
        if (image == nullptr) {
            logLine(kLogFile, "Error pszReceiptImg=NULL!");
            SetRespCode(CARD_ERR_RECIMG, "Error forming the image of the check!");
        } else if (!imageText.empty()) {
            logLine(kLogFile, "\n%s", imageText.c_str());
        }
        if (!CreateFile(m_sDirExe + kReceiptFile, imageText))
            SetRespCode(CARD_ERR_RECPAR, "Failed to create an image of the check!");
    } catch (...) {
        SetRespCode(CARD_ERR_UNHANDLED_ANSWER, "Unhandled exception in CreateReceiptData()!");
    }
    const bool ok = m_nErrorLock == 0;
    if (ok)
        m_nErrorLock = before;
    logLine(kLogFile, "CreateReceiptData(),exit! bRet=%s", boolText(ok));
    if (ok)
        logLine(kBoth, "The operation completed successfully!!");
    return ok;
}

// Settles the final code and writes the result file. A number at the head of the library's answer
// wins over whatever SetRespCode stored, so an answer that begins with 0 stays 0 even if
// CreateReceiptData had set 981.
void PosTerminal::CreateResultFile() {
    logLine(kLogFile, "CreateResultFile(),enter");
    logLine(kLogFile, "nPrevRespCode=%d", m_nRespCode);
    if (!m_sPpResponce.empty()) {
        logLine(kLogFile, "m_cPpResponce=%s", m_sPpResponce.c_str());
        if (m_nRespCode != 0)
            logLine(kLogFile, "Warning! Previous resulting code is not equal to zero!");
        const int previous = m_nRespCode;
        const char* start = m_sPpResponce.c_str();
        // An asynchronous answer carries a leading "&" before its number: "&116 text" gives 116.
        // Only the parsing skips it; the file receives the answer unchanged.
        if (m_bAsync && *start == '&')
            ++start;
        int code = 0;
        if (sscanf(start, "%d", &code) == 1)
            m_nRespCode = code;
        logLine(kLogFile, "nPrevRespCode=%d > m_nRespCode=%d", previous, m_nRespCode);
    } else {
        logLine(kLogFile, "Error,m_sPpResponce.length()==0!");
        // The library can explain a failure only while it is loaded and a session is open. Without
        // both, the program's own code and message stand.
        if (m_nRespCode != 0 && m_bIsLoadDll && m_nSessId != 0) {
            const int code = m_api.vaGetLastError(m_nSessId);
            const char* description = m_api.vaGetErrorDescription(code);
            if (description != nullptr && *description != 0) {
                m_nRespCode = code;
                m_sRespMsg = description;
            } else {
                SetRespCode(CARD_ERR_RETCODE_DSCR);
            }
        }
    }
    logLine(kLogFile, "m_nRespCode=%d,m_sRespMsg=%s,m_sPpResponce=%s", m_nRespCode, m_sRespMsg.c_str(),
            m_sPpResponce.c_str());
    // Gives the file the same form as a library answer, a number and then a text, so a reader
    // parses both cases alike.
    if (m_sPpResponce.empty())
        m_sPpResponce = std::to_string(m_nRespCode) + " " + m_sRespMsg + "\n";
    logLine(kLogFile, "m_sPpResponce=%s", m_sPpResponce.c_str());
    // Written before the check below, because this write can itself set m_bFileFailed.
    CreateFile(m_sDirExe + kResultFile, m_sPpResponce);
    // An approval keeps its 0 whatever its files (the money moved: a caller
    // that saw no 0 would pay again); any other answer whose files could not
    // be written is no success.
    if (m_bFileFailed && m_nRespCode == 0 && !answerIsApproval()) {
        logLine(kBoth, "The answer files could not be written: exit code %d", CARD_ERR_SYSTEM);
        m_nRespCode = CARD_ERR_SYSTEM;
    }
}

bool PosTerminal::answerIsApproval() const {
    const char* start = m_sPpResponce.c_str();
    if (*start == '&')
        ++start;
    // Starts at -1 so that 0 can only come from a number really read; text without a leading
    // number is no approval.
    int code = -1;
    return sscanf(start, "%d", &code) == 1 && code == 0;
}

// Starts the request, then polls its status while that begins with "#". A text that begins with
// "&" is the final answer, whether it comes from the start call or from a poll. The result uses
// the same form as the synchronous answer apart from that "&".
std::string PosTerminal::DoRequestAsynch(int sessId, int protId, const std::string& request) {
    std::string result;
    try {
        consolePrint("Start async mode!\n");
        result = copyText(m_api.vaAuthRequestAsync(sessId, protId, request.c_str()));
        consolePrint("Step 1!\n");
        // A start the library refused (another request runs on the pin pad)
        // is already the final answer: no request runs, so there is no
        // status of it to wait for.
        if (!result.empty() && result[0] == '&') {
            consolePrint("The request was not started!\n");
            return result;
        }
        std::string status = copyText(m_api.vaGetOpStatus(sessId, false));
        // Keeps the last status of three or more characters met in the loop; it limits the console
        // to changes and is where the final answer is taken from.
        std::string shown = status;
        consolePrint("Step 2!\n");
        const long start = static_cast<long>(clock());
        consolePrint("Step 3.1,tStart=%ld\n", start);
        bool cancel = false;
        bool receiptFetched = false;
        int polls = 0;
        while (!status.empty() && status[0] == '#') {
            ++polls;
            const long current = static_cast<long>(clock());
            const long diff = current - start;
            if (polls == 2)
                consolePrint("Step 3.2,tCurrent=%ld,tDiff=%ld\n", current, diff);
            // With a start at second 100, second 120 gives 20 and does nothing, while 121 gives 21
            // and sets cancel. The flag stays set for each later poll, but the loop still waits
            // for the library to leave the "#" state, so the outcome comes from the library.
            if (diff > kAsyncCancelAfter) {
                consolePrint("Step 3.2, tDiff > 20\n");
                cancel = true;
            }
            status = copyText(m_api.vaGetOpStatus(sessId, cancel));
            // Too short to hold the mark and a two-digit code. Skipping it also keeps compare
            // below from throwing on an empty string; the loop condition then ends the polling.
            if (status.size() < 3)
                continue;
            if (status != shown) {
                consolePrint("Step 3.3,Status=%s\n", status.c_str());
                shown = status;
            }
            // "#21" is the status at which the receipt is shown. The flag is set before the call,
            // so repeated "#21" polls fetch it once; the receipt file is written later by
            // CreateReceiptData.
            if (status.compare(1, 2, "21") == 0 && !receiptFetched) {
                receiptFetched = true;
                const std::string receipt = copyText(m_api.vaGetAuthReceipt(sessId));
                logLine(kBoth, "Receipt: \n%s", receipt.c_str());
            }
        }
        consolePrint("Step 4\n");
        // The fallback text is not empty, so step 8 still collects the receipt data and step 9
        // still releases the session.
        result = !shown.empty() && shown[0] == '&' ? shown : "sStatus[0]!=PP_SESS_PREFEND_CHR";
        consolePrint("End async mode!\n");
    } catch (...) {
        SetRespCode(CARD_ERR_UNHANDLED_ASYNCH, "Unhandled exception in DoRequestAsynch()!");
    }
    return result;
}

// Separates a wrong path from a configuration the library refused, since both appear as the same 0
// from vaInitInstance.
void PosTerminal::reportInitFailure() {
    pv::FileInfo info;
    // The order of the tests matters: info is read only after fileInfo succeeded. A directory at
    // that path counts as not found.
    const bool found = !m_sPathCfgFile.empty() && pv::fileInfo(m_sPathCfgFile, &info) &&
                       info.kind == pv::FileKind::Regular;
    if (!found) {
        logLine(kLogFile, "Configuration file not found: %s", m_sPathCfgFile.c_str());
        std::fprintf(stderr, "tillbridge: configuration file %s not found (vaInitInstance answered 0)\n",
                     m_sPathCfgFile.c_str());
    } else {
        logLine(kLogFile, "vaInitInstance(%s) answered 0", m_sPathCfgFile.c_str());
        std::fprintf(stderr, "tillbridge: vaInitInstance(%s) answered 0; the library's log tells why\n",
                     m_sPathCfgFile.c_str());
    }
}

void PosTerminal::beginStep(int step) {
    logLine(kBoth, "%s", "");
    logLine(kBoth, "STEP%02d:%s", step, kStepNames[step]);
    logLine(kLogFile, "%s", std::string(48, '-').c_str());
}

// Runs the steps and returns m_nRespCode. Their order is a chain of needs: step 2 sets the
// directory that step 3 cleans, step 4 binds the functions that -v and -r call in step 5, and step
// 5 may change the configuration path used in step 6.
int PosTerminal::ExecTransaction1(int argc, char** argv) {
    logLine(kLogFile, "###ExecTransaction1(),enter");
    // A run without its three positionals still writes its answer files; the
    // person at the console is told how to call the program.
    if (tillbridgeWantsUsage(argc, argv))
        std::fputs(kTillbridgeUsage, stderr);
    for (int step = 1; step <= 9; ++step) {
        beginStep(step);
        bool go = true;
        switch (step) {
            case 1: {
                m_sPathExe = exePathSource();
                if (m_sPathExe.size() > 1024)
                    m_sPathExe.resize(1024);
                logLine(kLogFile, "sPathExe=%s", m_sPathExe.c_str());
                break;
            }
            case 2:
                if (!InitInstance(m_sPathExe)) {
                    SetRespCode(CARD_ERR_INSTANCE_NOT_INITIALIZE, "Error instance initialization!");
                    go = false;
                }
                break;
            case 3:
                // An earlier answer that cannot be removed refuses the run
                // before anything reaches the pin pad.
                if (!RemoveEcrFiles()) {
                    SetRespCode(CARD_ERR_SYSTEM, "An answer file of an earlier run cannot be removed!");
                    go = false;
                }
                break;
            case 4:
                go = GetDllApi();
                break;
            case 5:
                if (argc <= 1) {
                    SetRespCode(CARD_ERR_CMDLINE_CNTPAR, "Error instance initialization!");
                    go = false;
                } else {
                    go = ParseCmdLine(argc, argv);
                }
                break;
            case 6:
                logLine(kLogFile, "Call vaInitInstance(%s)", m_sPathCfgFile.c_str());
                m_nSessId = m_api.vaInitInstance(m_sPathCfgFile.c_str());
                // A session number of 0 means none was opened; CreateResultFile sees that 0 and
                // does not ask the library for its last error.
                go = m_nSessId != 0;
                if (!go)
                    reportInitFailure();
                break;
            case 7: {
                const int protId = m_nProtId;
                const std::string line = requestLine();
                logLine(kLogFile, "AuthRequest=%s", line.c_str());
                if (!m_bAsync) {
                    logLine(kBoth, "Run the authorization request in synchronous mode!");
                    m_sPpResponce = copyText(m_api.vaAuthRequest(m_nSessId, protId, line.c_str()));
                } else {
                    logLine(kLogFile, "Run the authorization request asynchronously!");
                    m_sPpResponce = DoRequestAsynch(m_nSessId, protId, line);
                }
                break;
            }
            case 8:
                if (m_sPpResponce.empty()) {
                    // Stopping here skips the release in step 9, so m_nSessId is still set when
                    // CreateResultFile asks vaGetLastError why the answer was empty.
                    SetRespCode(CARD_ERR_PP_RESPONCE, "Length string answer = 0!");
                    go = false;
                } else {
                    // The result is not tested: a receipt that could not be saved does not keep
                    // step 9 from releasing the session, and the outcome is already in
                    // m_sPpResponce.
                    CreateReceiptData(m_nSessId);
                }
                break;
            case 9:
                logLine(kLogFile, "nSessId=%d", m_nSessId);
                m_api.vaReleaseInstance(m_nSessId);
                // Cleared together with the release, so the test in CreateResultFile cannot pass
                // on a session that no longer exists.
                m_nSessId = 0;
                break;
        }
        if (!go)
            break;
    }
    // Outside the loop, so it is reached after a broken sequence as well as a complete one.
    beginStep(10);
    CreateResultFile();
    return m_nRespCode;
}
