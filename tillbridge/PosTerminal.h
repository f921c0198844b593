// The console bridge: one payment request from the command line through the
// payment library's exports, three answer files beside the program, and the
// answer code as exit code.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "payvantor/include/payvantor.h"

// The eleven exports the bridge binds by name.
struct VantorDllApi {
    PFN_vaGetVersion vaGetVersion = nullptr;
    PFN_vaGetVersionDescription vaGetVersionDescription = nullptr;
    PFN_vaGetLastError vaGetLastError = nullptr;
    PFN_vaGetErrorDescription vaGetErrorDescription = nullptr;
    PFN_vaInitInstance vaInitInstance = nullptr;
    PFN_vaReleaseInstance vaReleaseInstance = nullptr;
    PFN_vaAuthRequest vaAuthRequest = nullptr;
    PFN_vaAuthRequestAsync vaAuthRequestAsync = nullptr;
    PFN_vaGetOpStatus vaGetOpStatus = nullptr;
    PFN_vaGetAuthReceipt vaGetAuthReceipt = nullptr;
    PFN_vaGetAuthResult vaGetAuthResult = nullptr;
};

class PosTerminal {
public:
    // The bridge's own result codes.
    enum {
        CARD_OK = 0,
        CARD_ERR_EXE_PATH = 1,
        CARD_ERR_CMDLINE_ARG = 2,
        CARD_ERR_CMDLINE_PARSE = 3,
        CARD_ERR_PAR_COUNTER = 4,
        CARD_ERR_UNHANDLED_SYNCH = 5,
        CARD_ERR_UNHANDLED_ASYNCH = 6,
        CARD_ERR_UNHANDLED_ANSWER = 7,
        CARD_ERR_SESSION = 8,
        CARD_ERR_PP_RESPONCE = 9,
        CARD_ERR_PATH_LIBRARY = 10,
        CARD_ERR_LOAD_LIBRARY = 11,
        CARD_ERR_CMDLINE_CNTPAR = 12,
        CARD_ERR_GET_FUNCTION = 13,
        CARD_ERR_OBJECT_NOT_INITIALIZE = 14,
        CARD_ERR_INSTANCE_NOT_INITIALIZE = 15,
        CARD_ERR_CMD_GETVERS = 16,
        CARD_ERR_CMD_GETRC = 17,
        CARD_ERR_RECPAR = 18,
        CARD_ERR_RECIMG = 19,
        CARD_ERR_RETCODE_DSCR = 20,
        CARD_ERR_SYSTEM = 981,
    };

    PosTerminal();
    virtual ~PosTerminal();

    // Runs the ten steps; the answer code, which becomes the exit code.
    int ExecTransaction1(int argc, char** argv);

    int SetRespCode(int code, const char* message = nullptr);
    bool InitInstance(const std::string& exePath);
    // Removes the answer files of an earlier run; false (said in the log
    // with the path and the reason) when one that exists cannot be removed.
    bool RemoveEcrFiles();
    bool GetDllApi();
    bool ParseCmdLine(int argc, char** argv);
    bool CreateReceiptData(int sessId);
    void CreateResultFile();
    bool CreateFile(const std::string& fileName, const std::string& text);
    std::string DoRequestAsynch(int sessId, int protId, const std::string& request);

    // The request line: each value and a blank, an empty value as "0".
    std::string requestLine() const;

    // Seams for tests: the executable's path, and the clock of the
    // asynchronous poll (calendar seconds).
    std::function<std::string()> exePathSource;
    std::function<time_t()> clock;

    int m_nErrorLock = 0;
    bool m_bAsync = false;
    int m_nRespCode = CARD_ERR_SYSTEM;
    std::string m_sRespMsg = "System error!";
    std::string m_sDirExe, m_sPathExe, m_sFullDllName, m_sPathCfgFile;
    bool m_bIsLoadDll = false;
    int m_nSessId = 0;
    std::string m_sProtId = "15";
    int m_nProtId = 15;  // m_sProtId read by the parse
    std::string m_sValues[5] = {"0", "0", "0", "", ""};
    std::string m_sPpResponce;
    // An answer file of this run could not be written (said on standard
    // error and in the log).
    bool m_bFileFailed = false;
    void* m_hModule = nullptr;
    VantorDllApi m_api;

private:
    void beginStep(int step);
    // Whether the answer line carries the code 0 (after the "&" of an
    // asynchronous run).
    bool answerIsApproval() const;
    // Step 6 failed: says on standard error and in the log which file was given.
    void reportInitFailure();
};

// The usage text; whether a command line asks for help (-h, -help, --help),
// which the program prints and does nothing else; and whether it lacks its
// three positional arguments, which the usage then goes with.
extern const char* const kTillbridgeUsage;
bool tillbridgeAsksHelp(int argc, char** argv);
bool tillbridgeWantsUsage(int argc, char** argv);

// The name of one of the bridge's result codes; null when it has none.
const char* tillbridgeCodeName(int code);

// An argument as the bridge examines it: UTF-8 turned into cp1251, then A-Z
// and the cp1251 capitals lower-cased.
std::string tillbridgeLowerArg(const char* arg);
