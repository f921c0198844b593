// The five exports of a display plug-in over its application object. The
// edition's directory gives moduleEdition().
#include <type_traits>

#include "display/common/DialogletApp.h"
#include "framework/ui/UinExports.h"
#include "platform/pv_module.h"

const DlgEditionInfo& moduleEdition();

namespace {

DialogletApp& app()
{
    static DialogletApp a(moduleEdition());
    return a;
}

// Closes a dialog still open when the module goes.
void closeDialog()
{
    try {
        app().killDlgThread();
    } catch (...) {
    }
}

// An unload (dlclose) closes the dialog from the module's unload step, which
// runs before any of the module's objects go. At process exit the module's
// static objects go before that step: there the destructor of this object
// closes it, made once the first dialog is up, so that it goes ahead of the
// objects made for that dialog. Both belong to the module, so neither runs
// once it is unloaded.
struct CloseAtExit {
    CloseAtExit() { pv::setModuleUnloadHook(&closeDialog); }
    ~CloseAtExit()
    {
        // The application object, made before this, goes later at exit;
        // the unload step that runs after it must not reach it.
        pv::setModuleUnloadHook(nullptr);
        closeDialog();
    }
};

}  // namespace

extern "C" {

PV_EXPORT uint8_t PV_STDCALL uinOpen(int32_t bIsShow, int32_t bTopMost)
{
    try {
        const uint8_t opened = app().createDlgThread(bIsShow != 0, bTopMost != 0);
        if (opened != 0) {
            static CloseAtExit s_closeAtExit;
        }
        return opened;
    } catch (...) {
        return 0;
    }
}

PV_EXPORT uint8_t PV_STDCALL uinIsOpened()
{
    try {
        return app().isOpened();
    } catch (...) {
        return 0;
    }
}

PV_EXPORT uint8_t PV_STDCALL uinClose()
{
    try {
        return app().killDlgThread();
    } catch (...) {
        return 0;
    }
}

PV_EXPORT int32_t PV_STDCALL uinSend(const char* text, int32_t n)
{
    try {
        return app().send(text, n);
    } catch (...) {
        return 0;
    }
}

PV_EXPORT const char* PV_STDCALL uinReceive(int32_t id, int32_t timeoutMs)
{
    try {
        return app().receive(id, timeoutMs);
    } catch (...) {
        return nullptr;
    }
}

}  // extern "C"

// Each export has exactly the type the loader binds.
static_assert(std::is_same_v<decltype(&uinOpen), PFN_uinOpen>);
static_assert(std::is_same_v<decltype(&uinIsOpened), PFN_uinIsOpened>);
static_assert(std::is_same_v<decltype(&uinClose), PFN_uinClose>);
static_assert(std::is_same_v<decltype(&uinSend), PFN_uinSend>);
static_assert(std::is_same_v<decltype(&uinReceive), PFN_uinReceive>);
