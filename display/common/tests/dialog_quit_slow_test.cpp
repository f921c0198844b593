// Closing a dialog that does not end on its first quit message: the quit is
// posted again after a little more than 2000 ms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "display/common/DialogletApp.h"
#include "display/common/DlgThread.h"
#include "display/common/DlgVantorBase.h"

namespace {

using Clock = std::chrono::steady_clock;

const DlgEditionInfo kEdition{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};

// Runs its loop twice: the first quit only ends the first run.
class Stubborn : public DlgVantorBase {
public:
    Stubborn(DlgThread* t, bool topMost, Clock::time_point* quits) : DlgVantorBase(t, topMost, kEdition), m_quits(quits)
    {
    }
    int DoModal() override
    {
        CDialog::DoModal();
        m_quits[0] = Clock::now();
        CDialog::DoModal();
        m_quits[1] = Clock::now();
        return 0;
    }

private:
    Clock::time_point* m_quits;
};

}  // namespace

TEST(DialogQuit, RepeatedAfterAboutTwoSeconds)
{
    Clock::time_point quits[2];
    DialogletApp app(kEdition);
    app.setDialogFactory([&](DlgThread& t, bool topMost) { return std::make_shared<Stubborn>(&t, topMost, quits); });
    ASSERT_EQ(app.createDlgThread(true, false), 1);
    const int32_t id = app.send("SETPARAMS:MSG=a", 0);
    EXPECT_EQ(id, ExchHelper::counter());
    const auto t0 = Clock::now();
    EXPECT_EQ(app.killDlgThread(), 1);
    const auto closed = Clock::now();
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    EXPECT_LT(ms(quits[0] - t0), 1000);
    EXPECT_GE(ms(quits[1] - t0), 2000);
    EXPECT_LT(ms(quits[1] - t0), 3000);
    EXPECT_LE(quits[1], closed);
}
