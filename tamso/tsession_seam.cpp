// Operation hook of the KOLVA interface until the session dialogue is linked in.
// The session/exchange module replaces this file: it provides these four functions.
#include "tkolva.h"
#include "tlog.h"

int tamso_run_operation(int opCode, const tamso_map& /*request*/, tamso_map& /*answer*/) {
  outlog(1, "operation %d: no session dialogue in this build", opCode);
  return -1;
}

void tamso_start_exchange() {}

void tamso_stop_exchange() {}

void tamso_free() {}
