// The scripted answers and records of the dialog services belong to the
// process: a test that scripts or reads them holds one of these, and starts
// and ends without any.
#pragma once

#include "platform/dialog/pv_dlg_services.h"

namespace pvtest {

class DialogScriptsCleared {
public:
    DialogScriptsCleared() { pv::dlg::clearDialogScripts(); }
    ~DialogScriptsCleared() { pv::dlg::clearDialogScripts(); }
    DialogScriptsCleared(const DialogScriptsCleared&) = delete;
    DialogScriptsCleared& operator=(const DialogScriptsCleared&) = delete;
};

} // namespace pvtest
