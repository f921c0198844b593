// Request/answer lines of the KOLVA interface and the operation hook.
#pragma once

#include <cstddef>
#include <map>
#include <string>

// Largest answer document taken from the terminal, whatever way it came in.
constexpr size_t kMaxAnswerDocument = 1u << 20;

// Ordered by key in byte order (upper case before lower case).
using tamso_map = std::map<std::string, std::string>;

struct msg_id {
  int id;
  char code[8];
};
// The 22 message codes, ids 0..21.
extern const msg_id s_msg_ids[22];

// Operation code sent to the terminal for a MessageID, 0 when the value is not in
// the table or not served.
int tamso_operation_code(const std::string& messageId);

// Splits request lines into map (key up to the first '=' as written; value trimmed of
// blanks, tabs, CR, LF, VT and FF at both ends; the last line of a key wins).
void parse_request(const char* request, tamso_map& map);

// Stores a completed operation's answer: RcptData becomes the receipt, every other
// entry an answer line "key=value\n" in key order; writes both lengths.
void store_answer(const tamso_map& answer, int* paramsLen, int* receiptLen);

// One KOLVA_Proc: 0 answer stored, 1 unknown MessageID, -1 operation failed,
// KOLVA_PROC_LINE_HELD the serial line is held by another process.
int rq_proc(const char* request, int* paramsLen, int* receiptLen);

// Runs one served operation with its operation code: the session dialogue fills
// `answer`. 1 done, -1 failed. Called with the library initialised.
int tamso_run_operation(int opCode, const tamso_map& request, tamso_map& answer);
