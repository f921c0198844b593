// The logo of the operator dialog: bitmap resources 7006 (dialoglet) and
// 7004 (screenlet11), a payment card drawn from the text picture in
// DlgLogo.cpp.
#pragma once

#include "platform/dialog/pv_dlg_canvas.h"

// The colours of the logo, for those who check it.
constexpr pv::dlg::Colour kLogoPaper = pv::dlg::rgb(255, 255, 255);
constexpr pv::dlg::Colour kLogoCard = pv::dlg::rgb(0, 51, 153);
constexpr pv::dlg::Colour kLogoChip = pv::dlg::rgb(230, 180, 40);
constexpr pv::dlg::Colour kLogoLetters = pv::dlg::rgb(255, 255, 255);

// One point of the text picture covers kLogoScale x kLogoScale pixels.
constexpr int kLogoScale = 6;

// The logo as the bitmap of the resource id.
pv::dlg::Bitmap dlgLogoBitmap(int resourceId);
// Adds the logo to the dialog layer's bitmap resources under both ids (once).
void dlgAddLogoResources();
