#pragma once
// Little-endian fields of file and wire bytes, one byte at a time, so that a
// record reads the same whatever the host's order or alignment, and a cursor
// over a block of such bytes that checks every length before it reads.
//
// The free functions read or write at a pointer the caller has already
// checked. ByteReader is for bytes that come from outside (files, sockets):
// a read that does not fit reads nothing, leaves the cursor where it was and
// marks the reader failed; every later read fails too, so a caller may read
// a whole record and check once at the end.
#include <cstring>

#include "trov/core/trov_types.h"

namespace Trov {

inline u16 ReadU16Le(const u8* p)
{
    return static_cast<u16>(p[0] | (p[1] << 8));
}

inline u32 ReadU32Le(const u8* p)
{
    return u32(p[0]) | (u32(p[1]) << 8) | (u32(p[2]) << 16) | (u32(p[3]) << 24);
}

inline u64 ReadU64Le(const u8* p)
{
    return u64(ReadU32Le(p)) | (u64(ReadU32Le(p + 4)) << 32);
}

inline s16 ReadS16Le(const u8* p)
{
    return static_cast<s16>(ReadU16Le(p));
}

inline s32 ReadS32Le(const u8* p)
{
    return static_cast<s32>(ReadU32Le(p));
}

inline f32 ReadF32Le(const u8* p)
{
    const u32 bits = ReadU32Le(p);
    f32 value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void WriteU16Le(u8* p, u16 value)
{
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
}

inline void WriteU32Le(u8* p, u32 value)
{
    p[0] = static_cast<u8>(value);
    p[1] = static_cast<u8>(value >> 8);
    p[2] = static_cast<u8>(value >> 16);
    p[3] = static_cast<u8>(value >> 24);
}

inline void WriteU64Le(u8* p, u64 value)
{
    WriteU32Le(p, static_cast<u32>(value));
    WriteU32Le(p + 4, static_cast<u32>(value >> 32));
}

inline void WriteF32Le(u8* p, f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteU32Le(p, bits);
}

class ByteReader {
public:
    ByteReader(const u8* pData, u32 ulSize) : m_pData(pData), m_ulSize(pData ? ulSize : 0) {}

    bool ReadU8(u8* pValue)
    {
        const u8* p = Take(1);
        if (p)
            *pValue = *p;
        return p != nullptr;
    }
    bool ReadU16(u16* pValue) { return ReadField(pValue, 2, &ReadU16Le); }
    bool ReadS16(s16* pValue) { return ReadField(pValue, 2, &ReadS16Le); }
    bool ReadU32(u32* pValue) { return ReadField(pValue, 4, &ReadU32Le); }
    bool ReadS32(s32* pValue) { return ReadField(pValue, 4, &ReadS32Le); }
    bool ReadU64(u64* pValue) { return ReadField(pValue, 8, &ReadU64Le); }
    bool ReadF32(f32* pValue) { return ReadField(pValue, 4, &ReadF32Le); }

    // The next ulSize bytes in place (null when fewer remain).
    const u8* Take(u32 ulSize)
    {
        if (m_bFailed || ulSize > m_ulSize - m_ulPosition) {
            m_bFailed = true;
            return nullptr;
        }
        const u8* p = m_pData + m_ulPosition;
        m_ulPosition += ulSize;
        return p;
    }
    bool Skip(u32 ulSize) { return Take(ulSize) != nullptr; }
    // A NUL-terminated string in place; the cursor moves past its NUL. Fails
    // when no NUL is left.
    bool ReadString(const char** pszValue)
    {
        const u32 ulLeft = GetRemaining();
        const void* pNul = m_bFailed || ulLeft == 0 ? nullptr : std::memchr(m_pData + m_ulPosition, 0, ulLeft);
        if (!pNul) {
            m_bFailed = true;
            return false;
        }
        *pszValue = reinterpret_cast<const char*>(m_pData + m_ulPosition);
        m_ulPosition = static_cast<u32>(static_cast<const u8*>(pNul) - m_pData) + 1;
        return true;
    }

    u32 GetPosition() const { return m_ulPosition; }
    u32 GetRemaining() const { return m_ulSize - m_ulPosition; }
    // True once a read did not fit.
    bool HasFailed() const { return m_bFailed; }

private:
    template <class T>
    bool ReadField(T* pValue, u32 ulSize, T (*pfnRead)(const u8*))
    {
        const u8* p = Take(ulSize);
        if (p)
            *pValue = pfnRead(p);
        return p != nullptr;
    }

    const u8* m_pData;
    u32 m_ulSize;
    u32 m_ulPosition = 0;
    bool m_bFailed = false;
};

}  // namespace Trov
