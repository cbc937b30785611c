#include "engine/foundation/eng_crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ENG_CRC_HAS_CLMUL 1
#else
#define ENG_CRC_HAS_CLMUL 0
#endif

namespace {

constexpr u32 kReflectedPolynomial = 0xEDB88320u;

// Slicing-by-8 tables: kTables[0] is the byte-at-a-time table; kTables[k][b]
// advances the byte b through k further zero bytes.
using CrcTables = std::array<std::array<u32, 256>, 8>;

constexpr CrcTables MakeTables()
{
    CrcTables t{};
    for (u32 b = 0; b < 256; ++b) {
        u32 c = b;
        for (int i = 0; i < 8; ++i)
            c = (c >> 1) ^ ((c & 1) ? kReflectedPolynomial : 0);
        t[0][b] = c;
    }
    for (u32 b = 0; b < 256; ++b)
        for (int k = 1; k < 8; ++k)
            t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    return t;
}

constexpr CrcTables kTables = MakeTables();

inline u32 Load32(const u8* p)
{
    u32 v;
    std::memcpy(&v, p, 4);  // little-endian host
    return v;
}

// Register update without the initial and final inversion.
u32 CrcSliced(u32 crc, const u8* p, size_t n)
{
    while (n && (reinterpret_cast<uintptr_t>(p) & 7)) {
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
        --n;
    }
    while (n >= 8) {
        const u32 a = Load32(p) ^ crc;
        const u32 b = Load32(p + 4);
        crc = kTables[7][a & 0xFF] ^ kTables[6][(a >> 8) & 0xFF] ^ kTables[5][(a >> 16) & 0xFF] ^
              kTables[4][a >> 24] ^ kTables[3][b & 0xFF] ^ kTables[2][(b >> 8) & 0xFF] ^
              kTables[1][(b >> 16) & 0xFF] ^ kTables[0][b >> 24];
        p += 8;
        n -= 8;
    }
    while (n--)
        crc = (crc >> 8) ^ kTables[0][(crc ^ *p++) & 0xFF];
    return crc;
}

#if ENG_CRC_HAS_CLMUL

// Carry-less multiply folding. In the reflected bit order the low quadword of
// a 128-bit block holds the higher powers, so it is multiplied by the constant
// for the longer distance. Each constant is x^d mod P, bit-reflected and
// shifted left by one for the product's offset.
constexpr u64 kFold512Low = 0x154442BD4ull;   // d = 4 * 128 + 32
constexpr u64 kFold512High = 0x1C6E41596ull;  // d = 4 * 128 - 32
constexpr u64 kFold128Low = 0x1751997D0ull;   // d = 128 + 32
constexpr u64 kFold128High = 0x0CCAA009Eull;  // d = 128 - 32

// Lengths below this stay on the tables: the set-up does not pay off.
constexpr size_t kClmulMinimum = 128;

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// n >= 64. Folds whole 16-byte blocks down to one block whose bytes, run
// through the tables from a zero register, give the same register as the
// blocks did; the tail follows on the tables.
__attribute__((target("pclmul,sse2"))) u32 CrcFolded(u32 crc, const u8* p, size_t n)
{
    const __m128i* q = reinterpret_cast<const __m128i*>(p);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(q + 0), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x1 = _mm_loadu_si128(q + 1);
    __m128i x2 = _mm_loadu_si128(q + 2);
    __m128i x3 = _mm_loadu_si128(q + 3);
    q += 4;
    n -= 64;

    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
    while (n >= 64) {
        x0 = Fold(x0, k512, _mm_loadu_si128(q + 0));
        x1 = Fold(x1, k512, _mm_loadu_si128(q + 1));
        x2 = Fold(x2, k512, _mm_loadu_si128(q + 2));
        x3 = Fold(x3, k512, _mm_loadu_si128(q + 3));
        q += 4;
        n -= 64;
    }

    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
    x0 = Fold(x0, k128, x1);
    x0 = Fold(x0, k128, x2);
    x0 = Fold(x0, k128, x3);
    while (n >= 16) {
        x0 = Fold(x0, k128, _mm_loadu_si128(q));
        ++q;
        n -= 16;
    }

    alignas(16) u8 block[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(block), x0);
    crc = CrcSliced(0, block, 16);
    return CrcSliced(crc, reinterpret_cast<const u8*>(q), n);
}

bool HasClmul()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

// Set during static initialisation; a CRC taken before that uses the tables.
bool g_bUseClmul = HasClmul();

#endif  // ENG_CRC_HAS_CLMUL

}  // namespace

void ENG_fn_vInitCrc32Table()
{
#if ENG_CRC_HAS_CLMUL
    g_bUseClmul = HasClmul();
#endif
}

u32 ENG_fn_ulCrc32(const void* pData, u32 ulLength)
{
    if (!pData || !ulLength)
        return 0;
    const u8* p = static_cast<const u8*>(pData);
#if ENG_CRC_HAS_CLMUL
    if (g_bUseClmul && ulLength >= kClmulMinimum)
        return ~CrcFolded(0xFFFFFFFFu, p, ulLength);
#endif
    return ~CrcSliced(0xFFFFFFFFu, p, ulLength);
}
