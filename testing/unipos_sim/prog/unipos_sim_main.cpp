// unipos_sim: the scripted Unipos pin pad as a program. It listens on
// 127.0.0.1, prints the port it took as its first line, and plays its script
// to every connection (one connection per request) until SIGINT or SIGTERM.
// With --pty it serves a pseudo-terminal instead, as a pin pad on a serial
// line does.
#include <cstdio>
#include <string>
#include <vector>

#include "testing/support/SimProgram.h"
#include "testing/unipos_sim/UniposSim.h"

namespace {

namespace sp = pvtest::simprog;

// Printed as it stands, so this text is what a script author goes by: a step word added to or
// dropped from addStep has to change here too.
const char* const kUsage =
    "usage: unipos_sim [--script FILE]... [--otherwise FILE] [--idle SECONDS] [--pty]\n"
    "\n"
    "  --script FILE   the steps to play to each connection, one a line; FIELDS are\n"
    "                  \"ID=VALUE\" items separated by tabs:\n"
    "                    \"take FIELDS\"    read a frame holding these fields, answer ACK\n"
    "                    \"give FIELDS\"    send a frame of these fields, read its ACK\n"
    "                    \"expect FIELDS\", \"frame FIELDS\"  the halves of those two\n"
    "                    \"ack\", \"nak\", \"eot\"  send that byte\n"
    "                    \"expect-ack\", \"expect-nak\", \"expect-eot\"  read that byte\n"
    "                    \"blocks N<TAB>FIELDS\"  send the fields as N SOH blocks\n"
    "                    \"badcrc FIELDS\", \"half FIELDS\"  a frame with a wrong CRC, half a frame\n"
    "                    \"raw BYTES\"      send the bytes as they stand\n"
    "                    \"silent MS\", \"close\"\n"
    "                  \\xHH stands for that byte and bytes are sent as they stand (Russian\n"
    "                  texts must be cp1251); blank lines and lines starting with '#' are\n"
    "                  skipped; default: an approved purchase\n"
    "  --idle SECONDS  stop after so long without a connection (default 0: never)\n"
    "  --pty           serve a pseudo-terminal (a serial line) instead of TCP: the first\n"
    "                  line is the path of its end for the library (a link named ttyPV0), and\n"
    "                  the script plays each time the library sends while no run plays; a\n"
    "                  run ends 0.3 s after its last step once nothing more comes\n"
    "\n"
    "Listens on 127.0.0.1 with a port the system chooses (with --pty: serves the\n"
    "pseudo-terminal), prints that port (the terminal's path) as its first\n"
    "line and runs until SIGINT or SIGTERM. Every step that failed and, at the end, the\n"
    "counts of connections and items received are printed on standard error.\n"
    "The exit status is 1 when a step of the script went wrong, otherwise 0.\n";

// An approved purchase: the purchase request (operation 1, any amount), the
// approval with its receipt text, then the end of the exchange.
pvtest::UniScript purchaseScript() {
    // Each builder call appends to s, so the order of the calls is the order of play. take()
    // stands for expect and ack, give() for frame and expectAck, which makes five steps here: read
    // the request, send ACK, send the approval, read its ACK, read EOT.
    pvtest::UniScript s;
    // Only field 25 is checked. A request for 100.00 and one for 5.00 both match, since an
    // expected frame may hold further fields such as the amount.
    s.take({{25, "1"}})
        .give({{25, "1"},
               {39, "1"},
               {15, "00"},
               {13, "123456"},
               {10, "400000******7899"},
               {6, "20240115103000"},
               {90, "0xDF^^      ТЕСТОВЫЙ МАГАЗИН~0xDA^^ТЕРМИНАЛ 20450001~0xDA^^ОПЛАТА ПОКУПКИ~"
                    "0xDA^^СУММА 100.00~0xDA^^ОДОБРЕНО~0x4F^^A0000000031010"}})
        .expectEot();
    return s;
}

// "ID=VALUE" items separated by tabs; false for an item that is not one.
bool parseFields(const std::string& text, pvtest::UniFields& out) {
    // Items are appended as they are read, so after a false return out may hold the items before
    // the bad one. addStep then returns false as well and drops the list.
    for (const std::string& item : sp::splitTabs(text)) {
        // The first '=' splits the item, so a value may contain more of them: "90=a=b" gives field
        // 90 with the value "a=b", and "90=" gives an empty value.
        const size_t eq = item.find('=');
        long id = 0;
        // The missing '=' is tested first, because substr(0, npos) would take the whole item as
        // the id. The range 0 to 255 is that of the single id byte in a record.
        if (eq == std::string::npos || !sp::number(item.substr(0, eq), 0, 255, &id))
            return false;
        out.emplace_back(static_cast<int>(id), item.substr(eq + 1));
    }
    return true;
}

// Turns one script line into builder calls on out. It returns false for an unknown word or a
// malformed argument, and as each branch checks its arguments before it calls the builder, a
// refused line adds no step. The reading steps get the default wait of 5000 ms, since a line has
// no place for another.
bool addStep(const sp::ScriptLine& l, pvtest::UniScript& out) {
    const std::string& w = l.word;
    pvtest::UniFields fields;
    long n = 0;
    if (w == "ack" || w == "nak" || w == "eot" || w == "expect-ack" || w == "expect-nak" || w == "expect-eot" ||
        w == "close") {
        // These words take no argument, so text after one is refused instead of being ignored.
        if (!l.rest.empty())
            return false;
        if (w == "ack")
            out.ack();
        else if (w == "nak")
            out.nak();
        else if (w == "eot")
            out.eot();
        else if (w == "expect-ack")
            out.expectAck();
        else if (w == "expect-nak")
            out.expectNak();
        else if (w == "expect-eot")
            out.expectEot();
        else
            out.close();
    } else if (w == "raw") {
        // An empty rest is accepted here, unlike in the branches that parse a number.
        out.raw(l.rest);
    } else if (w == "silent") {
        // The upper limit, a little under 2 h 47 min, keeps the value well inside an int for the
        // cast below.
        if (!sp::number(l.rest, 0, 9999999, &n))
            return false;
        out.silent(static_cast<int>(n));
    } else if (w == "blocks") {
        // The first tab ends the count and the later ones separate fields: "3<TAB>25=1<TAB>39=1"
        // gives n = 3 and two fields. The count starts at 1 because blockFrames needs at least one
        // block.
        const size_t tab = l.rest.find('\t');
        if (tab == std::string::npos || !sp::number(l.rest.substr(0, tab), 1, 255, &n) ||
            !parseFields(l.rest.substr(tab + 1), fields))
            return false;
        out.blocks(fields, static_cast<int>(n));
    } else if (w == "take" || w == "give" || w == "expect" || w == "frame" || w == "badcrc" || w == "half") {
        // The six words share one argument form, so the fields are parsed once, before the word
        // picks the builder call.
        if (!parseFields(l.rest, fields))
            return false;
        if (w == "take")
            out.take(fields);
        else if (w == "give")
            out.give(fields);
        else if (w == "expect")
            out.expect(fields);
        else if (w == "frame")
            out.frame(fields);
        else if (w == "badcrc")
            out.badCrc(fields);
        else
            out.half(fields);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using pvtest::UniposSim;
    // The braces are filled by position, so the order of the entries matters. The two factories
    // differ only in the line they ask for, Tcp or PtyServed; each call makes a new simulator from
    // the script it is given and hands its ownership to the caller.
    return sp::run<UniposSim, pvtest::UniScript>(
        argc, argv,
        {"unipos_sim", kUsage, purchaseScript(), addStep,
         [](const pvtest::UniScript& s) { return std::make_unique<UniposSim>(UniposSim::Line::Tcp, s); },
         [](const UniposSim& sim) { return sim.failures(); }, nullptr, "item(s)",
         [](const UniposSim& sim) { return sim.itemCount(); },
         [](const pvtest::UniScript& s) { return std::make_unique<UniposSim>(UniposSim::Line::PtyServed, s); },
         true});
}
