/*
 * Keeps the terminal library's settings in fixed-size fields, describes them as XML for a settings
 * page and writes them to setup.txt in the library directory. Values arrive by name through
 * SetParameter. ToFile takes a CSetupLock, merges in the certificate and relay values already on
 * disk, renders the fields with SettingsText and swaps the new file in by rename. FileMatches
 * compares that same text with the disk. The path comes from m_PathToTAMSOEcr on every use, so a
 * new value of it redirects later reads and writes. The log directory is not part of the file:
 * changing it reopens the log at once.
 */
#include "SetupControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <iniparser.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "LibControl.h"
#include "addin_log.h"
#include "addin_platform.h"
#include "platform/pv_fs.h"
#include "platform/pv_named_mutex.h"

namespace {

// Cuts a value to N - 1 characters and always terminates it. N is deduced from the array, so this
// works on the member arrays themselves and not on a pointer to one. SetParameter does not use it,
// because there a value that is too long must be refused, not shortened.
template <size_t N>
void setText(char (&field)[N], const char* value) {
  snprintf(field, N, "%s", value);
}

// iniparser's complaints while we read the settings file go to our log.
int iniError(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  // The length is taken from the buffer and not from n, since vsnprintf returns the full length
  // even when the text was cut to 1023 characters.
  size_t len = strlen(buf);
  while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = 0;
  addin_outlog(1, "%s", buf);
  return n;
}

// Builds one Parameter element, self-closed without choices and wrapping a ChoiceList with them.
// Strings go in as they are, so name, caption and default must already be valid inside an XML
// attribute, and choices must be complete Item lines with their own indentation.
std::string parameter(const char* name, const char* caption, const char* type, const char* def,
                      const char* indent, const char* choices = nullptr) {
  std::string s = std::string(indent) + "<Parameter Name = \"" + name + "\" Caption = \"" +
                  caption + "\" TypeValue = \"" + type + "\" DefaultValue = \"" + def +
                  "\" ReadOnly=\"FALSE\"";
  if (!choices) return s + "/>\n";
  return s + ">\n" + indent + "\t<ChoiceList>\n" + choices + indent + "\t</ChoiceList>\n" + indent +
         "</Parameter>\n";
}

// Each parameter name here must also be a key in SetParameter's table, or a value entered for it
// would be refused. The table takes further names, such as Pass, that this page does not show.
std::string buildDescription() {
  std::string def = addin::kDefaultLibDir;
  std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  s += "<Settings>\n\t<Page Caption=\"Параметры\">\n";
  s += parameter("PathToTAMSOEcr", "Путь к библиотеке TAMSOEcr", "String", def.c_str(), "\t\t");
  s += parameter("LogLevel", "Уровень логирования библиотеки TAMSOEcr", "Number", "0", "\t\t");
  s += parameter("RcpWidth", "Ширина ленты", "Number", "32", "\t\t");
  s += "\t\t<Group Caption=\"Терминал\">\n";
  s += parameter("Type", "Тип связи", "String", "COM", "\t\t\t",
                 "\t\t\t\t\t<Item Value=\"COM\">COM</Item>\n"
                 "\t\t\t\t\t<Item Value=\"TCP\">TCP</Item>\n");
  s += parameter("Url", "URL", "String", "COM3", "\t\t\t");
  s += parameter("TimeoutConn", "Таймаут соединения(с)", "Number", "10", "\t\t\t");
  s += parameter("TimeoutResp", "Таймаут ответа(с)", "Number", "120", "\t\t\t");
  s += parameter("MaxCnt", "Кол-во попыток запросов", "Number", "1", "\t\t\t");
  s += parameter("Baudrate", "Скорость(для COM)", "Number", "115200", "\t\t\t");
  s += parameter("Scheme", "Схема подключения", "String", "PCH", "\t\t\t",
                 "\t\t\t\t\t<Item Value=\"PCH\">Пинпад-касса-хост(PCH)</Item>\n"
                 "\t\t\t\t\t<Item Value=\"CPH\">Касса-пинпад-хост(CPH)</Item>\n");
  s += parameter("TimeoutExchange", "Таймаут между попытками запросов(с)", "Number", "2", "\t\t\t");
  s += "\t\t</Group>\n\t\t<Group Caption=\"Логирование драйвера\">\n";
  s += parameter("LogFileName", "Путь к лог-файлам", "String", addin::kDefaultLogDir, "\t\t\t");
  s += "\t\t</Group>\n\t</Page>\n</Settings>\n";
  return s;
}

// Digits up to the first other character; false when the number exceeds 32 bits.
bool readNumber(const std::string& value, int32_t& out) {
  // The 64-bit accumulator is checked after each digit, so it cannot overflow however long the
  // text is. "115200" gives 115200, "12s" gives 12, text that starts with another character gives
  // 0, and "2147483648" is refused.
  int64_t v = 0;
  for (char c : value) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return false;
  }
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

CSetupControl::CSetupControl() {
  setText(m_PathToTAMSOEcr, addin::kDefaultLibDir);
  m_RcpWidth = 32;
  setText(m_Type, "TCP");
  setText(m_Url, "http://127.0.0.1:8080");
  m_TimeoutConn = 10;
  m_TimeoutResp = 120;
  m_MaxCnt = 1;
  m_Baudrate = 115200;
  setText(m_Scheme, "CPH");
  m_TimeoutExchange = 3000;
  m_FileNamePfx[0] = 0;
  m_FileNameCerts[0] = 0;
  m_Pass[0] = 0;
  m_FileNameSolviaPfx[0] = 0;
  m_PassSolvia[0] = 0;
  m_Host[0] = 0;
  m_LogLevel = 0;
  m_VersionTamsoClient[0] = 0;
  setText(m_LogFileName, addin::kDefaultLogDir);
  m_SetupFileName[0] = 0;
  m_bChanged = false;
  // Comes after m_LogFileName is set, because the log prefix is built from that field.
  reopenLog();
}

const std::string& CSetupControl::Description() {
  // Built on the first call and shared by all objects afterwards; the returned reference stays
  // valid until the program ends.
  static const std::string text = buildDescription();
  return text;
}

bool CSetupControl::GetParameters(std::string& out) const {
  out = Description();
  return true;
}

// Returns true when the value is stored or already equal to the field, and false for an unknown
// name, an empty value or one that does not fit. A refused value leaves the field and m_bChanged
// as they were. An empty value is refused, so a text field cannot be cleared this way.
bool CSetupControl::SetParameter(const std::string& name, const std::string& value) {
  struct Key {
    const char* name;
    char* text;  // text field, or nullptr for a number
    size_t size;
    int32_t* number;
  };
  const Key keys[] = {
      {"PathToTAMSOEcr", m_PathToTAMSOEcr, sizeof m_PathToTAMSOEcr, nullptr},
      {"VersionTamsoClient", m_VersionTamsoClient, sizeof m_VersionTamsoClient, nullptr},
      {"LogLevel", nullptr, 0, &m_LogLevel},
      {"RcpWidth", nullptr, 0, &m_RcpWidth},
      {"Type", m_Type, sizeof m_Type, nullptr},
      {"Url", m_Url, sizeof m_Url, nullptr},
      {"TimeoutConn", nullptr, 0, &m_TimeoutConn},
      {"TimeoutResp", nullptr, 0, &m_TimeoutResp},
      {"MaxCnt", nullptr, 0, &m_MaxCnt},
      {"Baudrate", nullptr, 0, &m_Baudrate},
      {"Scheme", m_Scheme, sizeof m_Scheme, nullptr},
      {"TimeoutExchange", nullptr, 0, &m_TimeoutExchange},
      {"FileNamePfx", m_FileNamePfx, sizeof m_FileNamePfx, nullptr},
      {"FileNameCerts", m_FileNameCerts, sizeof m_FileNameCerts, nullptr},
      {"Pass", m_Pass, sizeof m_Pass, nullptr},
      {"FileNameSolviaPfx", m_FileNameSolviaPfx, sizeof m_FileNameSolviaPfx, nullptr},
      {"PassSolvia", m_PassSolvia, sizeof m_PassSolvia, nullptr},
      {"LogFileName", m_LogFileName, sizeof m_LogFileName, nullptr},
  };
  if (value.empty()) return false;
  // A value that could break a line of the settings file is refused.
  if (value.find_first_of("\r\n\"") != std::string::npos) return false;
  for (const Key& k : keys) {
    if (name != k.name) continue;
    if (k.number) {
      int32_t v = 0;
      if (!readNumber(value, v)) return false;
      if (v == *k.number) return true;
      *k.number = v;
      m_bChanged = true;
      return true;
    }
    // The size includes the terminator, so a field of 100 bytes takes at most 99 characters. An
    // embedded null is refused because the field is later read as a C string and would end there.
    if (value.size() >= k.size || value.find('\0') != std::string::npos) return false;
    if (value == k.text) return true;
    memcpy(k.text, value.c_str(), value.size() + 1);
    // The pointer comparison picks out the log directory. SettingsText does not write it, so a new
    // value needs no rewrite of the settings file, only a log opened at the new place.
    if (k.text == m_LogFileName)
      reopenLog();
    else
      m_bChanged = true;
    return true;
  }
  return false;
}

// Adds the separator only when it is missing, so a directory given with or without it leads to the
// same setup.txt. The result is also kept in m_SetupFileName.
std::string CSetupControl::GetSetupFileName() {
  std::string p = m_PathToTAMSOEcr;
  if (p.empty() || p.back() != addin::kPathSep) p += addin::kPathSep;
  p += "setup.txt";
  setText(m_SetupFileName, p.c_str());
  return m_SetupFileName;
}

// Carries over settings that live in the file, so that ToFile does not lose them when it rewrites
// it. A non-empty value in the file replaces the one in memory; a missing or empty one leaves the
// field alone. A missing or unreadable file changes nothing.
void CSetupControl::getDefaultFileNameSolviaPfx() {
  const std::string path = GetSetupFileName();
  if (!IsFileExist(path)) {
    addin_outlog(1, "File: %s not yet exist", path.c_str());
    return;
  }
  // The callback is global to iniparser, so it is set for this load only; null brings back the
  // library's default reporting.
  iniparser_set_error_callback(iniError);
  dictionary* d = iniparser_load(path.c_str());
  iniparser_set_error_callback(nullptr);
  if (!d) return;
  // iniparser keeps section and key names in lower case, so this finds FileNameSolviaPfx under
  // [Certs]. The returned pointers belong to the dictionary, so their text must be copied before
  // iniparser_freedict.
  const char* pfx = iniparser_getstring(d, "certs:filenamesolviapfx", nullptr);
  if (pfx && *pfx) setText(m_FileNameSolviaPfx, pfx);
  addin_outlog(2, " %s: '%s'", "FileNameSolviaPfx", m_FileNameSolviaPfx);
  const char* pass = iniparser_getstring(d, "certs:passsolvia", nullptr);
  if (pass && *pass) setText(m_PassSolvia, pass);
  const char* host = iniparser_getstring(d, "solvia:host", nullptr);
  if (host && *host) setText(m_Host, host);
  addin_outlog(2, " %s: '%s'", "Host", m_Host);
  const char* ca = iniparser_getstring(d, "solvia:cafile", nullptr);
  // The value is written back inside quotes on a single line, so one with a quote or a line break
  // is ignored, as is one of 300 characters or more.
  if (ca && *ca && strlen(ca) < 300 && !strpbrk(ca, "\r\n\"")) m_RelayCaFile = ca;
  iniparser_freedict(d);
}

// Text is quoted without escaping, which relies on values holding no quote or line break;
// SetParameter refuses both.
void CSetupControl::writeParam(std::string& out, const char* key, const char* text) {
  out += key;
  out += " = \"";
  out += text;
  out += "\"\n";
}

void CSetupControl::writeParam(std::string& out, const char* key, int32_t number) {
  out += key;
  out += " = ";
  out += std::to_string(number);
  out += '\n';
}

// Section order, key order and spacing are fixed because FileMatches compares the result byte for
// byte. The Certs and Solvia sections appear only when they have a value to hold.
std::string CSetupControl::SettingsText() const {
  std::string out = "[Main]\n";
  writeParam(out, "PathToTAMSOEcr", m_PathToTAMSOEcr);
  writeParam(out, "RcpWidth", m_RcpWidth);
  out += "[Terminal]\n";
  writeParam(out, "Type", m_Type);
  writeParam(out, "Url", m_Url);
  writeParam(out, "TimeoutConn", m_TimeoutConn);
  writeParam(out, "TimeoutResp", m_TimeoutResp);
  writeParam(out, "MaxCnt", m_MaxCnt);
  writeParam(out, "Baudrate", m_Baudrate);
  writeParam(out, "Scheme", m_Scheme);
  writeParam(out, "TimeoutExchange", m_TimeoutExchange);
  if (m_FileNameSolviaPfx[0] || m_PassSolvia[0]) {
    out += "[Certs]\n";
    writeParam(out, "FileNameSolviaPfx", m_FileNameSolviaPfx);
    writeParam(out, "PassSolvia", m_PassSolvia);
  }
  if (m_Host[0] || !m_RelayCaFile.empty()) {
    out += "[Solvia]\n";
    if (m_Host[0]) writeParam(out, "Host", m_Host);
    if (!m_RelayCaFile.empty()) writeParam(out, "CAFile", m_RelayCaFile.c_str());
  }
  out += "[Log]\n";
  writeParam(out, "LogLevel", m_LogLevel);
  return out;
}

bool CSetupControl::FileMatches() {
  const std::string path = GetSetupFileName();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string have;
  char buf[4096];
  ssize_t n = 0;
  // Stops at the end of the file, on a read error or once about 1 MiB is collected. Only the end
  // of the file leaves n at 0, so a partly read file never counts as a match.
  while ((n = read(fd, buf, sizeof buf)) > 0 && have.size() < (1u << 20))
    have.append(buf, static_cast<size_t>(n));
  close(fd);
  return n == 0 && have == SettingsText();
}

// Returns false so that a caller can report and leave in one statement. The error number is passed
// in because errno may have changed since the failing call.
bool CSetupControl::writeFailed(const std::string& path, const char* step, int error) {
  m_sWriteError = path + ": " + step + ": " + std::generic_category().message(error);
  addin_outlog(1, "CSetupControl::ToFile the settings file is not written: %s", m_sWriteError.c_str());
  return false;
}

bool CSetupControl::ToFile() {
  CSetupLock lock(GetPath());
  m_sWriteError.clear();
  const std::string path = GetSetupFileName();
  if (!lock.Held()) return writeFailed(path, "another process holds its directory", EBUSY);
  // A write that ended with its process (before its rename) left its
  // temporary file: removed by the name it recorded.
  if (!lock.Note().empty()) {
    const std::string left = pv::removeNotedTemp(lock.Note());
    if (!left.empty()) addin_outlog(1, "CSetupControl::ToFile %s of an earlier write removed", left.c_str());
  }
  // Done under the lock and before the text is rendered, so the merged values are the ones
  // written.
  getDefaultFileNameSolviaPfx();
  const std::string text = SettingsText();
  // Written whole to a temporary file beside it (mode 0600: the file holds the
  // relay password), flushed to the disk and renamed over the old one, so a
  // failed write leaves the old file as it was. Its name is recorded before
  // it is made.
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6] = {};
  std::string tmp;
  int fd = -1;
  int err = 0;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    if (getentropy(random, sizeof random) != 0) return writeFailed(path, "no random name", errno);
    tmp = path + ".";
    // The size less one leaves out the terminator, giving 62 letters and digits; a byte of 70
    // picks index 8, "I".
    for (unsigned char r : random) tmp.push_back(letters[r % (sizeof letters - 1)]);
    if (!lock.Note().empty()) (void)pv::writeTempNote(lock.Note(), tmp);
    // O_EXCL makes the open fail when the name is already taken, and the loop then tries another,
    // up to 100 times. Any other error would recur, so it ends the loop.
    fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    err = errno;
    if (fd < 0 && err != EEXIST) break;
  }
  // Drops the recorded name once no temporary file is left under it. On failure the file is
  // unlinked first, so a process that ends between the two steps still leaves a note leading to
  // it.
  auto forget = [&] {
    if (!lock.Note().empty()) unlink(lock.Note().c_str());
  };
  if (fd < 0) {
    forget();
    return writeFailed(path, "cannot create a temporary file", err);
  }
  // The mode given to open is reduced by the umask; this sets it exactly.
  fchmod(fd, 0600);
  const char* step = nullptr;
  if (pv::writeFully(fd, text.data(), text.size()) != text.size())
    step = "cannot write";
  else if (fsync(fd) != 0)
    step = "cannot flush";
  // Saved before close, which may overwrite errno. A close error counts only when no earlier step
  // failed, so the first cause is the one reported.
  err = errno;
  if (close(fd) != 0 && !step) {
    step = "cannot close";
    err = errno;
  }
  if (!step && rename(tmp.c_str(), path.c_str()) != 0) {
    step = "cannot rename the temporary file over it";
    err = errno;
  }
  if (step) {
    unlink(tmp.c_str());
    forget();
    return writeFailed(path, step, err);
  }
  forget();
  // The new name reaches the disk too.
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, so a file directly under the root yields "/" and not an empty name.
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
  // Cleared only after the rename, so a failed write leaves the change pending.
  m_bChanged = false;
  return true;
}

CSetupLock::CSetupLock(const std::string& dir) {
  const std::string id = pv::namedMutexIdentity(dir.empty() ? "." : dir.c_str());
  // A directory that cannot be read takes no lock: nothing can be written there.
  if (id.empty()) return;
  const std::string name = "TAMSOEcrSetup:" + id;
  m_pMutex = pv::namedMutexOpen(name.c_str());
  if (!m_pMutex) return;
  const uint32_t rc = pv::namedMutexLock(m_pMutex, kWaitMs);
  // An abandoned mutex also counts as acquired: its owner ended without releasing it, and ToFile
  // then clears up what that owner's note names.
  if (rc != pv::kWaitObject0 && rc != pv::kWaitAbandoned) {
    m_bHeld = false;
    addin_outlog(1, "CSetupLock: another process holds the library directory %s past %u ms", dir.c_str(),
                 kWaitMs);
    return;
  }
  // Only a shared mutex gets a note path. Otherwise the note stays empty, and ToFile skips
  // recording and removing temporary names.
  if (pv::namedMutexIsShared(m_pMutex)) {
    m_sNote = pv::namedMutexPath(name.c_str()) + "%edit";
  } else {
    for (const std::string& text : pv::namedMutexTakeReports()) addin_outlog(1, "%s", text.c_str());
  }
}

CSetupLock::~CSetupLock() {
  if (!m_pMutex) return;
  // After a wait that failed, the mutex belongs to someone else, so it is closed without being
  // unlocked.
  if (m_bHeld) pv::namedMutexUnlock(m_pMutex);
  pv::namedMutexClose(m_pMutex);
}

// m_LogFileName is used as a directory: "/var/log" gives "/var/log/TAMSOEcr.1C_", to which the
// log's own file naming is left.
std::string CSetupControl::GetLogPrefix() const {
  std::string p = m_LogFileName;
  if (p.empty() || p.back() != addin::kPathSep) p += addin::kPathSep;
  return p + "TAMSOEcr.1C_";
}

void CSetupControl::reopenLog() {
  addin_close_log();
  addin_open_log(GetLogPrefix().c_str(), 4);
}
