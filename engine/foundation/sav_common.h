#pragma once
// What the save modules share: their status codes and the little-endian
// field readers and writers of the save formats.
#include "trov/core/trov_types.h"

#include <cstring>

// Status codes of the PC storage device, the save slot service and the
// save-data container.
enum SAV_e_Status : s32 {
    SAV_C_lDone = 1,
    SAV_C_lNoService = 5,     // no save service, maximum size, record or device
    SAV_C_lBusy = 6,          // a request is posted, running or not yet delivered
    SAV_C_lBadArgument = 7,   // bad slot, index or argument
    SAV_C_lNoMemory = 8,
    SAV_C_lTooLarge = 9,
    SAV_C_lEndOfStream = 10,  // a value stream has nothing more to read
    SAV_C_lDamaged = 14,      // damaged save blob or time stamp
    SAV_C_lInfoFull = 15,     // the save-info record has no free entry
    SAV_C_lNoDevice = 18,
    SAV_C_lNotWritten = 19,   // saved-game file not written (or no room could be measured)
    SAV_C_lNotRead = 20,      // saved-game file not read or failed its checks
    SAV_C_lNotDeleted = 21,
    SAV_C_lRegistry = 25,     // registry failure, or no save-info record for that slot
    SAV_C_lBadBlob = 26,      // damaged registry blob
    SAV_C_lNoResult = 33,     // no result yet
};

// One piece of data among several written one after the other.
struct SAV_st_Piece {
    const void* m_pData;
    u32 m_ulSize;
};

inline u16 SAV_fn_uwGet16(const u8* p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

inline u32 SAV_fn_ulGet32(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline u64 SAV_fn_ullGet64(const u8* p)
{
    return u64(SAV_fn_ulGet32(p)) | (u64(SAV_fn_ulGet32(p + 4)) << 32);
}

inline void SAV_fn_vPut16(u8* p, u16 uw)
{
    p[0] = static_cast<u8>(uw);
    p[1] = static_cast<u8>(uw >> 8);
}

inline void SAV_fn_vPut32(u8* p, u32 ul)
{
    p[0] = static_cast<u8>(ul);
    p[1] = static_cast<u8>(ul >> 8);
    p[2] = static_cast<u8>(ul >> 16);
    p[3] = static_cast<u8>(ul >> 24);
}

inline void SAV_fn_vPut64(u8* p, u64 ull)
{
    SAV_fn_vPut32(p, static_cast<u32>(ull));
    SAV_fn_vPut32(p + 4, static_cast<u32>(ull >> 32));
}

// A bounded little-endian reader: every read checks what remains, and a read
// past the end fails and leaves the reader failed (it never reads beyond).
class SAV_cl_ByteReader {
public:
    SAV_cl_ByteReader(const u8* pData, u32 ulSize) : m_pData(pData), m_ulSize(ulSize) {}

    bool bRead8(u8* puc)
    {
        if (!bHave(1))
            return false;
        *puc = m_pData[m_ulPos++];
        return true;
    }
    bool bRead16(u16* puw)
    {
        if (!bHave(2))
            return false;
        *puw = SAV_fn_uwGet16(m_pData + m_ulPos);
        m_ulPos += 2;
        return true;
    }
    bool bRead32(u32* pul)
    {
        if (!bHave(4))
            return false;
        *pul = SAV_fn_ulGet32(m_pData + m_ulPos);
        m_ulPos += 4;
        return true;
    }
    // The next ulSize bytes in place (null when fewer remain).
    const u8* pTake(u32 ulSize)
    {
        if (!bHave(ulSize))
            return nullptr;
        const u8* p = m_pData + m_ulPos;
        m_ulPos += ulSize;
        return p;
    }
private:
    bool bHave(u32 ulSize)
    {
        if (m_bFailed || ulSize > m_ulSize - m_ulPos) {
            m_bFailed = true;
            return false;
        }
        return true;
    }

    const u8* m_pData;
    u32 m_ulSize;
    u32 m_ulPos = 0;
    bool m_bFailed = false;
};

// Length of a UTF-16 text without its terminator (0 for null).
inline u32 SAV_fn_ulWideLength(const char16_t* pwsz)
{
    u32 ul = 0;
    if (pwsz)
        while (pwsz[ul])
            ++ul;
    return ul;
}
