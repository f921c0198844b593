// The operations the program offers, one table per pin-pad family, and the
// refill of the operation list from the table of the current family.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog/pv_dialog.h"

namespace kassomat {

// One operation of a table: the cash-register operation code sent in the
// request, the name shown (trailing blanks belong to it) and whether it is
// offered (0: kept in the table, never listed).
struct OperationEntry {
    int32_t code;
    const char* name;
    int32_t shown;
};

struct OperationTable {
    const OperationEntry* entries;
    int count;
};

// Pin-pad family: selects the operation table. Process-wide, 0 at start,
// set when a session is created from the pin-pad type the library reports.
enum PinpadFamily : int32_t {
    PINPAD_FAMILY_DEFAULT = 0,
    PINPAD_FAMILY_UNIPOS = 1,
    PINPAD_FAMILY_NLK = 2,
    PINPAD_FAMILY_ORVENA = 3,
    PINPAD_FAMILY_CASTLES = 4,
};

int32_t getPinpadFamily();
void setPinpadFamily(int32_t family);

// The family of a pin-pad type text: "unipos" 1, "nlkvip" and "nlkbase" 2,
// "orvena" 3, "castles" 4, any other text 0; no text (null or empty) keeps
// the current family.
int32_t pinpadFamilyOfType(const char* type, int32_t current);

// The table of a family; any value but 1 to 4 selects the default table.
OperationTable operationTable(int32_t family);
int operationCount(int32_t family);
// A position outside the table yields its first entry.
const OperationEntry& operationAt(int32_t family, int position);

// The offered entries of the family's table as list items "%02d.%s", in
// table order.
std::vector<std::string> operationItems(int32_t family);

// The operation code of a list item: the number its first two characters
// form (0 when they hold none).
int32_t operationCodeOfItem(const std::string& item);

// What the refill needs of the main dialog: a session is opened first (that
// sets the family) and released afterwards.
class OperationListHost {
public:
    virtual ~OperationListHost() = default;
    virtual bool createSession(bool releaseFirst) = 0;
    virtual bool releaseSession() = 0;
    // Copies the dialog's values into its controls.
    virtual void refreshControls() {}
};

// Opens a session (a failed one leaves the family as it was), fills the list
// from the family's table, releases the session, selects the first item and
// refreshes the controls.
void refillOperationList(pv::dlg::Control& list, OperationListHost& host);

} // namespace kassomat
