// The library's instance and the pin-pad driver slots are the process's: a
// test that started the instance closes its main session (whatever id it had),
// and one that put a driver in a slot puts back the one it found, so that the
// next test starts afresh.
#pragma once

#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "payvantor/app/VantorRtFactory.h"
#include "payvantor/app/VantorRtInstEmv.h"
#include "payvantor/include/payvantor.h"
#include "payvantor/req/AuthThread.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/sess/ASessObj.h"
#include "testing/support/PropertiesKept.h"

namespace authtest {

// Ends a request thread still running, then releases the main session.
inline void releaseMainSession() {
    vantor::impl::emv::app::VantorRtInstEmv* rt = vantor::impl::VantorRtFactory::getRtEmv();
    if (rt == nullptr)
        return;
    vantor::req::termAuthThread(rt->getRtLogger());
    prot::sess::ASessObj* main = rt->getMainSession();
    if (main != nullptr)
        vaReleaseInstance(main->getSessId());
}

// Keeps the driver of a slot while it lives.
class DriverSlotKept {
public:
    explicit DriverSlotKept(int32_t protId)
        : m_protId(protId), m_maker(prot::impl::pinpad::PrPinpadFactory::getDriverSlot(protId)) {}
    ~DriverSlotKept() { prot::impl::pinpad::PrPinpadFactory::setDriverSlot(m_protId, m_maker); }
    DriverSlotKept(const DriverSlotKept&) = delete;
    DriverSlotKept& operator=(const DriverSlotKept&) = delete;

private:
    int32_t m_protId;
    prot::impl::pinpad::PrPinpadFactory::DriverMaker m_maker;
};

// The settings a start loads land in the process-wide properties: each test
// of a program that starts the library gets them back as they were before it.
class PropertiesKeptPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { m_kept = std::make_unique<pvtest::PropertiesKept>(); }
    void OnTestEnd(const ::testing::TestInfo&) override { m_kept.reset(); }
    std::unique_ptr<pvtest::PropertiesKept> m_kept;
};

inline const bool g_propertiesKeptPerTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PropertiesKeptPerTest);
    return true;
}();

} // namespace authtest
