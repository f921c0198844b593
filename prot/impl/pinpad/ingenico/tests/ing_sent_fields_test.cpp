// Every field the Ingenico driver sends for a request (the opening request
// and the GETTAGS answer), with the row of the answer table that names the
// request or the reason the answer need not repeat it.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ing_drv_fixture.h"
#include "prot/impl/pinpad/common/tests/PpSentFields.h"
#include "prot/impl/pinpad/ingenico/IngAnswerFields.h"
#include "prot/impl/pinpad/ingenico/IngTables.h"
#include "prot/impl/pinpad/ingenico/MsgIngFromPos.h"
#include "prot/impl/pinpad/ingenico/MsgIngIpp320EcrReq.h"

namespace ingdrv {
namespace {

namespace ing = prot::impl::pinpad::ingenico;

// The opening request's pieces by their place, and the GETTAGS items by tag.
const std::vector<pptest::PpSentField> kListing = {
    {"operation", true, "the operation code, which the answer's 1F29 carries back"},
    {"currency", false, "the currency: a money row (5F2A)"},
    {"amount", false, "the amount: a money row (9F02) bounds the answer's by it"},
    {"track2", false, "the card's track 2: the answer's 57 is read into the record as its own"},
    {"9F1C", false, "the cash register's terminal id: the answer's 9F1C is the pin pad's own"},
    {"9F02", false, "the amount: a money row"},
    {"1F1E", false, "the terminal-management id: the answer's 1F1E is read into the record"},
    {"1F801E", false, "the order id: the answer's 1F801E is read into the record as its own"},
    {"1F03", true, "the RRN of the transaction the operation refers to"},
    {"1F06", false, "the receipt number of the original: the answer reads no 1F06"},
    {"1F8419", false, "the fast-payment transaction id: the answer's is kept apart, its RRN names the transaction"},
    {"1F68", false, "a commission mark for the pin pad: the answer reads no 1F68"},
    {"1F69", false, "a discount mark for the pin pad: the answer reads no 1F69"},
    {"1F8170", false, "the commission or discount value for the pin pad: the answer reads no 1F8170"},
    {"14", false, "the condition code for the pin pad: the answer reads no 14"},
};

// The tags of a BER item list given as hex text.
std::vector<std::string> tagsOf(const std::string& hexText) {
    std::string bytes;
    // Two digits make one byte, and a single digit left at the end is ignored.
    for (size_t i = 0; i + 1 < hexText.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hexText.substr(i, 2), nullptr, 16)));
    static const char digits[] = "0123456789ABCDEF";
    const auto hexOf = [](unsigned char c) { return std::string{digits[c >> 4], digits[c & 0x0F]}; };
    std::vector<std::string> tags;
    size_t i = 0;
    while (i < bytes.size()) {
        std::string tag = hexOf(static_cast<unsigned char>(bytes[i]));
        // In BER, five set low bits in the first byte mean that more tag bytes follow, up to one
        // whose top bit is clear. For 1F801E, 1F opens the tag, 80 continues it and 1E ends it.
        if ((static_cast<unsigned char>(bytes[i++]) & 0x1F) == 0x1F) {
            while (i < bytes.size()) {
                const unsigned char c = static_cast<unsigned char>(bytes[i++]);
                tag += hexOf(c);
                if ((c & 0x80) == 0)
                    break;
            }
        }
        // A tag with no length byte behind it is not counted.
        if (i >= bytes.size())
            break;
        size_t len = static_cast<unsigned char>(bytes[i++]);
        // A length byte of 81 says that the next byte holds the length: 81 90 gives 144. A shorter
        // item has its length in the one byte, as 06 does for an amount.
        if (len == 0x81 && i < bytes.size())
            len = static_cast<unsigned char>(bytes[i++]);
        tags.push_back(tag);
        // Values are skipped unread. If a length reaches past the end, the loop stops, with the
        // tag already recorded.
        i += len;
    }
    return tags;
}

std::string hexOfData(const basalt::base::GCharBuffer& b) {
    static const char digits[] = "0123456789ABCDEF";
    // Yields the hex text that tagsOf takes, so the driver's binary answer can be split into tags.
    std::string out;
    for (int i = 0; i < b.getSize(); ++i) {
        const unsigned char c = b.getData()[i];
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 0x0F]);
    }
    return out;
}

TEST(IngSentFields, EveryFieldARequestSendsIsListedWithItsAnswerRow) {
    // A set, because the loops meet the same field many times and one sighting is enough.
    std::set<std::string> sent;
    // The opening request of every operation of the table.
    for (int i = 0; i < ing::ING_IPP320_OPER_ROWS - 1; ++i) {
        const ing::IngOperRow* row = ing::getIpp320OperRow(i);
        ASSERT_NE(row, nullptr) << i;
        // Without a card track the last piece stays empty, so the second value is needed for
        // "track2" to be seen as sent.
        for (const char* track2 : {"", "n4000000000000002=25121011000012345678"}) {
            ing::MsgIngIpp320EcrReq msg(GRefPtr<basalt::logger::ALogger>(), row, "10000", track2, "643", 258);
            const basalt::base::GCharBuffer body = msg.createBody();
            const std::string text(reinterpret_cast<const char*>(body.getData()), static_cast<size_t>(body.getSize()));
            // Both leading places count as the operation. "place 4", like the "place N" made up
            // for pieces beyond this array, has no entry in kListing, so anything sent there would
            // stand out as unlisted.
            static const char* const kPlaces[] = {"operation", "operation", "currency", "amount", "place 4", "track2"};
            size_t place = 0;
            size_t start = 0;
            for (;;) {
                // Pieces are divided by ESC. The last one has no ESC after it, which is what ends
                // the loop.
                const size_t esc = text.find('\x1b', start);
                const std::string piece = text.substr(start, esc == std::string::npos ? std::string::npos : esc - start);
                // An empty piece is not recorded as sent, yet its place is still counted below. In
                // "a", ESC, ESC, "b" the "b" is therefore place 2, not 1.
                if (!piece.empty())
                    sent.insert(place < std::size(kPlaces) ? kPlaces[place] : "place " + std::to_string(place));
                if (esc == std::string::npos)
                    break;
                start = esc + 1;
                ++place;
            }
        }
    }
    // The GETTAGS answer of every operation, under every setting that
    // changes it.
    const std::vector<std::vector<std::pair<const char*, const char*>>> settings = {
        {{"vantor.pinpad.tid.1", "T0480016"}, {"vantor.pinpad.tmsid", "TMS77"}},
        {{"vantor.pinpad.op.void", "rrn"}},
        {{"vantor.pinpad.type", "castles"}},
    };
    for (const auto& set : settings) {
        for (int32_t protocol : {1, 17}) {
            // A new environment for each setting and protocol, so that one group of options cannot
            // leak into the next.
            DrvEnv env;
            for (const auto& [key, value] : set)
                env.set(key, value);
            env.prepare(pvtest::IngScript{}, 1, "10000", 258);
            env.putRequest(protocol, 1, "10000", 258);
            // The driver is given the request once. The inner loops then change that same object,
            // and each GETTAGS is answered from its current fields.
            env.drv->setRequest(env.request.get());
            for (int32_t op = 0; op < 100; ++op) {
                // The two pairs bring out opposite branches: receipt 258 lets a cancel send 1F06,
                // while 0 makes it fall back to the RRN in 1F03; "C" leads to 1F68 and "D" to
                // 1F69. The value and the condition code need protocol variant 17.
                for (const auto& [receipt, cdValue] : {std::pair<int32_t, const char*>{258, "C150"}, {0, "D150"}}) {
                    env.request->setReqType(op);
                    env.request->setReceiptId(receipt);
                    env.request->setRrn("12345678901234");
                    env.request->setOrderId("#123");
                    env.request->setCDValue(cdValue);
                    env.request->setCondCode("05");
                    const std::string f = pvtest::IngenicoSim::frame("GETTAGS:");
                    env.drv->setLastCmd(GRefPtr<ing::MsgIngFromPos>(new ing::MsgIngFromPos(
                        env.drv->getLogger(), reinterpret_cast<const unsigned char*>(f.data()),
                        static_cast<int>(f.size()))));
                    const ing::CmdRespData r = env.drv->doCmdGetTags(ing::CmdRespData(ing::enCmdRespOk, nullptr));
                    // OK without data means that this operation has nothing to add, which is
                    // normal for many of the hundred numbers tried.
                    if (r.getStatus() == ing::enCmdRespOk)
                        continue;
                    ASSERT_NE(r.getStatus(), ing::enCmdRespEr) << op;
                    for (const std::string& tag : tagsOf(hexOfData(r.getData())))
                        sent.insert(tag);
                }
            }
        }
    }
    const prot::impl::pinpad::PpAnswerField* rows = ing::getIngAnswerFields();
    const size_t count = ing::getIngAnswerFieldCount();
    const pptest::PpRowOf byName = pptest::rowByName(rows, count);
    // The opening request's pieces by the tag their answer carries.
    const pptest::PpRowOf rowOf = [&byName](const std::string& field) {
        // The pieces of the opening request have names of their own here, so they are turned into
        // the tags of the answer table first; GETTAGS items already are tags and pass unchanged.
        return byName(field == "operation" ? "1F29"
                      : field == "currency" ? "5F2A"
                      : field == "amount"   ? "9F02"
                      : field == "track2"   ? "57"
                                            : field);
    };
    // Compares what was really sent with kListing and the answer table. A driver change that sends
    // a new field needs a new entry in kListing, with its reason.
    const std::vector<std::string> problems = pptest::sentFieldsProblems(rows, count, rowOf, kListing, sent);
    EXPECT_TRUE(problems.empty()) << pptest::joinProblems(problems);
}

} // namespace
} // namespace ingdrv
