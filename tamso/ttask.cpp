// Session and exchange state machine.
#include "ttask.h"

#include "tanswer.h"
#include "tcfg.h"
#include "tlasting.h"
#include "thttp.h"
#include "tlog.h"
#include "tmask.h"
#include "txml.h"
#include "wttp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The state of the one operation or exchange pass in progress, used between tamso_start_task and
// tamso_end_task while the session lock is held. reset() clears the per-run fields but leaves
// comFailures, op, request and answer; the last three are set at the start and cleared at the end.
// The two map pointers are borrowed, so the caller's maps must outlive the task.
struct Task {
  int state = ST_INIT;
  bool hasLastReq = false;
  std::string lastReq;
  std::string lastReqId;
  // The XCHG text and id as first sent. When ERROR 400 leads through GETDATA and SETDATA and 401
  // leads back, act() sends this same text with the same id instead of building a second request.
  bool hasSaved = false;
  std::string savedXchg;
  std::string savedXchgId;
  std::string curId;
  int sendCnt = 0;
  bool waiting = false;
  int comFailures = 0;  // serial send failures; kept between operations
  int lastError = 0;
  int op = 0;
  const tamso_map* request = nullptr;
  tamso_map* answer = nullptr;
  int rejected = 0;   // malformed answers in a row
  int restarts = 0;   // session restarts in this operation or pass
  bool lineHeld = false;  // the serial line is held by another process
};

Task& task() { return tamso_lasting<Task>(); }

// Operations waiting for the session lock; the exchange thread lets them go first.
std::atomic<int> g_opsWaiting{0};
// Set once the process ends (or the library is unloaded): no thread starts again.
std::atomic<bool> g_ending{false};

struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  std::thread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> stopped{false};

  // Stops the thread (a running pass ends first) and waits for it.
  void halt() {
    // The handle is moved out under mu and joined after mu is released. The thread takes mu itself
    // in pause() and in its wait between passes, so joining with mu held could block both sides
    // for good.
    std::thread th;
    {
      std::lock_guard<std::mutex> lk(mu);
      if (thread.joinable()) {
        // Set under the mutex of both timed waits, so the notify cannot fall between a waiter's
        // test of stop and its going to sleep.
        stop = true;
        th = std::move(thread);
      }
      cv.notify_all();
    }
    if (!th.joinable()) return;
    if (th.get_id() == std::this_thread::get_id())
      th.detach();  // the thread itself ends the process
    else
      th.join();
  }
};

Exchange& exchange() { return tamso_lasting<Exchange>(); }

// An exact, case-sensitive match; any other type takes the HTTP branch in server_start_rq and
// tamso_task.
bool isCom() { return strcmp(s_tamso_cfg.type, "COM") == 0; }
bool isPch() { return strcmp(s_tamso_cfg.scheme, "PCH") == 0; }

void dropSaved(Task& t) {
  t.hasSaved = false;
  t.savedXchg.clear();
  t.savedXchgId.clear();
  outlog(2, "set_last_req_xchg (%s)", "(null)");
}

// The reset at the start and end of an operation or pass.
void reset(Task& t) {
  t.state = ST_INIT;
  t.lastError = 0;
  t.sendCnt = 0;
  t.hasLastReq = false;
  t.lastReq.clear();
  t.lastReqId.clear();
  t.curId.clear();
  dropSaved(t);
  t.waiting = false;
  t.rejected = 0;
  t.restarts = 0;
  t.lineHeld = false;
}

// Waits before a resend; in the background a stop request cuts it short.
bool pause(bool background) {
  const auto d = std::chrono::milliseconds(kResendPauseMs);
  if (!background) {
    std::this_thread::sleep_for(d);
    return true;
  }
  Exchange& ex = exchange();
  std::unique_lock<std::mutex> lk(ex.mu);
  // wait_for returns the predicate's value: a stop request makes this false and tamso_task ends
  // the pass with -1, while a full pause gives true and the request is sent again.
  return !ex.cv.wait_for(lk, d, [&] { return ex.stop.load(); });
}

// The TYPE of the request a wait state awaits the answer to ("" none).
const char* awaitedType(int state) {
  switch (state) {
    case ST_INIT_WAIT: return "INIT";
    case ST_AUTH_WAIT:
    case ST_AUTH_WAIT_BG: return "AUTH";
    case ST_XCHG_WAIT: return "XCHG";
    case ST_GETDATA_WAIT: return "GETDATAEXCHANGE";
    case ST_SETDATA_WAIT: return "SETDATAEXCHANGE";
    default: return "";
  }
}

// Has to run before the text is moved into server_start_rq, because it copies the text for later
// resends. The id becomes the one the next answer is checked against.
void keep(Task& t, const tamso_request& r) {
  t.lastReq = r.text;
  t.lastReqId = r.id;
  t.hasLastReq = true;
  t.curId = r.id;
}

// Passes a copy of lastReq, so the same request can be repeated several times. The state is left
// at its wait state.
void resend(Task& t, bool background) {
  t.curId = t.lastReqId;
  server_start_rq(t.lastReq, background);
}

// Builds and sends the request of the current send state.
int act(Task& t, bool background) {
  std::optional<tamso_request> r;
  switch (t.state) {
    case ST_INIT:
      outlog(0, "INIT");
      r = make_req_init();
      if (!r) return -1;
      keep(t, *r);
      server_start_rq(std::move(r->text), background);
      t.state = ST_INIT_WAIT;
      return 0;
    case ST_AUTH:
      outlog(0, "AUTH");
      r = make_req_auth();
      if (!r) return -1;
      keep(t, *r);
      server_start_rq(std::move(r->text), background);
      // The two wait states differ in what follows success: tamso_task adds one, so 3 becomes 4
      // (XCHG) and 7 becomes 8 (GETDATA). That keeps a background pass, which has no request map,
      // away from XCHG.
      t.state = background ? ST_AUTH_WAIT_BG : ST_AUTH_WAIT;
      return 0;
    case ST_XCHG:
      outlog(0, "XCHG");
      if (t.hasSaved) {
        r = tamso_request{t.savedXchg, t.savedXchgId};
      } else {
        if (!t.request) return -1;
        r = make_req_xchg(*t.request, t.op);
        if (!r) return -1;
      }
      keep(t, *r);
      if (!t.hasSaved) {
        t.savedXchg = r->text;
        t.savedXchgId = r->id;
        t.hasSaved = true;
        outlog(2, "set_last_req_xchg (%s)", t.savedXchg.c_str());
      }
      server_start_rq(std::move(r->text), background);
      t.state = ST_XCHG_WAIT;
      return 0;
    case ST_GETDATA:
      outlog(0, "GETDATAEXCHANGE");
      r = make_req_getdataexchange();
      if (!r) return -1;
      keep(t, *r);
      server_start_rq(std::move(r->text), background);
      t.state = ST_GETDATA_WAIT;
      return 0;
    case ST_SETDATA:
      outlog(0, "SETDATAEXCHANGE");
      r = make_req_setdataexchange(s_http_rsp.body, s_http_rsp.error);
      if (!r) return -1;
      keep(t, *r);
      server_start_rq(std::move(r->text), background);
      t.state = ST_SETDATA_WAIT;
      return 0;
    default:
      return 0;
  }
}

}  // namespace

std::recursive_mutex& tamso_session_lock() { return tamso_lasting<std::recursive_mutex>(); }

namespace {

// Takes the session lock; a waiter other than the exchange thread is counted,
// so that the exchange thread waits for it before its next pass.
void lockForOperation() {
  // Raised before blocking and lowered only once the lock is held, so the exchange thread cannot
  // read zero while this caller is still queued.
  ++g_opsWaiting;
  tamso_session_lock().lock();
  --g_opsWaiting;
}

}  // namespace

tamso_op_lock::tamso_op_lock() { lockForOperation(); }

tamso_op_lock::~tamso_op_lock() { tamso_session_lock().unlock(); }

int tamso_start_task(int opCode, const tamso_map* request, tamso_map* answer) {
  // A null request marks a pass of the exchange thread. It must not be counted, since that thread
  // itself waits for the count to reach zero.
  if (request)
    lockForOperation();
  else
    tamso_session_lock().lock();
  Task& t = task();
  t.op = opCode;
  t.request = request;
  t.answer = answer;
  if (request && answer) {
    for (const char* key : {"ECRnumber", "ECRReceiptNumber", "MessageID"}) {
      auto it = request->find(key);
      // emplace leaves a key that the answer already holds untouched.
      if (it != request->end()) answer->emplace(key, it->second);
    }
  }
  reset(t);
  // With a session token at hand INIT and AUTH are skipped. This must follow reset(), which puts
  // the state back to ST_INIT.
  if (!s_encryptedXchgRandomHex.empty()) t.state = ST_XCHG;
  httpc_TAMSO.http_init();
  return 0;
}

void tamso_end_task() {
  Task& t = task();
  // All clearing comes before the unlock: from then on another thread may start its own task in
  // the same object. The unlock has to happen on the thread that called tamso_start_task.
  reset(t);
  t.op = 0;
  t.request = nullptr;
  t.answer = nullptr;
  tamso_session_lock().unlock();
}

void server_start_rq(std::string text, bool background) {
  Task& t = task();
  outlog(0, "-> [%d]", static_cast<int>(text.size()));
  log_document(1, text);
  outlog(1, "server_start");
  t.waiting = true;
  if (!isCom()) {
    httpc_TAMSO.http_post_rq(s_tamso_cfg.url, text.c_str(), s_tamso_cfg.timeoutConn,
                             s_tamso_cfg.timeoutResp);
    return;
  }
  const int rc = wttp_sendData(text.c_str(), static_cast<int>(text.size()), !background);
  if (rc <= 0 && wttp_line_held()) {
    // Nothing went out: the line is another process's for now.
    t.waiting = false;
    t.lineHeld = true;
    return;
  }
  // In the foreground, failures 1 and 2 clear waiting, so the next step goes back to the send
  // state and tries again without touching sendCnt. From failure 3 on waiting stays set and the
  // missing answer counts against maxCnt. A background failure is treated as sent and is limited
  // by maxCnt alone.
  if (rc > 0 || background) {
    t.comFailures = 0;
  } else if (++t.comFailures <= kMaxComSendFailures) {
    t.waiting = false;
  }
}

int tamso_task(bool background) {
  Task& t = task();
  // server_start_rq has no return value, so the step that met the held line still returned 0; the
  // result is reported here, one step later.
  if (t.lineHeld) {
    outlog(1, "the terminal's line is held by another process");
    return kTaskLineHeld;
  }
  const char* answer = nullptr;
  size_t answerLen = 0;
  if (isCom()) {
    if (t.waiting) answer = wttp_getResponse();
    if (answer) answerLen = wttp_getResponseLength();
  } else {
    answer = httpc_TAMSO.http_get_resp();
    if (answer) answerLen = static_cast<size_t>(httpc_TAMSO.http_get_resp_len());
  }

  if (answer) {
    t.waiting = false;
    t.sendCnt = 0;
    outlog(1, "server_end");
    RespReject why = RespReject::None;
    tamso_expect expect;
    expect.id = t.curId;
    expect.type = awaitedType(t.state);
    expect.op = t.op;
    expect.request = t.request;
    const int accepted = on_resp(answer, answerLen, expect, t.answer, &t.lastError, &why);
    if (!isCom()) httpc_TAMSO.http_init();  // taken
    outlog(1, "s_last_error = %d", t.lastError);
    if (!accepted && why == RespReject::Unusable) {
      // The terminal answered this request, but not in a form that can be read
      // (sending it again brings the same answer).
      outlog(1, "answer cannot be read");
      return -1;
    }
    if (!accepted && why == RespReject::Malformed) {
      // Counts malformed answers in a row: the tenth ends the task, and an answer of another kind
      // sets the count back to 0.
      if (++t.rejected >= kMaxRejected) {
        outlog(1, "too many rejected answers");
        return -1;
      }
    } else {
      t.rejected = 0;
    }

    switch (t.lastError) {
      case 0:
        if (!accepted && t.hasLastReq) {
          if (!pause(background)) return -1;
          resend(t, background);
          return 0;
        }
        // From a wait state to the next send state: 1 to 2, 3 to 4, 7 to 8, 9 to 10. 5 becomes 6,
        // which means the operation is done, and 11 becomes 12, which is turned back into GETDATA
        // so that the data exchange loops until an error code ends it.
        ++t.state;
        if (t.state == ST_XCHG_WAIT + 1) return 1;
        if (t.state == ST_SETDATA_WAIT + 1) t.state = ST_GETDATA;
        break;
      case 100:
      case 200:
        t.lastError = 0;
        // Two restarts are carried out; the third request for one fails the task.
        if (++t.restarts >= kMaxRestarts) {
          outlog(1, "too many session restarts");
          return -1;
        }
        t.state = ST_INIT;
        // The saved XCHG goes too, so act() builds a new one after the restart.
        dropSaved(t);
        break;
      case 400:
        if (!isPch()) {
          outlog(1, "error scheme");
          return -1;
        }
        t.lastError = 0;
        t.state = ST_GETDATA;
        break;
      case 401:
        if (!isPch()) {
          outlog(1, "error scheme");
          return -1;
        }
        t.lastError = 0;
        // For a background pass 401 is the normal end; an operation goes on to its XCHG.
        if (background) return 1;
        t.state = ST_XCHG;
        break;
      default:
        outlog(1, "unknown error");
        return -1;
    }
  } else if (t.waiting) {
    // With maxCnt 3 the request goes out three times: the first send, then resends at sendCnt 1
    // and 2; at 3 the task gives up.
    if (++t.sendCnt < s_tamso_cfg.maxCnt) {
      t.waiting = false;
      resend(t, background);
      return 0;
    }
    tamso_drop_session();
    outlog(1, "error wait answer");
    return -1;
  } else if (t.state & 1) {
    // Reached when a serial send failed and cleared waiting: the request is prepared again by
    // act().
    t.state = tamso_send_state(t.state);
  }
  return act(t, background);
}

void tamso_exchange() {
  Exchange& ex = exchange();
  outlog(0, "tamso_exchange");
  for (;;) {
    if (ex.stop) {
      outlog(3, "tamso_exchange end");
      ex.stopped = true;
      return;
    }
    while (g_opsWaiting > 0 && !ex.stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    tamso_start_task(0, nullptr, nullptr);
    Task& t = task();
    // Overrides the ST_XCHG that tamso_start_task chooses when a token exists.
    t.state = s_encryptedXchgRandomHex.empty() ? ST_INIT : ST_GETDATA;
    int rc = -1;
    // An exception must not leave the thread function, which would terminate the process, nor skip
    // tamso_end_task, which releases the lock.
    try {
      do {
        rc = tamso_task(true);
        outlog(2, "tamso_exchange tamso_task return %d", rc);
      } while (rc == 0);
    } catch (const std::exception& e) {
      outlog(0, "tamso_exchange: %s", e.what());
    } catch (...) {
      outlog(0, "tamso_exchange: unknown exception");
    }
    // Copied while the session lock is still held, because the initialisation may replace the
    // settings once it is free.
    const int period = s_tamso_cfg.timeoutExchange;
    tamso_end_task();

    if (period > 0) {
      std::unique_lock<std::mutex> lk(ex.mu);
      ex.cv.wait_for(lk, std::chrono::seconds(period), [&] { return ex.stop.load(); });
    }
  }
}

void tamso_start_exchange() {
  outlog(0, "tamso_start_exchange");
  if (!isPch() || g_ending) return;
  Exchange& ex = exchange();
  std::lock_guard<std::mutex> lk(ex.mu);
  // A thread that has finished but was not joined still counts as joinable, so a new start needs
  // halt() first.
  if (ex.thread.joinable()) return;
  outlog(3, "exchange need start");
  ex.stop = false;
  ex.stopped = false;
  ex.thread = std::thread(tamso_exchange);
}

void tamso_stop_exchange() {
  outlog(0, "tamso_stop_exchange");
  exchange().halt();
  outlog(3, "tamso_stop_exchange end");
}

int tamso_send_state(int waitState) {
  switch (waitState) {
    case ST_INIT_WAIT: return ST_INIT;
    case ST_AUTH_WAIT:
    case ST_AUTH_WAIT_BG: return ST_AUTH;
    case ST_XCHG_WAIT: return ST_XCHG;
    case ST_GETDATA_WAIT: return ST_GETDATA;
    case ST_SETDATA_WAIT: return ST_SETDATA;
    default: return waitState;
  }
}

void tamso_process_end() {
  g_ending = true;
  // Comes before halt(), so that the join does not have to sit out a transfer in progress.
  http_end_transfers();
  exchange().halt();
}

void tamso_free() {
  // Waits for a running operation or pass, so the line is not closed under it.
  tamso_op_lock lock;
  wttp_disconnect();
}

int tamso_state() { return task().state; }

bool tamso_has_session() { return !s_encryptedXchgRandomHex.empty(); }
