// Messages are made and ended on several threads, handed from one thread to
// another, and in both forms (plain and framed, blocks of two sizes): each
// keeps its own fields and bytes whatever block it was made in.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "prot/impl/host/sv8583/Sv8583Msg.h"
#include "prot/impl/host/sv8583/Sv8583MsgLen.h"

namespace sv8583test {
namespace {

using basalt::base::GRefPtr;
using namespace prot::impl::host::sv8583;

// A message of type 0 whose field 3 holds the value, encoded.
std::string built(const std::string& value) {
    GRefPtr<Sv8583Msg> msg(new Sv8583Msg(0));
    msg->findField(0)->createFieldStr("0800");
    msg->addNewField(3)->createFieldStr(value.c_str());
    EXPECT_TRUE(msg->createMsgBuffer());
    return std::string(reinterpret_cast<const char*>(msg->getBuffer().getData()),
                       static_cast<size_t>(msg->getBuffer().getSize()));
}

std::string valueOf(Sv8583Msg& msg, int32_t n) {
    Sv8582MsgField* f = msg.findField(n);
    return f == nullptr ? std::string("<none>")
                        : std::string(reinterpret_cast<const char*>(f->getValue().getData()),
                                      static_cast<size_t>(f->getValue().getSize()));
}

TEST(Sv8583MsgBlocks, MessagesOnSeveralThreadsKeepTheirOwnFields) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::vector<std::string> failures(kThreads);
    // Messages made on one thread and ended on another.
    std::vector<GRefPtr<Sv8583Msg>> handed(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &handed] {
            for (int r = 0; r < kRounds && failures[t].empty(); ++r) {
                const std::string value = std::to_string(100000 + t * 1000 + r % 1000).substr(0, 6);
                const std::string wire = built(value);
                // Two messages alive at once, one of them framed (a larger block).
                GRefPtr<Sv8583Msg> body(new Sv8583Msg(0));
                GRefPtr<Sv8583MsgLen> framed(new Sv8583MsgLen(body.get()));
                GRefPtr<Sv8583Msg> in(new Sv8583Msg(0));
                in->parseNew(reinterpret_cast<const unsigned char*>(wire.data()), static_cast<int32_t>(wire.size()));
                if (valueOf(*in, 3) != value || valueOf(*in, 0) != "0800")
                    failures[t] = "round " + std::to_string(r) + ": " + valueOf(*in, 3) + " for " + value;
                if (r % 50 == 0)
                    handed[t] = in;
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], "") << "thread " << t;
        ASSERT_FALSE(handed[t].isNull());
        EXPECT_EQ(valueOf(*handed[t], 0), "0800");
    }
    // Ended here, after the threads that made them have ended.
    handed.clear();
    // This thread makes and ends messages as before.
    for (int r = 0; r < 3; ++r) {
        GRefPtr<Sv8583Msg> msg(new Sv8583Msg(9));
        EXPECT_EQ(msg->getFieldList().size(), 7u);
    }
}

} // namespace
} // namespace sv8583test
