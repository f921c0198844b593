// A scripted Unipos pin pad for tests. It speaks the pin pad's link (STX
// frames and SOH blocks: start byte, the data length low byte first, the
// data, a CRC-16 high byte first; ACK, NAK and EOT as single bytes) over a
// loopback TCP connection (127.0.0.1, port chosen by the system) or over a
// pseudo-terminal pair (the serial line), plays the steps a test gives it
// and records every item it receives. Every wait is bounded; the simulator
// stops with the test (stop() or destruction). The line, the runs and the
// play loop are those of every scripted pin pad (ScriptedPeer).
//
// A script is a list of steps, built with UniScript:
//   expect(fields)     read one item: a frame holding these fields with these
//                      values (other fields may be there too);
//   expectAck/Nak/Eot  read one item: that control byte;
//   ack/nak/eot        send that control byte;
//   frame(fields)      send a frame with the fields;
//   blocks(fields, n)  send the fields as a message of n SOH blocks, reading
//                      the ACK that each block must get;
//   badCrc(fields)     send the frame with a wrong CRC;
//   raw(bytes)         send bytes as they stand (junk, bad headers);
//   half(fields)       send the first half of the frame only;
//   silent(ms)         send and read nothing for ms;
//   close()            end the connection (over the pty: end the script).
// An expect step that sees no item within its wait ends the script; an item
// that does not match is recorded as a failure and the script goes on.
// After the last step the simulator goes on recording until the other side
// closes or the simulator stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "testing/support/ScriptedPeer.h"

namespace pvtest {

using UniFields = std::vector<std::pair<int, std::string>>;

// One item the simulator received.
struct UniItem {
    enum class Kind { Frame, Ack, Nak, Eot, BadFrame };
    Kind kind = Kind::Frame;
    std::string body;
    UniFields fields;
    // The value of a field; empty when absent.
    std::string field(int id) const;
    bool has(int id) const;
};

struct UniStep {
    enum class Kind { Expect, ExpectAck, ExpectNak, ExpectEot, Ack, Nak, Eot, Frame, Blocks, BadCrc, Raw, Half, Silent, Close };
    Kind kind = Kind::Expect;
    UniFields fields;
    std::string bytes;
    int n = 0;
    int ms = 0;
};

class UniScript {
public:
    static constexpr int EXPECT_WAIT_MS = 5000;

    UniScript& expect(UniFields fields, int waitMs = EXPECT_WAIT_MS);
    UniScript& expectAck(int waitMs = EXPECT_WAIT_MS);
    UniScript& expectNak(int waitMs = EXPECT_WAIT_MS);
    UniScript& expectEot(int waitMs = EXPECT_WAIT_MS);
    UniScript& ack();
    UniScript& nak();
    UniScript& eot();
    UniScript& frame(UniFields fields);
    UniScript& blocks(UniFields fields, int n);
    UniScript& badCrc(UniFields fields);
    UniScript& raw(std::string bytes);
    UniScript& half(UniFields fields);
    UniScript& silent(int ms);
    UniScript& close();
    // The pin pad takes a frame of the library: expect(fields), ack().
    UniScript& take(UniFields fields, int waitMs = EXPECT_WAIT_MS);
    // The pin pad sends a frame that the library must take: frame(fields),
    // expectAck().
    UniScript& give(UniFields fields, int waitMs = EXPECT_WAIT_MS);

    const std::vector<UniStep>& steps() const { return m_steps; }

private:
    UniScript& add(UniStep step);
    std::vector<UniStep> m_steps;
};

class UniposSim : public ScriptedPeerOf<UniStep> {
public:
    // The data of a field list (id byte, length low byte first, value).
    static std::string body(const UniFields& fields);
    // The fields of a body; a record cut short ends the list.
    static UniFields parse(const std::string& body);
    // CRC-16 (polynomial 0x8005, initial value 0, no reflection).
    static uint16_t crc(const std::string& bytes);
    // A frame around the data: STX, or SOH for a block.
    static std::string frame(const std::string& data, bool block = false);
    // The message cut into n SOH blocks (n at least 1); every block but the
    // last says that more follow.
    static std::vector<std::string> blockFrames(const std::string& payload, int n);
    // One SOH block with the given header entries and payload.
    static std::string block(const std::string& payload, int number, int more);

    explicit UniposSim(Line line, UniScript script = {});
    ~UniposSim() override;

    void setScript(UniScript script) { setSteps(script.steps()); }
    // Pty only: plays the script on a thread of its own.
    void start() { startPty(false); }

    std::vector<UniItem> items() const;
    size_t itemCount() const;
    // The received frames only.
    std::vector<UniItem> frames() const;
    bool waitItems(size_t n, int timeoutMs) const;

protected:
    SharedStep sharedOf(const UniStep& step) const override;
    Go playStep(PeerLine& line, size_t index, const UniStep& step) override;
    void closing(PeerLine& line) override;
    bool readFirst(PeerLine& line, const UniStep& first, std::string& request) override;
    bool takes(const UniStep& first, const std::string& request, ScriptValues& values) const override;
    UniStep filled(const UniStep& step, const ScriptValues& values) const override;

private:
    // One item within the wait; other bytes before it are dropped.
    bool readItem(PeerLine& line, int waitMs, UniItem& item);
    // Reads one item that must be of that kind; false when none came.
    bool expectKind(PeerLine& line, size_t index, int ms, UniItem::Kind want);

    std::vector<UniItem> m_items;
};

} // namespace pvtest
