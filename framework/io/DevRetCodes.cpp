/*
 * Finds the symbolic name of a device code by searching a fixed table, with one table for each
 * family of codes. The families reuse the same numbers, so the caller must choose the matching
 * function: -5 is enDevErrParams in one and enDevExtErrBadTimeOut in the other.
 */
#include "framework/io/DevRetCodes.h"

#include <iterator>

namespace basalt::io {

namespace {

// The names are string literals, so a returned pointer stays valid for the whole run and must not
// be freed.
struct CodeName {
    int32_t code;
    const char* name;
};

// The success row must stay first because lookup falls back to it; the order of the other rows
// does not affect the result.
const CodeName kDevCodes[] = {
    {enDevOk, "enDevOk"},
    {enDevErrNotDef, "enDevErrNotDef"},
    {enDevErrException, "enDevErrException"},
    {enDevErrInternal, "enDevErrInternal"},
    {enDevErrSystem, "enDevErrSystem"},
    {enDevErrParams, "enDevErrParams"},
    {enDevErrOpen, "enDevErrOpen"},
    {enDevErrNotOpened, "enDevErrNotOpened"},
    {enDevErrCliClosed, "enDevErrCliClosed"},
    {enDevErrConnection, "enDevErrConnection"},
    {enDevErrSend, "enDevErrSend"},
    {enDevErrReceive, "enDevErrReceive"},
    {enDevErrRecConnect, "enDevErrRecConnect"},
    {enDevErrTmOut, "enDevErrTmOut"},
    {enDevErrMsgFormat, "enDevErrMsgFormat"},
};

const CodeName kDevExtCodes[] = {
    {enDevExtRetOk, "enDevExtRetOk"},
    {enDevExtErrBadParamPtr, "enDevExtErrBadParamPtr"},
    {enDevExtErrBadAaddrPtr, "enDevExtErrBadAaddrPtr"},
    {enDevExtErrBadBufPtr, "enDevExtErrBadBufPtr"},
    {enDevExtErrBadBufSize, "enDevExtErrBadBufSize"},
    {enDevExtErrBadTimeOut, "enDevExtErrBadTimeOut"},
    {enDevExtErrUnexpectedEx, "enDevExtErrUnexpectedEx"},
    {enDevExtErrNotConnected, "enDevExtErrNotConnected"},
    {enDevExtErrNotOpen, "enDevExtErrNotOpen"},
    {enDevExtErrMax, "enDevExtErrMax"},
};

template <size_t N>
const char* lookup(const CodeName (&table)[N], int32_t code)
{
    for (const CodeName& row : table) {
        if (row.code == code)
            return row.name;
    }
    // An unlisted code such as -99 gets the success name, so test the code itself, not its name,
    // for success.
    return table[0].name;
}

} // namespace

const char* getDevStatusName(int32_t code)
{
    return lookup(kDevCodes, code);
}

const char* getDevExtStatusName(int32_t code)
{
    return lookup(kDevExtCodes, code);
}

} // namespace basalt::io
