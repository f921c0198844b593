// The newer edition: version 2.3.4.9, traces its dialog thread.
#include "display/common/DlgEdition.h"

const DlgEditionInfo& moduleEdition()
{
    static const DlgEditionInfo edition{DlgEdition::Dialoglet, 2, 3, 4, 9, ""};
    return edition;
}
