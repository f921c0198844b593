// Socket error numbers: the system's errors in the numbering that the socket
// error texts use (10004 interrupted call ... 11004 no data record).
#pragma once

namespace pv {

// Socket error number of a C run-time error number; 0 for 0; an error that
// has no socket counterpart keeps its own number.
int sockErrFromErrno(int err);

// Socket error number of a name-lookup failure (an EAI_ code of getaddrinfo);
// 0 for 0; EAI_SYSTEM maps the C run-time error number given with it.
int sockErrFromLookup(int eai, int sysErr);

// The socket error number of the calling thread's current C run-time error.
int lastSockError();

}  // namespace pv
