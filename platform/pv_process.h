// Processes and the process environment: argument vectors from command lines,
// starting programs without a shell, waiting for and ending them, the process
// list, and environment access under one process-wide lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pv {

// The lock that every environment read and write of this layer holds (the C
// runtime's getenv/setenv/tzset are not safe against each other).
std::recursive_mutex& envLock();

// Value of a variable; false when it is not set.
bool envGet(const char* name, std::string* value);
// "NAME=value" sets the variable (the text is copied); "NAME=" removes it.
// Returns 0, or -1 for a text without a name or without '='.
int envPut(const char* text);
// Entry 'index' of the environment ("NAME=value"); false past the end.
bool envEntry(size_t index, std::string* entry);

// Splits a command line into arguments by the Windows rules: blanks and tabs
// separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a quote that groups, 2n+1 give n backslashes and a literal
// quote; other backslashes are literal. Nothing else is interpreted.
std::vector<std::string> splitCommandLine(const std::string& commandLine);

// Starts argv[0] (looked up in PATH when it holds no '/') with the argument
// vector, the current environment and working directory, an empty signal mask
// and default signal actions. Returns the process id, or -1 with *error set.
long spawnProcess(const std::vector<std::string>& argv, int* error);
// The same with the child's working directory (empty: the current one); the
// directory is changed in the child alone, the caller's stays as it is. A
// directory that cannot be entered makes the start fail.
long spawnProcess(const std::vector<std::string>& argv, const std::string& workDir, int* error);

// Waits without limit for a child started by spawnProcess. The exit code is
// the child's status, or 128 + the signal that ended it.
bool waitProcess(long pid, int* exitCode);

// Remembers a child that nobody waits for, so that its end is collected.
void adoptChild(long pid);
// Collects the ends of remembered children that have finished.
void reapChildren();

// True while the process exists and has not ended (a zombie counts as ended).
bool processAlive(long pid);

// Ends a process. Without 'force' it is first asked to close (SIGTERM) and
// given up to timeoutMs; when it is still there (or with 'force') it is killed
// (SIGKILL). False when the process does not exist or cannot be signalled.
bool endProcess(long pid, uint32_t timeoutMs, bool force);

// True when a process runs whose executable has exactly this bare file name.
bool processNameRunning(const std::string& exeName);

// Full path of the running program's executable; empty when unknown.
std::string executablePath();

}  // namespace pv
