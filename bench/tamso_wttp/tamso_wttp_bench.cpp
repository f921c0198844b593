// Frames a message with its CRCs and parses it back, as the serial link does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "tamso/tutil.h"
#include "tamso/wttp.h"

namespace {

// Runs a message through framing and back in memory, with no line in between. Packet 0 carries the
// total length in four bytes and packets from 1 on carry the data; the reader walks the same
// buffer, counts packets itself and hands the expected number to checkFrame. The joined payloads
// must equal the message.
void FrameAndParse(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  std::string msg(size, '\0');
  for (size_t i = 0; i < size; ++i) msg[i] = static_cast<char>(i * 131 + 7);
  uint8_t guid[wttp::kGuidLen];
  createGUID(guid);
  // Rounds up: a size of exactly kMaxPart gives one part, one byte more gives two. The buffer
  // below has room for one frame beyond these, for packet 0.
  const size_t parts = (size + wttp::kMaxPart - 1) / wttp::kMaxPart;
  std::vector<uint8_t> wire((parts + 1) * (wttp::kMaxL + 4));
  std::string back;
  back.reserve(size);

  for (auto _ : state) {
    // Frame: the first frame with the total, then the data frames.
    uint8_t* out = wire.data();
    uint8_t total[4];
    DWORD_TO_LSB(static_cast<uint32_t>(size), total);
    out += wttp::buildFrame(guid, 0, total, 4, out);
    for (size_t p = 0; p < parts; ++p) {
      const size_t off = p * wttp::kMaxPart;
      const int len = static_cast<int>(size - off < wttp::kMaxPart ? size - off : wttp::kMaxPart);
      out += wttp::buildFrame(guid, static_cast<uint16_t>(p + 1), msg.data() + off, len, out);
    }
    // Parse back: every frame checked, the payloads joined.
    back.clear();
    const uint8_t* in = wire.data();
    uint16_t packet = 0;
    uint32_t want = 0;
    while (in < out) {
      // The length field at offset 2 leaves out four bytes of the frame, so a stated 100 means 104
      // bytes to step over.
      const int n = LSB_TO_WORD(in + 2) + 4;
      if (wttp::checkFrame(in, n, packet, guid) != wttp::FrameCheck::Ok) {
        state.SkipWithError("frame check failed");
        return;
      }
      if (packet == 0) {
        want = LSB_TO_DWORD(in + wttp::kHeadLen);
      } else {
        // The payload lies between the header and the two CRC bytes at the end.
        back.append(reinterpret_cast<const char*>(in + wttp::kHeadLen), static_cast<size_t>(n - wttp::kHeadLen - 2));
      }
      in += n;
      ++packet;
    }
    if (back.size() != want || back != msg) {
      state.SkipWithError("message differs");
      return;
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

BENCHMARK(FrameAndParse)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
