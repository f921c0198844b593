// Base of protocol messages built from numbered fields: the field list in
// the order added and the message bytes.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/base/GCharBuffer.h"
#include "framework/base/GMutex.h"
#include "prot/base/APrData.h"

namespace prot::base {

class AMsgField;

class AMsgObj : public APrData {
public:
    using FieldList = std::vector<basalt::base::GRefPtr<AMsgField>>;

    static constexpr const char CLASS_NAME[] = "AMsgObj";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    AMsgObj();
    ~AMsgObj() override;

    // Empty text, no trace, no parse (status code -1).
    String toString() override;
    void trace(basalt::logger::ILogger* logger) override;
    bool parse(const char* data, int length, int extra) override;

    // ---- message slots, in order
    virtual void traceMsg(basalt::logger::ILogger* logger);
    // Builds the message bytes from the fields; false here.
    virtual bool createMsgBuffer();
    // Parses received bytes into fields; -1 here.
    virtual int32_t parseNew(const unsigned char* data, int32_t length);
    // Parses the message body; -1 here.
    virtual int32_t parseMsgNew(const unsigned char* data, int32_t length);
    virtual bool createMsgBufferDop();
    virtual void msgUpdate(int32_t a, int32_t b);
    virtual String getMsgName() = 0;
    // The message body.
    virtual basalt::base::GRefPtr<basalt::base::GCharBuffer> getMsgBody() = 0;

    // Appends a field; a null field is refused with false.
    bool addField(AMsgField* field);
    const FieldList& getFieldList() const { return m_fields; }
    basalt::base::GCharBuffer& getMsgBuffer() { return m_msgBuffer; }

protected:
    // Guards the appends to the field list (a plain process-local lock: it is
    // taken for every field added).
    std::mutex m_mtMsg;
    FieldList m_fields;
    basalt::base::GCharBuffer m_msgBuffer;
};

} // namespace prot::base
