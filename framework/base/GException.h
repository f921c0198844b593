// Exceptions of the framework.
#pragma once

#include <exception>

#include "framework/base/string_new.h"

namespace basalt {
namespace base {

class GException : public std::exception {
public:
    GException() = default;
    // Message "GExeption:error:<text>".
    GException(const string_new<char>& text);
    GException(const string_new<char>& text, int ignored);
    GException(const GException&) = default;
    GException& operator=(const GException&) = default;
    ~GException() override;

    // The message, or "GExeption:error: generic failure!" when it is empty.
    const char* what() const noexcept override;

protected:
    const string_new<char>& message() const { return m_sMessage; }

private:
    string_new<char> m_sMessage;
};

class GExceptionThread : public GException {};
class GExceptionInterrupted : public GException {};
class GExceptionMutex : public GException {};

}  // namespace base

namespace io {

class IOException : public basalt::base::GException {
public:
    IOException();
    IOException(const basalt::base::string_new<char>& text);
    IOException(const IOException&) = default;
    IOException& operator=(const IOException&) = default;
    ~IOException() override;

    // "IOExeption:error:<message>", or "...:generic failure" for an empty one.
    const char* what() const noexcept override;

private:
    basalt::base::string_new<char> m_sWhat;
};

}  // namespace io
}  // namespace basalt
