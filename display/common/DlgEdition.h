// What sets the two editions of the plug-in apart where the dialog thread and
// the command answers are concerned: the version, its number and text, and
// whether the dialog thread writes debug trace lines. Each edition's
// directory gives its record.
#pragma once

#include <cstdint>
#include <string>

#include "display/common/DlgMessages.h"

struct DlgEditionInfo {
    DlgEdition edition;
    int32_t major;
    int32_t minor;
    int32_t build;
    int32_t revision;
    // screenlet11: the build-tag list that ends its version text.
    const char* buildTags;
};

// GETVER_ID: dialoglet major*1000000 + minor*10000 + build*100 + revision;
// screenlet11 the four parts as two decimal digits each, read as hexadecimal.
int32_t dlgVersionId(const DlgEditionInfo& e);
// GETVER_DSCR.
std::string dlgVersionText(const DlgEditionInfo& e);
// dialoglet traces its application object and dialog thread.
inline bool dlgTraces(const DlgEditionInfo& e) { return e.edition == DlgEdition::Dialoglet; }
