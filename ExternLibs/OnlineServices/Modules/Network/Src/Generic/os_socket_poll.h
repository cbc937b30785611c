#pragma once
// The client's sockets are non-blocking and only polled, never waited on.
#include "trov/core/trov_socket.h"

namespace Os {

// One poll without waiting (the socket's wait time is 0): each condition
// asked for is set when it holds. False when the poll itself failed (a
// socket that cannot be polled); nothing ready is not a failure.
bool pollSocket(Trov::Socket* pSocket, bool* pRead, bool* pWrite, bool* pError);

}  // namespace Os
