/*
 * Stores an object's last error as a code and text plus an extended code and text, and in a second
 * class a single return code with its text. The compound setters end in the single setters, which
 * write the fields. Codes and texts are kept independently, so a text can outlast its code, and
 * the code alone decides whether an error stands.
 */
#include "framework/base/GErrorHandler.h"

namespace basalt {
namespace base {

GErrorHandler::GErrorHandler(const GErrorHandler& other)
    : GBaseObj(other),
      IGErrorHandler(other),
      m_iErrCode(other.m_iErrCode),
      m_iExtErrCode(other.m_iExtErrCode),
      m_sErrText(other.m_sErrText),
      m_sExtErrText(other.m_sExtErrText) {}

// Copies the four error fields and leaves the GBaseObj part of the target as it is.
GErrorHandler& GErrorHandler::operator=(const GErrorHandler& other) {
    if (this != &other) {
        m_iErrCode = other.m_iErrCode;
        m_iExtErrCode = other.m_iExtErrCode;
        m_sErrText = other.m_sErrText;
        m_sExtErrText = other.m_sExtErrText;
    }
    return *this;
}

GErrorHandler::~GErrorHandler() = default;

// The texts stay: after setError(5, "lost") and clearError, isError is false but getErrorText
// still gives "lost".
void GErrorHandler::clearError() {
    m_iErrCode = 0;
    m_iExtErrCode = 0;
}

int32_t GErrorHandler::setError(int32_t code, const char* text, int32_t extCode, const char* extText) {
    setError(code, text);
    setExtError(extCode, extText);
    // Returns the main code, even when just the extended one is nonzero.
    return m_iErrCode;
}

int32_t GErrorHandler::setError(int32_t code, const char* text) {
    setErrorCode(code);
    setErrorText(text);
    return m_iErrCode;
}

int32_t GErrorHandler::setErrorCode(int32_t code) {
    m_iErrCode = code;
    return m_iErrCode;
}

int32_t GErrorHandler::setExtError(int32_t extCode, const char* extText) {
    setExtErrorCode(extCode);
    setExtErrorText(extText);
    return m_iExtErrCode;
}

int32_t GErrorHandler::setExtErrorCode(int32_t extCode) {
    m_iExtErrCode = extCode;
    return m_iExtErrCode;
}

void GErrorHandler::setErrorText(const char* text) {
    // A null keeps the former text, so setError(7, nullptr) after setError(5, "lost") leaves code
    // 7 with "lost".
    if (text != nullptr)
        m_sErrText = text;
}

void GErrorHandler::setExtErrorText(const char* text) {
    if (text != nullptr)
        m_sExtErrText = text;
}

int32_t GErrorHandler::getErrorCode() const {
    return m_iErrCode;
}

int32_t GErrorHandler::getExtErrorCode() const {
    return m_iExtErrCode;
}

const char* GErrorHandler::getErrorText() const {
    // Points into the member string; don't hold it across a change of the text or beyond the
    // object's life.
    return m_sErrText.c_str();
}

const char* GErrorHandler::getExtErrorText() const {
    return m_sExtErrText.c_str();
}

bool GErrorHandler::isError() const {
    return m_iErrCode != 0;
}

const char* GErrorHandler::getErrorDescr(int32_t) {
    return nullptr;
}

const char* GErrorHandler::getErrorExtDescr(int32_t) {
    return nullptr;
}

// ---- GRetCodeHndl

GRetCodeHndl::GRetCodeHndl() : m_ct(NO_CODE, "") {}

GRetCodeHndl::~GRetCodeHndl() = default;

void GRetCodeHndl::reset() {
    m_ct.m_iCode = NO_CODE;
}

int32_t GRetCodeHndl::set(int32_t code, const char* text) {
    m_ct.m_iCode = code;
    m_ct.m_sText = text;
    return m_ct.m_iCode;
}

int32_t GRetCodeHndl::getCode() const {
    return m_ct.m_iCode;
}

const char* GRetCodeHndl::getText() const {
    return m_ct.m_sText.c_str();
}

}  // namespace base
}  // namespace basalt
