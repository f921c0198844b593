// A message that wraps another one (a transport frame around a body).
#pragma once

#include "prot/base/AMsgObj.h"

namespace prot::base {

class AMsgDecor : public AMsgObj {
public:
    static constexpr const char CLASS_NAME[] = "AMsgDecor";
    const char* getClassName() const override { return CLASS_NAME; }

    AMsgDecor();
    // Keeps a reference to the message.
    explicit AMsgDecor(AMsgObj* decorated);
    ~AMsgDecor() override;

    virtual bool hasDecorated() const;
    virtual AMsgObj* getDecorated() const;

protected:
    basalt::base::GRefPtr<AMsgObj> m_pDecorated;
};

} // namespace prot::base
