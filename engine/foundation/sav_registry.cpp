/*
 * Reads single engine settings and keeps one checksummed binary value per save slot in the current
 * user's registry. A setting falls back to its default whenever it is missing or of the wrong
 * kind. A blob is built in a temporary block as format byte, CRC-32 and data, written as one
 * value, and on reading checked in full before the data reaches the caller's buffer. The scoped
 * holders release the key and the block on every return path.
 */
#include "engine/foundation/sav_registry.h"

#include "engine/foundation/eng_crc.h"
#include "engine/foundation/sav_common.h"
#include "platform/win32/win32_registry.h"
#include "trov/core/trov_bytes.h"
#include "trov/core/trov_memory.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kEngineKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Engine\\";
constexpr const char* kGameKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Game\\";
constexpr u32 kBlobHead = 5;  // format byte and CRC-32

bool bOk(LONG lResult)
{
    return lResult == static_cast<LONG>(ERROR_SUCCESS);
}

// Owns a block of the engine's memory for the length of a call.
class ScopedBlock {
public:
    explicit ScopedBlock(u32 ulSize) : m_p(static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize ? ulSize : 1))) {}
    ~ScopedBlock() { ENG_fn_vAlignedFree16(m_p); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    u8* p() const { return m_p; }

private:
    u8* m_p;
};

// Closes the key at the end of the call. p() is the place a registry call fills in, so one object
// serves one open.
class ScopedKey {
public:
    ~ScopedKey()
    {
        if (m_hKey)
            RegCloseKey(m_hKey);
    }
    HKEY* p() { return &m_hKey; }
    HKEY h() const { return m_hKey; }

private:
    HKEY m_hKey = nullptr;
};

void vSlotName(u32 ulSlot, char (&sz)[16])
{
    std::snprintf(sz, sizeof sz, "%u", ulSlot);
}

}  // namespace

s32 SAV_fn_lGetEngineSetting(const char* szName, s32 lDefault, s32 lMinimum, s32 lMaximum, bool bReject)
{
    if (!szName || !*szName || lMaximum < lMinimum)
        return lDefault;
    ScopedKey oKey;
    if (!bOk(RegOpenKeyEx(HKEY_CURRENT_USER, kEngineKey, 0, KEY_ALL_ACCESS, oKey.p())))
        return lDefault;
    DWORD ulType = REG_NONE;
    u8 aucValue[4];
    DWORD ulSize = sizeof aucValue;
    if (!bOk(RegQueryValueEx(oKey.h(), szName, nullptr, &ulType, aucValue, &ulSize)) || ulType != REG_DWORD ||
        ulSize != sizeof aucValue)
        return lDefault;
    // The stored 32 bits are taken as signed: 0xFFFFFFFF reads as -1.
    const s32 lValue = static_cast<s32>(Trov::ReadU32Le(aucValue));
    // With the range 0 to 10, a stored 25 gives the default when bReject is set and 10 when it is
    // not.
    if (lValue < lMinimum)
        return bReject ? lDefault : lMinimum;
    if (lValue > lMaximum)
        return bReject ? lDefault : lMaximum;
    return lValue;
}

s32 SAV_fn_lWriteRegistryBlob(u32 ulSlot, const void* pData, u32 ulSize)
{
    // The limit keeps the size with its five-byte head within 0x7FFFFFFF, so the additions below
    // cannot wrap.
    if (ulSize > 0x7FFFFFFFu - kBlobHead || (!pData && ulSize))
        return SAV_C_lBadArgument;
    ScopedBlock oBlob(ulSize + kBlobHead);
    if (!oBlob.p())
        return SAV_C_lNoMemory;
    oBlob.p()[0] = 0;
    // The checksum covers the data alone; the format byte before it is checked by value.
    Trov::WriteU32Le(oBlob.p() + 1, ENG_fn_ulCrc32(pData, ulSize));
    if (ulSize)
        std::memcpy(oBlob.p() + kBlobHead, pData, ulSize);

    ScopedKey oKey;
    if (!bOk(RegCreateKeyEx(HKEY_CURRENT_USER, kGameKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                            oKey.p(), nullptr)))
        return SAV_C_lRegistry;
    char szName[16];
    vSlotName(ulSlot, szName);
    if (!bOk(RegSetValueEx(oKey.h(), szName, 0, REG_BINARY, oBlob.p(), ulSize + kBlobHead)))
        return SAV_C_lRegistry;
    return SAV_C_lDone;
}

s32 SAV_fn_lReadRegistryBlob(u32 ulCapacity, u32 ulSlot, void* pBuffer, u32* pulLength)
{
    if (pulLength)
        *pulLength = 0;
    if (!pBuffer || ulCapacity > 0x7FFFFFFFu - kBlobHead)
        return SAV_C_lBadArgument;
    std::memset(pBuffer, 0, ulCapacity);
    ScopedBlock oBlob(ulCapacity + kBlobHead);
    if (!oBlob.p())
        return SAV_C_lNoMemory;

    ScopedKey oKey;
    if (!bOk(RegOpenKeyEx(HKEY_CURRENT_USER, kGameKey, 0, KEY_ALL_ACCESS, oKey.p())))
        return SAV_C_lRegistry;
    char szName[16];
    vSlotName(ulSlot, szName);
    DWORD ulType = REG_NONE;
    DWORD ulSize = 0;
    // This first query asks for type and size only, so a value too long for the caller is refused
    // before its bytes are fetched.
    if (!bOk(RegQueryValueEx(oKey.h(), szName, nullptr, &ulType, nullptr, &ulSize)) || ulType != REG_BINARY ||
        ulSize > ulCapacity + kBlobHead)
        return SAV_C_lRegistry;
    DWORD ulRead = ulCapacity + kBlobHead;
    if (!bOk(RegQueryValueEx(oKey.h(), szName, nullptr, &ulType, oBlob.p(), &ulRead)) || ulType != REG_BINARY)
        return SAV_C_lRegistry;
    // Four bytes or less cannot hold the format byte and the CRC-32.
    if (ulRead < kBlobHead || oBlob.p()[0] != 0 ||
        Trov::ReadU32Le(oBlob.p() + 1) != ENG_fn_ulCrc32(oBlob.p() + kBlobHead, ulRead - kBlobHead))
        return SAV_C_lBadBlob;
    // A value of 105 bytes holds 100 of data. The copy comes after the checksum test, so a damaged
    // blob leaves the buffer zeroed and the length 0.
    const u32 ulLength = ulRead - kBlobHead;
    if (ulLength)
        std::memcpy(pBuffer, oBlob.p() + kBlobHead, ulLength);
    if (pulLength)
        *pulLength = ulLength;
    return SAV_C_lDone;
}
