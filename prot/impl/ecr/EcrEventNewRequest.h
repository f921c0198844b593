// Event that carries a request line and its protocol id from the runtime to
// the session.
#pragma once

#include <cstdint>

#include "framework/base/string_new.h"
#include "prot/base/APrEvent.h"

namespace prot::impl::ecr {

class EcrEventNewRequest : public prot::base::APrEvent {
public:
    using String = basalt::base::string_new<char>;

    // The name by which the session recognises the event.
    static constexpr const char CLASS_NAME[] = "EcrEventNewRequest";
    const char* getClassName() const override { return CLASS_NAME; }

    // A null line is kept as the empty text.
    EcrEventNewRequest(int32_t protId, const char* request);
    ~EcrEventNewRequest() override;

    int32_t getProtId() const { return m_nProtId; }
    const String& getRequest() const { return m_sRequest; }

private:
    int32_t m_nProtId;
    String m_sRequest;
};

} // namespace prot::impl::ecr
