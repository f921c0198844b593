// The valid flows of the Orvena bridge over the Tamso client library, through
// the exports against the terminal simulator: every operation the bridge
// runs, the answer's C terminator, and beside them the answers that approve
// nothing (a decline, a code the terminal gives as text) and a line that
// another process holds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "payvantor/exports/tests/vantor_instance_release.h"
#include "payvantor/include/payvantor.h"
#include "sim_tool.h"
#include "tamso_keys.h"
#include "tamso_terminal_sim.h"
#include "testing/kolva_standin/kolva_standin_ctl.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"

namespace {

using tamsosim::Field;

class OrvenaOverTamso : public ::testing::Test {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        if (const char* was = std::getenv("VESPRAHOME"))
            homeBefore = was;
        setenv("VESPRAHOME", home.path.c_str(), 1);
    }
    void TearDown() override {
        authtest::releaseMainSession();
        pvtest::scanRunFiles({work.path, lib.path});
        if (homeBefore)
            setenv("VESPRAHOME", homeBefore->c_str(), 1);
        else
            unsetenv("VESPRAHOME");
    }
    // The library on the bridge over the given KOLVA library and settings.
    int32_t startOn(const std::string& library, const std::string& cfg) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"),
                        "vantor.pinpad.type = orvena\r\nprot.pinpad.orvena.dll = " + std::string(PV_TEST_LIB_DIR) + "/" +
                            library + "\r\nprot.pinpad.orvena.cfg = " + cfg +
                            "\r\nui.dlg.pinpad = 0\r\nprot.sess.tmout.total = 20000\r\nprot.db.dsn = " + work.path +
                            "/\r\nlog.file.name = " + work.at("payvantor.log") + "\r\nlog.level = debug\r\n");
        const int32_t id = vaInitInstance(nullptr);
        EXPECT_GT(id, 1);
        return id;
    }
    int32_t startTamso() {
        tamsotest::writeClientFiles(lib.path);
        const std::string cfg = lib.at("setup.txt");
        pvtest::putFile(cfg, "[Main]\nPathToTAMSOEcr=" + lib.path + "\nRcpWidth=32\n[Terminal]\nType=TCP\nUrl=" +
                                 term.url() + "\nTimeoutConn=2\nTimeoutResp=5\n[Log]\nLogLevel=2\n");
        return startOn("tamsoecr.so", cfg);
    }

    std::optional<std::string> homeBefore;
    pvtest::TempDir home{"pv_orvt_home"};
    pvtest::TempDir work{"pv_orvt_work"};
    pvtest::TempDir lib{"pv_orvt_lib"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    tamsosim::TerminalSim term;
};

struct BridgeFlow {
    const char* name;
    const char* line;             // protocol 15
    std::vector<Field> fields;    // the XCHG answer
    std::string tail;             // bytes after the answer document
    const char* code;             // the answer line's code ("" : any other than 0)
    int op;                       // the operation code the terminal was asked for
};

TEST_F(OrvenaOverTamso, ValidFlowsAndTheirNeighbours) {
    const int32_t id = startTamso();
    const std::vector<BridgeFlow> flows = {
        {"purchase", "1 1 101 25", {{39, "str", "0"}, {0, "int", "101"}, {14, "str", "406712345678"}}, "", "0", 1},
        {"purchase with the answer's terminator", "1 1 101 26", {{39, "str", "00"}}, std::string(1, '\0'), "0", 1},
        {"purchase with zero bytes after it", "1 1 101 27", {{39, "str", "0"}}, std::string(4, '\0'), "0", 1},
        // A cancel by the RRN of the purchase on record.
        {"cancel", "1 2 101 28 406712345678", {{39, "str", "0"}}, "", "0", 4},
        {"refund", "1 3 101 29", {{39, "str", "0"}}, "", "0", 29},
        {"settlement", "1 4 0 0", {{39, "str", "0"}}, "", "0", 59},
        {"declined", "1 1 101 30", {{39, "str", "05"}}, "", "5", 1},
        // A code the terminal gives as text approves nothing: never 000.
        {"code Z3", "1 1 101 31", {{39, "str", "Z3"}}, "", "", 1},
        {"code 05A", "1 1 101 32", {{39, "str", "05A"}}, "", "", 1},
        {"code +0", "1 1 101 33", {{39, "str", "+0"}}, "", "", 1},
    };
    for (const BridgeFlow& f : flows) {
        SCOPED_TRACE(f.name);
        tamsosim::Action a = tamsosim::fieldsAct(f.fields);
        if (!f.tail.empty()) {
            const std::string tail = f.tail;
            a.edit = [tail](const std::string& s) { return s + tail; };
        }
        term.dialogue().push("XCHG", a);
        const std::string answer = vaAuthRequest(id, 15, f.line);
        if (*f.code != '\0') {
            EXPECT_EQ(answer.rfind(std::string(f.code) + " ", 0), 0u) << answer;
        } else {
            EXPECT_NE(answer.rfind("0 ", 0), 0u) << answer;
            EXPECT_EQ(std::string(vaGetAuthResult(id)).find(",000,"), std::string::npos) << vaGetAuthResult(id);
        }
        EXPECT_EQ(term.dialogue().requests().back().text(25), std::to_string(f.op));
    }
}

// The library's answer for a line another process holds: the bridge answers
// 941 with the code's own text, and records nothing of an answer.
TEST_F(OrvenaOverTamso, ALineAnotherProcessHoldsIsBusy) {
    const std::string cfg = lib.at("orvena.cfg");
    pvtest::putFile(cfg, "x\n");
    ASSERT_TRUE(kolva_standin::writeScript(lib.path, "proc=2\nparams=ResponseCode=00\n"));
    const int32_t id = startOn("kolva_standin.so", cfg);
    EXPECT_STREQ(vaAuthRequest(id, 15, "1 1 101 25"), "941 \"ПИНПАД ЗАНЯТ ВЫПОЛНЕНИЕМ ОПЕРАЦИИ\"");
    // The line free again: the next purchase runs.
    ASSERT_TRUE(kolva_standin::writeScript(lib.path, "params=ResponseCode=00\n"));
    EXPECT_EQ(std::string(vaAuthRequest(id, 15, "1 1 101 26")).rfind("0 ", 0), 0u);
}

} // namespace
