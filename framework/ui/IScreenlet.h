// The operator display as the payment sessions see it.
#pragma once

#include "framework/base/string_new.h"

namespace basalt::logger {
class ILogger;
}

namespace basalt::ui {

class IScreenlet {
public:
    using String = basalt::base::string_new<char>;

    // Loads the plug-in and opens its dialog; extPath is accepted and unused.
    virtual bool uiOpen(bool bIsShow, bool bTopMost, basalt::logger::ILogger* logger, const String& pluginPath,
                        const String& extPath) = 0;
    virtual bool uiIsOpened() = 0;
    virtual bool uiClose() = 0;
    // Sends a command text; answers its request id.
    virtual int uiSend(const char* text, int n) = 0;
    // The answer of a request, or null; the text is the plug-in's: copy it at once.
    virtual const char* uiReceive(int id, int timeoutMs) = 0;

protected:
    ~IScreenlet() = default;
};

}  // namespace basalt::ui
