// The card of the simulators' test data: a Luhn-valid number, its track 2
// with discretionary digits of its own, and a PIN block. The log scanner
// looks for each of them in what a run wrote.
#pragma once

namespace pvtest {

inline constexpr char kTestPan[] = "4000001234567899";
inline constexpr char kTestTrack2[] = "4000001234567899=29122010000073190468";
inline constexpr char kTestTrack2Discretionary[] = "0000073190468";
inline constexpr char kTestPinBlock[] = "5A3C9E71B2D4F086";

}  // namespace pvtest
