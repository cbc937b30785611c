/*
 * Loads, holds and releases particle generators stored in a versioned binary stream.
 * PAR_fn_pstLoadGenerator allocates a zeroed record, fills in defaults and lets the stream
 * overwrite the fields its version has, so an older entry keeps the defaults for the rest.
 * ReadStream only notes the material, mesh and child keys; RequestReferences resolves them once
 * the whole entry has proved to lie within its data. A holder count governs the lifetime, and the
 * last release lets go of children, curves, textures, material and mesh. The child slot count and
 * the draw state are worked out on demand and cached, and a new read resets both.
 */
#include "engine/effects/par_generator.h"

#include <atomic>
#include <cstring>

#include "engine/effects/env_dustfx.h"
#include "engine/effects/env_super_texture.h"
#include "engine/effects/env_terrain_sector.h"
#include "engine/effects/par_default_materials.h"
#include "engine/effects/par_particles.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_holder_count.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/loa_types.h"
#include "trov/core/trov_log.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_memory.h"

// Live generator records and their bytes: raised in PAR_fn_pstLoadGenerator and lowered at the
// last release. The bytes cover the record itself, not its curves or angle sets.
PAR_st_GeneratorStats PAR_g_stGeneratorStats = {};

namespace {

// Versions that bring parts of the stream.
constexpr u32 kVersionRenderFlags = 31;  // compared with head bits 0 to 15
constexpr u32 kVersionLegacyFlags = 29;

constexpr f32 kZero[4] = {};
constexpr f32 kOne[4] = {1.0f, 0.0f, 0.0f, 0.0f};
constexpr f32 kSize[4] = {1.0f, 1.0f, 0.0f, 0.0f};
constexpr f32 kColour[4] = {1.0f, 1.0f, 1.0f, 0.0f};
constexpr f32 kDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};

// A stored curve's default value and descriptors.
struct CurveDefault {
    const f32* m_pfValue;
    u8 m_ucA, m_ucB;
};
// Indexed by view number, so the order of the entries has to follow the view enumeration.
// PAR_fn_vInitGenerator uses the value and both descriptors, ReadViewCurve only the value.
constexpr CurveDefault kDefaults[PAR_C_ulViewCount] = {
    {kColour, 1, 3}, {kColour, 1, 3}, {kSize, 3, 2}, {kSize, 3, 2}, {kOne, 4, 1},  {kOne, 4, 1},
    {kOne, 4, 1},    {kOne, 4, 1},    {kZero, 2, 3}, {kZero, 2, 3}, {kZero, 2, 3}, {kZero, 2, 3},
    {kDirection, 6, 3}, {kZero, 2, 3}, {kZero, 5, 1}, {kZero, 5, 1},
};
constexpr CurveDefault kRateDefault = {kZero, 3, 2};

bool ReadViewCurve(LOA_st_LoadBuffer* b, PAR_st_Generator* g, u32 ulView)
{
    return PAR_fn_bReadCurve(b, PAR_fn_pstViewCurve(g, ulView), kDefaults[ulView].m_pfValue);
}

// Counts in 32-bit words where LOA_fn_vSkip counts in bytes: 2 words are 8 bytes.
void Skip(LOA_st_LoadBuffer* b, u32 ulWords = 1)
{
    LOA_fn_vSkip(b, ulWords * 4);
}

void ReadFloats(LOA_st_LoadBuffer* b, f32* pf, u32 ulCount)
{
    for (u32 i = 0; i < ulCount; ++i)
        pf[i] = LOA_fn_fReadFloat(b);
}

// The references an entry names; requested once the whole entry was read.
struct References {
    BIG_Key m_ulMaterial = BIG_C_ulNoKey;
    BIG_Key m_ulMesh = BIG_C_ulNoKey;
    // Has no initialiser of its own: PAR_fn_bReadGenerator sets each entry to BIG_C_ulNoKey before
    // the stream is read.
    BIG_Key m_aulChildren[PAR_C_ulChildSlots];
    u32 m_ulChildRecords = 0;  // slots whose child record was read
};

bool NamesNothing(BIG_Key ulKey)
{
    return ulKey == 0 || ulKey == BIG_C_ulNoKey;
}

// Only a key of the expected type may fill a field: another type's object
// would be released as the wrong kind.
bool Request(BIG_Key ulKey, LOA_TypeId uwType, void** ppSlot)
{
    // A refused key leaves the slot as it was, which is why RequestReferences empties the fields
    // before it asks.
    if (NamesNothing(ulKey) || BIG_fn_uwGetKeyType(ulKey) != uwType)
        return false;
    return LOA_fn_bResolveReference(ulKey, ppSlot, 1);
}

bool RequestTexture(BIG_Key ulKey, TEX_st_Texture** ppst)
{
    const LOA_TypeId uwType = BIG_fn_uwGetKeyType(ulKey);
    // A cube texture is requested under its own type. Any other key is requested as a plain
    // texture, so a key of a foreign type fails the type test in Request.
    if (uwType != TEX_C_uwTypeCubeTexture)
        return Request(ulKey, TEX_C_uwTypeTexture, reinterpret_cast<void**>(ppst));
    return Request(ulKey, uwType, reinterpret_cast<void**>(ppst));
}

// Adds the stream's sets after those the generator holds. With 2 held and 3 read, the new array
// has room for 5 pointers and the new records go to places 2, 3 and 4.
void AppendAngleSets(PAR_st_Generator* g, LOA_st_LoadBuffer* b, u32 ulCount)
{
    // The size is computed in 64 bits, so a huge count cannot wrap round to a small size and pass
    // the test.
    if (ulCount == 0 || !LOA_fn_bFits(b, u64(ulCount) * sizeof(PAR_st_AngleSet))) {
        // Skipping one byte more than is left, say 41 of 40, drives the buffer past its end.
        // PAR_fn_bReadGenerator then sees the overrun and rejects the entry.
        if (ulCount)
            LOA_fn_vSkip(b, LOA_fn_ulRemaining(b) + 1);
        return;
    }
    const u64 ullTotal = u64(g->m_ulAngleSetCount) + ulCount;
    auto** ppst = ENG_fn_pNewZeroed16<PAR_st_AngleSet*>(ullTotal);
    if (!ppst) {
        // Out of memory, the sets are passed over so that the next field is still read from its
        // right place. The generator keeps the sets it had.
        LOA_fn_vSkip(b, ulCount * u32(sizeof(PAR_st_AngleSet)));
        return;
    }
    // Only the pointers move to the new array. The records stay where they are, so the old array
    // alone is freed.
    if (g->m_ulAngleSetCount)
        std::memcpy(ppst, g->m_pst_AngleSets, g->m_ulAngleSetCount * sizeof(PAR_st_AngleSet*));
    ENG_fn_vAlignedFree16(g->m_pst_AngleSets);
    g->m_pst_AngleSets = ppst;
    for (u32 i = 0; i < ulCount; ++i) {
        PAR_st_AngleSet stSet;
        ReadFloats(b, &stSet.m_fXMin, 6);
        // The floats are already consumed here, so a failed allocation loses this one set and the
        // stream stays in step. The count grows only for a stored record, which leaves no null
        // gaps below it.
        if (auto* pst = ENG_fn_pNewZeroed16<PAR_st_AngleSet>()) {
            *pst = stSet;
            ppst[g->m_ulAngleSetCount++] = pst;
        }
    }
}

// Flags, time and speed scale joined the record in versions 16, 22 and 26; a slot keeps its
// defaults for those its stream lacks. A version 20 record, for example, holds the flags and then
// the two rate curves.
void ReadChildRecord(PAR_st_ChildSlot* pstSlot, LOA_st_LoadBuffer* b, u32 v)
{
    if (v >= 16)
        pstSlot->m_ulFlags = LOA_fn_ulReadInt(b);
    if (v >= 22)
        pstSlot->m_fTime = LOA_fn_fReadFloat(b);
    if (v >= 26)
        pstSlot->m_fSpeedScale = LOA_fn_fReadFloat(b);
    PAR_fn_bReadCurve(b, &pstSlot->m_st_RateA, kRateDefault.m_pfValue);
    PAR_fn_bReadCurve(b, &pstSlot->m_st_RateB, kRateDefault.m_pfValue);
}

// A slot whose rates are two keys of amount 0 at both ends spawns nothing.
bool EmitsNothing(const PAR_st_ChildSlot& stSlot)
{
    // The key count is tested first, so keys 0 and 1 are read only when there are exactly two. A
    // curve with three keys of amount 0 still counts as emitting.
    for (const PAR_st_Curve* pst : {&stSlot.m_st_RateA, &stSlot.m_st_RateB})
        if (pst->m_ucCount != 2 || pst->m_pst_Keys[0].m_af_Value[0] != 0.0f || pst->m_pst_Keys[1].m_af_Value[0] != 0.0f)
            return false;
    return true;
}

// The stream as the head's version has it, into the generator; references
// are only noted.
void ReadStream(PAR_st_Generator* g, LOA_st_LoadBuffer* b, References* pstRefs)
{
    const u32 ulHead = LOA_fn_ulReadInt(b);
    const u32 v = ulHead & PAR_C_ulHeadVersionMask;
    if ((ulHead & 0xFFFF) >= kVersionRenderFlags) {
        g->m_ulRenderFlags = LOA_fn_ulReadInt(b);
        if (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) {
            // One word carries three settings: 0x00120304 gives render parameter 0x12, blend mode
            // 3 and cull mode 4.
            const u32 ulPacked = LOA_fn_ulReadInt(b);
            g->m_ulRenderParam = ulPacked >> 16;
            g->m_ucBlendMode = u8(ulPacked >> 8);
            g->m_ucCullMode = u8(ulPacked);
            if (g->m_ulRenderFlags & PAR_C_ulRenderColorTexture)
                g->m_ulColorTextureKey = LOA_fn_ulReadReference(b);
            if (g->m_ulRenderFlags & PAR_C_ulRenderNormalTexture)
                g->m_ulNormalTextureKey = LOA_fn_ulReadReference(b);
            ReadFloats(b, &g->m_ast_ShaderParams[0][0], 12);
        }
    } else {
        g->m_ulRenderFlags = 0;
        g->m_ulColorTextureKey = g->m_ulNormalTextureKey = BIG_C_ulNoKey;
    }
    // From version 7 on, extra words stand between the fields. Each one has to be skipped at its
    // exact place, or every later field would be read from the wrong position.
    const bool bSkips = v >= 7;
    const auto SkipV7 = [&] {
        if (bSkips)
            Skip(b);
    };
    const auto SkippedCurve = [&](u32 ulView) {
        SkipV7();
        ReadViewCurve(b, g, ulView);
    };
    SkipV7();
    if (v >= 2)
        AppendAngleSets(g, b, LOA_fn_ulReadInt(b));
    SkippedCurve(PAR_e_ViewSizeA);
    SkippedCurve(PAR_e_ViewSizeB);
    // The tests follow the order of fields in the stream, not the order of versions. A version 12
    // stream has these six parameters and the force and pivot values, but none of the next three
    // blocks.
    if (v >= 10)
        ReadFloats(b, g->m_af_Params, 6);
    if (v >= 9) {
        g->m_fForceScaleA = LOA_fn_fReadFloat(b);
        g->m_fForceScaleB = LOA_fn_fReadFloat(b);
        g->m_fPivotX = LOA_fn_fReadFloat(b);
        g->m_fPivotY = LOA_fn_fReadFloat(b);
    }
    if (v >= 24) {
        g->m_fForceWeight = LOA_fn_fReadFloat(b);
        g->m_fForceDamping = LOA_fn_fReadFloat(b);
    }
    if (v >= 23)
        for (PAR_st_LodLevel& st : g->m_ast_Lod) {
            st.m_ulFlags = LOA_fn_ulReadInt(b);
            st.m_fDistance = LOA_fn_fReadFloat(b);
            ReadFloats(b, st.m_af_Factor, 6);
        }
    if (v >= 13) {
        ReadFloats(b, g->m_st_LightOffset, 3);
        ReadFloats(b, g->m_st_LightColor, 3);
        g->m_fLightIntensity = LOA_fn_fReadFloat(b);
        // The stream holds the end of the range before its start.
        g->m_fLightRangeEnd = LOA_fn_fReadFloat(b);
        g->m_fLightRangeStart = LOA_fn_fReadFloat(b);
    }
    SkippedCurve(PAR_e_ViewColorA);
    SkippedCurve(PAR_e_ViewColorB);
    if (v >= 14) {
        ReadViewCurve(b, g, PAR_e_ViewIntensityA);
        ReadViewCurve(b, g, PAR_e_ViewIntensityB);
    }
    SkippedCurve(PAR_e_ViewAlphaA);
    SkippedCurve(PAR_e_ViewAlphaB);
    SkippedCurve(PAR_e_ViewDirection);
    SkipV7();
    // With default materials the stream has no material or mesh key here, whatever the head bits
    // say, and both noted keys stay empty.
    if (!(g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial)) {
        if (ulHead & PAR_C_ulHeadMaterial)
            pstRefs->m_ulMaterial = LOA_fn_ulReadReference(b);
        if (ulHead & PAR_C_ulHeadMesh)
            pstRefs->m_ulMesh = LOA_fn_ulReadReference(b);
    }
    // The word is read for every version from 7 on, and a value with all bits set means that one
    // more word follows.
    if (bSkips && LOA_fn_ulReadInt(b) == 0xFFFFFFFFu)
        Skip(b);
    ReadViewCurve(b, g, PAR_e_ViewVelocityA);
    SkippedCurve(PAR_e_ViewVelocityB);
    SkipV7();
    if (v >= 5) {
        ReadViewCurve(b, g, PAR_e_ViewAccelA);
        SkipV7();
        ReadViewCurve(b, g, PAR_e_ViewAccelB);
        SkipV7();
    }
    SkipV7();
    // The eight vectors are stored by component: element 0 of all eight in this order, then
    // element 1, then element 2. From version 7 on, two extra words follow each group.
    f32* const apfAxis[8] = {g->m_st_AxisVec0, g->m_st_AxisVec1, g->m_st_AxisVec2,  g->m_st_AxisVec3,
                             g->m_st_Offset,   g->m_st_ExtentMin, g->m_st_ExtentMax, g->m_st_ShapeAxis};
    for (u32 c = 0; c < 3; ++c) {
        for (f32* pf : apfAxis)
            pf[c] = LOA_fn_fReadFloat(b);
        if (bSkips)
            Skip(b, 2);
    }
    ReadViewCurve(b, g, PAR_e_ViewSpinA);
    SkipV7();
    ReadViewCurve(b, g, PAR_e_ViewSpinB);
    SkipV7();
    ReadViewCurve(b, g, PAR_e_ViewVectorE);
    SkipV7();
    if (v >= 3) {
        f32* const apf[6] = {&g->m_fSpinCentreMinX, &g->m_fSpinCentreMinY, &g->m_fSpinCentreMaxX,
                             &g->m_fSpinCentreMaxY, &g->m_fStartAngleMin,  &g->m_fStartAngleMax};
        for (f32* pf : apf) {
            *pf = LOA_fn_fReadFloat(b);
            SkipV7();
        }
    }
    if (v >= 4) {
        SkipV7();
        for (u32 i = 0; i < 4; ++i) {
            // These four curves fill no field, but PAR_fn_bReadCurve still has to parse them to
            // reach the data behind them. What it allocated is freed at once.
            PAR_st_Curve stObsolete = {};
            PAR_fn_bReadCurve(b, &stObsolete, kZero);
            PAR_fn_vFreeCurve(&stObsolete);
        }
        Skip(b, 2);
        SkipV7();
    }
    g->m_fRadiusMin = LOA_fn_fReadFloat(b);
    g->m_fRadiusMax = LOA_fn_fReadFloat(b);
    g->m_ulShape = LOA_fn_ulReadInt(b);
    SkipV7();
    g->m_lStoredMaxParticles = g->m_lMaxParticles = s32(LOA_fn_ulReadInt(b));
    // Each system allocates its capacity in particle records up front.
    if (g->m_lMaxParticles > PAR_C_lMostParticles) {
        Trov::LogF(Trov::LogWarning, "PAR: generator 0x%08x's capacity %ld is taken as %ld\n", g->m_ulKey,
                   static_cast<long>(g->m_lMaxParticles), static_cast<long>(PAR_C_lMostParticles));
        g->m_lStoredMaxParticles = g->m_lMaxParticles = PAR_C_lMostParticles;
    }
    g->m_fLifeMin = LOA_fn_fReadFloat(b);
    g->m_fLifeMax = LOA_fn_fReadFloat(b);
    SkipV7();
    g->m_fDelayMin = LOA_fn_fReadFloat(b);
    g->m_fDelayMax = LOA_fn_fReadFloat(b);
    g->m_ulRate = LOA_fn_ulReadInt(b);
    if (v >= 15)
        g->m_ulBurstMax = LOA_fn_ulReadInt(b);
    u32 ulFlags = LOA_fn_ulReadInt(b);
    if (v < kVersionLegacyFlags) {
        // Older streams express the emission mode through two other flags. PAR_C_ulNoSelfEmit is
        // tested first and gives burst, PAR_C_ulLifeEndsAtLastBounce gives emission from capacity,
        // and neither gives the plain rate.
        const u32 ulMode = (ulFlags & PAR_C_ulNoSelfEmit)             ? PAR_C_ulEmitBurst
                           : (ulFlags & PAR_C_ulLifeEndsAtLastBounce) ? PAR_C_ulEmitFromCapacity
                                                                      : PAR_C_ulEmitRate;
        // The mode bits are cleared before the derived mode goes in, so the two cannot mix. The
        // last-bounce and clear-on-restart bits are dropped as well, as they do not carry their
        // present meaning in such a stream.
        ulFlags = (ulFlags & ~(PAR_C_ulEmitMask | PAR_C_ulLifeEndsAtLastBounce | PAR_C_ulClearOnRestart)) | ulMode;
    }
    g->m_ulFlags = ulFlags;
    if (v >= 20)
        g->m_ulFlags2 = LOA_fn_ulReadInt(b);
    if (v >= 21)
        g->m_fMaxDistanceSq = LOA_fn_fReadFloat(b);
    if (v >= 32)
        g->m_ulImportance = LOA_fn_ulReadInt(b);
    SkipV7();
    if (v >= 6) {
        // A count far beyond the real data does not run to its end, because both loops stop once
        // the buffer is overrun.
        const u32 ulChildren = LOA_fn_ulReadInt(b);
        SkipV7();
        // Records beyond the 16 slots are read to stay in step, then dropped.
        for (u32 i = 0; i < ulChildren && !LOA_fn_bIsOverrun(b); ++i) {
            if (i < PAR_C_ulChildSlots) {
                ReadChildRecord(&g->m_ast_Children[i], b, v);
                continue;
            }
            PAR_st_ChildSlot stDropped = {};
            ReadChildRecord(&stDropped, b, v);
            PAR_fn_vFreeCurve(&stDropped.m_st_RateA);
            PAR_fn_vFreeCurve(&stDropped.m_st_RateB);
        }
        Skip(b);
        // The child keys follow in a second run after all the records, key i belonging to record
        // i. A nonzero word announces a key in the next word; a zero word has none behind it.
        for (u32 i = 0; i < ulChildren && !LOA_fn_bIsOverrun(b); ++i) {
            SkipV7();
            BIG_Key ulKey = BIG_C_ulNoKey;
            if (LOA_fn_ulReadInt(b) != 0)
                ulKey = LOA_fn_ulReadInt(b);
            SkipV7();
            if (i < PAR_C_ulChildSlots) {
                pstRefs->m_aulChildren[i] = ulKey;
                // Ends as the number of slots in use: 3 children give 3, while 20 give 16 because
                // the last four are read but not kept.
                pstRefs->m_ulChildRecords = i + 1;
            }
        }
    }
    if (v >= 8)
        g->m_fDrag = LOA_fn_fReadFloat(b);
    if (v >= 15) {
        g->m_fBounceTangent = LOA_fn_fReadFloat(b);
        g->m_fBounceNormal = LOA_fn_fReadFloat(b);
        g->m_fCollideChance = LOA_fn_fReadFloat(b);
        g->m_fBounceJitter = LOA_fn_fReadFloat(b);
    }
    if (v >= 17)
        g->m_ulMaxBounces = LOA_fn_ulReadInt(b);
    if (v >= 25)
        g->m_fCollideExtend = LOA_fn_fReadFloat(b);
    if (v >= 30)
        g->m_fSettleAccel = LOA_fn_fReadFloat(b);
    if (v >= 19) {
        g->m_ucAtlasColumns = u8(LOA_fn_ulReadInt(b));
        g->m_ucAtlasRows = u8(LOA_fn_ulReadInt(b));
        g->m_ucFrameCount = u8(LOA_fn_ulReadInt(b));
        g->m_fFramePeriodMin = LOA_fn_fReadFloat(b);
        // Versions 19 to 24 store a single frame period, which then serves as both minimum and
        // maximum.
        g->m_fFramePeriodMax = v >= 25 ? LOA_fn_fReadFloat(b) : g->m_fFramePeriodMin;
    }
    if (v >= 18) {
        g->m_fViewMargin = LOA_fn_fReadFloat(b);
        ReadFloats(b, &g->m_ast_Vec4[0][0], 16);
        g->m_ulViewMask = LOA_fn_ulReadInt(b);
    }
    if (v >= 27)
        g->m_ulForceMask = LOA_fn_ulReadInt(b);
    // The closing words fill no field: versions 6 to 27 end with one, later versions with three.
    // Skipping them still matters, since the overrun test after the read covers them too.
    if (v >= 28)
        Skip(b, 2);
    if (v >= 6)
        Skip(b);
}

// Nulls each field after its release, so a second call gives nothing back twice. Child generators
// are not covered; RequestReferences and PAR_fn_vReleaseGenerator handle those.
void ReleaseReferences(PAR_st_Generator* g)
{
    MAT_fn_lReleaseMaterial(g->m_pst_Material);
    g->m_pst_Material = nullptr;
    if (g->m_pst_Mesh)
        GDRV_fn_vReleaseMesh(g->m_pst_Mesh);
    g->m_pst_Mesh = nullptr;
    for (TEX_st_Texture** ppst : {&g->m_pst_ColorTexture, &g->m_pst_NormalTexture}) {
        if (*ppst)
            TEX_fn_vReleaseTexture(*ppst);
        *ppst = nullptr;
    }
}

// Requests what a whole entry names; whether the generator draws with a
// material of its own or the default materials (the material result).
bool RequestReferences(PAR_st_Generator* g, const References& stRefs)
{
    // A generator read again lets go of what its last read named.
    ReleaseReferences(g);
    // The flag decides, not the key, because a key is read from the stream only when its flag is
    // set.
    if (g->m_ulRenderFlags & PAR_C_ulRenderColorTexture)
        RequestTexture(g->m_ulColorTextureKey, &g->m_pst_ColorTexture);
    if (g->m_ulRenderFlags & PAR_C_ulRenderNormalTexture)
        RequestTexture(g->m_ulNormalTextureKey, &g->m_pst_NormalTexture);
    bool bMaterial = (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) != 0;
    if (!bMaterial)
        bMaterial = Request(stRefs.m_ulMaterial, MAT_C_uwTypeMaterial, reinterpret_cast<void**>(&g->m_pst_Material));
    // A mesh that cannot be had does not change the result; only the material counts for it.
    Request(stRefs.m_ulMesh, GDRV_C_uwTypeMesh, reinterpret_cast<void**>(&g->m_pst_Mesh));
    for (u32 i = 0; i < stRefs.m_ulChildRecords; ++i) {
        PAR_st_ChildSlot& stSlot = g->m_ast_Children[i];
        if (stSlot.m_pst_Child) {
            PAR_fn_vReleaseGenerator(stSlot.m_pst_Child);
            stSlot.m_pst_Child = nullptr;
        }
        // A generator that held itself would never reach its last release.
        if (stRefs.m_aulChildren[i] != g->m_ulKey)
            Request(stRefs.m_aulChildren[i], PAR_C_uwTypeGenerator, reinterpret_cast<void**>(&stSlot.m_pst_Child));
    }
    return bMaterial;
}

// A child matters only if its slot names a key and its rates can spawn something. No children at
// all also counts as idle.
bool ChildrenIdle(const PAR_st_Generator* g, const References& stRefs)
{
    for (u32 i = 0; i < stRefs.m_ulChildRecords; ++i)
        if (!NamesNothing(stRefs.m_aulChildren[i]) && !EmitsNothing(g->m_ast_Children[i]))
            return false;
    return true;
}

void FreeMessages(PAR_st_Generator* g)
{
    for (char*& sz : g->m_aszMessages) {
        ENG_fn_vAlignedFree16(sz);
        sz = nullptr;
    }
}

}  // namespace

// PAR_fn_vInitGenerator copies this running total into a new generator's material stamp.
void PAR_fn_vAddParticleSettingsChanges(u32 ulCount)
{
    PAR_g_ulParticleSettingsChanges += ulCount;
}

void PAR_fn_vRegisterEffectTypes()
{
    LOA_fn_lRegisterType(&PAR_fn_pstLoadGenerator, PAR_C_uwTypeGenerator);
    LOA_fn_lRegisterType(&PAR_fn_pstLoadEffectList, PAR_C_uwTypeEffectList);
    LOA_fn_lRegisterType(&ENV_fn_pstLoadTerrainSector, ENV_C_uwTypeTerrainSector);
    ENV_fn_vRegisterDustFXTypes();
    ENV_fn_vRegisterSuperTextureType();
}

// Sets the values a generator has where its stream is silent. It releases nothing and simply
// overwrites child pointers and packed views, so it is meant for a fresh or cleared record.
void PAR_fn_vInitGenerator(PAR_st_Generator* g)
{
    for (u32 v = 0; v < PAR_C_ulViewCount; ++v)
        PAR_fn_bSetDefaultCurve(PAR_fn_pstViewCurve(g, v), kDefaults[v].m_pfValue, kDefaults[v].m_ucA,
                                kDefaults[v].m_ucB);
    for (PAR_st_LodLevel& st : g->m_ast_Lod) {
        st.m_ulFlags = 0;
        st.m_fDistance = 1.0f;
        for (f32& f : st.m_af_Factor)
            f = 1.0f;
    }
    for (PAR_st_ChildSlot& st : g->m_ast_Children) {
        st.m_ulFlags = 0;
        st.m_fTime = 0.0f;
        st.m_fSpeedScale = 1.0f;
        st.m_pst_Child = nullptr;
        PAR_fn_bSetDefaultCurve(&st.m_st_RateA, kRateDefault.m_pfValue, kRateDefault.m_ucA, kRateDefault.m_ucB);
        PAR_fn_bSetDefaultCurve(&st.m_st_RateB, kRateDefault.m_pfValue, kRateDefault.m_ucA, kRateDefault.m_ucB);
    }
    g->m_ucDrawState = 0;
    std::memset(g->m_ast_Views, 0, sizeof g->m_ast_Views);
    g->m_bCurvesPacked = 0;
    g->m_fPivotX = g->m_fPivotY = 0.5f;
    std::memset(g->m_st_AxisVec0, 0, sizeof g->m_st_AxisVec0);
    std::memset(g->m_st_AxisVec1, 0, sizeof g->m_st_AxisVec1);
    std::memset(g->m_st_AxisVec2, 0, sizeof g->m_st_AxisVec2);
    std::memset(g->m_st_AxisVec3, 0, sizeof g->m_st_AxisVec3);
    constexpr f32 kParams[6] = {0.0f, 0.0f, 0.0f, 0.0f, 0.001f, 0.001f};
    std::memcpy(g->m_af_Params, kParams, sizeof kParams);
    g->m_fForceScaleA = g->m_fForceScaleB = 0.0f;
    g->m_fForceWeight = 1.0f;
    g->m_fForceDamping = 0.0f;
    g->m_fSpinCentreMinX = g->m_fSpinCentreMinY = g->m_fSpinCentreMaxX = g->m_fSpinCentreMaxY = 0.0f;
    g->m_fStartAngleMin = g->m_fStartAngleMax = 0.0f;
    g->m_fRadiusMin = g->m_fRadiusMax = 1.0f;
    g->m_ulShape = 0;
    // Gives the shape axis (0, 0, 1, 0), both extents 1 in all four components, and zero offsets.
    for (u32 c = 0; c < 4; ++c) {
        g->m_st_Offset[c] = 0.0f;
        g->m_st_ExtentMin[c] = g->m_st_ExtentMax[c] = 1.0f;
        g->m_st_ShapeAxis[c] = c == 2 ? 1.0f : 0.0f;
        g->m_st_LightOffset[c] = 0.0f;
    }
    std::memset(g->m_st_LightColor, 0, sizeof g->m_st_LightColor);
    g->m_fLightIntensity = 0.0f;
    g->m_fLightRangeEnd = 5.0f;
    g->m_fLightRangeStart = 3.0f;
    g->m_ulModeWord = 0;
    g->m_fBounceTangent = g->m_fBounceNormal = g->m_fCollideChance = 1.0f;
    g->m_fBounceJitter = 0.0f;
    g->m_ulMaxBounces = 1;
    g->m_fCollideExtend = 0.0f;
    g->m_ucAtlasColumns = g->m_ucAtlasRows = g->m_ucFrameCount = 1;
    g->m_fFramePeriodMin = g->m_fFramePeriodMax = 0.0f;
    g->m_ulImportance = 0;
    g->m_lMaxParticles = g->m_lStoredMaxParticles = 100;
    g->m_fLifeMin = 1.0f;
    g->m_fLifeMax = 2.0f;
    g->m_fDrag = 0.0f;
    g->m_fDelayMin = 0.0f;
    g->m_fDelayMax = 0.1f;
    // A stream below version 15 has no burst maximum and keeps this 10, whatever rate it stores.
    g->m_ulRate = g->m_ulBurstMax = 10;
    g->m_ulFlags = PAR_C_ulEmitFromCapacity;
    g->m_ulFlags2 = 0;
    g->m_fViewMargin = 10.0f;
    g->m_fMaxDistanceSq = 20000.0f;
    std::memset(g->m_ast_Vec4, 0, sizeof g->m_ast_Vec4);
    g->m_ulViewMask = 1;
    g->m_bChildCountKnown = 0;
    g->m_ulChildSlots = PAR_C_ulChildSlots;
    g->m_ulForceMask = 0xFFFFFFFFu;
    g->m_fSettleAccel = 3.0f;
    g->m_ulMaterialStamp = PAR_g_ulParticleSettingsChanges;
    g->m_ulRenderFlags = g->m_ulRenderParam = 0;
    g->m_ucBlendMode = g->m_ucCullMode = 0;
    g->m_ulColorTextureKey = g->m_ulNormalTextureKey = BIG_C_ulNoKey;
    std::memset(g->m_ast_ShaderParams, 0, sizeof g->m_ast_ShaderParams);
    // Index -1 stands for no default material chosen yet.
    g->m_lDefaultMaterial = -1;
    g->m_bVerdictKept = 0;
}

bool PAR_fn_bReadGenerator(PAR_st_Generator* g, LOA_st_LoadBuffer* b, s32)
{
    PAR_fn_vFreePackedViews(g);
    // Streams below version 27 have no force mask, so a record that is read again must get all
    // bits back first.
    g->m_ulForceMask = 0xFFFFFFFFu;
    g->m_bCurvesPacked = 0;
    References stRefs;
    for (BIG_Key& ulKey : stRefs.m_aulChildren)
        ulKey = BIG_C_ulNoKey;
    ReadStream(g, b, &stRefs);
    // A field beyond the entry's data: nothing is requested and the caller
    // drops the generator.
    if (LOA_fn_bIsOverrun(b))
        return false;
    const bool bMaterial = RequestReferences(g, stRefs);
    PAR_fn_vFinishRead(g);
    // With neither a material nor a child that can spawn, the generator is switched off: it does
    // not emit by itself and its capacity becomes 0. One child with a nonzero rate is enough to
    // keep the stored capacity.
    if (!bMaterial && ChildrenIdle(g, stRefs)) {
        g->m_ulFlags |= PAR_C_ulNoSelfEmit;
        g->m_lMaxParticles = g->m_lStoredMaxParticles = 0;
    }
    // These cached answers rest on the material and children that were just replaced, so they are
    // dropped and worked out again when next asked for.
    g->m_ucDrawState = 0;
    g->m_lDefaultMaterial = -1;
    g->m_bVerdictKept = 0;
    g->m_bChildCountKnown = 0;
    g->m_ulChildSlots = PAR_C_ulChildSlots;
    return true;
}

// Reads from the load buffer of the entry that is open at the moment, so the caller has to open
// the right one first, as PAR_fn_pstLoadGenerator does. False means no buffer or an entry that
// overran its data.
bool PAR_fn_bReloadGenerator(PAR_st_Generator* g, s32 lIndex)
{
    PAR_fn_vFreePackedViews(g);
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    return pBuffer && PAR_fn_bReadGenerator(g, pBuffer, lIndex);
}

void* PAR_fn_pstLoadGenerator(s32 lIndex, void*, u32, u32)
{
    if (BIG_fn_ulOpenEntry(lIndex) == 0)
        return nullptr;
    auto* g = ENG_fn_pNewZeroed16<PAR_st_Generator>();
    if (!g)
        return nullptr;
    ++PAR_g_stGeneratorStats.m_ulGenerators;
    PAR_g_stGeneratorStats.m_ulGeneratorBytes += sizeof(PAR_st_Generator);
    PAR_fn_vInitGenerator(g);
    PAR_fn_vInitOrientationTable();
    g->m_uwRefCount = 0;
    // The key has to be set before the read: RequestReferences compares child keys with it, and
    // the capacity warning prints it.
    g->m_ulKey = BIG_fn_ulIndexToKey(lIndex);
    if (!PAR_fn_bReloadGenerator(g, lIndex)) {
        LOA_fn_vReportDamagedEntry(lIndex, PAR_C_uwTypeGenerator);
        // The holder count is still 0, so this release destroys the half-read generator at once
        // and takes it out of the statistics again.
        PAR_fn_vReleaseGenerator(g);
        return nullptr;
    }
    return g;
}

void PAR_fn_vClearGenerator(PAR_st_Generator* g)
{
    for (u32 v = 0; v < PAR_C_ulViewCount; ++v)
        PAR_fn_vFreeCurve(PAR_fn_pstViewCurve(g, v));
    ReleaseReferences(g);
    for (PAR_st_ChildSlot& st : g->m_ast_Children) {
        PAR_fn_vFreeCurve(&st.m_st_RateA);
        PAR_fn_vFreeCurve(&st.m_st_RateB);
        // Wipes the child pointer without releasing the child. PAR_fn_vReleaseGenerator has
        // released the children by then, and any other caller has to do the same first.
        st = {};
    }
    for (u32 i = 0; i < g->m_ulAngleSetCount; ++i)
        ENG_fn_vAlignedFree16(g->m_pst_AngleSets[i]);
    ENG_fn_vAlignedFree16(g->m_pst_AngleSets);
    g->m_pst_AngleSets = nullptr;
    g->m_ulAngleSetCount = 0;
    PAR_fn_vFreePackedViews(g);
    g->m_ulColorTextureKey = g->m_ulNormalTextureKey = BIG_C_ulNoKey;
    g->m_lDefaultMaterial = -1;
    g->m_bVerdictKept = 0;
    FreeMessages(g);
}

// Adds the given number of holders in one step. A null generator gives false, as does a refusal by
// the counter.
bool PAR_fn_bHoldGenerator(PAR_st_Generator* g, u16 uwHolders)
{
    static ENG_st_HolderKind s_stKind("PAR: generator");
    return g && ENG_fn_bTakeHolders(&g->m_uwRefCount, uwHolders, &s_stKind);
}

void PAR_fn_vReleaseGenerator(PAR_st_Generator* g)
{
    if (!g)
        return;
    // With 2 holders the count drops to 1 and the generator lives on; with 1 it drops to 0 and is
    // destroyed below. A count already at 0 is not lowered, since it would wrap round, and leads
    // to destruction too.
    if (g->m_uwRefCount > 0 && --g->m_uwRefCount != 0)
        return;
    for (PAR_st_ChildSlot& st : g->m_ast_Children) {
        PAR_st_Generator* pstChild = st.m_pst_Child;
        // The slot is emptied before the child goes, so it does not point at a generator that may
        // be freed in the call.
        st.m_pst_Child = nullptr;
        PAR_fn_vReleaseGenerator(pstChild);
    }
    PAR_fn_vClearGenerator(g);
    // Must come before the memory is freed, so that the key manager is not left with a pointer to
    // a dead object.
    BIG_fn_bForgetObject(g);
    --PAR_g_stGeneratorStats.m_ulGenerators;
    PAR_g_stGeneratorStats.m_ulGeneratorBytes -= sizeof(PAR_st_Generator);
    ENG_fn_vAlignedFree16(g);
}

void PAR_fn_vCountChildSlots(PAR_st_Generator* g)
{
    if (g->m_bChildCountKnown)
        return;
    // Marked first: a generator that names itself as a child ends here.
    g->m_bChildCountKnown = 1;
    u32 ulSlots = 0;
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i)
        if (PAR_st_Generator* pstChild = g->m_ast_Children[i].m_pst_Child) {
            PAR_fn_vCountChildSlots(pstChild);
            // The result is the highest used slot plus one, not the number of children: children
            // in slots 0 and 3 give 4. Loops up to this count therefore reach every child, but
            // still meet empty slots.
            ulSlots = i + 1;
        }
    g->m_ulChildSlots = ulSlots;
}

// Answers 1 when the generator or some generator below it has a material to draw with, else 2. A
// stored 0 means not worked out yet.
s8 PAR_fn_cGetDrawState(PAR_st_Generator* g)
{
    // Emission on the update workers and the dust task ask at the same time;
    // each works out the same answer.
    std::atomic_ref<u8> oState(g->m_ucDrawState);
    if (const u8 uc = oState.load(std::memory_order_relaxed))
        return s8(uc);
    // The validation forgets the cached state: it runs before the state is set.
    const bool bDefault = (g->m_ulRenderFlags & PAR_C_ulRenderDefaultMaterial) != 0;
    const s32 lIndex = bDefault ? PAR_fn_lKeptVerdict(g) : -1;
    // Set before the children are asked, so that a cycle of children ends.
    oState.store(2, std::memory_order_relaxed);
    bool bDrawable = bDefault ? PAR_fn_pstGetDefaultMaterialAt(lIndex) != nullptr : g->m_pst_Material != nullptr;
    // Children are asked only while nothing drawable was found, and the first that answers 1 ends
    // the search. A generator without a material but with one drawable child is so drawable
    // itself. One met again through a cycle answers 2 for the moment and adds nothing.
    for (u32 i = 0; i < PAR_C_ulChildSlots && !bDrawable; ++i)
        if (PAR_st_Generator* pstChild = g->m_ast_Children[i].m_pst_Child)
            bDrawable = PAR_fn_cGetDrawState(pstChild) == 1;
    oState.store(bDrawable ? 1 : 2, std::memory_order_relaxed);
    return bDrawable ? 1 : 2;
}
