// Consoles write to the controlling terminal: each case runs in a child whose
// terminal is a pseudo-terminal, and the bytes are read at its master.
#include <gtest/gtest.h>

#include <string>

#include "framework/io/cons/ConsWin32Base.h"
#include "framework/io/cons/GConsole.h"
#include "testing/support/CaptureLogger.h"
#include "testing/support/PtyPeer.h"

using basalt::impl::simple::io::cons::ConsWin32Base;
using basalt::impl::simple::io::cons::GConsole;

namespace {

class ConsConsole : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(peer.ok()); }

    // Runs body on the terminal; its result must be 0 (else the failed step).
    std::string run(const std::function<int()>& body)
    {
        std::string out;
        int rc = peer.runOnTerminal(body, &out);
        EXPECT_EQ(0, rc) << "bytes: " << pvtest::hexOf(out);
        return out;
    }

    pvtest::PtyPeer peer;
};

bool has(const std::string& s, const std::string& part)
{
    return s.find(part) != std::string::npos;
}

} // namespace

TEST_F(ConsConsole, OpenWritesTitleAndText)
{
    std::string out = run([] {
        GConsole c;
        if (!c.open("PV console", false))
            return 1;
        if (c.write("abc\n") != 4)
            return 2;
        if (c.write(nullptr) != 0)
            return 3;
        if (c.reserved())
            return 4;
        c.close();
        if (c.write("lost") != 0)
            return 5;
        return 0;
    });
    EXPECT_TRUE(has(out, "\x1b]0;PV console\x07")) << pvtest::hexOf(out);
    // Processed output: the line end reaches the terminal as CR LF.
    EXPECT_TRUE(has(out, "abc\r\n")) << pvtest::hexOf(out);
    EXPECT_FALSE(has(out, "lost"));
}

TEST_F(ConsConsole, SecondOpen)
{
    run([] {
        ConsWin32Base b;
        if (!b.open(nullptr, true))
            return 1;
        if (b.open(nullptr, false))
            return 2;  // already open
        GConsole g;
        if (!g.open(nullptr, false) || !g.open("again", false))
            return 3;  // each open starts from a new implementation
        return 0;
    });
}

TEST_F(ConsConsole, ColoursPrintfAndClear)
{
    std::string out = run([] {
        ConsWin32Base b;
        b.setColor(0x1E);  // closed: nothing is written
        if (!b.open(nullptr, false))
            return 1;
        b.setColor(0);
        if (b.getAttribute() != 7)
            return 2;
        b.write("|grey|");
        b.setColor(0x1E);  // bright yellow on blue
        b.write("|yb|");
        b.setColor(0xC1);  // blue on bright red
        b.printf(nullptr);
        b.printf("n=%d %s", 42, "ok");
        b.printf("%s", std::string(400, 'x').c_str());
        b.clear();
        return 0;
    });
    // The colour set while closed wrote nothing.
    EXPECT_GT(out.find("\x1b[0;93;44m"), out.find("|grey|"));
    EXPECT_TRUE(has(out, "\x1b[0;37;40m|grey|")) << pvtest::hexOf(out);
    EXPECT_TRUE(has(out, "\x1b[0;93;44m|yb|")) << pvtest::hexOf(out);
    EXPECT_TRUE(has(out, "\x1b[0;34;101m\r\nn=42 ok")) << pvtest::hexOf(out);
    // The formatted text is cut to 255 characters.
    const std::string cut(255, 'x');
    const std::string next = "\x1b[0;34;101m\x1b[H\x1b[2J\x1b[H";
    const size_t at = out.find(cut);
    ASSERT_NE(at, std::string::npos) << pvtest::hexOf(out);
    EXPECT_EQ(out.compare(at + cut.size(), next.size(), next), 0) << pvtest::hexOf(out);
    EXPECT_FALSE(has(out, std::string(256, 'x')));
}

TEST_F(ConsConsole, TitleAndWindow)
{
    std::string out = run([] {
        ConsWin32Base b;
        if (b.getWindow() != nullptr)
            return 1;
        b.show(0);  // closed: nothing
        b.removeCloseItem();
        if (!b.open("first", false))
            return 2;
        if (std::string(b.getTitle()) != "first")
            return 3;
        b.setTitle("second");
        if (std::string(b.getTitle()) != "second")
            return 4;
        if (b.getWindow() == nullptr)
            return 5;
        b.show(0);  // hide: iconify
        b.show(9);  // restore
        b.close();
        if (b.getWindow() != nullptr)
            return 6;
        return 0;
    });
    EXPECT_TRUE(has(out, "\x1b]0;second\x07\x1b[2t\x1b[1t")) << pvtest::hexOf(out);
    EXPECT_EQ(out.find("\x1b[2t"), out.rfind("\x1b[2t"));
}
