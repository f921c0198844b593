/*
 * Builds exception messages at construction, so that what() merely returns a text already held and
 * has nothing to format while an error is being handled.
 */
#include "framework/base/GException.h"

namespace basalt {
namespace base {

GException::GException(const string_new<char>& text)
    : m_sMessage(string_new<char>::format("GExeption:error:%s", text.c_str())) {}

GException::GException(const string_new<char>& text, int) : GException(text) {}

GException::~GException() = default;

const char* GException::what() const noexcept {
    // Reached by default construction, which leaves the message empty.
    if (m_sMessage.empty())
        return "GExeption:error: generic failure!";
    return m_sMessage.c_str();
}

}  // namespace base

namespace io {

using basalt::base::string_new;

// The text is made once, per object, so threads never share it.
IOException::IOException() : m_sWhat(string_new<char>::format("IOExeption:error:%s", "generic failure")) {}

// The base is built first, so message() already carries its prefix: "disk" becomes
// "IOExeption:error:GExeption:error:disk".
IOException::IOException(const string_new<char>& text)
    : GException(text),
      m_sWhat(string_new<char>::format("IOExeption:error:%s",
                                       message().empty() ? "generic failure" : message().c_str())) {}

IOException::~IOException() = default;

const char* IOException::what() const noexcept {
    return m_sWhat.c_str();
}

}  // namespace io
}  // namespace basalt
