// Last-error holder, return-code holder and the code/text record.
#pragma once

#include <cstdint>

#include "framework/base/GBaseObj.h"
#include "framework/base/string_new.h"

namespace basalt {
namespace base {

class IGErrorHandlerConst {
public:
    virtual ~IGErrorHandlerConst() = default;
};

class IGErrorHandler : public IGErrorHandlerConst {
public:
    virtual void clearError() = 0;
    virtual int32_t setError(int32_t code, const char* text, int32_t extCode, const char* extText) = 0;
    virtual int32_t setError(int32_t code, const char* text) = 0;
    virtual int32_t setErrorCode(int32_t code) = 0;
    virtual int32_t setExtError(int32_t extCode, const char* extText) = 0;
    virtual int32_t setExtErrorCode(int32_t extCode) = 0;
    virtual void setErrorText(const char* text) = 0;
    virtual void setExtErrorText(const char* text) = 0;
    virtual int32_t getErrorCode() const = 0;
    virtual int32_t getExtErrorCode() const = 0;
    virtual const char* getErrorText() const = 0;
    virtual const char* getExtErrorText() const = 0;
};

// Keeps an object's last error. The compound setters go through the single
// setters, so overriding a single setter also sees the compound calls.
class GErrorHandler : public GBaseObj, public IGErrorHandler {
public:
    GErrorHandler() = default;
    GErrorHandler(const GErrorHandler& other);
    GErrorHandler& operator=(const GErrorHandler& other);
    ~GErrorHandler() override;

    void clearError() override;
    int32_t setError(int32_t code, const char* text, int32_t extCode, const char* extText) override;
    int32_t setError(int32_t code, const char* text) override;
    int32_t setErrorCode(int32_t code) override;
    int32_t setExtError(int32_t extCode, const char* extText) override;
    int32_t setExtErrorCode(int32_t extCode) override;
    // A null text is ignored.
    void setErrorText(const char* text) override;
    void setExtErrorText(const char* text) override;
    int32_t getErrorCode() const override;
    int32_t getExtErrorCode() const override;
    const char* getErrorText() const override;
    const char* getExtErrorText() const override;

    // True when the error code is not 0.
    virtual bool isError() const;
    // Descriptions of codes; derived classes supply the tables (null here).
    virtual const char* getErrorDescr(int32_t code);
    virtual const char* getErrorExtDescr(int32_t code);

private:
    int32_t m_iErrCode = 0;
    int32_t m_iExtErrCode = 0;
    string_new<char> m_sErrText;
    string_new<char> m_sExtErrText;
};

struct GCodeText {
    GCodeText() = default;
    GCodeText(int32_t code, const char* text) : m_iCode(code), m_sText(text) {}

    int32_t m_iCode = 0;
    string_new<char> m_sText;
};

// One return code with its text; -9999 means no code is set.
class GRetCodeHndl {
public:
    static constexpr int32_t NO_CODE = -9999;

    GRetCodeHndl();
    virtual ~GRetCodeHndl();
    // Code back to -9999; the text stays.
    virtual void reset();
    virtual int32_t set(int32_t code, const char* text);
    virtual int32_t getCode() const;
    virtual const char* getText() const;

private:
    GCodeText m_ct;
};

}  // namespace base
}  // namespace basalt
