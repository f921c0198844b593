// TLV parse of an EMV field-55 style block, and the event post+notify round trip.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "framework/base/GTlv.h"
#include "framework/signals/AGSubjObs.h"
#include "framework/signals/AGSubject.h"

using basalt::base::GRefPtr;

namespace {

// Appends one item with a single length byte, so length must stay at 127 or below; a larger byte
// would be read as the start of a longer length form. The value bytes count up from 0x30: tag 95
// with length 5 gives 95 05 30 31 32 33 34.
void put(std::vector<unsigned char>& out, std::initializer_list<unsigned char> tag, int length) {
    out.insert(out.end(), tag);
    out.push_back(static_cast<unsigned char>(length));
    for (int i = 0; i < length; ++i) out.push_back(static_cast<unsigned char>(0x30 + i));
}

// About 200 bytes of the tags a chip authorisation carries.
std::vector<unsigned char> field55() {
    std::vector<unsigned char> b;
    put(b, {0x9F, 0x26}, 8);   // application cryptogram
    put(b, {0x9F, 0x27}, 1);
    put(b, {0x9F, 0x10}, 32);  // issuer application data
    put(b, {0x9F, 0x37}, 4);
    put(b, {0x9F, 0x36}, 2);
    put(b, {0x95}, 5);
    put(b, {0x9A}, 3);
    put(b, {0x9C}, 1);
    put(b, {0x9F, 0x02}, 6);
    put(b, {0x5F, 0x2A}, 2);
    put(b, {0x82}, 2);
    put(b, {0x9F, 0x1A}, 2);
    put(b, {0x9F, 0x03}, 6);
    put(b, {0x9F, 0x33}, 3);
    put(b, {0x9F, 0x34}, 3);
    put(b, {0x9F, 0x35}, 1);
    put(b, {0x9F, 0x1E}, 8);
    put(b, {0x84}, 7);
    put(b, {0x9F, 0x09}, 2);
    put(b, {0x9F, 0x41}, 4);
    put(b, {0x5F, 0x34}, 1);
    put(b, {0x4F}, 7);
    put(b, {0x9F, 0x6E}, 20);
    // A three-byte tag: the high bit of 0x81 says that another tag byte follows. With it the block
    // has 24 items in 208 bytes.
    put(b, {0x1F, 0x81, 0x04}, 11);
    return b;
}

void BM_TlvParseField55(benchmark::State& state) {
    const std::vector<unsigned char> data = field55();
    // One parser object serves all passes, so the figure includes clearing out the previous
    // result.
    basalt::utils::GTlv tlv;
    for (auto _ : state) {
        const int r = tlv.parse(data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(r);
    }
    state.counters["bytes"] = static_cast<double>(data.size());
    state.counters["items"] = static_cast<double>(tlv.getItems().size());
}
BENCHMARK(BM_TlvParseField55);

// The least a parse must do: one walk over the bytes that notes each item's
// tag, value offset and length in a list kept from one parse to the next.
struct WalkItem {
    // Tag bytes packed with the first one highest: 9F 26 becomes 0x9F26.
    uint32_t tag;
    // Points into the parsed buffer; no value is copied, so an item means something only as long
    // as that buffer lives.
    int offset;
    int length;
};

// Returns 0 when all bytes were used, 1 when the data ends inside an item and 7 for a length form
// it does not take. On an error the items found so far stay in out. Clearing the vector keeps its
// memory, so repeated parses of one block stop allocating.
int walkTlv(const unsigned char* b, int n, std::vector<WalkItem>& out) {
    out.clear();
    int i = 0;
    while (i < n) {
        // 00 and FF in place of a tag are filler and are skipped one byte at a time.
        if (b[i] == 0x00 || b[i] == 0xFF) {
            ++i;
            continue;
        }
        uint32_t tag = b[i];
        // Five low bits all set mean that the tag goes on, and each further byte with its high bit
        // set announces one more: 1F 81 04 becomes 0x1F8104.
        if ((b[i++] & 0x1F) == 0x1F) {
            do {
                if (i >= n) return 1;
                tag = tag << 8 | b[i];
            } while (b[i++] & 0x80);
        }
        if (i >= n) return 1;
        int length = b[i++];
        // Up to 7F the byte is the length itself; 81 is followed by one length byte and 82 by two,
        // high byte first, so 82 01 00 means 256. 80 and anything from 83 up ends the walk with 7.
        if (length == 0x81) {
            if (i >= n) return 1;
            length = b[i++];
        } else if (length == 0x82) {
            if (i + 2 > n) return 1;
            length = b[i] << 8 | b[i + 1];
            i += 2;
        } else if (length > 0x7F) {
            return 7;
        }
        // Since i never exceeds n here, the difference cannot be negative, and an item without a
        // value at the very end still passes.
        if (length > n - i) return 1;
        out.push_back(WalkItem{tag, i, length});
        i += length;
    }
    return 0;
}

void BM_TlvParseField55Baseline(benchmark::State& state) {
    const std::vector<unsigned char> data = field55();
    std::vector<WalkItem> items;
    for (auto _ : state) {
        const int r = walkTlv(data.data(), static_cast<int>(data.size()), items);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(BM_TlvParseField55Baseline);

void BM_TlvEncodeField55(benchmark::State& state) {
    const std::vector<unsigned char> data = field55();
    basalt::utils::GTlv tlv;
    // Parsed once outside the loop, so only encode and the release of its result are timed.
    tlv.parse(data.data(), static_cast<int>(data.size()));
    for (auto _ : state) {
        GRefPtr<basalt::base::GCharBuffer> out = tlv.encode();
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(BM_TlvEncodeField55);

// Takes events until getEvent leaves the pointer null, so nothing queued is carried over into the
// next pass.
class Drain : public basalt::signals::AGSubjObs {
public:
    Drain() : AGSubjObs(0) {}
    void update(basalt::signals::IGSubject* subject) override {
        GRefPtr<basalt::signals::GSubjEvent> ev;
        for (subject->getEvent(ev); !ev.isNull(); subject->getEvent(ev)) ++taken;
    }
    long taken = 0;
};

void BM_EventPostNotify(benchmark::State& state) {
    GRefPtr<basalt::signals::AGSubject> subject(new basalt::signals::AGSubject(0));
    GRefPtr<Drain> drain(new Drain());
    // The observer is attached for the whole loop and detached while both objects are still alive.
    subject->attach(drain.get());
    for (auto _ : state) {
        subject->postEvent(GRefPtr<basalt::signals::GSubjEvent>(new basalt::signals::GSubjEvent(1, 2)), true);
    }
    subject->detach(drain.get());
    benchmark::DoNotOptimize(drain->taken);
}
BENCHMARK(BM_EventPostNotify);

} // namespace
