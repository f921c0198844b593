// Loader of the operator-display plug-in: loads the plug-in file, binds its
// five entry points and forwards to them. Without a plug-in it answers as if a
// dialog were there, so that the caller works without a dialog.
#pragma once

#include <atomic>

#include "framework/ui/IScreenlet.h"
#include "framework/ui/UinExports.h"

namespace basalt::ui {

class KScreenlet : public IScreenlet {
public:
    static constexpr const char CLASS_NAME[] = "KScreenlet";

    KScreenlet();
    KScreenlet(const KScreenlet&) = delete;
    KScreenlet& operator=(const KScreenlet&) = delete;

    // The plug-in path is used as given when absolute; a relative one is taken
    // from the current directory. A plug-in lacking one of the five entry
    // points is refused (false, nothing bound, the library released).
    bool uiOpen(bool bIsShow, bool bTopMost, basalt::logger::ILogger* logger, const String& pluginPath,
                const String& extPath) override;
    // True when no plug-in is in use; false when none is loaded.
    bool uiIsOpened() override;
    bool uiClose() override;
    // 1 when no plug-in is in use; 0 once the plug-in has been closed.
    int uiSend(const char* text, int n) override;
    // Null when no plug-in is in use or after it has been closed.
    const char* uiReceive(int id, int timeoutMs) override;

    // Runs uiClose.
    virtual ~KScreenlet();

private:
    void clearEntries();
    void trace(int level, const char* format, ...);

    std::atomic<bool> m_bInUse;
    basalt::logger::ILogger* m_pLogger;
    void* m_hModule;
    PFN_uinOpen m_pUinOpen;
    PFN_uinIsOpened m_pUinIsOpened;
    PFN_uinClose m_pUinClose;
    PFN_uinSend m_pUinSend;
    PFN_uinReceive m_pUinReceive;
};

}  // namespace basalt::ui
