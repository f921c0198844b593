// Base of every protocol data object: a data buffer, a status code and the
// process-wide properties store and default logger taken at construction.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/GCharBuffer.h"
#include "framework/base/string_new.h"
#include "framework/config/AProperties.h"
#include "framework/logger/ILogger.h"

namespace prot::base {

// Return codes of the data objects, with the names of the code-name table.
enum EnPrDataRet : int32_t {
    enPrDataRetNotDef = -1,
    enPrDataRetOk = 0,
    enPrDataRetErrExcept = 1,      // an exception was caught
    enPrDataRetErrSystem = 2,      // no input
    enPrDataRetErrCreateData = 3,
    enPrDataRetErrDataToParse = 4,
    enPrDataRetErrParseLen = 5,
    enPrDataRetRetErrChildObj = 6,
    enPrDataRetMax = 7,
};

// "NotDef", "Ok", "ErrExcept", "ErrSystem", "ErrCreateData", "ErrDataToParse",
// "ErrParseLen", "RetErrChildObj", "RetMax"; "NotDef" for any other code.
const char* getPrDataRetName(int32_t code);

class APrData : public basalt::base::GBaseObj, public basalt::base::IGUnk {
public:
    using String = basalt::base::string_new<char>;

    static constexpr const char CLASS_NAME[] = "APrData";
    const char* getClassName() const override { return CLASS_NAME; }
    basalt::base::IGUnk* getInterface(const char* name) override;

    APrData();
    // Takes the given logger (the default logger when it is empty) in place
    // of looking the default one up: for objects made per frame.
    explicit APrData(const basalt::base::GRefPtr<basalt::logger::ALogger>& logger);
    ~APrData() override;
    APrData(const APrData&) = delete;
    APrData& operator=(const APrData&) = delete;

    // Text form of the object.
    virtual String toString() = 0;
    // Writes the object's fields to the logger (null: nothing).
    virtual void trace(basalt::logger::ILogger* logger) = 0;
    // Reads the object from data; the base answers false and keeps the code.
    virtual bool parse(const char* data, int length, int extra);
    // Further parse hook: sets the status code to -1 and answers false.
    virtual bool parseDop(const char* data, int length, int extra);

    // Stores the code; true when it is 0.
    bool setRetCode(int32_t code);
    int32_t getRetCode() const { return m_nRetCode; }

    basalt::base::GCharBuffer& getBuffer() { return m_buffer; }
    const basalt::base::GCharBuffer& getBuffer() const { return m_buffer; }
    unsigned char* getData() { return m_buffer.getData(); }
    // A separately owned copy of the data buffer.
    basalt::base::GRefPtr<basalt::base::GCharBuffer> getBufCopy() const;
    // Replaces the data buffer's contents (a null pointer or a negative
    // length empties it).
    void setBuffer(const void* data, int length);

    // The properties store and logger taken at construction (may be null
    // once the object registry is released).
    basalt::utils::prop::AProperties* getProperties() const { return m_pProps.get(); }
    basalt::logger::ALogger* getLogger() const { return m_pLogger.get(); }

protected:
    // The trace level of the data objects' dumps.
    static constexpr int LEVEL_DEBUG = 3;

    basalt::base::GCharBuffer m_buffer;
    int32_t m_nRetCode = 0;
    basalt::base::GRefPtr<basalt::utils::prop::AProperties> m_pProps;
    basalt::base::GRefPtr<basalt::logger::ALogger> m_pLogger;
};

} // namespace prot::base
