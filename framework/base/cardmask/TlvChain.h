// A run of hex characters read as a chain of BER-TLV items, as chip data is
// written: where each item's tag, length and value stand.
#pragma once

#include <cstddef>
#include <vector>

namespace basalt::base::cardmask {

struct TlvItem {
    unsigned tag;     // up to three bytes
    size_t at;        // where its tag starts, in hex characters from the run's start
    size_t value;     // where its value starts
    size_t end;       // where its value ends
    bool constructed; // a template: its value is a chain of its own
};

// The hex characters run[0, n) read as a chain of items from its first byte
// to its last (the items of a template read too, after it): false when they
// make no such chain. Lengths of one byte, 81 xx and 82 xx xx; tags of up
// to three bytes.
bool readTlvChain(const char* run, size_t n, std::vector<TlvItem>& items);

} // namespace basalt::base::cardmask
