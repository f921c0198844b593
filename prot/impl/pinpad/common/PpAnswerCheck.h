// What every pin-pad driver asks of an answer before it counts as an
// approval: it answers the request that was sent (its operation and, where
// the answer carries them, the request's numbers) and every approval mark in
// it agrees. An answer to another request, or one that cannot be read (a
// member given twice, a text cut inside), ends with the "no answer" code; an
// answer whose marks disagree is a decline. Neither is ever an approval.
#pragma once

#include <cstdint>

namespace prot::impl::pinpad {

// An answer that cannot be read, or that answers another request.
constexpr int32_t RC_ANSWER_NOT_READ = 996;
constexpr const char TEXT_ANSWER_NOT_READ[] = "Error,the answer cannot be read!";
constexpr const char TEXT_ANSWER_OTHER_OPER[] = "Error,the answer is for another operation!";
constexpr const char TEXT_ANSWER_OTHER_NUMBER[] = "Error,the answer is for another receipt!";
// An approval that one of the answer's own marks contradicts.
constexpr int32_t RC_ANSWER_DECLINED = 955;
constexpr const char TEXT_ANSWER_MARKS_DISAGREE[] = "Error,the answer's approval marks disagree!";

} // namespace prot::impl::pinpad
