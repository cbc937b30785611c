// Particle curves: read, evaluated and freed, their views packed after a read,
// and the one shared key block that every curve equal to the default uses.
#include "engine/effects/par_generator.h"

#include <cstring>

#include "trov/core/trov_memory.h"

namespace {

// PAR_fn_bReadCurve copies keys from the stream as raw bytes, so the structure's size and field
// order are also the stored format.
constexpr u32 kKeyBytes = sizeof(PAR_st_CurveKey);
constexpr u32 kFirstKeyFlags = 6;
constexpr u32 kLastKeyFlags = 10;
// Seconds put between keys of equal time so that a segment never divides by 0.
constexpr f32 kMinSegment = 0.000001f;

// A value of 0 from time 0 to 1. Many curves may point here at once, so the keys must not be
// written through a curve or freed.
const PAR_st_CurveKey kSharedDefault[2] = {
    {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, kFirstKeyFlags},
    {{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f, 1.0f, kLastKeyFlags},
};

bool IsShared(const PAR_st_CurveKey* pst)
{
    return pst == kSharedDefault;
}

// New keys, zeroed, counted in the key bytes.
PAR_st_CurveKey* AllocKeys(u32 ulCount)
{
    // Counts the capacity, the same number PAR_fn_vFreeCurve takes off again; if the two differed,
    // the statistic would drift.
    auto* pst = ENG_fn_pNewZeroed16<PAR_st_CurveKey>(ulCount);
    if (pst)
        PAR_g_stGeneratorStats.m_llKeyBytes += s64(ulCount) * kKeyBytes;
    return pst;
}

// Two keys equal byte for byte to the shared block become the shared block.
void ShareIfDefault(PAR_st_Curve* pstCurve)
{
    // The comparison is by bytes, so the flags and the reserved field must match too, and a value
    // of -0.0 does not count as 0.
    if (pstCurve->m_ucCount != 2 || std::memcmp(pstCurve->m_pst_Keys, kSharedDefault, sizeof kSharedDefault) != 0)
        return;
    // The curve's own keys go first, which also takes their bytes off the count; the shared block
    // is not counted. The descriptors are left as they are.
    PAR_fn_vFreeCurve(pstCurve);
    pstCurve->m_pst_Keys = const_cast<PAR_st_CurveKey*>(kSharedDefault);
    pstCurve->m_ucCount = pstCurve->m_ucCapacity = 2;
}

void FillDefault(PAR_st_CurveKey* pstKeys, const f32 afValue[4])
{
    for (u32 k = 0; k < 2; ++k) {
        std::memcpy(pstKeys[k].m_af_Value, afValue, sizeof pstKeys[k].m_af_Value);
        pstKeys[k].m_fReserved = 0.0f;
        pstKeys[k].m_fTime = f32(k);
        pstKeys[k].m_ulKeyFlags = k ? kLastKeyFlags : kFirstKeyFlags;
    }
}

// Components of each packed key size: its values, then the time.
struct Packing {
    u32 m_ulView;
    u32 m_ulBytes;       // bytes per packed key
    u32 m_ulComponents;  // value components copied
};
// The order here is the order of the views in the packed block. A key takes four bytes per
// component plus four for the time; a colour key needs 20 and is padded to 32, so that every key
// of an aligned colour view is aligned too.
constexpr Packing kPacking[PAR_C_ulViewCount] = {
    {PAR_e_ViewSizeA, 12, 2},      {PAR_e_ViewSizeB, 12, 2},      {PAR_e_ViewColorA, 32, 4},
    {PAR_e_ViewColorB, 32, 4},     {PAR_e_ViewIntensityA, 8, 1},  {PAR_e_ViewIntensityB, 8, 1},
    {PAR_e_ViewAlphaA, 8, 1},      {PAR_e_ViewAlphaB, 8, 1},      {PAR_e_ViewVelocityA, 16, 3},
    {PAR_e_ViewVelocityB, 16, 3},  {PAR_e_ViewAccelA, 16, 3},     {PAR_e_ViewAccelB, 16, 3},
    {PAR_e_ViewDirection, 16, 3},  {PAR_e_ViewVectorE, 16, 3},    {PAR_e_ViewSpinA, 8, 1},
    {PAR_e_ViewSpinB, 8, 1},
};
// Room for the 16-byte start of the two colour views.
constexpr u32 kColourRounding = 24;

}  // namespace

const PAR_st_CurveKey* PAR_fn_pstSharedDefaultKeys()
{
    return kSharedDefault;
}

// Accepts a curve without keys and may be called twice. A shared block is just let go, and the
// descriptors survive.
void PAR_fn_vFreeCurve(PAR_st_Curve* pstCurve)
{
    if (pstCurve->m_pst_Keys && !IsShared(pstCurve->m_pst_Keys)) {
        PAR_g_stGeneratorStats.m_llKeyBytes -= s64(pstCurve->m_ucCapacity) * kKeyBytes;
        ENG_fn_vAlignedFree16(pstCurve->m_pst_Keys);
    }
    pstCurve->m_pst_Keys = nullptr;
    pstCurve->m_ucCount = pstCurve->m_ucCapacity = 0;
}

// The curve gets keys of its own, not the shared block, so the caller may change them. The old
// keys are freed first, so the value passed in must not lie inside them. On failure the curve is
// left empty.
bool PAR_fn_bSetDefaultCurve(PAR_st_Curve* pstCurve, const f32 afValue[4], u8 ucDescriptorA, u8 ucDescriptorB)
{
    PAR_fn_vFreeCurve(pstCurve);
    pstCurve->m_ucDescriptorA = ucDescriptorA;
    pstCurve->m_ucDescriptorB = ucDescriptorB;
    pstCurve->m_pst_Keys = AllocKeys(2);
    if (!pstCurve->m_pst_Keys)
        return false;
    pstCurve->m_ucCount = pstCurve->m_ucCapacity = 2;
    FillDefault(pstCurve->m_pst_Keys, afValue);
    return true;
}

bool PAR_fn_bReadCurve(LOA_st_LoadBuffer* pBuffer, PAR_st_Curve* pstCurve, const f32 afDefault[4])
{
    PAR_fn_vFreeCurve(pstCurve);
    const u8 ucCount = u8(LOA_fn_ulReadInt(pBuffer));
    const u8 ucDescriptorA = u8(LOA_fn_ulReadInt(pBuffer));
    const u8 ucDescriptorB = u8(LOA_fn_ulReadInt(pBuffer));
    if (!LOA_fn_bFits(pBuffer, u64(ucCount) * kKeyBytes)) {
        // Skipping one byte more than remains leaves the buffer overrun, not merely at its end, so
        // that the caller's later overrun check fails as well.
        LOA_fn_vSkip(pBuffer, LOA_fn_ulRemaining(pBuffer) + 1);
        return false;
    }
    if (ucCount == 0) {
        if (!PAR_fn_bSetDefaultCurve(pstCurve, afDefault, ucDescriptorA, ucDescriptorB))
            return false;
        ShareIfDefault(pstCurve);
        return true;
    }
    pstCurve->m_ucDescriptorA = ucDescriptorA;
    pstCurve->m_ucDescriptorB = ucDescriptorB;
    // A single key gets room for the second one made below, since a curve that was read holds at
    // least two.
    const u32 ulCapacity = ucCount < 2 ? 2u : ucCount;
    pstCurve->m_pst_Keys = AllocKeys(ulCapacity);
    if (!pstCurve->m_pst_Keys) {
        // The keys are passed over even without memory for them, so the buffer stands at the data
        // that follows.
        LOA_fn_vSkip(pBuffer, u32(ucCount) * kKeyBytes);
        return false;
    }
    pstCurve->m_ucCapacity = u8(ulCapacity);
    LOA_fn_vReadBytes(pBuffer, pstCurve->m_pst_Keys, u32(ucCount) * kKeyBytes);
    pstCurve->m_ucCount = ucCount;
    if (ucCount == 1) {
        // A single key holds its value over the whole life.
        PAR_st_CurveKey& stCopy = pstCurve->m_pst_Keys[1];
        stCopy = pstCurve->m_pst_Keys[0];
        // The copy always lies after the original: a time of 0.25 gives 1.25, and a negative one
        // gives 1. It also keeps the first key's flags, so a curve made this way does not match
        // the shared block.
        stCopy.m_fTime = stCopy.m_fTime < 0.0f ? 1.0f : stCopy.m_fTime + 1.0f;
        pstCurve->m_ucCount = 2;
    }
    ShareIfDefault(pstCurve);
    return true;
}

// Reads the first component only and interpolates linearly whatever the key flags say. Times
// outside the keys give the nearest end's value; the keys must be in ascending time.
f32 PAR_fn_fEvalCurveScalar(const PAR_st_Curve* pstCurve, f32 fTime)
{
    const u32 n = pstCurve->m_ucCount;
    const PAR_st_CurveKey* k = pstCurve->m_pst_Keys;
    if (n == 0 || !k)
        return 0.0f;
    // A time on the first key is taken inside the first segment.
    if (n == 1 || fTime < k[0].m_fTime)
        return k[0].m_af_Value[0];
    if (fTime >= k[n - 1].m_fTime)
        return k[n - 1].m_af_Value[0];
    u32 i = 0;
    // Stops at the first segment whose end is not before the time. For keys at 0, 0.5 and 1 with
    // values 0, 10 and 30, a time of 0.75 takes the second segment and gives 10 + 0.5 * 20 = 20.
    while (i + 2 < n && k[i + 1].m_fTime < fTime)
        ++i;
    f32 fSpan = k[i + 1].m_fTime - k[i].m_fTime;
    // Reached when the first two keys share a time and exactly that time is asked for; the result
    // is then the first key's value.
    if (fSpan == 0.0f)
        fSpan = kMinSegment;
    return k[i].m_af_Value[0] + (fTime - k[i].m_fTime) / fSpan * (k[i + 1].m_af_Value[0] - k[i].m_af_Value[0]);
}

PAR_st_Curve* PAR_fn_pstViewCurve(PAR_st_Generator* g, u32 ulView)
{
    // The position in this array is the view's number, so the order must follow the PAR_e_View
    // constants; it differs from the order of kPacking.
    PAR_st_Curve* const apst[PAR_C_ulViewCount] = {
        &g->m_st_ColorA,    &g->m_st_ColorB,     &g->m_st_SizeA,     &g->m_st_SizeB,
        &g->m_st_IntensityA, &g->m_st_IntensityB, &g->m_st_AlphaA,   &g->m_st_AlphaB,
        &g->m_st_VelocityA, &g->m_st_VelocityB,  &g->m_st_AccelA,    &g->m_st_AccelB,
        &g->m_st_Direction, &g->m_st_VectorE,    &g->m_st_SpinA,     &g->m_st_SpinB,
    };
    return ulView < PAR_C_ulViewCount ? apst[ulView] : nullptr;
}

void PAR_fn_vFreePackedViews(PAR_st_Generator* pstGenerator)
{
    // The views point into the packed block, so they are emptied along with it.
    std::memset(pstGenerator->m_ast_Views, 0, sizeof pstGenerator->m_ast_Views);
    ENG_fn_vAlignedFree16(pstGenerator->m_pPackedKeys);
    pstGenerator->m_pPackedKeys = nullptr;
    pstGenerator->m_ulPackedSize = pstGenerator->m_ulPackedUsed = 0;
}

// Rebuilds everything derived from the stored curves, so it has to run while they still exist,
// before PAR_fn_vDropStoredCurves. The old block is released first, so when the new one cannot be
// had the views are left empty.
void PAR_fn_vFinishRead(PAR_st_Generator* g)
{
    PAR_fn_vFreePackedViews(g);
    // The mode is kept in the flags of the direction curve's first key; it is copied out here and
    // so outlasts the curve.
    g->m_ulModeWord = g->m_st_Direction.m_ucCount ? g->m_st_Direction.m_pst_Keys[0].m_ulKeyFlags & PAR_C_ulModeWordMask
                                                  : 0u;
    if (g->m_fForceScaleA != 0.0f || g->m_fForceScaleB != 0.0f)
        g->m_ulFlags2 |= PAR_C_ulForceScaled;
    else
        g->m_ulFlags2 &= ~PAR_C_ulForceScaled;
    // A generator without particles gets its mode and flags but no packed keys.
    if (g->m_lMaxParticles == 0)
        return;

    // The extra room covers the gap before the colours. Size views of 2 and 3 keys take 60 bytes,
    // so the colours start at 64; the second colour view follows without a gap, as its keys are 32
    // bytes each.
    u32 ulSize = kColourRounding;
    for (const Packing& st : kPacking)
        ulSize += st.m_ulBytes * PAR_fn_pstViewCurve(g, st.m_ulView)->m_ucCount;
    auto* pucBlock = static_cast<u8*>(ENG_fn_pAlignedAlloc16(ulSize));
    if (!pucBlock)
        return;
    // Clears the padding of the colour keys and the alignment gap, which the copy below does not
    // write.
    std::memset(pucBlock, 0, ulSize);
    g->m_pPackedKeys = pucBlock;
    g->m_ulPackedSize = ulSize;
    u32 ulUsed = 0;
    for (const Packing& st : kPacking) {
        const PAR_st_Curve* pstCurve = PAR_fn_pstViewCurve(g, st.m_ulView);
        if (st.m_ulBytes == 32)
            ulUsed = (ulUsed + 15u) & ~15u;
        PAR_st_CurveView& stView = g->m_ast_Views[st.m_ulView];
        stView.m_ulCount = pstCurve->m_ucCount;
        stView.m_pKeys = pucBlock + ulUsed;
        for (u32 k = 0; k < pstCurve->m_ucCount; ++k) {
            auto* pf = reinterpret_cast<f32*>(pucBlock + ulUsed);
            const PAR_st_CurveKey& stKey = pstCurve->m_pst_Keys[k];
            std::memcpy(pf, stKey.m_af_Value, st.m_ulComponents * sizeof(f32));
            // The time follows directly after the copied components, so its place depends on the
            // view: third in a size key, fifth in a colour key.
            pf[st.m_ulComponents] = stKey.m_fTime;
            ulUsed += st.m_ulBytes;
        }
    }
    g->m_ulPackedUsed = ulUsed;
}

void PAR_fn_vDropStoredCurves(PAR_st_Generator* g)
{
    // Children were visited when the flag was set: a generator that names
    // itself as a child ends here.
    if (g->m_bCurvesPacked)
        return;
    for (u32 v = 0; v < PAR_C_ulViewCount; ++v)
        PAR_fn_vFreeCurve(PAR_fn_pstViewCurve(g, v));
    // Set before the children are visited, as the check above depends on it to end a cycle.
    g->m_bCurvesPacked = 1;
    for (PAR_st_ChildSlot& stSlot : g->m_ast_Children) {
        // A slot's rate curves are freed only when it has no child; with a child they are kept and
        // the child's own curves are dropped instead.
        if (stSlot.m_pst_Child) {
            PAR_fn_vDropStoredCurves(stSlot.m_pst_Child);
        } else {
            PAR_fn_vFreeCurve(&stSlot.m_st_RateA);
            PAR_fn_vFreeCurve(&stSlot.m_st_RateB);
        }
    }
}
