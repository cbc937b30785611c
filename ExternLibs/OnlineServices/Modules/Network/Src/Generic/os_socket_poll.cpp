/*
 * Polls a socket once without blocking and tells a plain timeout apart from a failed poll.
 */
#include "ExternLibs/OnlineServices/Modules/Network/Src/Generic/os_socket_poll.h"

namespace Os {

bool pollSocket(Trov::Socket* pSocket, bool* pRead, bool* pWrite, bool* pError)
{
    pSocket->SetTimeout(0);
    if (pSocket->Wait(pRead, pWrite, pError))
        return true;
    return pSocket->GetLastError() == Trov::SocketTimedOut;
}

}  // namespace Os
