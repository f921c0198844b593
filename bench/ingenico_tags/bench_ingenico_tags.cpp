// The Ingenico driver's SETTAGS handler on one command of about 300 bytes
// holding 20 items (amount, card number, track 2 and track 1, dates, RRN,
// terminal and merchant ids, card type, fee, cryptogram, ...), logging into
// a null logger: parse, look up and write the receipt, as the command loop
// does for every SETTAGS. Each run is 10^5 commands.
#include <benchmark/benchmark.h>

#include <string>

#include "framework/config/AProperties.h"
#include "prot/base/ProtOptions.h"
#include "prot/impl/ecr/EcrDataRequest.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/ingenico/ProtIngReceipt.h"
#include "testing/sess_runtime/SessRuntimeDouble.h"

using namespace prot::impl::pinpad::ingenico;
using basalt::base::GBaseObj;
using basalt::base::GRefPtr;

namespace {

// Spaces are dropped first, then each pair of digits becomes one byte: "9F02" gives the two bytes
// 9F and 02. The bound i + 1 < size leaves out a lone last digit, and std::stoi throws when a pair
// does not begin with a hex digit.
std::string unhex(const std::string& text) {
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits.push_back(c);
    std::string out;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The length goes into a single byte, so a value has to stay below 128 bytes to keep the short
// form of a TLV length; the values used below all do. The amount item becomes 9F 02 06 00 00 00 01
// 50 00.
std::string item(const std::string& tagHex, const std::string& value) {
    return unhex(tagHex) + static_cast<char>(value.size()) + value;
}

// The tags are one, two and three bytes long, and the values mix packed bytes made by unhex with
// plain text, so the handler meets both kinds in one command.
std::string setTagsParams() {
    std::string p;
    p += item("9F02", unhex("000000015000"));
    p += item("5A", unhex("4000001234567899"));
    // The last F pads the 37 symbols to an even count, which unhex needs to keep them all in 19
    // bytes.
    p += item("57", unhex("4000001234567899D25121010000012345678F"));
    p += item("1F70", "B4000001234567899^IVANOV/IVAN^2512101000001234");
    p += item("89", "123456");
    p += item("50", "VISA CLASSIC DEB");
    p += item("4F", unhex("A0000000031010"));
    p += item("95", unhex("0000008000"));
    p += item("9A", unhex("250714"));
    p += item("9F21", unhex("134507"));
    p += item("1F03", "000123456789");
    p += item("9F1C", "T0480016");
    p += item("1F38", "MERCHANT0000001");
    p += item("1F26", "card");
    p += item("5F24", unhex("251231"));
    p += item("1F812A", unhex("000000001500"));
    p += item("1F6C", unhex("000000016500"));
    p += item("9F33", unhex("E0F8C8"));
    p += item("1F801E", "ORDER-0000000000000000000000001");
    p += item("A1A1", std::string(32, '\x5A'));
    return p;
}

void BM_SetTags300Bytes20Items(benchmark::State& state) {
    // The property is set in the global properties and again in the session runtime's own, both
    // before the session and the driver are created.
    if (basalt::utils::prop::AProperties* props = basalt::utils::prop::getGlobalProperties())
        props->setProperty("log.type", "null");
    pvtest::SessRuntimeDouble rt;
    rt.setProperty("log.type", "null");
    GRefPtr<pvtest::SessDouble> sess(new pvtest::SessDouble(&rt));
    GRefPtr<prot::base::ProtOptions> opts(new prot::base::ProtOptions());
    opts->initInstance(rt.getRtProperties());
    // The options, receipt and request are all in the session before the driver's initInstance is
    // given that session.
    sess->putSessData(prot::sess::SESS_KEY_OPTIONS, GRefPtr<GBaseObj>(opts.get()));
    GRefPtr<ProtIngReceipt> receipt(new ProtIngReceipt(nullptr));
    sess->setSessReceipt(receipt.get());
    GRefPtr<prot::impl::ecr::EcrDataRequest> request(new prot::impl::ecr::EcrDataRequest(1, 0));
    request->setReqType(1);
    sess->putSessData(prot::sess::SESS_KEY_REQUEST, GRefPtr<GBaseObj>(request.get()));
    GRefPtr<ProtIngNIpp320> drv(new ProtIngNIpp320(212));
    if (!drv->initInstance(sess.get())) {
        state.SkipWithError("the driver did not start");
        return;
    }
    drv->setRequest(request.get());

    const std::string params = setTagsParams();
    // The parameters contain zero bytes. Joining std::string objects keeps them, and the frame is
    // later passed with its size, not as a C string.
    std::string body = "SETTAGS:" + params;
    std::string frame(3, '\0');
    // The header is the byte 01 and then the body length, high byte first. The length leaves out
    // these three bytes: a body of 302 bytes would give 01 2E.
    frame[0] = '\x01';
    frame[1] = static_cast<char>((body.size() >> 8) & 0xFF);
    frame[2] = static_cast<char>(body.size() & 0xFF);
    frame += body;
    // The frame is parsed into a command once, before the loop. Each timed call of doCmdSetTags
    // then handles this same last command and writes to the same receipt.
    drv->setLastCmd(GRefPtr<MsgIngFromPos>(new MsgIngFromPos(
        drv->getLogger(), reinterpret_cast<const unsigned char*>(frame.data()), static_cast<int>(frame.size()))));

    const CmdRespData ok(enCmdRespOk, nullptr);
    for (auto _ : state) {
        CmdRespData r = drv->doCmdSetTags(ok);
        benchmark::DoNotOptimize(r.getStatus());
    }
    // Checked after the loop, so it costs no measured time. Parameter 19 has to hold the card
    // number of the 5A item as 16 digits, and 64 characters is what 32 bytes take when written as
    // hex.
    if (receipt->getParam(19) != "4000001234567899" || receipt->getParam(47).size() != 64)
        state.SkipWithError("the items were not applied");
    state.counters["params_bytes"] = static_cast<double>(params.size());
    // Locals are destroyed in reverse order, so the receipt reference goes before the session.
    // Clearing it here means the session no longer refers to the receipt by then.
    sess->setSessReceipt(nullptr);
}

} // namespace

BENCHMARK(BM_SetTags300Bytes20Items)->Iterations(100000)->Repetitions(5)->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);
