/*
 * Turns an edition record into the version number and version text that the dialog gives as
 * answers.
 */
#include "display/common/DlgEdition.h"

#include <cstdio>
#include <cstdlib>

int32_t dlgVersionId(const DlgEditionInfo& e)
{
    if (e.edition == DlgEdition::Dialoglet)
        return e.major * 1000000 + e.minor * 10000 + e.build * 100 + e.revision;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%02d%02d%02d%02d", e.major, e.minor, e.build, e.revision);
    return static_cast<int32_t>(std::strtoul(hex, nullptr, 16));
}

std::string dlgVersionText(const DlgEditionInfo& e)
{
    char text[128];
    if (e.edition == DlgEdition::Dialoglet) {
        std::snprintf(text, sizeof text, "mirodlg Ver.%d.%d.%d.%d.a  (c)", e.major, e.minor, e.build, e.revision);
        return text;
    }
    const uint32_t id = static_cast<uint32_t>(dlgVersionId(e));
    std::snprintf(text, sizeof text, "ui ver.%d.%d.%d.%d%c %s", static_cast<int>((id >> 24) & 0xFF),
                  static_cast<int>((id >> 16) & 0xFF), static_cast<int>((id >> 8) & 0xFF),
                  static_cast<int>(id & 0xFF), 'b', e.buildTags ? e.buildTags : "");
    return text;
}
