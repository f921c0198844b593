// Session and exchange state machine: which request goes next, resends,
// session restarts, the end of an operation, and the background exchange thread.
#pragma once

#include "tkolva.h"

#include <mutex>
#include <string>

// States: even ones send, odd ones wait for the answer.
enum : int {
  ST_INIT = 0,
  ST_INIT_WAIT = 1,
  ST_AUTH = 2,
  ST_AUTH_WAIT = 3,
  ST_XCHG = 4,
  ST_XCHG_WAIT = 5,
  ST_AUTH_WAIT_BG = 7,
  ST_GETDATA = 8,
  ST_GETDATA_WAIT = 9,
  ST_SETDATA = 10,
  ST_SETDATA_WAIT = 11,
};

// Pause before a rejected answer's request is sent again.
constexpr int kResendPauseMs = 500;
// Rejected answers in a row that end an operation or pass.
constexpr int kMaxRejected = 10;
// Session restarts (ERROR 100/200) in one operation or pass; the last one ends it.
constexpr int kMaxRestarts = 3;
// Serial send failures after which a step no longer sends again.
constexpr int kMaxComSendFailures = 2;

// Starts an operation: takes the session lock (held until tamso_end_task),
// records the code and maps and resets the per-operation state. 0.
int tamso_start_task(int opCode, const tamso_map* request, tamso_map* answer);
// One step: 0 call again, 1 done, -1 failed, kTaskLineHeld when the serial
// line is held by another process (nothing was sent). background: a pass of
// the exchange thread.
constexpr int kTaskLineHeld = -2;
int tamso_task(bool background);
// Ends the operation and releases the session lock.
void tamso_end_task();

// Sends a request (the text is taken over) over HTTP or the serial link.
void server_start_rq(std::string text, bool background);

// The exchange thread's body.
void tamso_exchange();

// The send state of a wait state (7, the exchange thread's AUTH, gives 2);
// other states are returned unchanged.
int tamso_send_state(int waitState);

// State for tests: the state, the session token, the requests of the running
// operation.
int tamso_state();
bool tamso_has_session();

// Background exchange thread (scheme "PCH") and the serial link's release.
void tamso_start_exchange();
void tamso_stop_exchange();
void tamso_free();

// The end of the process (or the library's unload), before anything the exchange
// thread uses is released: stops and joins the thread, lets no new one start
// and makes HTTP transfers in progress give up.
void tamso_process_end();

// The session lock: held by an operation from its start to its end and by each
// pass of the exchange thread; the initialisation takes it while it replaces the
// settings and keys those use.
std::recursive_mutex& tamso_session_lock();
// The session lock taken by the initialisation or an operation for the time
// of its scope: the exchange thread lets such a waiter in before it starts its
// next pass, so back-to-back passes never keep it waiting.
class tamso_op_lock {
 public:
  tamso_op_lock();
  ~tamso_op_lock();
  tamso_op_lock(const tamso_op_lock&) = delete;
  tamso_op_lock& operator=(const tamso_op_lock&) = delete;
};
