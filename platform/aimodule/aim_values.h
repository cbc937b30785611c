#pragma once
// What AI code does to values, in one place for both ways it runs: the
// engine's node interpreter and the AI module built from the same models call
// these, so an operation gives the same cells in either mode. Values are
// 4-byte cells; floats travel as their bits.
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "platform/base/plt_types.h"

inline f32 AIM_fn_fFloat(u32 ulCell)
{
    f32 f;
    std::memcpy(&f, &ulCell, 4);
    return f;
}
inline u32 AIM_fn_ulBits(f32 f)
{
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// The six comparisons (operators 14 to 19): 1 or 0, and 0 for any other.
template <typename T>
inline u32 AIM_fn_ulCompare(u8 op, T a, T b)
{
    switch (op) {
    case 14:
        return a == b;
    case 15:
        return a < b;
    case 16:
        return a > b;
    case 17:
        return a <= b;
    case 18:
        return a >= b;
    case 19:
        return a != b;
    default:
        return 0;
    }
}

// The order of two texts unit by unit, as unsigned values (bytes for kind
// 11, 16-bit units for the wide kind 34); a null text is the empty one.
template <typename C>
inline s32 AIM_fn_lTextOrder(const C* a, const C* b)
{
    // Not static: a static here would be a unique symbol of the module, which
    // the loader then never unloads, so a module loaded again later under
    // the same name would be the old one.
    const C kEmpty = 0;
    a = a ? a : &kEmpty;
    b = b ? b : &kEmpty;
    for (;; ++a, ++b) {
        using U = std::make_unsigned_t<C>;
        if (U(*a) != U(*b))
            return U(*a) < U(*b) ? -1 : 1;
        if (!*a)
            return 0;
    }
}

// The six comparisons of two texts of kind 11 or 34; 0 for any other
// operator.
inline u32 AIM_fn_ulTextCompare(u8 op, u8 k, const void* a, const void* b)
{
    const s32 lOrder = k == 11 ? AIM_fn_lTextOrder(static_cast<const char*>(a), static_cast<const char*>(b))
                               : AIM_fn_lTextOrder(static_cast<const u16*>(a), static_cast<const u16*>(b));
    return AIM_fn_ulCompare(op, lOrder, 0);
}

// x to the power n; n = 0 gives 1, a negative n the truncated 1 / x^|n|.
inline s32 AIM_fn_lPowerSigned(s32 lBase, s32 lExponent)
{
    if (lExponent < 0) {
        if (lBase == 1)
            return 1;
        if (lBase == -1)
            return (lExponent & 1) ? -1 : 1;
        return 0;  // |x| > 1 truncates to 0; x = 0 has no inverse and gives 0 too
    }
    u32 r = 1, b = u32(lBase), e = u32(lExponent);
    while (e) {
        if (e & 1)
            r *= b;
        b *= b;
        e >>= 1;
    }
    return s32(r);
}

inline u32 AIM_fn_ulPowerUnsigned(u32 b, u32 e)
{
    u32 r = 1;
    while (e) {
        if (e & 1)
            r *= b;
        b *= b;
        e >>= 1;
    }
    return r;
}

// Operators 1 to 19 on signed 32-bit values.
inline s32 AIM_fn_lSignedOp(u8 op, s32 a, s32 b)
{
    const u32 ua = u32(a), ub = u32(b);
    switch (op) {
    case 1:
        return s32(ua + ub);
    case 2:
        return s32(ua - ub);
    case 3:
        return s32(ua * ub);
    case 4:
        // A division by zero (or the one overflowing quotient) gives 0
        // rather than stopping the program.
        return b == 0 || (a == INT32_MIN && b == -1) ? 0 : a / b;
    case 5:
        return b == 0 || (a == INT32_MIN && b == -1) ? 0 : a % b;
    case 6:
        return a & b;
    case 7:
        return a | b;
    case 8:
        return a ^ b;
    case 9:
        return s32(ua << (ub & 31));
    case 10:
        return a >> (ub & 31);
    case 11:
        return a && b;
    case 12:
        return a || b;
    case 13:
        return AIM_fn_lPowerSigned(a, b);
    default:
        return s32(AIM_fn_ulCompare(op, a, b));
    }
}

// The same with unsigned division, remainder, right shift, power and
// comparisons.
inline u32 AIM_fn_ulUnsignedOp(u8 op, u32 a, u32 b)
{
    switch (op) {
    case 4:
        return b ? a / b : 0;
    case 5:
        return b ? a % b : 0;
    case 10:
        return a >> (b & 31);
    case 13:
        return AIM_fn_ulPowerUnsigned(a, b);
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        return AIM_fn_ulCompare(op, a, b);
    default:
        return u32(AIM_fn_lSignedOp(op, s32(a), s32(b)));
    }
}

// Operators 1 to 4 and the comparisons on floats; the bits of the result.
inline u32 AIM_fn_ulFloatOp(u8 op, f32 a, f32 b)
{
    switch (op) {
    case 1:
        return AIM_fn_ulBits(a + b);
    case 2:
        return AIM_fn_ulBits(a - b);
    case 3:
        return AIM_fn_ulBits(a * b);
    case 4:
        return AIM_fn_ulBits(a / b);
    default:
        // Comparisons answer 1 or 0; any other operator 0, which is also 0.0f.
        return AIM_fn_ulCompare(op, a, b);
    }
}

// A value of an integer kind (1 bool, 2 s8, 3 u8, 4 s16, 5 u16, 6 s32, 7
// u32) read from memory, widened; 0 for other kinds.
inline s32 AIM_fn_lReadTyped(u32 ulKind, const void* pAddress)
{
    const u8* p = static_cast<const u8*>(pAddress);
    switch (ulKind) {
    case 1:
        return p[0] ? 1 : 0;
    case 2:
        return s8(p[0]);
    case 3:
        return p[0];
    case 4: {
        s16 w;
        std::memcpy(&w, p, 2);
        return w;
    }
    case 5: {
        u16 uw;
        std::memcpy(&uw, p, 2);
        return uw;
    }
    case 6:
    case 7: {
        s32 l;
        std::memcpy(&l, p, 4);
        return l;
    }
    default:
        return 0;
    }
}

// Writes a value at the kind's width; nothing for other kinds.
inline void AIM_fn_vWriteTyped(s32 lValue, void* pAddress, u32 ulKind)
{
    u8* p = static_cast<u8*>(pAddress);
    switch (ulKind) {
    case 1:
        p[0] = lValue ? 1 : 0;
        break;
    case 2:
    case 3:
        p[0] = u8(lValue);
        break;
    case 4:
    case 5: {
        const u16 uw = u16(lValue);
        std::memcpy(p, &uw, 2);
        break;
    }
    case 6:
    case 7:
        std::memcpy(p, &lValue, 4);
        break;
    default:
        break;
    }
}

// A boolean target takes plain, and, or and exclusive-or assignments; any
// other operator leaves it as it was.
inline bool AIM_fn_bBoolAssign(u8 op, bool old, bool b)
{
    switch (op) {
    case 1:
        return b;
    case 6:
    case 11:
        return old && b;
    case 7:
    case 12:
        return old || b;
    case 8:
        return old != b;
    default:
        return old;
    }
}

// An assignment of kind 1 to 9, 32 or a 4-byte kind: the target op= the
// value cells (3 for a vector of kind 9 with value kind 9, else 1). Matrices,
// strings and structures are the callers'.
// The bytes an assignment or a step of kind k reads and writes at its
// target (a string's slot is one cell; a structure's size is its own).
inline u32 AIM_fn_ulTargetBytes(u8 k)
{
    switch (k) {
    case 1:
    case 2:
    case 3:
        return 1;
    case 4:
    case 5:
    case 32:
        return 2;
    case 9:
        return 12;
    case 10:
        return 64;
    default:
        return 4;
    }
}

inline void AIM_fn_vAssign(u8 op, u8 k, u8 vk, u8* t, const u32* pulValue)
{
    const u32 v = pulValue[0];
    switch (k) {
    case 1:
        t[0] = AIM_fn_bBoolAssign(op, t[0] != 0, v != 0);
        break;
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7: {
        if (op == 1) {
            if (k >= 6)
                std::memcpy(t, &v, 4);
            else
                AIM_fn_vWriteTyped(s32(v), t, k);
            break;
        }
        const s32 old = AIM_fn_lReadTyped(k, t);
        const u8 bin = op == 5 ? 4 : op == 11 ? 11 : op == 12 ? 12 : op == 4 ? 3 : op == 3 ? 2 : op == 2 ? 1 : op;
        s32 r;
        if (op >= 2 && op <= 12) {
            const bool bUnsigned = k == 3 || k == 5 || k == 7;
            r = bUnsigned ? s32(AIM_fn_ulUnsignedOp(bin, u32(old), v)) : AIM_fn_lSignedOp(bin, old, s32(v));
        } else {
            r = old;
        }
        AIM_fn_vWriteTyped(r, t, k);
        break;
    }
    case 8: {
        f32 a;
        std::memcpy(&a, t, 4);
        const f32 b = AIM_fn_fFloat(v);
        switch (op) {
        case 1:
            a = b;
            break;
        case 2:
            a += b;
            break;
        case 3:
            a -= b;
            break;
        case 4:
            a *= b;
            break;
        case 5:
            a /= b;
            break;
        default:
            break;
        }
        std::memcpy(t, &a, 4);
        break;
    }
    case 9: {
        f32 a[3];
        std::memcpy(a, t, 12);
        if (vk == 9) {
            for (u32 i = 0; i < 3; ++i) {
                const f32 b = AIM_fn_fFloat(pulValue[i]);
                a[i] = op == 1 ? b : op == 2 ? a[i] + b : op == 3 ? a[i] - b : a[i];
            }
        } else {
            const f32 b = AIM_fn_fFloat(v);
            for (f32& x : a)
                x = op == 4 ? x * b : op == 5 ? x / b : x;
        }
        std::memcpy(t, a, 12);
        break;
    }
    case 32:
        if (op == 1) {
            const u16 w = u16(v);
            std::memcpy(t, &w, 2);
        }
        break;
    default:
        std::memcpy(t, &v, 4);
        break;
    }
}

// Operators 1 to 4 on the top cell (bitwise not, logical not, negate,
// square); kind 8 takes only negate and square.
inline u32 AIM_fn_ulUnary(u8 op, u8 k, u32 v)
{
    if (k == 8) {
        f32 f = AIM_fn_fFloat(v);
        if (op == 3)
            f = -f;
        else if (op == 4)
            f = f * f;
        return AIM_fn_ulBits(f);
    }
    const s32 l = s32(v);
    switch (op) {
    case 1:
        return ~v;
    case 2:
        return l == 0;
    case 3:
        return 0u - v;
    case 4:
        return u32(l) * u32(l);
    default:
        return v;
    }
}

// Increments (6, 8) and decrements (7, 9) of the variable at t; the old
// (6, 7) or new (8, 9) value.
inline u32 AIM_fn_ulStep(u8 op, u8 k, u8* t)
{
    const s32 lStep = (op == 6 || op == 8) ? 1 : -1;
    u32 ulOld, ulNew;
    if (k == 8) {
        f32 f;
        std::memcpy(&f, t, 4);
        ulOld = AIM_fn_ulBits(f);
        f += f32(lStep);
        ulNew = AIM_fn_ulBits(f);
        std::memcpy(t, &f, 4);
    } else if (k == 32) {
        u16 w;
        std::memcpy(&w, t, 2);
        ulOld = w;
        w = u16(w + lStep);
        ulNew = w;
        std::memcpy(t, &w, 2);
    } else {
        const s32 old = AIM_fn_lReadTyped(k, t);
        AIM_fn_vWriteTyped(s32(u32(old) + u32(lStep)), t, k);
        ulOld = u32(old);
        ulNew = u32(AIM_fn_lReadTyped(k, t));
    }
    return op <= 7 ? ulOld : ulNew;
}

// A binary operator on scalar kinds: 6 and 32 signed, 7 unsigned, 8 float;
// any other kind compares the cells (14 equal, 19 not equal, else 0).
inline u32 AIM_fn_ulBinary(u8 op, u8 k, u32 a, u32 b)
{
    switch (k) {
    case 6:
    case 32:
        return u32(AIM_fn_lSignedOp(op, s32(a), s32(b)));
    case 7:
        return AIM_fn_ulUnsignedOp(op, a, b);
    case 8:
        return AIM_fn_ulFloatOp(op, AIM_fn_fFloat(a), AIM_fn_fFloat(b));
    default:
        return op == 14 ? a == b : op == 19 ? a != b : 0u;
    }
}

// A vector (3 cells at l) with a right operand of kind rk (9: 3 cells, 10:
// a matrix of 16, else a scalar): the result's cells go to l. Answers the
// cells it left there: 3, or 1 for the comparisons of two vectors.
inline u32 AIM_fn_ulVectorBinary(u8 op, u8 rk, u32* l, const u32* r)
{
    f32 a[3], b[3];
    std::memcpy(a, l, 12);
    if (rk == 9) {
        std::memcpy(b, r, 12);
        if (op == 14 || op == 19) {
            const bool bSame = std::memcmp(l, r, 12) == 0;
            l[0] = op == 14 ? bSame : !bSame;
            return 1;
        }
        for (u32 i = 0; i < 3; ++i)
            a[i] = op == 1 ? a[i] + b[i] : op == 2 ? a[i] - b[i] : op == 3 ? a[i] * b[i] : 0.0f;
    } else if (rk == 10) {
        f32 m[16];
        std::memcpy(m, r, 64);
        const f32 x = a[0], y = a[1], z = a[2];
        if (op == 3) {
            a[0] = m[0] * x + m[4] * y + m[8] * z;
            a[1] = m[1] * x + m[5] * y + m[9] * z;
            a[2] = m[2] * x + m[6] * y + m[10] * z;
        } else {
            a[0] = a[1] = a[2] = 0.0f;
        }
    } else {
        const f32 s = AIM_fn_fFloat(r[0]);
        for (f32& x : a)
            x = op == 3 ? x * s : op == 4 ? x / s : 0.0f;
    }
    std::memcpy(l, a, 12);
    return 3;
}

// An engine function's result as the call's kind keeps it.
inline u32 AIM_fn_ulMaskResult(u8 ucKind, u32 ulResult)
{
    switch (ucKind) {
    case 0x20:
        return ulResult & 1u;
    case 0x30:
        return ulResult & 0xFFu;
    case 0x40:
        return ulResult & 0xFFFFu;
    default:
        return ulResult;
    }
}
