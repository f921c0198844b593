// One numbered field of a message with its value bytes and its format
// descriptor.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/logger/ALogger.h"
#include "prot/base/AFieldDescr.h"

namespace prot::base {

class AMsgObj;

class AMsgField : public basalt::base::GBaseObj {
public:
    using String = basalt::base::string_new<char>;

    // Takes the owner's logger (the owner is not owned and may be null).
    AMsgField(AMsgObj* owner, uint8_t nFldNmb);
    // The same with a first value of that many fill bytes.
    AMsgField(AMsgObj* owner, uint8_t nFldNmb, int32_t valueSize, unsigned char fill);
    ~AMsgField() override = default;
    AMsgField(const AMsgField&) = delete;
    AMsgField& operator=(const AMsgField&) = delete;

    // ---- field slots, in order
    virtual void trace(int32_t index, basalt::logger::ILogger* logger) = 0;
    virtual basalt::base::GRefPtr<basalt::base::GBaseObj> getFieldObj() = 0;
    virtual bool parseField(const unsigned char* data, int32_t length);
    virtual bool parseFieldDop(const unsigned char* data, int32_t length);
    // Writes the field into a buffer; false here.
    virtual bool writeField(basalt::base::GCharBuffer& out);
    virtual basalt::base::GCharBuffer& getValue();
    virtual uint8_t getFldNmb() const;
    // Sets the field number to 0.
    virtual void clear();
    virtual String toString();
    virtual String toStringDop();
    // No value, or nothing left once the descriptor's fill byte is removed
    // from both ends (kept under format code 9).
    virtual bool isEmpty();
    // The value bytes as they are; empty for an empty field.
    virtual String getValueStr();
    virtual String getFieldName() = 0;
    // Sets the value from a text with a fill byte.
    virtual bool createFieldStr(const char* text, unsigned char fill) = 0;
    // createFieldStr with the blank as fill.
    virtual bool setValueStr(const char* text);
    // A copy of the bytes becomes the value.
    virtual bool setValue(const void* data, int32_t length);

    AFieldDescr* getFieldDescr() const { return m_pDescr.isNull() ? m_pLastingDescr : m_pDescr.get(); }
    // Every byte as "\x%02X".
    String getValueHex() const;
    // 0 outside the value.
    unsigned char getByteAt(int32_t position);
    // -1 outside the value.
    int32_t setByteAt(int32_t position, unsigned char b);
    AMsgObj* getOwner() const { return m_pOwner; }

protected:
    // A field kept in its owner's own storage (it never outlives the owner):
    // it holds no reference to the owner's logger and reads it through the
    // owner instead.
    struct InOwner {};
    AMsgField(InOwner, AMsgObj* owner, uint8_t nFldNmb, int32_t valueSize, unsigned char fill)
        : m_pOwner(owner), m_value(valueSize > 0 ? valueSize : 0, fill), m_nFldNmb(nFldNmb) {}
    // The same with a copy of the bytes as its first value.
    AMsgField(InOwner, AMsgObj* owner, uint8_t nFldNmb, const unsigned char* value, int32_t valueSize)
        : m_pOwner(owner), m_value(value, valueSize), m_nFldNmb(nFldNmb) {}
    // The field's logger: its own, or for a field kept in its owner the owner's.
    basalt::logger::ALogger* fieldLogger() const;

    AMsgObj* m_pOwner;
    // The sub-field list. No field of this system has sub-fields, so the
    // list stays unmade (empty) and costs a field one pointer.
    std::unique_ptr<std::vector<basalt::base::GRefPtr<AMsgField>>> m_pSubFields;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
    basalt::base::GRefPtr<AFieldDescr> m_pDescr;
    // A descriptor that outlives every field (a row of a static field
    // table), held without a reference; m_pDescr, when set, comes first.
    AFieldDescr* m_pLastingDescr = nullptr;
    basalt::base::GCharBuffer m_value;
    uint8_t m_nFldNmb;
};

} // namespace prot::base
