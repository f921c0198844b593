// A small operator window for the tests of the dialog pieces: the countdown
// display, a caption, the message line, a value label and two buttons.
#pragma once

#include <vector>

#include "platform/dialog/pv_dialog.h"

namespace optest {

inline pv::dlg::DialogTemplate operatorTemplate()
{
    using namespace pv::dlg;
    DialogTemplate t;
    t.id = 2001;
    t.w = 359;
    t.h = 183;
    t.controls = {
        {2001, Kind::Label, 7, 84, 119, 19, "Timer", kBorder},
        {2013, Kind::Label, 143, 13, 95, 19, "", kAlignRight},
        {2014, Kind::Label, 244, 13, 102, 19, "", kAlignLeft},
        {2002, Kind::Label, 12, 112, 337, 42, "", kAlignCenter | kCenterImage | kNotify},
        {2005, Kind::Label, 14, 160, 332, 8, "", kAlignCenter},
        {2003, Kind::Button, 243, 160, 109, 19, "1", 0},
        {2009, Kind::Button, 125, 160, 109, 19, "2", 0},
    };
    return t;
}

// Messages that reached the window, by number.
inline int countPosted(pv::dlg::Window& w, uint32_t message)
{
    int n = 0;
    w.setHandler([&n, message](pv::dlg::Msg& m) {
        n += m.message == message;
        return true;
    });
    while (w.pumpOne()) {
    }
    w.setHandler(nullptr);
    return n;
}

} // namespace optest
