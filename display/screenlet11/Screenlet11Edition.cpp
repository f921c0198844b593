// The older edition: version 1.2.0.1, build tags of this toolchain.
#include "display/common/DlgEdition.h"

const DlgEditionInfo& moduleEdition()
{
    static const DlgEditionInfo edition{DlgEdition::Screenlet11, 1, 2, 0, 1, "gcc,ntm,std,rel"};
    return edition;
}
