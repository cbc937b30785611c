#include "trov/core/trov_hashes.h"

#include <array>
#include <cstring>

#include "trov/core/trov_bytes.h"

namespace Trov {
namespace {

// Slicing-by-4 tables: table[k][b] is the CRC of byte b followed by k zero
// bytes, so four bytes fold in with four lookups.
constexpr std::array<std::array<u32, 256>, 4> MakeCrcTables()
{
    std::array<std::array<u32, 256>, 4> t{};
    for (u32 i = 0; i < 256; ++i) {
        u32 c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (u32 i = 0; i < 256; ++i) {
        for (int k = 1; k < 4; ++k)
            t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    }
    return t;
}

constexpr auto kCrc = MakeCrcTables();

inline void Mix(u32& a, u32& b, u32& c)
{
    a -= b; a -= c; a ^= c >> 13;
    b -= c; b -= a; b ^= a << 8;
    c -= a; c -= b; c ^= b >> 13;
    a -= b; a -= c; a ^= c >> 12;
    b -= c; b -= a; b ^= a << 16;
    c -= a; c -= b; c ^= b >> 5;
    a -= b; a -= c; a ^= c >> 3;
    b -= c; b -= a; b ^= a << 10;
    c -= a; c -= b; c ^= b >> 15;
}

// Sign-extended byte: the published tails read the data as plain char, which
// is signed on the platforms the hash was written for.
inline u32 SignedByte(u8 b) { return static_cast<u32>(static_cast<s32>(static_cast<s8>(b))); }

}  // namespace

u32 CrcString(const char* text)
{
    if (!text)
        return 0;
    // The length first (one vectorised scan), then four bytes a step: never
    // reads past the terminator.
    const u8* p = reinterpret_cast<const u8*>(text);
    size_t n = std::strlen(text);
    u32 crc = 0xFFFFFFFFu;
    for (; n >= 4; n -= 4, p += 4) {
        crc ^= ReadU32Le(p);
        crc = kCrc[3][crc & 0xFF] ^ kCrc[2][(crc >> 8) & 0xFF] ^ kCrc[1][(crc >> 16) & 0xFF] ^ kCrc[0][crc >> 24];
    }
    for (; n; --n, ++p)
        crc = (crc >> 8) ^ kCrc[0][(crc ^ *p) & 0xFF];
    return ~crc;
}

u32 Hash(const void* bytes, u32 length, u32 initial)
{
    const u8* k = static_cast<const u8*>(bytes);
    u32 a = 0x9E3779B9u;
    u32 b = 0x9E3779B9u;
    u32 c = initial;
    u32 len = k ? length : 0;
    for (; len >= 12; len -= 12, k += 12) {
        a += ReadU32Le(k);
        b += ReadU32Le(k + 4);
        c += ReadU32Le(k + 8);
        Mix(a, b, c);
    }
    c += length;
    // The lowest byte of c belongs to the length, so the tail's c bytes start
    // at bit 8.
    switch (len) {
    case 11: c += static_cast<u32>(k[10]) << 24; [[fallthrough]];
    case 10: c += static_cast<u32>(k[9]) << 16; [[fallthrough]];
    case 9: c += static_cast<u32>(k[8]) << 8; [[fallthrough]];
    case 8: b += static_cast<u32>(k[7]) << 24; [[fallthrough]];
    case 7: b += static_cast<u32>(k[6]) << 16; [[fallthrough]];
    case 6: b += static_cast<u32>(k[5]) << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += static_cast<u32>(k[3]) << 24; [[fallthrough]];
    case 3: a += static_cast<u32>(k[2]) << 16; [[fallthrough]];
    case 2: a += static_cast<u32>(k[1]) << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
    Mix(a, b, c);
    return c;
}

u32 FastHash(const void* bytes, u32 length)
{
    const u8* data = static_cast<const u8*>(bytes);
    if (!data || !length)
        return 0;
    u32 hash = length;
    const u32 rem = length & 3;
    for (u32 n = length >> 2; n; --n, data += 4) {
        hash += ReadU16Le(data);
        const u32 tmp = (ReadU16Le(data + 2) << 11) ^ hash;
        hash = (hash << 16) ^ tmp;
        hash += hash >> 11;
    }
    switch (rem) {
    case 3:
        hash += ReadU16Le(data);
        hash ^= hash << 16;
        hash ^= SignedByte(data[2]) << 18;
        hash += hash >> 11;
        break;
    case 2:
        hash += ReadU16Le(data);
        hash ^= hash << 11;
        hash += hash >> 17;
        break;
    case 1:
        hash += SignedByte(data[0]);
        hash ^= hash << 10;
        hash += hash >> 1;
        break;
    default:
        break;
    }
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 2;
    hash += hash >> 15;
    hash ^= hash << 10;
    return hash;
}

}  // namespace Trov
