// The vertex filling of an emitter instance: each frame its live particles
// become point sprites (32 bytes), quads (4 x 40) or spinning quads (4 x 36)
// in the frame's particle rings, the colour and size segments they are in
// packed into words the particle shaders unpack, and the instance gets a draw
// entry that says where its vertices lie.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/effects/par_emitter_instance.h"
#include "engine/foundation/eng_array.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/effects/par_shader_table.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "trov/core/trov_float_cast.h"

namespace {

// Each size is the sum of what the writers put: PutHead writes 28 bytes, then a sprite adds one
// word, a quad vertex three and a spinning quad vertex two. A writer and its constant must change
// together, or the cursor and the Room check no longer match the data.
constexpr u32 kSpriteBytes = 32;
constexpr u32 kQuadBytes = 4 * 40;
constexpr u32 kSpinQuadBytes = 4 * 36;
constexpr f32 kUnpackSize = 0.003051851f;  // 100 / 32767
constexpr u32 kQuadCorners[4] = {0xFF000000u, 0x0000FF00u, 0x00FFFFFFu, 0xFFFF00FFu};
// The low and the top byte are zero in all four, which leaves them free for the segment's start
// and length that WriteSpinQuads ORs in.
constexpr u32 kSpinCorners[4] = {0x0000FF00u, 0x00000000u, 0x00FF0000u, 0x00FFFF00u};

// The colour segment a particle's age lies in: its key bytes and keys.
struct Segment {
    u32 m_ulStart;  // byte
    u32 m_ulEnd;
    u32 m_ulKey;  // first key of the segment
};

// m_ucColorRange is used as a position in the lifetime, like m_ucColorStart, not as a length. With
// bytes 51 and 204 and a lifetime of 10 the inner keys lie at ages 2 and 8, and key 1 gives the
// segment 51 to 204. The key must not exceed 2, since the entry after it is read too.
Segment ColourSegment(const PAR_st_EmitterParticle& r, f32 fLife)
{
    const u32 aulBytes[4] = {0, r.m_ucColorStart, r.m_ucColorRange, 255};
    const u32 k = PAR_fn_stEmitterKeySegment(f32(r.m_ucColorStart) * fLife / 255.0f,
                                             f32(r.m_ucColorRange) * fLife / 255.0f, fLife, r.m_fAge)
                      .m_ulKey;
    return {aulBytes[k], aulBytes[k + 1], k};
}

// The size between the segment's keys, 15-bit fixed point.
u16 InterpolateKeys(const u16* puwKeys, const f32* pfTimes, f32 fLife, f32 fAge)
{
    const PAR_st_KeySegment st = PAR_fn_stEmitterKeySegment(pfTimes[1] * fLife, pfTimes[2] * fLife, fLife, fAge);
    const u32 k = st.m_ulKey;
    const f32 fSpan = st.m_fEnd - st.m_fStart;
    // An age inside the segment keeps f within 0 to 32767, and then even the largest key
    // difference, 65535 * 32767, fits the signed 32-bit product below. A segment of no length
    // takes its first key.
    const s32 f = fSpan > 0.0f ? Trov::FloatToInt<s32>((fAge - st.m_fStart) / fSpan * 32767.0f) : 0;
    const s32 k0 = puwKeys[k], k1 = puwKeys[k + 1];
    // With keys 1000 and 3000 and f = 16384 the result is 1000 + (2000 * 16384 >> 15) = 2000.
    return u16(k0 + (((k1 - k0) * f) >> 15));
}

// The results are stored in the record itself. The public overloads further down make this
// reachable from the mesh code.
template <class T>
void SizeKeys(const PAR_st_EmitterDesc* d, T* r)
{
    const f32 fLife = PAR_fn_fEmitterParticleLife(d, r);
    r->m_uwSizeX = InterpolateKeys(r->m_auwSizeXKeys, d->m_af_SizeKeyTimes, fLife, r->m_fAge);
    r->m_uwSizeY = InterpolateKeys(r->m_auwSizeYKeys, d->m_af_SizeKeyTimes, fLife, r->m_fAge);
}

// Byte 0 ends up lowest: 1, 2, 3, 4 becomes 0x04030201.
u32 NoiseWord(const PAR_st_EmitterParticle& r)
{
    return u32(r.m_aucNoise[0]) | u32(r.m_aucNoise[1]) << 8 | u32(r.m_aucNoise[2]) << 16 | u32(r.m_aucNoise[3]) << 24;
}

// Copies the raw bits and moves the caller's pointer on, so the order of the calls is the layout
// of the vertex. The argument's type picks the overload, so a packed word has to be a u32.
void Put(u8*& p, u32 ul)
{
    std::memcpy(p, &ul, 4);
    p += 4;
}
void Put(u8*& p, f32 f)
{
    std::memcpy(p, &f, 4);
    p += 4;
}

// Position, age, the segment's two colour keys and the noise word.
void PutHead(u8*& p, const MTH_st_Vector3& stPos, const PAR_st_EmitterParticle& r, const Segment& s)
{
    Put(p, stPos.x);
    Put(p, stPos.y);
    Put(p, stPos.z);
    // The position leaves out the motion from constant acceleration; the age goes along so that
    // the shaders can add it.
    Put(p, r.m_fAge);
    Put(p, r.m_aulColorKeys[s.m_ulKey]);
    Put(p, r.m_aulColorKeys[s.m_ulKey + 1]);
    Put(p, NoiseWord(r));
}

// How many of n particles fit between a region's cursor and end.
u32 Room(s32 lCursor, s32 lEnd, u32 ulBytes, u32 ulCount)
{
    if (lCursor < 0 || lEnd <= lCursor)
        return 0;
    // Rounds down to whole particles: 100 free bytes hold 3 sprites of 32 bytes, and the last 4
    // stay unused.
    const u32 ulRoom = u32(lEnd - lCursor) / ulBytes;
    return ulCount < ulRoom ? ulCount : ulRoom;
}

// bSpin may be true just for records that carry an orientation, because the downcast depends on
// it. Spinning quads get the same draw offset through PAR_fn_vEffectMeshMatrix instead.
MTH_st_Vector3 SpritePosition(const PAR_st_EmitterParticle& r, const PAR_st_EmitterDesc* d, bool bSpin)
{
    MTH_st_Vector3 st = {r.m_vPos[0], r.m_vPos[1], r.m_vPos[2]};
    if (!bSpin)
        return st;
    const auto& rs = static_cast<const PAR_st_EmitterSpinParticle&>(r);
    MTH_st_Matrix stRot;
    MTH_fn_vQuatToMatrix(&stRot, &rs.m_stOrientation, true);
    const MTH_st_Vector3 stOffset = {d->m_st_DrawOffset[0], d->m_st_DrawOffset[1], d->m_st_DrawOffset[2]};
    MTH_st_Vector3 stTurned;
    MTH_fn_vTransformVector(&stRot, &stOffset, &stTurned);
    return {st.x + stTurned.x, st.y + stTurned.y, st.z + stTurned.z};
}

// Point sprites; the rings' sprite cursor is first aligned to 16 bytes.
u32 WriteSprites(PAR_st_EmitterInstance* e, REN_st_DynamicRings* pst, u32 ulCount, u32* pulOffset)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    if (pst->m_lPointCursor >= 0) {
        // Rounds up to a multiple of 16: 40 becomes 48, and 48 stays. The offset handed out is
        // read after this, so it names the aligned start.
        const s32 lAligned = (pst->m_lPointCursor + 15) & ~15;
        pst->m_lPointEnd -= lAligned - pst->m_lPointCursor;
        pst->m_lPointCursor = lAligned;
    }
    *pulOffset = u32(pst->m_lPointCursor < 0 ? 0 : pst->m_lPointCursor);
    const u32 n = pst->m_pPointBase ? Room(pst->m_lPointCursor, pst->m_lPointEnd, kSpriteBytes, ulCount) : 0;
    const bool bSpin = e->m_ucKind == PAR_e_KindSpinSprites;
    // Plain and spinning records both pass through here, so the walk uses the instance's record
    // size; indexing by the base type would land inside the larger records.
    const u32 ulStride = PAR_fn_ulEmitterRecordSize(e);
    u8* p = pst->m_pPointBase + (n ? pst->m_lPointCursor : 0);
    for (u32 i = 0; i < n; ++i) {
        auto& r = *reinterpret_cast<PAR_st_EmitterParticle*>(static_cast<u8*>(e->m_pParticles) + i * ulStride);
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, &r);
        r.m_uwSizeX = InterpolateKeys(r.m_auwSizeXKeys, d->m_af_SizeKeyTimes, fLife, r.m_fAge);
        const Segment s = ColourSegment(r, fLife);
        PutHead(p, SpritePosition(r, d, bSpin), r, s);
        // The start takes bits 0 to 7, the size bits 8 to 23 and the segment's length, not its
        // end, bits 24 to 31. A segment from 51 to 204 stores 51 and 153.
        Put(p, s.m_ulStart | u32(r.m_uwSizeX) << 8 | (s.m_ulEnd - s.m_ulStart) << 24);
    }
    if (n)
        pst->m_lPointCursor += s32(n * kSpriteBytes);
    return n;
}

u32 WriteQuads(PAR_st_EmitterInstance* e, REN_st_DynamicRings* pst, u32 ulCount)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const u32 n = pst->m_pQuadBase ? Room(pst->m_lQuadCursor, pst->m_lQuadEnd, kQuadBytes, ulCount) : 0;
    // PAR_fn_lUpdateEmitterInstance picks the record layout by the same test, and the two must
    // agree: the cast to quad records below holds only when it is false. Sprite records supply one
    // size, so their quads are square.
    const bool bSquare = PAR_fn_bEmitterUsesSpriteRecords(d);
    const u32 ulStride = PAR_fn_ulEmitterRecordSize(e);
    u8* p = pst->m_pQuadBase + (n ? pst->m_lQuadCursor : 0);
    for (u32 i = 0; i < n; ++i) {
        auto& r = *reinterpret_cast<PAR_st_EmitterParticle*>(static_cast<u8*>(e->m_pParticles) + i * ulStride);
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, &r);
        u16 uwSizeY;
        if (bSquare) {
            r.m_uwSizeX = InterpolateKeys(r.m_auwSizeXKeys, d->m_af_SizeKeyTimes, fLife, r.m_fAge);
            uwSizeY = r.m_uwSizeX;
        } else {
            auto& rq = static_cast<PAR_st_EmitterQuadParticle&>(r);
            PAR_fn_vEmitterSizeKeys(d, &rq);
            uwSizeY = rq.m_uwSizeY;
        }
        const Segment s = ColourSegment(r, fLife);
        const MTH_st_Vector3 stPos = {r.m_vPos[0], r.m_vPos[1], r.m_vPos[2]};
        // The four vertices share one centre and the same data; the corner word alone tells them
        // apart.
        for (u32 c = 0; c < 4; ++c) {
            PutHead(p, stPos, r, s);
            Put(p, kQuadCorners[c]);
            // Unlike in the sprite word, the phase is lowest here, with the length in bits 8 to 15
            // and the start in bits 16 to 23.
            Put(p, u32(r.m_ucPhase) | (s.m_ulEnd - s.m_ulStart) << 8 | s.m_ulStart << 16);
            Put(p, u32(r.m_uwSizeX) | u32(uwSizeY) << 16);
        }
    }
    if (n)
        pst->m_lQuadCursor += s32(n * kQuadBytes);
    return n;
}

// Here the processor places the corners: a unit square is scaled, turned by
// PAR_fn_vEffectMeshMatrix and written as four finished positions. The records are indexed
// directly as spin records, so the instance must be of that kind.
u32 WriteSpinQuads(PAR_st_EmitterInstance* e, REN_st_DynamicRings* pst, u32 ulCount)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    const u32 n = pst->m_pQuadBase ? Room(pst->m_lQuadCursor, pst->m_lQuadEnd, kSpinQuadBytes, ulCount) : 0;
    // Kind 2 spins about z, so its square lies in the xy plane. The others lie in xz, where the y
    // spin of kinds 0, 1 and 4 turns them within their own plane.
    const bool bAboutZ = d->m_ucRotationAxis == 2;
    static constexpr f32 kCornersZ[4][3] = {{-0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}};
    static constexpr f32 kCornersY[4][3] = {{-0.5f, 0, 0.5f}, {-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}};
    const auto& aCorners = bAboutZ ? kCornersZ : kCornersY;
    u8* p = pst->m_pQuadBase + (n ? pst->m_lQuadCursor : 0);
    auto* pRecords = static_cast<PAR_st_EmitterSpinParticle*>(e->m_pParticles);
    for (u32 i = 0; i < n; ++i) {
        PAR_st_EmitterSpinParticle& r = pRecords[i];
        PAR_fn_vEmitterSizeKeys(d, &r);
        const f32 fLife = PAR_fn_fEmitterParticleLife(d, &r);
        const Segment s = ColourSegment(r, fLife);
        // With corners at 0.5 the size is the full width: 32767 unpacks to 100 and puts the edges
        // at -50 and 50.
        const f32 sx = f32(r.m_uwSizeX) * kUnpackSize, sy = f32(r.m_uwSizeY) * kUnpackSize;
        MTH_st_Matrix stScale;
        MTH_fn_vSetIdentity(&stScale);
        stScale.m[0][0] = sx;
        stScale.m[1][1] = bAboutZ ? sy : 1.0f;
        stScale.m[2][2] = bAboutZ ? 1.0f : sy;
        MTH_st_Matrix stM;
        PAR_fn_vEffectMeshMatrix(&stM, e, &stScale, &r);
        for (u32 c = 0; c < 4; ++c) {
            const MTH_st_Vector3 stCorner = {aCorners[c][0], aCorners[c][1], aCorners[c][2]};
            MTH_st_Vector3 stPos;
            MTH_fn_vTransformPoint(&stM, &stCorner, &stPos);
            PutHead(p, stPos, r, s);
            Put(p, s.m_ulStart | kSpinCorners[c] | (s.m_ulEnd - s.m_ulStart) << 24);
            Put(p, u32(r.m_ucPhase) << 24);
        }
    }
    if (n)
        pst->m_lQuadCursor += s32(n * kSpinQuadBytes);
    return n;
}

}  // namespace

void PAR_fn_vEmitterSizeKeys(const PAR_st_EmitterDesc* d, PAR_st_EmitterQuadParticle* r)
{
    SizeKeys(d, r);
}

void PAR_fn_vEmitterSizeKeys(const PAR_st_EmitterDesc* d, PAR_st_EmitterSpinParticle* r)
{
    SizeKeys(d, r);
}

// The fraction becomes a whole divisor, so the count moves in steps: 0.5 draws 50 of 101 live
// particles, 0.3 draws 33 of 100, and 0.75 still draws all. The lower limit also turns away NaN
// and keeps 1 / f within an s32.
u32 PAR_fn_ulEmitterDrawCount(const PAR_st_EmitterInstance* e)
{
    const f32 f = e->m_fDrawFraction;
    if (!(f > 0.000001f))
        return 0;
    // A fraction above 1 would make the divisor 0: it draws every particle.
    const s32 lDivisor = f >= 1.0f ? 1 : Trov::FloatToInt<s32>(1.0f / f);
    return u32(e->m_uwLiveCount) / u32(lDivisor < 1 ? 1 : lDivisor);
}

// Reserves a draw entry, then lets one writer fill the ring and return its count. The particles
// must be stepped first, since their ages select the segments. When the ring has no room the entry
// remains, with a count of 0.
void PAR_fn_vSubmitEmitter(PAR_st_EmitterInstance* e, REN_st_DynamicRings* pst)
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    if (!d || !(e->m_fDrawFraction > 0.000001f))
        return;
    const u32 ulCount = PAR_fn_ulEmitterDrawCount(e);
    auto* pstEntry = static_cast<REN_st_RingDrawEntry*>(ENG_fn_pArrayPushRaw(&pst->m_DrawEntries, sizeof(REN_st_RingDrawEntry)));
    if (!pstEntry) {
        e->m_lDrawSlot = -1;
        return;
    }
    e->m_lDrawSlot = s32(pst->m_DrawEntries.m_ulCount - 1);
    *pstEntry = {0, 0, 0, 0, e};
    if (d->m_ulFlagsB & PAR_C_ulEmitterPointSprites) {
        pstEntry->m_ulPointCount = WriteSprites(e, pst, ulCount, &pstEntry->m_ulPointOffset);
        return;
    }
    // Taken before the writer moves the cursor on, so it marks this instance's first vertex.
    pstEntry->m_ulQuadOffset = u32(pst->m_lQuadCursor < 0 ? 0 : pst->m_lQuadCursor);
    pstEntry->m_ulQuadCount = e->m_ucKind == PAR_e_KindSpinSprites ? WriteSpinQuads(e, pst, ulCount)
                                                                   : WriteQuads(e, pst, ulCount);
}

void PAR_fn_vDescribeEmitterSystem(const void* pSystem, REN_st_EffectSystemInfo* pstInfo)
{
    const auto* e = static_cast<const PAR_st_EmitterInstance*>(pSystem);
    const PAR_st_EmitterDesc* d = e ? e->m_pst_Desc : nullptr;
    *pstInfo = {};
    // Set ahead of the early return, because the zeroed record would otherwise name entry 0.
    pstInfo->m_uwRingEntry = 0xFFFF;
    if (!d)
        return;
    // 0xFFFF is the mark for no entry, so a slot of that number is not passed on, nor a larger
    // one, which would lose bits in a u16.
    if (e->m_lDrawSlot >= 0 && e->m_lDrawSlot < 0xFFFF)
        pstInfo->m_uwRingEntry = u16(e->m_lDrawSlot);
    // Particles kept in the element's space are not aligned with the world.
    if (e->m_uwFlags & PAR_C_uwAttached)
        pstInfo->m_ucSystemFlags = 0x30;
    const bool bMeshes = e->m_ucKind == PAR_e_KindMeshes;
    pstInfo->m_ucDrawingKind = bMeshes ? 2 : 1;
    pstInfo->m_bMeshFlag = bMeshes && d->m_pst_Resource && e->m_uwLiveCount > 0;
    pstInfo->m_pstSun = e->m_pstLight;
    // m_pst_Resource is a geometry for mesh emitters and a texture for the others, so the kind has
    // to decide before the cast.
    pstInfo->m_pstTexture = bMeshes ? nullptr : static_cast<TEX_st_Texture*>(d->m_pst_Resource);
    u32 ulKey = 0;
    if (d->m_ulFlagsB & PAR_C_ulEmitterPointSprites)
        ulKey |= PAR_C_ulShaderPointSprite;
    if (e->m_ucKind == PAR_e_KindSpinSprites)
        ulKey |= PAR_C_ulShaderRotation;
    if ((d->m_ulFlagsA & PAR_C_ulEmitterSunLit) && e->m_pstLight)
        ulKey |= PAR_C_ulShaderSunLight;
    // The atlas: columns, rows and frames per second.
    pstInfo->m_ucColumns = Trov::FloatToInt<u8>(Trov::ClampFloat(d->m_af_ParamsG[0], 1.0f, 255.0f, 1.0f));
    // Clamping before the cast turns a count of 0 into 1 and keeps one above 255 from overflowing
    // the byte.
    pstInfo->m_ucRows = Trov::FloatToInt<u8>(Trov::ClampFloat(d->m_af_ParamsG[1], 1.0f, 255.0f, 1.0f));
    pstInfo->m_fFrameRate = d->m_af_ParamsG[2];
    if (pstInfo->m_ucColumns * pstInfo->m_ucRows > 1)
        ulKey |= PAR_C_ulShaderUvAnimation;
    pstInfo->m_ulKeyFlags = ulKey;
    // The shaders take the lifetime the packed life deltas are counted from,
    // and the constant acceleration they add as half of it times age squared.
    pstInfo->m_fDrawFactor = d->m_fLifetime;
    pstInfo->m_fIntensity = d->m_fParamE;
    PAR_fn_vEmitterConstantAcceleration(e, pstInfo->m_afSize);
}

// Per-particle noise is not part of the result; PAR_fn_vEmitterMeshPlacement adds it on its own.
// The flag read here is refreshed by Step, so a call before the first step can give the wrong
// case.
void PAR_fn_vEmitterConstantAcceleration(const PAR_st_EmitterInstance* e, f32 afOut[3])
{
    const PAR_st_EmitterDesc* d = e->m_pst_Desc;
    // Wind integrated on the processor leaves only gravity to the drawing.
    if (e->m_uwFlags & PAR_C_uwWindOnProcessor) {
        afOut[0] = afOut[1] = 0.0f;
        afOut[2] = d->m_fGravity;
        return;
    }
    for (u32 i = 0; i < 3; ++i)
        afOut[i] = d->m_st_Wind[i];
}
