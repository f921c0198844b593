// The Orvena driver made when no KOLVA library is configured (protocol id
// 340): its run is a self-test that reads the sample XML file "data_xml" of
// the current directory; it records nothing and talks to no terminal.
#pragma once

#include <cstdint>

#include "prot/impl/pinpad/orvena/APrOrvenaBase.h"

namespace prot::impl::pinpad::orvena {

class PrOrvenaMain : public APrOrvenaBase {
public:
    static constexpr const char CLASS_NAME[] = "PrOrvenaMain";
    const char* getClassName() const override { return CLASS_NAME; }

    static constexpr int32_t PROT_ID = 340;
    static constexpr const char SAMPLE_FILE[] = "data_xml";

    explicit PrOrvenaMain(int32_t protId = PROT_ID);
    ~PrOrvenaMain() override;

    // The base's binding and its result.
    bool initInstance(prot::sess::ASessObj* sess) override;
    // The self-test, with the session attached for the run's scope.
    bool execProtocol() override;
    // Reads and parses the sample file; a parse failure is logged.
    void doOrvenaTest01();
};

} // namespace prot::impl::pinpad::orvena
