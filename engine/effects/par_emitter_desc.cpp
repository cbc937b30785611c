/*
 * Turns versioned stream records into reference-counted emitter descriptions and frees them with
 * the texture or geometry they hold. A new description first gets its defaults, which matter
 * because older streams leave some fields out. The record is then parsed into a copy, its bounds
 * are worked out, and only a complete record replaces the description and requests its resource.
 * The last release frees the description at once, or hands it to the loader for later while a
 * resource may still arrive.
 */
#include "engine/effects/par_emitter_desc.h"

#include <cstring>

#include "engine/effects/par_effect_list.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "trov/core/trov_memory.h"

TEX_st_Texture* PAR_g_pstDefaultParticleTexture = nullptr;

namespace {

// Versions that bring parts of the stream.
constexpr u32 kVersionShape = 1;      // shape and extents, radial acceleration, parameter E
constexpr u32 kVersionPerSecond = 2;  // drag and spin damping per second, not per frame
constexpr u32 kVersionFloatRate = 3;
constexpr u32 kVersionEasingPair = 4;
constexpr u32 kVersionFlagsB = 5;
constexpr u32 kVersionSpinTimes = 6;
constexpr u32 kVersionBursts = 7;  // no padding bytes, rate and burst window after parameter E

constexpr u32 kVersion0ShapeBytes = 13;
constexpr f32 kFramesPerSecond = 30.0f;
constexpr f32 kThird = 0.33333334f, kTwoThirds = 0.6666667f;

void ReadFloats(LOA_st_LoadBuffer* b, f32* pf, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        pf[i] = LOA_fn_fReadFloat(b);
}

// Four keys with their variances, stored as pairs.
void ReadKeyPairs(LOA_st_LoadBuffer* b, f32* pfKeys, f32* pfVariances)
{
    // Key and variance alternate in the stream but go to separate arrays.
    for (u32 i = 0; i < 4; ++i) {
        pfKeys[i] = LOA_fn_fReadFloat(b);
        pfVariances[i] = LOA_fn_fReadFloat(b);
    }
}

// Flags B of the streams before it was stored: the point-sprite, spin and
// two further bits travelled in flags A.
void DeriveFlagsB(PAR_st_EmitterDesc* d)
{
    // An old A of 0x5 sets point sprites (0x1000000) and spin (0x20) in B and leaves A at 0.
    const u32 a = d->m_ulFlagsA;
    u32 b = d->m_ulFlagsB & 0xFEFFFF99u;
    b |= (a & 0x1) << 24;
    b |= (a & 0xC) << 3;
    b |= (a >> 19) & 0x2;
    b |= (a >> 15) & 0x4;
    d->m_ulFlagsB = b;
    // The moved bits must leave A, where 0x4 now means random phase: an old spin flag left there
    // would be taken for it.
    d->m_ulFlagsA = a & ~(0x1u | 0x4u | 0x8u | 0x20000u | 0x100000u);
}

// The resource of the description from the next key of the entry's
// reference table, a reference held.
void RequestResource(PAR_st_EmitterDesc* d, BIG_Key ulKey)
{
    // The particle kind must be final before this runs, since it decides which type of key is
    // accepted. Having no key leaves the description without a resource, not with the default
    // texture.
    d->m_pst_Resource = nullptr;
    if (ulKey == BIG_C_ulNoKey || ulKey == 0 || PAR_g_bReadWithoutRequests)
        return;
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    // Meshes have no fallback: a key of another type, or a geometry that fails to resolve, does
    // not lead to the default texture.
    if (d->m_ucParticleKind == PAR_e_KindMeshes) {
        if (uwType == GDRV_C_uwTypeGeometry)
            LOA_fn_bResolveReference(ulKey, &d->m_pst_Resource, 1);
        return;
    }
    if (uwType == TEX_C_uwTypeTextureList)
        return;
    // A key the archive does not hold is a texture that cannot load too.
    if (uwType != TEX_C_uwTypeTexture && BIG_fn_lKeyToIndex(ulKey) >= 0)
        return;
    if (uwType == TEX_C_uwTypeTexture && LOA_fn_bResolveReference(ulKey, &d->m_pst_Resource, 1))
        return;
    // A full count refuses the description, which then draws with no texture
    // rather than take a reference it would give back past the others'.
    d->m_pst_Resource =
        TEX_fn_bAddTextureReference(PAR_g_pstDefaultParticleTexture) ? PAR_g_pstDefaultParticleTexture : nullptr;
}

// Releases the resource by particle kind, so the kind must not change while a resource is held. It
// ignores the reference count and takes a void pointer so that it can also serve as the loader's
// dispose callback.
void FreeDesc(void* p)
{
    auto* d = static_cast<PAR_st_EmitterDesc*>(p);
    if (d->m_pst_Resource) {
        if (d->m_ucParticleKind == PAR_e_KindMeshes)
            GDRV_fn_sReleaseGeometry(static_cast<GDRV_st_Geometry*>(d->m_pst_Resource));
        else
            TEX_fn_vReleaseTexture(static_cast<TEX_st_Texture*>(d->m_pst_Resource));
    }
    ENG_fn_vAlignedFree16(d);
}

}  // namespace

// Clears the whole structure, the reference count included, so a caller sets its count afterwards.
void PAR_fn_vInitEmitterDesc(PAR_st_EmitterDesc* d)
{
    std::memset(d, 0, sizeof *d);
    d->m_bContinuous = 1;
    d->m_ucParamA = 1;
    d->m_ulFlagsA = PAR_C_ulEmitterSquare;
    d->m_uwMaxParticles = 75;
    d->m_ucShape = PAR_e_ShapeSphere;
    d->m_ucParticleKind = PAR_e_KindSprites;
    d->m_ucSpinKeyCount = 4;
    d->m_ucColorKeyCount = d->m_ucSizeKeyCount = 1;
    d->m_fExtentX = d->m_fExtentY = 2.0f;
    // The stream carries only the two middle times of each key set; the ends at 0 and 1 come from
    // here alone.
    for (f32* pf : {d->m_af_ColorKeyTimes, d->m_af_SizeKeyTimes, d->m_af_SpinKeyTimes}) {
        pf[0] = 0.0f;
        pf[1] = kThird;
        pf[2] = kTwoThirds;
        pf[3] = 1.0f;
    }
    // Opaque white for the four colour channels; their variances, channels 4 to 7, stay 0.
    for (u32 c = 0; c < 4; ++c)
        for (u32 k = 0; k < 4; ++k)
            d->m_af_ColorKeys[c][k] = 1.0f;
    for (u32 k = 0; k < 4; ++k)
        d->m_af_SizeX[k] = d->m_af_SizeY[k] = 1.0f;
    d->m_fLifetime = 5.0f;
    d->m_fGravity = -0.3f;
    d->m_af_Params[1] = 1.0f;
    d->m_fSpeed = 2.0f;
    d->m_af_ParamsG[0] = d->m_af_ParamsG[1] = 1.0f;
    d->m_af_ParamsG[2] = 15.0f;
    d->m_fParamE = 1.0f;
    d->m_fEmissionRate = 15.0f;
    d->m_fBurstPeriod = d->m_fBurstDuration = 5.0f;
    // Comes last because the bounds depend on the shape, extents and lifetime set above.
    PAR_fn_vEmitterBounds(d);
}

void PAR_fn_vEmitterBounds(PAR_st_EmitterDesc* d)
{
    f32* pf = d->m_st_LocalBounds;
    if (d->m_ucShape == PAR_e_ShapeBoxShell) {
        // The extents go to x, z, y: m_fExtentZ is the second axis of the bounds and m_fExtentY
        // the third.
        const f32 af[3] = {d->m_fExtentX, d->m_fExtentZ, d->m_fExtentY};
        for (u32 i = 0; i < 3; ++i) {
            pf[i] = -af[i];
            pf[3 + i] = af[i];
        }
        return;
    }
    // The farthest radial travel, speed times time plus half the acceleration times time squared,
    // with the variances added and starting from the extent. A lifetime of 2, acceleration 1,
    // speed 3 and extent 2 reach (1 + 3) * 2 + 2 = 10.
    const f32 fT = d->m_fLifetime + d->m_fLifetimeVar;
    const f32 fR = ((d->m_fRadialAccel + d->m_fRadialAccelVar) * fT * 0.5f + d->m_fRadialSpeed + d->m_fRadialSpeedVar) * fT +
                   d->m_fExtentX;
    pf[0] = pf[1] = -fR;
    // Only the sphere reaches below its origin; the half sphere and the disc start at 0.
    pf[2] = d->m_ucShape == PAR_e_ShapeSphere ? -fR : 0.0f;
    pf[3] = pf[4] = fR;
    pf[5] = d->m_ucShape == PAR_e_ShapeDisc ? d->m_fExtentY : fR;
}

// Reads the fields strictly in stream order; each version test below adds, drops or moves bytes,
// so a wrong one shifts everything after it.
bool PAR_fn_bReadEmitter(PAR_st_EmitterDesc* pstDesc, LOA_st_LoadBuffer* b)
{
    // Read into a copy: a record cut short leaves the description as it was.
    PAR_st_EmitterDesc st = *pstDesc;
    PAR_st_EmitterDesc* d = &st;
    const u32 v = LOA_fn_ulReadInt(b);
    if (LOA_fn_bIsOverrun(b) || v > PAR_C_ulEmitterLastVersion)
        return false;
    d->m_bContinuous = LOA_fn_ucReadByte(b);
    d->m_ucParamA = LOA_fn_ucReadByte(b);
    if (v < kVersionBursts)
        LOA_fn_ucReadByte(b);
    d->m_uwParamB = LOA_fn_uwReadShort(b);
    // The rate is a short up to version 2 and a float from 3 to 6; version 7 stores it after
    // parameter E.
    if (v < kVersionBursts)
        d->m_fEmissionRate = v >= kVersionFloatRate ? LOA_fn_fReadFloat(b) : f32(LOA_fn_uwReadShort(b));
    d->m_uwMaxParticles = LOA_fn_uwReadShort(b);
    if (v >= kVersionShape) {
        d->m_ucShape = LOA_fn_ucReadByte(b);
        // Fills m_fExtentZ, m_fExtentX, m_fExtentY and m_fInnerFraction in one go, so these four
        // must stay adjacent and in this order in the structure.
        ReadFloats(b, &d->m_fExtentZ, 4);
    } else {
        // Version 0 keeps the shape and extents the description already had.
        LOA_fn_vSkip(b, kVersion0ShapeBytes);
    }
    d->m_ulFlagsA = LOA_fn_ulReadInt(b);
    if (v >= kVersionFlagsB) {
        // Read only to step over it; the value is not kept.
        LOA_fn_ulReadInt(b);
        d->m_ulFlagsB = LOA_fn_ulReadInt(b);
    } else {
        DeriveFlagsB(d);
    }
    if (v >= kVersionEasingPair) {
        const u8 ucLow = LOA_fn_ucReadByte(b);
        const u8 ucHigh = LOA_fn_ucReadByte(b);
        // Values 2 and 3 pack to 0x32: drag easing in the low half, spin damping easing in the
        // high half. Older streams leave the high half 0.
        d->m_ucEasing = u8((ucLow & 0xF) | (ucHigh << 4));
    } else {
        d->m_ucEasing = LOA_fn_ucReadByte(b) & 0xF;
    }
    d->m_fLifetime = LOA_fn_fReadFloat(b);
    d->m_fLifetimeVar = LOA_fn_fReadFloat(b);
    d->m_fDrag = LOA_fn_fReadFloat(b);
    d->m_fGravity = LOA_fn_fReadFloat(b);
    ReadFloats(b, d->m_af_Params, 3);
    d->m_fSpeed = LOA_fn_fReadFloat(b);
    d->m_fSpeedVar = LOA_fn_fReadFloat(b);
    d->m_fRadialSpeed = LOA_fn_fReadFloat(b);
    d->m_fRadialSpeedVar = LOA_fn_fReadFloat(b);
    ReadFloats(b, d->m_st_Wind, 3);
    ReadFloats(b, d->m_af_WindNoise, 3);
    if (v >= kVersionShape) {
        d->m_fRadialAccel = LOA_fn_fReadFloat(b);
        d->m_fRadialAccelVar = LOA_fn_fReadFloat(b);
    }
    // The spin block is in the stream only when this flag is set, so flags B must already be read
    // or derived.
    if (d->m_ulFlagsB & PAR_C_ulEmitterSpin) {
        const u8 ucAxis = LOA_fn_ucReadByte(b);
        // A value below 16 is an axis alone and implies four keys; otherwise the high half is the
        // key count, so 0x32 means axis 2 with three keys.
        if (ucAxis < 16) {
            d->m_ucRotationAxis = ucAxis;
            d->m_ucSpinKeyCount = 4;
        } else {
            d->m_ucRotationAxis = ucAxis & 0xF;
            d->m_ucSpinKeyCount = ucAxis >> 4;
        }
        ReadFloats(b, d->m_af_SpinRate, 3);
        d->m_fSpinDamping = LOA_fn_fReadFloat(b);
        d->m_fSpinDampingVar = LOA_fn_fReadFloat(b);
        ReadFloats(b, d->m_st_DrawOffset, 3);
        if (v >= kVersionSpinTimes)
            ReadFloats(b, &d->m_af_SpinKeyTimes[1], 2);
        ReadKeyPairs(b, d->m_af_SpinKeys, d->m_af_SpinKeyVar);
    }
    if (v >= kVersionShape) {
        d->m_fParamE = LOA_fn_fReadFloat(b);
        if (v >= kVersionBursts) {
            d->m_fParamF = LOA_fn_fReadFloat(b);
            d->m_fEmissionRate = LOA_fn_fReadFloat(b);
            d->m_fBurstPeriod = LOA_fn_fReadFloat(b);
            d->m_fBurstDuration = LOA_fn_fReadFloat(b);
        }
        ReadFloats(b, d->m_af_ParamsG, 3);
    }
    // Done once drag and damping are both read: a drag of 0.1 per frame becomes 3 per second.
    if (v < kVersionPerSecond) {
        d->m_fSpinDamping *= kFramesPerSecond;
        d->m_fSpinDampingVar *= kFramesPerSecond;
        d->m_fDrag *= kFramesPerSecond;
    }
    d->m_ucColorKeyCount = LOA_fn_ucReadByte(b);
    d->m_ucSizeKeyCount = LOA_fn_ucReadByte(b);
    ReadFloats(b, &d->m_af_ColorKeyTimes[1], 2);
    // The stream holds all eight channels of one key together, while memory holds the four keys of
    // one channel together, hence the swapped indices.
    for (u32 k = 0; k < 4; ++k)
        for (u32 c = 0; c < 8; ++c)
            d->m_af_ColorKeys[c][k] = LOA_fn_fReadFloat(b);
    for (u32 i = 1; i <= 2; ++i) {
        d->m_af_SizeKeyTimes[i] = LOA_fn_fReadFloat(b);
        // Streams before version 6 have no spin times of their own and share those of the size
        // keys.
        if (v < kVersionSpinTimes)
            d->m_af_SpinKeyTimes[i] = d->m_af_SizeKeyTimes[i];
    }
    ReadKeyPairs(b, d->m_af_SizeX, d->m_af_SizeXVar);
    // Square particles store only one size, so Y is copied and no second set of pairs is read.
    if (d->m_ulFlagsA & PAR_C_ulEmitterSquare) {
        std::memcpy(d->m_af_SizeY, d->m_af_SizeX, sizeof d->m_af_SizeY);
        std::memcpy(d->m_af_SizeYVar, d->m_af_SizeXVar, sizeof d->m_af_SizeYVar);
    } else {
        ReadKeyPairs(b, d->m_af_SizeY, d->m_af_SizeYVar);
    }
    d->m_ucParticleKind = LOA_fn_ucReadByte(b);
    // Spin overrides the stored kind for everything but meshes, which keep theirs.
    if (d->m_ucParticleKind != PAR_e_KindMeshes && (d->m_ulFlagsB & PAR_C_ulEmitterSpin))
        d->m_ucParticleKind = PAR_e_KindSpinSprites;
    const BIG_Key ulResource = LOA_fn_ulReadReference(b);
    // Tested after the last read, so a record cut anywhere is refused before the description
    // changes.
    if (LOA_fn_bIsOverrun(b))
        return false;
    PAR_fn_vEmitterBounds(d);
    *pstDesc = st;
    // The loader writes the resource into its slot later: the slot must be
    // the description's own, not the copy's.
    RequestResource(pstDesc, ulResource);
    return true;
}

// The index is not used; the record is taken from wherever the load buffer stands.
bool PAR_fn_bLoadEmitterDesc(PAR_st_EmitterDesc** ppstDesc, s32)
{
    return PAR_fn_bReadEmitterDesc(ppstDesc, BIG_fn_pGetLoadBuffer());
}

bool PAR_fn_bReadEmitterDesc(PAR_st_EmitterDesc** ppstDesc, LOA_st_LoadBuffer* pBuffer)
{
    *ppstDesc = nullptr;
    auto* d = ENG_fn_pNewZeroed16<PAR_st_EmitterDesc>();
    if (!d)
        return false;
    PAR_fn_vInitEmitterDesc(d);
    // Must follow the defaults, which zero the count.
    d->m_uwRefCount = 1;
    if (!PAR_fn_bReadEmitter(d, pBuffer)) {
        // Freed directly: a failed read has requested no resource, so nothing can still arrive for
        // it.
        FreeDesc(d);
        return false;
    }
    *ppstDesc = d;
    return true;
}

bool PAR_fn_bHoldEmitterDesc(PAR_st_EmitterDesc* d)
{
    // One holder kind is shared by all descriptions.
    static ENG_st_HolderKind s_stKind("PAR: emitter description");
    return d && ENG_fn_bTakeHolder(&d->m_uwRefCount, &s_stKind);
}

void PAR_fn_vReleaseEmitterDesc(PAR_st_EmitterDesc* d)
{
    // The test for a count above 0 keeps the 16-bit value from wrapping to 65535. While other
    // holders remain, only the count changes.
    if (!d || (d->m_uwRefCount > 0 && --d->m_uwRefCount != 0))
        return;
    // A resource still on its way writes into the description when it comes.
    if (d->m_pst_Resource == nullptr && LOA_fn_bIsBusy())
        LOA_fn_vDisposeWhenIdle(&FreeDesc, d);
    else
        FreeDesc(d);
}
