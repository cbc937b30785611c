// Segment trails: their record and stream, the anchor trackers and curves,
// the smoothing of a sample, its entries in the newest block, and the
// emission and ageing steps that run each frame for an active trail element.
#include "engine/effects/par_trail.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects/par_effect_list.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/render/ren_colour.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "trov/core/trov_float_cast.h"
#include "trov/core/trov_memory.h"

namespace {

MTH_st_Vector3 Add(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
MTH_st_Vector3 Sub(const MTH_st_Vector3& a, const MTH_st_Vector3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
MTH_st_Vector3 Scale(const MTH_st_Vector3& a, f32 f)
{
    return {a.x * f, a.y * f, a.z * f};
}

void FreeBlock(PAR_st_TrailBlock* pstBlock)
{
    ENG_fn_vAlignedFree16(pstBlock);
}

// The tracker of anchor j: the trail's own for 0, else its linked motion
// tracker. Only a tracker element is read as one; an empty link, or one
// naming an element of another kind, follows the trail's own anchor.
const PAR_st_Tracker* Anchor(const PAR_st_Trail* t, u32 j)
{
    if (j == 0)
        return &t->m_stTracker;
    const PAR_st_AttachedEffect* e = t->m_apst_Links[j - 1];
    if (!e || e->m_ulKind != PAR_C_ulElementTracker || !e->m_p_Object)
        return &t->m_stTracker;
    return static_cast<const PAR_st_Tracker*>(e->m_p_Object);
}

// One sample's entries in the newest block: column o spans anchors o and
// o + 1. The first entry written is at the returned slot.
u32 WriteSample(PAR_st_Trail* t, PAR_st_TrailBlock* b, const MTH_st_Vector3* q, const MTH_st_Vector3* r)
{
    const u32 ulFirst = b->m_uwTail;
    const u32 ulMask = u32(b->m_uwCapacity) - 1;
    for (u32 o = 0; o < t->m_ucLinkCount; ++o) {
        PAR_st_TrailSegment& s = b->m_pstEntries[b->m_uwTail];
        s.m_stA = q[o];
        s.m_stB = q[o + 1];
        s.m_fAge = 0.0f;
        // Age runs from 0 to 1 over the lifetime, so 2 seconds give a rate of 0.5. A lifetime of
        // zero or less gives rate 0, and such an entry does not age.
        s.m_fAgeRate = t->m_fLifetime > 0.0f ? 1.0f / t->m_fLifetime : 0.0f;
        // The velocity is the whole way from the sampled point q to its smoothed point r. Steps
        // are scaled by the share of life they use up, so an entry starts at q and nears r as it
        // dies.
        s.m_stVelocityA = Sub(r[o], q[o]);
        s.m_stVelocityB = Sub(r[o + 1], q[o + 1]);
        s.m_fOne = 1.0f;
        s.m_fLength = b->m_fLength;
        s.m_ulColor = t->m_ulColorStart;
        s.m_ulColorStart = t->m_ulColorStart;
        s.m_ulColorEnd = t->m_ulColorEnd;
        s.m_bAlive = 1;
        s.m_bNew = 1;
        b->m_uwTail = u16((b->m_uwTail + 1) & ulMask);
        ++b->m_uwLiveCount;
    }
    return ulFirst;
}

void RemoveBlock(PAR_st_Trail* t, u32 i)
{
    // The walk is bounded by the array as well as by the count, which is a
    // byte the compiler cannot see stay within the array.
    const u32 n = std::min<u32>(t->m_ucBlockCount, PAR_C_ulTrailBlocks);
    t->m_ucBlockCount = u8(n);
    if (i >= n)
        return;
    FreeBlock(t->m_apst_Blocks[i]);
    // Closing the gap keeps the blocks newest first, with no empty place below the count.
    for (u32 k = i; k + 1 < n; ++k)
        t->m_apst_Blocks[k] = t->m_apst_Blocks[k + 1];
    t->m_apst_Blocks[n - 1] = nullptr;
    t->m_ucBlockCount = u8(n - 1);
}

// Takes a void pointer so that it can also serve as the loader's deferred disposal. The release
// runs at that time and so includes a material that arrived in the meantime.
void FreeTrailRecord(void* p)
{
    auto* t = static_cast<PAR_st_Trail*>(p);
    PAR_fn_vReleaseTrail(t);
    ENG_fn_vAlignedFree16(t);
}

}  // namespace

// With the four positions equal and the tangents zero, the curve stays at p until the next push. A
// moved trail thus does not draw a streak from its old place.
void PAR_fn_vResetTracker(PAR_st_Tracker* pst, const MTH_st_Vector3* p)
{
    for (MTH_st_Vector3& st : pst->m_astP)
        st = *p;
    pst->m_stV = pst->m_stA = pst->m_stB = {0.0f, 0.0f, 0.0f};
}

// Adds the newest position at index 0. The shift runs from the oldest entry, since the other
// direction would overwrite positions before they are moved. The tangents need the shifted
// history: m_stV is used at position 0, m_stA at position 1 and m_stB at position 2.
void PAR_fn_vPushTracker(PAR_st_Tracker* pst, const MTH_st_Vector3* p)
{
    pst->m_astP[3] = pst->m_astP[2];
    pst->m_astP[2] = pst->m_astP[1];
    pst->m_astP[1] = pst->m_astP[0];
    pst->m_astP[0] = *p;
    pst->m_stV = Sub(pst->m_astP[0], pst->m_astP[1]);
    pst->m_stA = Scale(Sub(pst->m_astP[0], pst->m_astP[2]), 0.25f);
    pst->m_stB = Sub(pst->m_astP[1], pst->m_astP[3]);
}

PAR_st_Trail* PAR_fn_pstCreateTrail()
{
    auto* t = ENG_fn_pNewZeroed16<PAR_st_Trail>();
    if (t)
        PAR_fn_vInitTrail(t);
    return t;
}

// Overwrites the whole record without releasing anything, so it is meant for one that holds no
// blocks or material yet.
void PAR_fn_vInitTrail(PAR_st_Trail* t)
{
    *t = {};
    t->m_ulColorStart = 0x88FFFFFFu;
    t->m_ulColorEnd = 0x00FFFFFFu;
    t->m_fWidth = 1.0f;
    t->m_fLifetime = 1.0f;
    t->m_fRate = 20.0f;
    t->m_ucSmoothing = 1;
    t->m_fStopRate = 1.0f;
    t->m_fSpread = 1.0f;
}

// Reads the stored settings and returns false when the buffer is too short or the link count too
// large. By then some fields may already be replaced. Before version 7 no rate is stored and
// m_fRate keeps the value it had.
bool PAR_fn_bReadTrail(PAR_st_Trail* t, LOA_st_LoadBuffer* pBuffer, u32 ulVersion)
{
    const BIG_Key ulMaterial = LOA_fn_ulReadReference(pBuffer);
    // Colours, width, lifetime, the rate from version 7, and the link count.
    if (!LOA_fn_bFits(pBuffer, 16 + (ulVersion >= 7 ? 4 : 0) + 1))
        return false;
    t->m_ulColorStart = LOA_fn_ulReadInt(pBuffer);
    t->m_ulColorEnd = LOA_fn_ulReadInt(pBuffer);
    t->m_fWidth = LOA_fn_fReadFloat(pBuffer);
    t->m_fLifetime = LOA_fn_fReadFloat(pBuffer);
    if (ulVersion >= 7)
        t->m_fRate = LOA_fn_fReadFloat(pBuffer);
    const u8 ucLinks = LOA_fn_ucReadByte(pBuffer);
    // A trail has room for eight links; the flags and settings follow them.
    if (ucLinks > PAR_C_ulTrailLinks || !LOA_fn_bFits(pBuffer, 4u * ucLinks + 2 + 8))
        return false;
    t->m_ucLinkCount = ucLinks;
    for (u32 i = 0; i < ucLinks; ++i)
        t->m_aulLinkTags[i] = LOA_fn_ulReadInt(pBuffer);
    if (ulVersion >= 6) {
        t->m_ucFlags = LOA_fn_ucReadByte(pBuffer);
        t->m_ucSmoothing = LOA_fn_ucReadByte(pBuffer);
    } else {
        // Before version 6 the two bytes are one short, of which just bit 0x80 is used; the
        // smoothing mode is then 1.
        t->m_ucSmoothing = 1;
        t->m_ucFlags = (LOA_fn_uwReadShort(pBuffer) & 0x80) ? PAR_C_ucTrailOrderV : 0;
    }
    t->m_fStopRate = LOA_fn_fReadFloat(pBuffer);
    t->m_fSpread = LOA_fn_fReadFloat(pBuffer);
    // The trail releases what it holds as a material: a key naming anything
    // else (a texture, the list itself) leaves it without one.
    if (ulMaterial != BIG_C_ulNoKey && ulMaterial != 0 && !PAR_g_bReadWithoutRequests &&
        BIG_fn_uwGetKeyType(ulMaterial) == MAT_C_uwTypeMaterial)
        LOA_fn_bResolveReference(ulMaterial, reinterpret_cast<void**>(&t->m_pst_Material), 1);
    return true;
}

// Turns the stored tags into pointers, the first element with a matching tag winning. A tag
// without a match leaves null, which Anchor answers with the trail's own tracker. The pointers go
// into pstElements, so linking must be repeated if that array moves.
void PAR_fn_vLinkTrail(PAR_st_Trail* t, PAR_st_AttachedEffect* pstElements, u32 ulElements)
{
    for (u32 i = 0; i < t->m_ucLinkCount; ++i) {
        t->m_apst_Links[i] = nullptr;
        for (u32 e = 0; e < ulElements; ++e) {
            if (pstElements[e].m_ulTag == t->m_aulLinkTags[i]) {
                t->m_apst_Links[i] = &pstElements[e];
                break;
            }
        }
    }
}

// Copies the settings, not the running state: blocks, tracker and carried time of the destination
// stay as they are. The copied links still point at the source's elements until PAR_fn_vLinkTrail
// resolves the tags again.
void PAR_fn_vCopyTrail(const PAR_st_Trail* s, PAR_st_Trail* d)
{
    // A material whose count is full leaves the destination with its own.
    if (d->m_pst_Material != s->m_pst_Material &&
        (!s->m_pst_Material || MAT_fn_bAddMaterialReference(s->m_pst_Material))) {
        if (d->m_pst_Material)
            MAT_fn_lReleaseMaterial(d->m_pst_Material);
        d->m_pst_Material = s->m_pst_Material;
    }
    d->m_ulColorStart = s->m_ulColorStart;
    d->m_ulColorEnd = s->m_ulColorEnd;
    d->m_fWidth = s->m_fWidth;
    d->m_fLifetime = s->m_fLifetime;
    d->m_fRate = s->m_fRate;
    d->m_ucLinkCount = s->m_ucLinkCount;
    std::copy(std::begin(s->m_apst_Links), std::end(s->m_apst_Links), std::begin(d->m_apst_Links));
    std::copy(std::begin(s->m_aulLinkTags), std::end(s->m_aulLinkTags), std::begin(d->m_aulLinkTags));
    // The destination has not been given the source's blocks, so it must not count as emitting;
    // PAR_fn_bStartTrail would then skip making a block of its own.
    d->m_ucFlags = u8(s->m_ucFlags & ~PAR_C_ucTrailEmitting);
    d->m_ucSmoothing = s->m_ucSmoothing;
    d->m_fStopRate = s->m_fStopRate;
    d->m_fSpread = s->m_fSpread;
}

void PAR_fn_vReleaseTrail(PAR_st_Trail* t)
{
    // Going from the last block means nothing has to be shifted. RemoveBlock also cuts a count
    // beyond the array back to its size, so the loop ends in that case too.
    while (t->m_ucBlockCount)
        RemoveBlock(t, t->m_ucBlockCount - 1u);
    if (t->m_pst_Material)
        MAT_fn_lReleaseMaterial(t->m_pst_Material);
    t->m_pst_Material = nullptr;
}

void PAR_fn_vFreeTrail(PAR_st_Trail* t)
{
    if (!t)
        return;
    // A material still on its way writes into the trail when it comes.
    if (!t->m_pst_Material && LOA_fn_bIsBusy())
        LOA_fn_vDisposeWhenIdle(&FreeTrailRecord, t);
    else
        FreeTrailRecord(t);
}

// Drops what has been drawn so far and puts the trail's own tracker at p. Settings, links and
// material stay, and linked trackers are not moved.
void PAR_fn_vResetTrailAt(PAR_st_Trail* t, const MTH_st_Vector3* p)
{
    while (t->m_ucBlockCount)
        RemoveBlock(t, t->m_ucBlockCount - 1u);
    t->m_ucFlags &= u8(~(PAR_C_ucTrailEmitting | PAR_C_ucTrailFinished));
    PAR_fn_vResetTracker(&t->m_stTracker, p);
}

// Makes an empty block, or returns null when memory runs out. The capacity is rounded up to a
// power of two for the ring's mask, until it reaches the maximum: a request of 40 gives 64. A
// request of 0 gives a block without entries.
PAR_st_TrailBlock* PAR_fn_pstAllocTrailBlock(u32 ulRequested)
{
    u32 ulCapacity = 0;
    if (ulRequested) {
        ulCapacity = 1;
        while (ulCapacity < ulRequested && ulCapacity < PAR_C_ulTrailBlockMax)
            ulCapacity <<= 1;
    }
    const size_t n = sizeof(PAR_st_TrailBlock) + ulCapacity * sizeof(PAR_st_TrailSegment);
    auto* b = static_cast<PAR_st_TrailBlock*>(ENG_fn_pAlignedAlloc16(n));
    if (!b)
        return nullptr;
    std::memset(static_cast<void*>(b), 0, n);
    b->m_fRateFactor = 1.0f;
    b->m_uwCapacity = u16(ulCapacity);
    // The entries lie directly behind the header in the same allocation, so freeing the block
    // frees them too.
    b->m_pstEntries = reinterpret_cast<PAR_st_TrailSegment*>(b + 1);
    return b;
}

// Begins a new stretch of trail in a block of its own and returns it. A trail that is already
// emitting keeps its newest block.
PAR_st_TrailBlock* PAR_fn_bStartTrail(PAR_st_Trail* t)
{
    if (t->m_ucFlags & PAR_C_ucTrailEmitting)
        return t->m_ucBlockCount ? t->m_apst_Blocks[0] : nullptr;
    t->m_ucFlags = u8((t->m_ucFlags | PAR_C_ucTrailEmitting) & ~PAR_C_ucTrailFinished);
    // Blocks are kept newest first, so the last one is the oldest and makes way when the array is
    // full.
    if (t->m_ucBlockCount == PAR_C_ulTrailBlocks)
        RemoveBlock(t, PAR_C_ulTrailBlocks - 1);
    // Entries alive at once in steady running: two links at 20 samples a second and a lifetime of
    // 1 need 40. The clamp comes before the conversion so that a huge or NaN product stays
    // defined.
    const f32 fRequest = f32(t->m_ucLinkCount) * t->m_fRate * t->m_fLifetime;
    const u32 ulRequest = Trov::FloatToInt<u32>(Trov::ClampFloat(fRequest, 0.0f, 65536.0f, 0.0f));
    PAR_st_TrailBlock* b = PAR_fn_pstAllocTrailBlock(ulRequest);
    if (!b)
        return nullptr;
    for (u32 k = t->m_ucBlockCount; k > 0; --k)
        t->m_apst_Blocks[k] = t->m_apst_Blocks[k - 1];
    t->m_apst_Blocks[0] = b;
    ++t->m_ucBlockCount;
    return b;
}

// Stops emission but lets existing segments run out, the newest block from now on at the stop
// rate. Clearing the carried time matters, as PAR_fn_vAgeTrail keeps empty blocks while there is
// some left.
void PAR_fn_vTrimTrailBlocks(PAR_st_Trail* t)
{
    if (t->m_ucFlags & PAR_C_ucTrailEmitting) {
        if (t->m_ucBlockCount)
            t->m_apst_Blocks[0]->m_fRateFactor = t->m_fStopRate;
        t->m_ucFlags &= u8(~PAR_C_ucTrailEmitting);
        t->m_fTimeAcc = 0.0f;
    }
    for (u32 i = 0; i < t->m_ucBlockCount; ++i) {
        if (t->m_apst_Blocks[i]->m_uwLiveCount == 0) {
            while (t->m_ucBlockCount > i)
                RemoveBlock(t, t->m_ucBlockCount - 1u);
            break;
        }
    }
    if (t->m_ucBlockCount == 0)
        t->m_ucFlags |= PAR_C_ucTrailFinished;
}

// Cubic between two neighbouring tracker positions, with m0 and m1 as the tangents at its ends: s
// = 0 gives S and s = 1 gives E. With the newest-step flag it runs from position 1 to 0, otherwise
// one step behind, from 2 to 1.
MTH_st_Vector3 PAR_fn_stTrailCurve(const PAR_st_Tracker* k, u8 ucFlags, f32 s)
{
    const bool bNewest = ucFlags & PAR_C_ucTrailNewestStep;
    const MTH_st_Vector3 S = bNewest ? k->m_astP[1] : k->m_astP[2];
    const MTH_st_Vector3 E = bNewest ? k->m_astP[0] : k->m_astP[1];
    const MTH_st_Vector3 m0 = bNewest ? k->m_stA : k->m_stB;
    const MTH_st_Vector3 m1 = bNewest ? k->m_stV : k->m_stA;
    const MTH_st_Vector3 d = Sub(E, S);
    const MTH_st_Vector3 c2 = Sub(Sub(Scale(d, 3.0f), Scale(m0, 2.0f)), m1);
    const MTH_st_Vector3 c3 = Sub(Add(m0, m1), Scale(d, 2.0f));
    return Add(Add(S, Scale(m0, s)), Add(Scale(c2, s * s), Scale(c3, s * s * s)));
}

void PAR_fn_vSmoothTrailPoints(const MTH_st_Vector3* pIn, const PAR_st_Trail* t, MTH_st_Vector3* pOut)
{
    // There is one more anchor than links, since each link adds a column between two neighbours.
    // This also keeps the division for the mean away from zero.
    const u32 n = t->m_ucLinkCount + 1u;
    MTH_st_Vector3 stMean = {0.0f, 0.0f, 0.0f};
    for (u32 i = 0; i < n; ++i)
        stMean = Add(stMean, pIn[i]);
    stMean = Scale(stMean, 1.0f / f32(n));
    for (u32 i = 0; i < n; ++i)
        pOut[i] = pIn[i];
    // Picks where each point drifts during its life. Modes 1 to 3 gather the points at the mean,
    // the last or the first anchor, so the ribbon narrows. Points a mode does not touch keep their
    // input value and stand still.
    switch (t->m_ucSmoothing) {
    case 1:
        std::fill(pOut, pOut + n, stMean);
        break;
    case 2:
        std::fill(pOut, pOut + n, pIn[n - 1]);
        break;
    case 3:
        std::fill(pOut, pOut + n, pIn[0]);
        break;
    case 4:
        // Pushes each point away from the mean. With a spread of 1, a point 2 from the mean ends
        // up 4 from it; a spread of 0 changes nothing.
        for (u32 i = 0; i < n; ++i)
            pOut[i] = Add(pIn[i], Scale(Sub(pIn[i], stMean), t->m_fSpread));
        break;
    case 5:
        // Widens a two-anchor ribbon on one side by mirroring the first point about the second: 0
        // and 1 become 0 and 2. Mode 6 does the same at the other end.
        if (n == 2)
            pOut[1] = Sub(Scale(pIn[1], 2.0f), pIn[0]);
        break;
    case 6:
        if (n == 2)
            pOut[0] = Sub(Scale(pIn[0], 2.0f), pIn[1]);
        break;
    default:
        break;
    }
}

void PAR_fn_vFillTrailBlock(PAR_st_TrailBlock* b, PAR_st_Trail* t)
{
    MTH_st_Vector3 q[PAR_C_ulTrailLinks + 1], r[PAR_C_ulTrailLinks + 1];
    // Uses the newest tracker positions directly instead of a point along the curve.
    for (u32 j = 0; j <= t->m_ucLinkCount; ++j)
        q[j] = Anchor(t, j)->m_astP[0];
    PAR_fn_vSmoothTrailPoints(q, t, r);
    WriteSample(t, b, q, r);
}

// Adds the samples due after fDt to the newest block and returns how many. It must run before
// PAR_fn_vAgeTrail in a frame, because new entries are aged here for their part of the frame and
// are marked to be passed over there once.
u32 PAR_fn_ulEmitTrail(PAR_st_Trail* t, f32 fDt)
{
    PAR_st_TrailBlock* b = t->m_ucBlockCount ? t->m_apst_Blocks[0] : nullptr;
    if (!b)
        return 0;
    // Capped at a tenth of a second, so a long frame cannot release a burst: at a rate of 40 at
    // most four samples are due.
    t->m_fTimeAcc = Trov::ClampFloat(t->m_fTimeAcc + fDt, 0.0f, 0.1f, 0.0f);
    const f32 g = t->m_fTimeAcc;
    const f32 fT = g * t->m_fRate;
    // A stored rate may be NaN or far past what a u32 holds: the conversion
    // only keeps the count defined. What bounds it is the block's room, in
    // whole samples of one entry per link; a trail of no links has no entry
    // to write, so no sample either.
    const s32 lRoom = s32(b->m_uwCapacity) - s32(b->m_uwLiveCount) - 1;
    const u32 ulFit = lRoom > 0 && t->m_ucLinkCount ? u32(lRoom) / t->m_ucLinkCount : 0;
    const u32 n = std::min(Trov::FloatToInt<u32>(fT), ulFit);
    if (n == 0)
        return 0;
    const u32 ulMask = u32(b->m_uwCapacity) - 1;
    MTH_st_Vector3 q[PAR_C_ulTrailLinks + 1], r[PAR_C_ulTrailLinks + 1];
    for (u32 i = 0; i < n; ++i) {
        if (b->m_uwLiveCount == 0) {
            PAR_fn_vFillTrailBlock(b, t);
            continue;
        }
        // Spreads the samples over the carried time. At a rate of 40 and 0.1 seconds, four samples
        // fall at 0, 1/3, 2/3 and 1 of the step. A single sample goes to its end, which also
        // avoids dividing by fT - 1 when that is 0.
        const f32 K = n >= 2 ? f32(i) * g / (fT - 1.0f) : g;
        const f32 s = K / g;
        for (u32 j = 0; j <= t->m_ucLinkCount; ++j)
            q[j] = PAR_fn_stTrailCurve(Anchor(t, j), t->m_ucFlags, s);
        if (!(t->m_ucFlags & PAR_C_ucTrailOrderV)) {
            const MTH_st_Vector3 S = PAR_fn_stTrailCurve(Anchor(t, 0), t->m_ucFlags, 0.0f);
            const MTH_st_Vector3 d = Sub(S, q[0]);
            b->m_fLength += std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        }
        PAR_fn_vSmoothTrailPoints(q, t, r);
        u32 ulSlot = WriteSample(t, b, q, r);
        // A sample placed earlier in the step has already lived for the rest of it. In the example
        // above the first is aged by 0.1 seconds and the last by 0. The walk uses the ring mask
        // because the sample may wrap past the last slot.
        const f32 fStep = std::max(g - K, 0.0f);
        for (u32 o = 0; o < t->m_ucLinkCount; ++o, ulSlot = (ulSlot + 1) & ulMask)
            PAR_fn_vStepTrailSegment(&b->m_pstEntries[ulSlot], fStep);
    }
    // An infinite rate leaves the carried time NaN: it starts again from 0.
    t->m_fTimeAcc = Trov::ClampFloat((fT - f32(n)) / t->m_fRate, 0.0f, 0.1f, 0.0f);
    return n;
}

// Ages one segment and moves its colour and both ends along. Here d is a share of the lifetime,
// not seconds. At age 1 the segment is marked dead and its colour and position are left alone; the
// live count is the caller's business.
void PAR_fn_vStepTrailSegment(PAR_st_TrailSegment* s, f32 fTime)
{
    const f32 d = s->m_fAgeRate * fTime;
    s->m_fAge += d;
    if (s->m_fAge >= 1.0f) {
        s->m_bAlive = 0;
        return;
    }
    f32 af[4];
    // Each of the four colour bytes is blended on its own. A top byte going from 0x88 to 0x00 is
    // 136 + (0 - 136) * 0.5 = 68 at half life.
    for (u32 c = 0; c < 4; ++c) {
        const f32 a = f32((s->m_ulColorStart >> (8 * c)) & 0xFF), e = f32((s->m_ulColorEnd >> (8 * c)) & 0xFF);
        af[c] = a + (e - a) * s->m_fAge;
    }
    u8 auc[4];
    REN_fn_vPackColorBytes(af[0], af[1], af[2], af[3], auc);
    s->m_ulColor = u32(auc[0]) | u32(auc[1]) << 8 | u32(auc[2]) << 16 | u32(auc[3]) << 24;
    s->m_stA = Add(s->m_stA, Scale(s->m_stVelocityA, d));
    s->m_stB = Add(s->m_stB, Scale(s->m_stVelocityB, d));
}

void PAR_fn_vAgeTrail(PAR_st_Trail* t, f32 fDt)
{
    u32 i = 0;
    while (i < t->m_ucBlockCount) {
        PAR_st_TrailBlock* b = t->m_apst_Blocks[i];
        const u32 ulMask = u32(b->m_uwCapacity) - 1;
        // The whole ring is scanned instead of the span from head to tail; the alive mark decides
        // what is stepped.
        for (u32 k = 0; k < b->m_uwCapacity; ++k) {
            PAR_st_TrailSegment& s = b->m_pstEntries[k];
            if (!s.m_bAlive)
                continue;
            // PAR_fn_ulEmitTrail has already aged this entry for the current frame, so it is
            // passed over once and ages normally from the next call on.
            if (s.m_bNew) {
                s.m_bNew = 0;
                continue;
            }
            // The factor is 1 until the trail is stopped. A stop rate of 2 then uses up the
            // remaining life of that block in half the time.
            PAR_fn_vStepTrailSegment(&s, fDt * b->m_fRateFactor);
            if (!s.m_bAlive) {
                // The head moves one slot for each death and not to the dead entry's slot, which
                // fits as long as entries die in the order they were written.
                b->m_uwHead = u16((b->m_uwHead + 1) & ulMask);
                --b->m_uwLiveCount;
            }
        }
        // An empty block is kept while emission time is being carried, as the next sample may
        // still go into it. After a removal the following block sits at index i, so i must not
        // advance.
        if (b->m_uwLiveCount == 0 && t->m_fTimeAcc == 0.0f) {
            RemoveBlock(t, i);
            if (t->m_ucBlockCount == 0) {
                t->m_ucFlags = u8((t->m_ucFlags & ~PAR_C_ucTrailEmitting) | PAR_C_ucTrailFinished);
            }
            continue;
        }
        ++i;
    }
}

// The mark is set when the last block goes, in PAR_fn_vTrimTrailBlocks or PAR_fn_vAgeTrail, and is
// cleared by a start or a reset. A trail that has not been started does not count as finished.
bool PAR_fn_bTrailFinished(const PAR_st_Trail* t)
{
    return (t->m_ucFlags & PAR_C_ucTrailFinished) != 0;
}
