// The library's exports in this process with the families' real drivers in
// their slots (put back after): a fresh home and work directory, the
// configuration written by the test, the run's files scanned at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "payvantor/include/payvantor.h"
#include "prot/impl/pinpad/factory/PrPinpadFactory.h"
#include "prot/impl/pinpad/ingenico/ProtIngNIpp320.h"
#include "prot/impl/pinpad/nlkbase/PrNlkMain.h"
#include "prot/impl/pinpad/unipos/ProtUniposMain.h"
#include "testing/support/LogScanner.h"
#include "testing/support/TempFiles.h"
#include "vantor_auth_fixture.h"

namespace drivertest {

using prot::impl::pinpad::PrPinpadFactory;

template <class Base = ::testing::Test>
class DriverExports : public Base {
protected:
    void SetUp() override {
        cwd = std::make_unique<pvtest::CwdGuard>(work.path);
        setenv("VESPRAHOME", home.path.c_str(), 1);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::ingenico::ProtIngNIpp320>(
            PrPinpadFactory::PROT_ID_IPP320);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::unipos::ProtUniposMain>(PrPinpadFactory::PROT_ID_UNIPOS);
        PrPinpadFactory::setDriverClass<prot::impl::pinpad::nlkbase::PrNlkMain>(PrPinpadFactory::PROT_ID_NLK);
    }
    void TearDown() override {
        if (id > 0)
            vaReleaseInstance(id);
        pvtest::scanRunFiles(work.path);
    }
    // Writes the configuration and starts the library.
    void init(const std::string& config) {
        std::filesystem::create_directories(home.at("res"));
        pvtest::putFile(home.at("res/payvantor.cfg"), config);
        id = vaInitInstance(nullptr);
        ASSERT_GT(id, 1);
    }

    authtest::DriverSlotKept ingenicoSlot{PrPinpadFactory::PROT_ID_IPP320};
    authtest::DriverSlotKept uniposSlot{PrPinpadFactory::PROT_ID_UNIPOS};
    authtest::DriverSlotKept nlkSlot{PrPinpadFactory::PROT_ID_NLK};
    pvtest::TempDir home{"pv_driver_home"};
    pvtest::TempDir work{"pv_driver_work"};
    std::unique_ptr<pvtest::CwdGuard> cwd;
    int32_t id = 0;
};

} // namespace drivertest
