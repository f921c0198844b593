// Window messages of the operator dialog (the system's first user message
// number plus an offset); the numbers are shared with the plug-in's callers.
#pragma once

#include <cstdint>

#include "platform/dialog/pv_dialog.h"

constexpr uint32_t UWM_DLG_FOREGROUND = pv::dlg::WM_USER + 13;         // 1037
constexpr uint32_t UWM_DLG_REFRESH = pv::dlg::WM_USER + 301;           // 1325
constexpr uint32_t UWM_DLG_BUTTONS_CHANGED = pv::dlg::WM_USER + 304;   // 1328
constexpr uint32_t UWM_DLG_TIMEOUT_OVERFLOW = pv::dlg::WM_USER + 306;  // 1330
constexpr uint32_t UWM_DLG_NEW_REQUEST = pv::dlg::WM_USER + 307;       // 1331
constexpr uint32_t UWM_DLG_ANSWER_TAKEN = pv::dlg::WM_USER + 308;      // 1332

// The two editions of the plug-in.
enum class DlgEdition { Dialoglet, Screenlet11 };
