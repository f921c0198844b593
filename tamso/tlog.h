// Daily log of the Tamso client library (internal view).
//
// Levels: 0 always (also echoed to stdout), 1 requests/answers/calls/protocol errors,
// 2 details, 3 serial bytes and exchange-thread steps, 5 HTTP answer bytes.
// Never pass secrets (passwords, private keys, decrypted randoms) to these functions.
#pragma once

#include "tamsoecr.h"

#include <string>

// Local wall-clock time used for file names and line stamps.
struct TlogTime {
  int year;   // e.g. 2024
  int month;  // 1..12
  int day;    // 1..31
  int hour;
  int minute;
  int second;
  int msec;
};

// Clock seam for tests: nullptr restores the local clock.
using TlogClockFn = void (*)(TlogTime* out);
void tlog_set_clock(TlogClockFn fn);

// True while a log state is open.
bool tlog_is_open();
// The prefix of the open log ("" when none).
std::string tlog_prefix();
// The threshold of the open log (-1 when none).
int tlog_level();

// out_pkt's byte dump of bytes the caller has masked already (a piece of a
// message masked with the pieces before it in view); out_pkt masks its own.
void tlog_dump_masked(int level, const void* data, int count);

// A card number as it may appear in a log: first six and last four digits kept,
// the rest replaced by '*'. Short numbers keep at most their last four.
std::string mask_pan(const std::string& pan);
