/*
 * Loads a display plug-in from a shared library and passes calls on to five functions found in it.
 * uiOpen looks up all five before it touches the members, so the handle and the function pointers
 * change together, and uiClose drops them together. m_bInUse is tested first by the other calls
 * and separates "no plug-in wanted", which gets harmless answers, from "plug-in closed", which
 * gets failures. Exceptions end inside each call and become a failure result.
 */
#include "framework/ui/KScreenlet.h"

#include <cstdarg>

#include "framework/logger/ILogger.h"
#include "framework/sys/IGSystem.h"
#include "platform/pv_dl.h"
#include "platform/pv_fs.h"

namespace basalt::ui {

namespace {

// The file test of the system service; the plain file test once the service
// is gone (after the registry's release).
bool isRegularFile(const char* path) {
    if (basalt::sys::AGSystem* system = basalt::sys::getSystem())
        return system->isFile(path);
    pv::FileInfo info;
    // Existing is not enough: a directory of that name is refused too.
    return pv::fileInfo(pv::nativePath(path), &info) && info.kind == pv::FileKind::Regular;
}

// An entry point that is not found comes back as a null pointer; uiOpen checks for that before any
// call.
template <class Fn>
Fn bind(void* module, const char* name) {
    return reinterpret_cast<Fn>(pv::libSymbol(module, name));
}

}  // namespace

// Not in use at first, so before uiOpen the object already answers like one without a plug-in:
// uiIsOpened and uiClose give true, uiSend gives 1, uiReceive gives null.
KScreenlet::KScreenlet()
    : m_bInUse(false),
      m_pLogger(nullptr),
      m_hModule(nullptr),
      m_pUinOpen(nullptr),
      m_pUinIsOpened(nullptr),
      m_pUinClose(nullptr),
      m_pUinSend(nullptr),
      m_pUinReceive(nullptr) {}

// An exception leaving a destructor would end the program. The virtual call resolves to this
// class's uiClose here, even when a derived object is being destroyed.
KScreenlet::~KScreenlet() {
    try {
        uiClose();
    } catch (...) {
    }
}

void KScreenlet::trace(int level, const char* format, ...) {
    if (m_pLogger == nullptr)
        return;
    va_list args;
    va_start(args, format);
    const String text = String::formatDop(format, args);
    va_end(args);
    // The finished text goes through "%s", so a percent sign in a path or a loader message is not
    // read as a format again.
    m_pLogger->trace(level, "%s", text.c_str());
}

// The pointers lead into the library's code and must not outlive it, so this goes with each
// release of the loaded library.
void KScreenlet::clearEntries() {
    m_pUinOpen = nullptr;
    m_pUinIsOpened = nullptr;
    m_pUinClose = nullptr;
    m_pUinSend = nullptr;
    m_pUinReceive = nullptr;
}

bool KScreenlet::uiOpen(bool bIsShow, bool bTopMost, basalt::logger::ILogger* logger, const String& pluginPath,
                        const String& /*extPath*/) {
    try {
        // Set before the first trace, which stays silent without a logger. The object does not own
        // the logger, and only uiOpen traces, so the pointer is used only during the call that
        // supplied it.
        m_pLogger = logger;
        trace(3, "KScreenlet::uiOpen(),enter");
        // An empty path always means no dialog, also after an earlier open.
        m_bInUse = !pluginPath.empty();
        if (!m_bInUse) {
            // No plug-in was asked for: no failure, so no error line.
            trace(4, "KScreenlet::uiOpen(),We work without dialogue!");
            trace(4, "KScreenlet::uiOpen(),exit,false");
            return false;
        } else if (!isRegularFile(pluginPath.c_str())) {
            trace(6, "KScreenlet::uiOpen(),The file %s does not exist!", pluginPath.c_str());
            m_bInUse = false;
        } else {
            trace(4, "KScreenlet::uiOpen(),Load DLL:%s", pluginPath.c_str());
            // The file just tested is the one loaded: a relative path is taken
            // from the current directory, never looked up on the search path.
            std::string reason;
            void* module = pv::libOpen(pluginPath, std::string(), &reason);
            if (module == nullptr) {
                trace(6, "KScreenlet::uiOpen(),Failed to load the DLL!");
                trace(6, "KScreenlet::uiOpen(),%s", reason.c_str());
                m_bInUse = false;
            } else {
                trace(3, "KScreenlet::uiOpen(), UI %s is loaded!", pluginPath.c_str());
                // The addresses go into locals first, so a plug-in that turns out incomplete
                // cannot overwrite the working entries of an earlier one. The indices must follow
                // the order of UIN_ENTRY_NAMES.
                PFN_uinOpen pOpen = bind<PFN_uinOpen>(module, UIN_ENTRY_NAMES[0]);
                PFN_uinIsOpened pIsOpened = bind<PFN_uinIsOpened>(module, UIN_ENTRY_NAMES[1]);
                PFN_uinClose pClose = bind<PFN_uinClose>(module, UIN_ENTRY_NAMES[2]);
                PFN_uinSend pSend = bind<PFN_uinSend>(module, UIN_ENTRY_NAMES[3]);
                PFN_uinReceive pReceive = bind<PFN_uinReceive>(module, UIN_ENTRY_NAMES[4]);
                // Same order as UIN_ENTRY_NAMES, so the index of a null address gives its name: if
                // only found[3] is null, UIN_ENTRY_NAMES[3] is logged. The search stops at the
                // first gap.
                const void* found[5] = {reinterpret_cast<const void*>(pOpen), reinterpret_cast<const void*>(pIsOpened),
                                        reinterpret_cast<const void*>(pClose), reinterpret_cast<const void*>(pSend),
                                        reinterpret_cast<const void*>(pReceive)};
                const char* missing = nullptr;
                for (int i = 0; i < 5 && missing == nullptr; ++i) {
                    if (found[i] == nullptr)
                        missing = UIN_ENTRY_NAMES[i];
                }
                if (missing != nullptr) {
                    // A plug-in without its whole interface is refused; what
                    // was loaded before stays as it was.
                    trace(6, "KScreenlet::uiOpen(),Function %s is not found in the DLL!", missing);
                    if (module != m_hModule)
                        pv::libClose(module);
                    m_bInUse = false;
                } else {
                    if (m_hModule == module) {
                        // The same library again: give back the reference of
                        // this load, the earlier one keeps it loaded.
                        pv::libClose(module);
                    } else if (m_hModule != nullptr) {
                        // A different library loaded before: its dialog is
                        // closed and the library released before it is replaced.
                        if (m_pUinIsOpened != nullptr && m_pUinClose != nullptr && m_pUinIsOpened() != 0)
                            m_pUinClose();
                        pv::libClose(m_hModule);
                        m_hModule = nullptr;
                        clearEntries();
                    }
                    m_hModule = module;
                    m_pUinOpen = pOpen;
                    m_pUinIsOpened = pIsOpened;
                    m_pUinClose = pClose;
                    m_pUinSend = pSend;
                    m_pUinReceive = pReceive;
                    trace(3, "KScreenlet::uiOpen(),bIsShow=%s", bIsShow ? "true" : "false");
                    // The plug-in takes and returns ints, with 0 for failure. Even then it stays
                    // loaded and in use, so later calls still go to it.
                    const bool opened = m_pUinOpen(bIsShow ? 1 : 0, bTopMost ? 1 : 0) != 0;
                    trace(3, "KScreenlet::uiOpen(),exit,true");
                    return opened;
                }
            }
        }
    } catch (...) {
        trace(6, "KScreenlet::uiOpen(),Unhandled exception!");
        m_bInUse = false;
    }
    // Reached by a missing file, a failed load, a missing entry point or an exception, in each
    // case with m_bInUse already false.
    trace(6, "KScreenlet::uiOpen(),exit,false");
    return false;
}

bool KScreenlet::uiIsOpened() {
    try {
        if (!m_bInUse)
            return true;
        // In use but nothing loaded is the state after uiClose, which leaves m_bInUse set.
        if (m_hModule == nullptr || m_pUinIsOpened == nullptr)
            return false;
        return m_pUinIsOpened() != 0;
    } catch (...) {
        return false;
    }
}

bool KScreenlet::uiClose() {
    try {
        if (!m_bInUse)
            return true;
        // A second uiClose ends here with false, because the first one cleared the handle.
        if (!uiIsOpened() || m_pUinClose == nullptr)
            return false;
        // The result is taken before the release, since the function called lives in the library.
        const bool closed = m_pUinClose() != 0;
        if (m_hModule != nullptr)
            pv::libClose(m_hModule);
        m_hModule = nullptr;
        clearEntries();
        return closed;
    } catch (...) {
        return false;
    }
}

int KScreenlet::uiSend(const char* text, int n) {
    try {
        if (!m_bInUse)
            return 1;
        if (m_pUinSend == nullptr)
            return 0;
        // A null text is sent as an empty one; n is passed on unchanged.
        return m_pUinSend(text ? text : "", n);
    } catch (...) {
        return 0;
    }
}

const char* KScreenlet::uiReceive(int id, int timeoutMs) {
    try {
        // Null covers three cases the caller cannot tell apart: no plug-in, a closed plug-in, and
        // no answer from the plug-in.
        if (!m_bInUse || m_pUinReceive == nullptr)
            return nullptr;
        return m_pUinReceive(id, timeoutMs);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace basalt::ui
