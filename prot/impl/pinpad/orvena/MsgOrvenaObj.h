// Message object of the Orvena family: a byte buffer, an empty properties
// store and a kind. The drivers hold one per direction; neither fills them.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ALogger.h"

namespace prot::impl::pinpad::orvena {

class MsgOrvenaObj : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    static constexpr const char CLASS_NAME[] = "MsgOrvenaObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    explicit MsgOrvenaObj(int32_t kind = 0);
    ~MsgOrvenaObj() override;

    // Copies the bytes into the buffer ("nSize = %d"); no bytes or a size of
    // 0 clear it ("Error 1"). False in both cases.
    bool assignMsgPpEcr(const unsigned char* data, int32_t size);

    int32_t getMsgKind() const { return m_nMsgKind; }
    const basalt::base::GCharBuffer& getMsgBuffer() const { return m_buffer; }
    basalt::utils::prop::AProperties* getProps() const { return m_pProps.get(); }

private:
    int32_t m_nMsgKind;
    basalt::base::GCharBuffer m_buffer;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pProps;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::impl::pinpad::orvena
