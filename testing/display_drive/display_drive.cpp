// Drives an operator-display plug-in by hand, as the payment library would:
// loads it through the framework's loader, sends each line read from
// standard input as a display command and prints the answer. Lines and
// answers are UTF-8 here and cp1251 towards the plug-in; "\e" in a line
// stands for the ESC character that separates menu lines. A GETPARAMS waits
// until the operator answers it on the dialog (set UI_TTY to draw the dialog
// on another terminal) or its countdown runs out.
//
//   UI_TTY=/dev/pts/N display_drive build/asan/lib/screenlet11.so [--topmost]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "framework/ui/KScreenlet.h"
#include "platform/dialog/pv_dlg_terminal.h"

namespace {

std::string commandText(std::string line)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'e') {
            out += '\x1b';
            ++i;
        } else {
            out += line[i];
        }
    }
    return pv::dlg::term::fromUtf8(out);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: %s <plug-in .so> [--topmost]\n", argv[0]);
        return 2;
    }
    bool topMost = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--topmost") == 0) {
            topMost = true;
        } else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    basalt::ui::KScreenlet screen;
    if (!screen.uiOpen(true, topMost, nullptr, argv[1], "") || !screen.uiIsOpened()) {
        std::fprintf(stderr, "%s: the plug-in did not open\n", argv[1]);
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string text = commandText(line);
        if (text.empty())
            continue;
        const int id = screen.uiSend(text.c_str(), 0);
        if (id <= 0) {
            std::printf("<not sent>\n");
            continue;
        }
        // 0: wait until the dialog answers.
        const char* answer = screen.uiReceive(id, 0);
        std::printf("%s\n", answer ? pv::dlg::term::toUtf8(answer).c_str() : "<none>");
        std::fflush(stdout);
    }
    screen.uiClose();
    return 0;
}
