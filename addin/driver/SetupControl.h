// Settings of the add-in driver and the library's settings file "setup.txt".
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pv {
struct NamedMutex;
}

// The lock of a library directory among the processes of the user, named by
// the directory's identity: held from the write of its settings file through
// the library's initialisation, so that each process's library reads the
// settings that process wrote. Re-entrant in the thread that holds it.
class CSetupLock {
 public:
  explicit CSetupLock(const std::string& dir);
  ~CSetupLock();
  CSetupLock(const CSetupLock&) = delete;
  CSetupLock& operator=(const CSetupLock&) = delete;

  // False when another process kept it past the wait.
  bool Held() const { return m_bHeld; }
  // The note of the temporary settings file being written ("" when the lock
  // is not shared with other processes).
  const std::string& Note() const { return m_sNote; }

  static constexpr unsigned kWaitMs = 30000;

 private:
  pv::NamedMutex* m_pMutex = nullptr;
  bool m_bHeld = true;
  std::string m_sNote;
};

class CSetupControl {
 public:
  // Initial values; opens the add-in's log.
  CSetupControl();
  virtual ~CSetupControl() = default;

  CSetupControl(const CSetupControl&) = delete;
  CSetupControl& operator=(const CSetupControl&) = delete;

  // The settings description shown by the platform; true.
  bool GetParameters(std::string& out) const;
  // The settings description text.
  static const std::string& Description();

  // Stores one setting. False for an unknown name, an empty value, a value holding
  // CR, LF or a double quote, a value longer than its field, or a number beyond
  // the 32-bit range; nothing changes then.
  bool SetParameter(const std::string& name, const std::string& value);
  // True when a setting changed since the settings file was last written.
  bool IsChangeParam() const { return m_bChanged; }
  // The directory of the client library (PathToTAMSOEcr).
  std::string GetPath() const { return m_PathToTAMSOEcr; }
  // PathToTAMSOEcr, the separator and "setup.txt".
  std::string GetSetupFileName();
  // Writes the settings file (created with mode 0600) under the directory's
  // lock; true when written. A temporary file an earlier write left (its
  // process killed before the rename) is removed by the name it recorded.
  bool ToFile();
  // Why the last ToFile failed ("" after a success): the path and the reason.
  const std::string& WriteError() const { return m_sWriteError; }
  // The settings file as ToFile writes it.
  std::string SettingsText() const;
  // True when the settings file holds exactly the settings text.
  bool FileMatches();
  // Reopens the add-in's log under the LogFileName directory.
  void reopenLog();
  // The log prefix reopenLog uses.
  std::string GetLogPrefix() const;
  // Takes the relay-certificate settings from an existing settings file.
  void getDefaultFileNameSolviaPfx();

  // Read access for the driver and tests.
  int32_t GetRcpWidth() const { return m_RcpWidth; }
  int32_t GetBaudrate() const { return m_Baudrate; }
  int32_t GetLogLevel() const { return m_LogLevel; }
  std::string GetType() const { return m_Type; }
  std::string GetUrl() const { return m_Url; }
  std::string GetScheme() const { return m_Scheme; }
  std::string GetFileNameSolviaPfx() const { return m_FileNameSolviaPfx; }
  std::string GetPassSolvia() const { return m_PassSolvia; }
  std::string GetHost() const { return m_Host; }
  std::string GetLogFileName() const { return m_LogFileName; }
  std::string GetVersionTamsoClient() const { return m_VersionTamsoClient; }

 private:
  static void writeParam(std::string& out, const char* key, const char* text);
  static void writeParam(std::string& out, const char* key, int32_t number);
  bool writeFailed(const std::string& path, const char* step, int error);

  char m_PathToTAMSOEcr[2000];
  int32_t m_RcpWidth;
  char m_Type[10];
  char m_Url[256];
  int32_t m_TimeoutConn;
  int32_t m_TimeoutResp;
  int32_t m_MaxCnt;
  int32_t m_Baudrate;
  char m_Scheme[12];
  int32_t m_TimeoutExchange;
  char m_FileNamePfx[256];
  char m_FileNameCerts[256];
  char m_Pass[16];
  char m_FileNameSolviaPfx[256];
  char m_PassSolvia[40];
  char m_Host[256];
  // [Solvia] CAFile of an existing settings file, carried over like the relay
  // certificate settings (no driver setting names it).
  std::string m_RelayCaFile;
  int32_t m_LogLevel;
  char m_VersionTamsoClient[100];
  char m_LogFileName[2000];
  char m_SetupFileName[2000];
  bool m_bChanged = false;
  std::string m_sWriteError;
};
