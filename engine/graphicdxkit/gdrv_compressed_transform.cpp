/*
 * Reads placement records of file versions 0 to 3 into one fixed layout and expands such a record
 * into a matrix. The reader converts older data on the way: bytes are widened, a byte scale
 * becomes 1/32767 steps, and before version 3 the axes are computed from the angle, so the matrix
 * step needs no version. The order of the reads is the file layout, so dropped values are still
 * read to keep the cursor in step. The base point is not read from the file; until it is set the
 * matrix has no translation.
 */
#include "engine/graphicdxkit/gdrv_compressed_transform.h"

#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_load_buffer.h"
#include "engine/foundation/loa_types.h"
#include "trov/core/trov_log.h"

#include <cmath>

namespace {

constexpr f32 kUnit = 3.051851e-5f;  // 1 / 32767
constexpr f32 kDegree = 0.017453292f;
constexpr u32 kNewestPlacementVersion = 3;

s16 ReadS16(LOA_st_LoadBuffer* p)
{
    return static_cast<s16>(LOA_fn_uwReadShort(p));
}

void ReadAxis(LOA_st_LoadBuffer* p, s16* pswAxis)
{
    for (u32 i = 0; i < 4; ++i)
        pswAxis[i] = ReadS16(p);
}

bool KnownKind(u32 ulKind)
{
    return ulKind == GDRV_C_ulPlacementPlain || ulKind == GDRV_C_ulPlacementWithBytes ||
           ulKind == GDRV_C_ulPlacementOld;
}

// An axis in 1/32767, normalised.
void UnitAxis(const s16* pswAxis, f32* pf)
{
    for (u32 i = 0; i < 3; ++i)
        pf[i] = static_cast<f32>(pswAxis[i]) * kUnit;
    const f32 fLength2 = pf[0] * pf[0] + pf[1] * pf[1] + pf[2] * pf[2];
    // A zero axis stays zero rather than turning into not-a-number.
    if (fLength2 > 0.0f) {
        const f32 fInverse = 1.0f / std::sqrt(fLength2);
        for (u32 i = 0; i < 3; ++i)
            pf[i] *= fInverse;
    }
}

}  // namespace

bool GDRV_fn_bReadCompressedTransformFrom(LOA_st_LoadBuffer* p, GDRV_st_CompressedTransform* pst)
{
    if (!p || !pst)
        return false;
    const u32 ulVersion = LOA_fn_ulReadInt(p);
    if (ulVersion > kNewestPlacementVersion) {
        LOA_fn_vReportNewerVersion("placement record", ulVersion, kNewestPlacementVersion);
        // Skipping one byte more than remains pushes the buffer into overrun, so the list does not
        // go on reading a layout this code does not know.
        LOA_fn_vSkip(p, LOA_fn_ulRemaining(p) + 1);
        return false;
    }
    const u32 ulKind = LOA_fn_ucReadByte(p);
    pst->m_ulKind = ulKind;
    pst->m_aulValues[0] = LOA_fn_ulReadInt(p);
    pst->m_aulValues[1] = LOA_fn_ulReadInt(p);
    // The reference is not used, but reading it moves the cursor to the next field.
    LOA_fn_ulReadReference(p);
    if (!KnownKind(ulKind)) {
        Trov::LogF(Trov::LogError, "GDRV: placement record refused: kind %u is none the engine knows\n", ulKind);
        LOA_fn_vSkip(p, LOA_fn_ulRemaining(p) + 1);
        return false;
    }
    // Version 0 stores these three as bytes, later versions as shorts.
    for (u16& uw : pst->m_auwValues)
        uw = ulVersion == 0 ? LOA_fn_ucReadByte(p) : LOA_fn_uwReadShort(p);
    pst->m_swAngle = ReadS16(p);
    for (s16& sw : pst->m_aswOffset)
        sw = ReadS16(p);
    if (ulKind == GDRV_C_ulPlacementWithBytes)
        LOA_fn_vReadBytes(p, pst->m_aucKindBytes, 4);
    if (ulVersion == 0) {
        LOA_fn_vSkip(p, 2);
        const u8 ucScale = LOA_fn_ucReadByte(p);
        // Byte steps of 1/255 become steps of 1/32767, cut towards zero: 255 gives 32767 and 128
        // gives 16447.
        pst->m_swScale = static_cast<s16>(ucScale * 0.003921569 * 32767.0);
    } else {
        pst->m_swScale = ReadS16(p);
    }
    if (ulVersion >= 3) {
        ReadAxis(p, pst->m_aswAxis0);
        ReadAxis(p, pst->m_aswAxis1);
    } else {
        // Files before version 3 hold no axes, so a rotation about the third axis is built from
        // the angle. 90 degrees gives (0, -32767, 0) and (32767, 0, 0).
        const f32 fAngle = static_cast<f32>(pst->m_swAngle) * kDegree;
        const f32 fCos = std::cos(fAngle);
        // The sine is rounded to single precision before it is scaled.
        const f32 fSin = static_cast<f32>(std::sin(static_cast<double>(fAngle)));
        const s16 aswAxis0[4] = {static_cast<s16>(fCos * 32767.0f), static_cast<s16>(fSin * -32767.0f), 0, 0};
        const s16 aswAxis1[4] = {static_cast<s16>(fSin * 32767.0f), static_cast<s16>(fCos * 32767.0f), 0, 0};
        for (u32 i = 0; i < 4; ++i) {
            pst->m_aswAxis0[i] = aswAxis0[i];
            pst->m_aswAxis1[i] = aswAxis1[i];
        }
    }
    pst->m_ulLastValue = LOA_fn_ulReadInt(p);
    if (ulVersion >= 2)
        LOA_fn_ulReadReference(p);
    // The list that holds the record refuses it as damaged, but only this
    // reader knows it was a placement that ran out.
    if (LOA_fn_bIsOverrun(p))
        Trov::Log(Trov::LogError, "GDRV: placement record refused: it runs past the end of its entry\n");
    else if (ulVersion >= 2 && ulKind == GDRV_C_ulPlacementOld)
        Trov::LogF(Trov::LogWarning,
                   "GDRV: placement record refused: kind %u is not drawn in files of version %u (2 or above)\n",
                   ulKind, ulVersion);
    // Kind 3 is refused only after the whole record has been read, so the cursor already stands
    // behind it and the list can continue.
    return ulVersion <= 1 || ulKind != GDRV_C_ulPlacementOld;
}

bool GDRV_fn_bHoldCompressedTransform(GDRV_st_CompressedTransform* pst)
{
    static ENG_st_HolderKind s_stKind("GDRV: placement");
    return pst && ENG_fn_bTakeHolder(&pst->m_uwRefCount, &s_stKind);
}

bool GDRV_fn_bReadCompressedTransform(GDRV_st_CompressedTransform* pstRecord)
{
    return GDRV_fn_bReadCompressedTransformFrom(BIG_fn_pGetLoadBuffer(), pstRecord);
}

MTH_st_Matrix* GDRV_fn_pstPlacementToMatrix(const GDRV_st_CompressedTransform* pst, MTH_st_Matrix* pstOut)
{
    if (!pst || !pstOut)
        return pstOut;
    f32 a[3], b[3];
    UnitAxis(pst->m_aswAxis0, a);
    UnitAxis(pst->m_aswAxis1, b);
    const f32 c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const bool bKnown = KnownKind(pst->m_ulKind);
    // The stored scale is shifted by a half: 0 gives 0.5 and 32767 gives about 1.5. An unknown
    // kind is left unscaled.
    const f32 k = bKnown ? static_cast<f32>(pst->m_swScale) * kUnit + 0.5f : 1.0f;
    const f32* apfRows[3] = {a, b, c};
    for (u32 r = 0; r < 3; ++r) {
        for (u32 i = 0; i < 3; ++i)
            pstOut->m[r][i] = apfRows[r][i] * k;
        pstOut->m[r][3] = 0.0f;
    }
    // Offsets are added in thousandths: 1500 moves the base point by 1.5 units.
    for (u32 i = 0; i < 3; ++i)
        pstOut->m[3][i] = bKnown && pst->m_pfBasePoint
                              ? pst->m_pfBasePoint[i] + static_cast<f32>(pst->m_aswOffset[i]) * 0.001f
                              : 0.0f;
    pstOut->m[3][3] = 1.0f;
    return pstOut;
}
