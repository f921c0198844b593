// Where KOLVA_Proc hands a served operation to the session dialogue.
//
// tamso_run_operation is the hand-over: start the task, step it until a step
// reports done or failure, end the task.
#include "tkolva.h"
#include "ttask.h"

int tamso_run_operation(int opCode, const tamso_map& request, tamso_map& answer) {
  tamso_start_task(opCode, &request, &answer);
  int rc;
  try {
    do {
      rc = tamso_task(false);
    } while (rc == 0);
  } catch (...) {
    tamso_end_task();  // the session lock is not left held
    throw;
  }
  tamso_end_task();
  return rc;
}
