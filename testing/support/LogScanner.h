// The card-data scanner that ends every end-to-end test: it reads every file a
// run left in its directories (logs, "trans.dat", "stan.dat", journals; not the
// answer files the interface hands to the caller) and fails the test on card
// data found in them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "testing/support/TestCard.h"

namespace pvtest {

// A text a run must not leave in a file, as it stands or written as the hex
// of its bytes (either case); 'what' names it in a failure.
struct RunSecret {
    std::string what;
    std::string value;
};

// The test card's number, discretionary digits and PIN block.
std::vector<RunSecret> testCardSecrets();

// One piece of card data in a text: its line (from 1), what it is, the
// match masked (a card number as its first six and last four digits) and the
// line with every match masked (cut after 240 characters).
struct CardDataFinding {
    size_t line = 0;
    std::string what;
    std::string masked;
    std::string context;
};

// Every Luhn-valid run of 13 to 19 digits (a run bounded by non-digits; a
// date and time "yyyyMMddHHmmss[fff]" is none, nor a run inside a hex token
// with A, B, C or E, as keys and nonces have; packed track data "...D...F"
// counts), every Luhn-valid card number of 13 to 19 digits written in groups
// apart by one blank or one dash (every group but the last of four digits or
// more, and all the groups that dashes join; a run next to a "*" is none),
// the track data after a card number whose digits are in clear
// (track 2 "=", packed track 2 "D" after a number that passes the Luhn check
// or is cut, track 1 "^name^", the name of 26 characters at most with no
// "%B" and a digit in it; the number itself in clear, cut or starred whole)
// and every secret in the text. The same is
// looked for in the bytes that hex and Base64 runs stand for ('what' then
// ends in " (hex)" or " (Base64)"): a long hex text, hex byte cells apart by
// a blank, comma or colon (with "0x" or not; the rows of a dump joined, over
// the lines of other threads between them) and a Base64 text of 16
// characters or more; in byte cells also the secrets of their hex written
// together (a PIN block or packed track data dumped byte by byte). The
// characters a dump row shows of its cells are read with the dump's bytes,
// never as a text of their own (a row cuts a GUID or a hex word into other
// words).
std::vector<CardDataFinding> findCardData(const std::string& text, const std::vector<RunSecret>& secrets);

// Reads every regular file under each directory (sub-directories included,
// links not followed) except the answer files "aresult.txt", "arecimg.txt"
// and "arecpar.txt" and programs or libraries copied there (ELF files), and
// adds a test failure naming the file, the line and the
// masked match for each finding. A password the run was configured with is
// passed among the secrets; 'handedOut' names further files that carry what
// the interface handed to the caller (a program's output of the receipt).
// What scanRunFiles fails on, one message a finding ("<file>:<line>: <what>
// <masked> in: <line masked>") or a directory that cannot be read; a path
// may also name one file.
std::vector<std::string> runFileFindings(const std::vector<std::string>& paths,
                                         const std::vector<RunSecret>& secrets = testCardSecrets(),
                                         const std::vector<std::string>& handedOut = {});
void scanRunFiles(const std::vector<std::string>& dirs,
                  const std::vector<RunSecret>& secrets = testCardSecrets(),
                  const std::vector<std::string>& handedOut = {});
void scanRunFiles(const std::string& dir, const std::vector<RunSecret>& secrets = testCardSecrets(),
                  const std::vector<std::string>& handedOut = {});

}  // namespace pvtest
