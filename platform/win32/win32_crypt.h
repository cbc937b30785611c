#pragma once
// The CryptoAPI's random source: a provider context and random bytes from the
// system (getrandom(2)), good for identifiers an outsider must not guess.
#include "platform/win32/win32_types.h"

using HCRYPTPROV = std::uintptr_t;

constexpr DWORD PROV_RSA_FULL = 1;
constexpr DWORD CRYPT_VERIFYCONTEXT = 0xF0000000u;

// Any provider name and type give the one system source; false only without a
// result pointer.
BOOL CryptAcquireContext(HCRYPTPROV* phProv, const char* szContainer, const char* szProvider, DWORD dwProvType,
                         DWORD dwFlags);
// Fills the buffer whole, or answers false (nothing is half-filled that the
// caller could mistake for random: a failure leaves the caller's bytes).
BOOL CryptGenRandom(HCRYPTPROV hProv, DWORD dwLen, BYTE* pbBuffer);
BOOL CryptReleaseContext(HCRYPTPROV hProv, DWORD dwFlags);
