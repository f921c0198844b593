// What the operator dialog reports to the thread that runs it: that its
// initialisation has completed. The thread waits on the state event, which it
// also sets when it ends.
#pragma once

#include "display/common/EvObj.h"

class DlgHost {
public:
    // Called on the dialog thread when the dialog has opened.
    void dialogOpened() { m_stateEvent.set(); }

protected:
    // Set when the dialog opens or the thread ends.
    EvObj& stateEvent() { return m_stateEvent; }

private:
    EvObj m_stateEvent{true, false};
};
