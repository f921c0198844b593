// Keys typed at the process console, read without waiting (the keyboard poll
// a console program makes between other work).
#pragma once

#include <memory>

struct termios;

namespace pv {

// A source of single key bytes.
class KeySource {
public:
    virtual ~KeySource() = default;
    // The next waiting key (a byte value 0-255), or -1 when none is waiting.
    // Never blocks.
    virtual int pollKey() = 0;
};

// The keys of a terminal descriptor, standard input by default. While the
// object lives a terminal reads in non-canonical mode without echo, so that
// every key arrives on its own; the destructor restores the mode it found. A
// descriptor that is no terminal (a pipe, a file, a closed descriptor) never
// gives a key.
class ConsoleKeySource : public KeySource {
public:
    explicit ConsoleKeySource(int fd = 0);
    ~ConsoleKeySource() override;
    ConsoleKeySource(const ConsoleKeySource&) = delete;
    ConsoleKeySource& operator=(const ConsoleKeySource&) = delete;

    bool isTerminal() const { return m_bTerminal; }
    int pollKey() override;

private:
    int m_fd;
    bool m_bTerminal = false;
    std::unique_ptr<struct ::termios> m_saved;
};

}  // namespace pv
