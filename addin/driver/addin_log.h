// Trace of the add-in driver.
//
// Lines go through the log functions of the loaded Tamso library once it is bound,
// so the add-in and the library share one log state; before that, or when the
// library lacks them, a writer of our own with the same behaviour and line form
// takes them: "<prefix>MMDD.log", "hh:mm:ss.mmm [Lnn] text\r\n", level 0 also
// echoed to standard output, the first opener's prefix kept until the close.
#pragma once

#include <string>

#include "tamsoecr.h"

// Opens the log (first opener wins, as the library's open_log).
void addin_open_log(const char* prefix, int level);
// Closes the log state.
void addin_close_log();
// Writes one message at a level.
void addin_outlog(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The library has been loaded and exports its log functions: the open log moves
// over to it.
void addin_log_bind(open_log_t openFn, close_log_t closeFn, outlog_t outFn);
// The library is about to be unloaded: forget its functions and go on with our
// own writer under the prefix the add-in opened last.
void addin_log_unbind();
// True while lines go through the library.
bool addin_log_is_bound();
// The prefix of our own open writer ("" when it is closed or the library writes).
std::string addin_log_own_prefix();

// A card number as it may appear in the log: first six and last four digits,
// the rest '*'; a number of ten or fewer characters keeps at most its last four.
std::string MaskCardNumber(const std::string& pan);
