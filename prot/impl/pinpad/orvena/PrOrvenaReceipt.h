// Receipt of the Orvena family: the nlk receipt under its own name, with one
// step more when the terminal library's receipt text arrives (it goes through
// parseOrvenaReceipt before it becomes the image). Its logger is always the
// session's.
#pragma once

#include "prot/impl/pinpad/nlkbase/PrNlkReceipt.h"

namespace prot::impl::pinpad::orvena {

class PrOrvenaReceipt : public prot::impl::pinpad::nlkbase::PrNlkReceipt {
public:
    static constexpr const char CLASS_NAME[] = "PrOrvenaReceipt";
    const char* getClassName() const override { return CLASS_NAME; }
    // Answers CLASS_NAME with the object; other names as the receipt base
    // (not as an nlk receipt: the nlk driver does not bind this one).
    basalt::base::IGUnk* getInterface(const char* name) override;

    // Bound to the session, with the session's logger.
    explicit PrOrvenaReceipt(prot::sess::ASessObj* sess);
    // Bound to the session, with the given logger (note the order: session
    // first).
    PrOrvenaReceipt(prot::sess::ASessObj* sess, ILogger* logger);
    ~PrOrvenaReceipt() override;

    // Looks at the receipt text; extracts nothing and answers false.
    bool parseOrvenaReceipt(const String& text);

protected:
    void onPpImage(const String& text) override;
};

} // namespace prot::impl::pinpad::orvena
