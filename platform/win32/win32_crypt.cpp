/*
 * Serves random bytes from the kernel behind a constant handle that owns nothing, so acquiring and
 * releasing it only sets or compares a value.
 */
#include "platform/win32/win32_crypt.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {
constexpr HCRYPTPROV kSystemSource = 1;
}

BOOL CryptAcquireContext(HCRYPTPROV* phProv, const char*, const char*, DWORD, DWORD)
{
    if (!phProv)
        return FALSE;
    *phProv = kSystemSource;
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer)
{
    if (hProv != kSystemSource || (!pbBuffer && dwLen))
        return FALSE;
    // Filled first and copied at the end, so a failed read leaves the caller's buffer untouched.
    std::vector<BYTE> bytes(dwLen);
    DWORD got = 0;
    // One getrandom call may deliver fewer bytes than asked, so the rest is requested again.
    while (got < dwLen) {
        const ssize_t n = ::getrandom(bytes.data() + got, dwLen - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FALSE;
        }
        got += static_cast<DWORD>(n);
    }
    if (dwLen)
        std::memcpy(pbBuffer, bytes.data(), dwLen);
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD)
{
    return hProv == kSystemSource ? TRUE : FALSE;
}
