// The process console on Linux: the controlling terminal ("/dev/tty"),
// driven with ANSI sequences in place of the Windows console calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pv {

// Text attributes as a Windows console has them: bits 0-2 foreground blue,
// green, red, bit 3 bright foreground; bits 4-6 background blue, green, red,
// bit 7 bright background.
enum : int {
    kConsFgBlue = 0x01,
    kConsFgGreen = 0x02,
    kConsFgRed = 0x04,
    kConsFgIntense = 0x08,
    kConsBgBlue = 0x10,
    kConsBgGreen = 0x20,
    kConsBgRed = 0x40,
    kConsBgIntense = 0x80,
};

// Window show commands (those of the Windows ShowWindow call).
enum : int {
    kConsHide = 0,
    kConsShowNormal = 1,
    kConsShowMinimized = 2,
    kConsShowMaximized = 3,
    kConsShowNoActivate = 4,
    kConsShow = 5,
    kConsMinimize = 6,
    kConsShowMinNoActive = 7,
    kConsShowNa = 8,
    kConsRestore = 9,
    kConsShowDefault = 10,
    kConsForceMinimize = 11,
};

// A process cannot create a terminal of its own here: the result is false,
// with errno EEXIST when the process already has a controlling terminal (it
// goes on with that one) and ENXIO when it has none.
bool consoleAlloc();
// Releases a console made by consoleAlloc (none can be: true).
bool consoleFree();

// Opens the console output ("CONOUT$": the controlling terminal) for reading
// and writing; a descriptor or -1 (errno set).
int consoleOpenOutput();
void consoleCloseOutput(int fd);

// Processed output with line wrap: output post-processing with LF sent as
// CR LF, and automatic wrap at the line end. False when fd is no terminal.
bool consoleSetProcessedOutput(int fd);

// Writes n bytes; the count written (0 when nothing could be written).
size_t consoleWrite(int fd, const char* text, size_t n);

// ANSI select-graphic-rendition sequence of an attribute ("\x1b[0;37;40m"
// for 7); the text is written to out (at least 32 bytes) and its length
// returned.
size_t consoleAttributeSequence(int attribute, char* out, size_t outSize);
// Sets the attribute of later output.
bool consoleSetAttribute(int fd, int attribute);

// Width and height of the terminal in cells. False when fd is no terminal.
bool consoleScreenSize(int fd, int* width, int* height);
// Blank cells of the whole screen from the top-left cell (in the current
// attribute) and the cursor to the top-left cell.
bool consoleFillBlanks(int fd);
bool consoleCursorHome(int fd);

// Sets the terminal title (through the console output when fd is -1: the
// controlling terminal is opened for it). The title is kept for
// consoleGetTitle, since a terminal does not report its title.
bool consoleSetTitle(int fd, const char* title);
// The title last set in this process, into buf (cut to bufSize - 1 bytes).
size_t consoleGetTitle(char* buf, size_t bufSize);

// The terminal window of fd: a non-null token while fd is a terminal.
void* consoleWindow(int fd);
// Iconifies (hide, minimise commands), maximises or restores the terminal
// window with the window-manipulation sequences of xterm.
bool consoleShowWindow(int fd, int command);

}  // namespace pv
