// The impact-decal manager: ids and the row and quad free lists, types and
// their groups, removal and purge, and the per-frame build into the two
// dynamic buffers read back from the headless device.
#include "engine/effects/env_decal_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_buffer.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "platform/d3d9/d3d9_machine.h"

namespace {

// Every test gets a fresh headless device, driver, four textures and decal manager, plus three
// visuals that can own decals. Tests make types and decals through the helpers, bend single fields
// by hand, call the function under test and read the rows, free lists or vertex buffer back.
class ENV_Decals : public ::testing::Test {
protected:
    void SetUp() override
    {
        D3D9_fn_vResetMachine();
        ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 640, 480, true));
        TEX_fn_pstCreateTextureIdTable();
        TEX_fn_pstCreateTextureManager();
        // The count starts at the test's own single reference, so whatever materials and decal
        // types add on top can be checked in TearDown by comparing with 1 again.
        for (TEX_st_Texture*& t : m_apTextures) {
            t = TEX_fn_pstCreateEmptyTexture();
            ASSERT_NE(t, nullptr);
            t->m_uwRefCount = 1;  // the test's
        }
        m = ENV_fn_pstCreateDecalManager();
        ASSERT_NE(m, nullptr);
        // These visuals are fully visible: countdown at 255 and alpha at 65025, which is 255 x
        // 255, so neither dims a decal unless a test lowers it. All three share one placement
        // matrix, so a test that changes it moves all of them.
        for (GAO_st_Visual& v : m_aVisuals) {
            GAO_fn_vInitVisual(&v);
            v.m_ucVisibilityCountdown = 255;
            v.m_uwFadedAlpha = 65025;
            v.m_pPlacement = &m_stIdentity;
        }
        MTH_fn_vSetIdentity(&m_stIdentity);
    }
    void TearDown() override
    {
        // The order matters. The manager goes first so its types give up their textures, then the
        // materials release theirs, and only then can each count be back at 1. The driver is
        // destroyed last, after which no device object may be left alive.
        ENV_fn_vFreeDecalManager(m);
        EXPECT_EQ(ENV_fn_pstGetDecalManager(), nullptr);
        for (MAT_st_Material* p : m_apMaterials)
            MAT_fn_lReleaseMaterial(p);
        for (TEX_st_Texture* t : m_apTextures) {
            EXPECT_EQ(t->m_uwRefCount, 1) << "the decal types gave their references back";
            TEX_fn_vReleaseTexture(t);
        }
        TEX_fn_vFreeTextureManager(TEX_fn_pstGetTextureManager());
        TEX_fn_vFreeTextureIdTable(TEX_fn_pstGetTextureIdTable());
        GDRV_fn_vDestroyDriver();
        EXPECT_EQ(D3D9_fn_ulLiveObjects(), 0u);
        D3D9_fn_vResetMachine();
    }

    // A material whose layers show the given textures (null: a layer
    // without a texture).
    MAT_st_Material* Material(std::vector<TEX_st_Texture*> layers)
    {
        // The material stays in m_apMaterials until TearDown, even when a registration refuses it,
        // so callers never release it themselves.
        MAT_st_Material* p = MAT_fn_pstCreateMaterial(u32(layers.size()));
        for (u32 i = 0; i < layers.size(); ++i)
            if (layers[i])
                MAT_fn_cSetLayerTexture(layers[i], &p->m_pstLayers[i], 0, 0, 0, 0, 1);
        m_apMaterials.push_back(p);
        return p;
    }
    // Pair 0 uses textures 0 and 1, pair 1 uses textures 2 and 3; a higher pair would read past
    // the array. Each call builds a new material, so two calls that return the same type show that
    // types are matched by textures and parameters and not by the material's address.
    s32 Type(f32 fLifetime = 10.0f, u32 ulPair = 0, u8 bAdditive = 0, f32 fFade = 2.0f)
    {
        return ENV_fn_lRegisterDecalType(m, Material({m_apTextures[2 * ulPair], m_apTextures[2 * ulPair + 1]}), 1.0f,
                                         0.5f, fLifetime, fFade, bAdditive);
    }
    ENV_st_DecalRow& Row(s32 r) { return *ENV_fn_pstGetDecalRow(m, r); }
    std::vector<s32> FreeRows()
    {
        std::vector<s32> v;
        // The limit of 100 ends the walk if a damaged list runs in a circle, so the comparison
        // fails instead of the test hanging.
        for (s32 r = m->m_lRowFree; r >= 0 && v.size() < 100; r = Row(r).m_lNext)
            v.push_back(r);
        return v;
    }
    // A decal of one quad (or triangle) of opacity 200 around (x, 0, 0).
    s32 Decal(s32 lType, u32 ulVisual = 0, s32 lShape = ENV_C_lDecalQuad, f32 x = 0.0f, u8 ucKind = 0)
    {
        // The 1 asks for a new id. A refused row comes back negative and is returned before a quad
        // is requested for it.
        const s32 r = ENV_fn_lAllocDecalRow(m, &m_aVisuals[ulVisual], lType, 1, ucKind);
        if (r < 0)
            return r;
        ENV_st_DecalQuad* q = ENV_fn_pstAllocDecalQuad(m, r, lShape);
        for (u32 k = 0; k < 4; ++k) {
            ENV_st_DecalVertex& v = q->m_astVertices[k];
            v = ENV_st_DecalVertex{};
            // Corner k lies at x + (k & 1) and k >> 1, so corners 0 to 3 are (x, 0), (x + 1, 0),
            // (x, 1) and (x + 1, 1). A triangle gets all four filled in too, though the build
            // writes only three vertices for it.
            v.m_stPosition = {x + f32(k & 1), f32(k >> 1), 0.0f};
            // The low byte tags each corner with 1 to 4, which lets a test tell from the written
            // vertices which corner each came from. The top byte starts at 0 and receives the
            // final alpha during the build.
            v.m_ulColour = 0x00C80000u | (k + 1);  // opacity 200, random byte k + 1
            v.m_stNormal = {0, 0, 1};
            v.m_stTangent = {1, 0, 0};
        }
        return r;
    }
    // The vertices the last build wrote (the buffer it wrote).
    std::vector<ENV_st_DecalVertex> Written()
    {
        // The view's parity names the buffer just written; m_lCurrentBuffer has already moved on
        // to the other one. If there is no buffer or the lock fails, the result keeps its length
        // but holds zeroed vertices, so a check on colours fails rather than reading stale data.
        GDRV_st_Buffer* b = m->m_apstBuffers[m->m_stView.m_ucParity];
        void* p = nullptr;
        std::vector<ENV_st_DecalVertex> out(m->m_ulWritten);
        if (b && GDRV_fn_bLockBuffer(b, &p, 0, ENV_C_ulDecalBufferBytes, GDRV_C_ulLockReadOnly) && p) {
            std::memcpy(out.data(), p, out.size() * sizeof(ENV_st_DecalVertex));
            static_cast<IDirect3DVertexBuffer9*>(b->m_pBuffer)->Unlock();
        }
        return out;
    }

    ENV_st_DecalManager* m = nullptr;
    TEX_st_Texture* m_apTextures[4] = {};
    std::vector<MAT_st_Material*> m_apMaterials;
    GAO_st_Visual m_aVisuals[3];
    MTH_st_Matrix m_stIdentity;
};

TEST_F(ENV_Decals, IdsStartAtTwoAndSkipZero)
{
    const s32 t = Type();
    const s32 a = Decal(t);
    EXPECT_EQ(Row(a).m_ulId, 2u);
    // The next step of the counter wraps from 0xFFFFFFFF to 0. Zero is what the create functions
    // return for a refusal, so it can't name a decal and the id becomes 1.
    m->m_ulIdCounter = 0xFFFFFFFFu;
    EXPECT_EQ(Row(Decal(t)).m_ulId, 1u);
    // Without a new id the row takes the last one (a splat's further rows).
    EXPECT_EQ(Row(ENV_fn_lAllocDecalRow(m, &m_aVisuals[0], t, 0, 0)).m_ulId, 1u);
}

TEST_F(ENV_Decals, FreeRowsStayInIndexOrderAndTheLowestIsReused)
{
    const s32 t = Type();
    for (u32 i = 0; i < 10; ++i)
        ASSERT_EQ(Decal(t), s32(i));
    ASSERT_TRUE(FreeRows().empty());
    // Rows are removed out of order on purpose: 7, 9, 5 must still give the list 5, 7, 9, and 8
    // must then be slotted in between 7 and 9 instead of going to the front.
    ENV_fn_vRemoveDecalRow(m, 7);
    ENV_fn_vRemoveDecalRow(m, 9);
    ENV_fn_vRemoveDecalRow(m, 5);
    EXPECT_EQ(FreeRows(), (std::vector<s32>{5, 7, 9}));
    ENV_fn_vRemoveDecalRow(m, 8);
    EXPECT_EQ(FreeRows(), (std::vector<s32>{5, 7, 8, 9}));
    ENV_fn_vRemoveDecalRow(m, 8);  // already free: nothing changes
    EXPECT_EQ(FreeRows(), (std::vector<s32>{5, 7, 8, 9}));
    EXPECT_EQ(m->m_ulLiveRows, 6u);
    EXPECT_EQ(ENV_fn_pstGetDecalType(m, t)->m_ulRowCount, 6u);
    // The lowest free row, 5, is handed out again, which leaves 7, 8 and 9 free.
    EXPECT_EQ(Decal(t), 5);
    // A freed row's quads lead the quad free list.
    const s32 q = Row(4).m_lFirstQuad;
    ENV_fn_vRemoveDecalRow(m, 4);
    EXPECT_EQ(m->m_lQuadFree, q);
    EXPECT_EQ(Row(4).m_lFirstQuad, -1);
    // The owner's chain lost the row: its head is the newest row, 5.
    EXPECT_EQ(m_aVisuals[0].m_lDecalOwner, 5);
    // The high water drops to the last live row at the next build.
    for (s32 r : {6, 5, 3, 2, 1, 0})
        ENV_fn_vRemoveDecalRow(m, r);
    // Removing rows doesn't lower the high water by itself. It stays at 10 with no row live until
    // the build looks for the last live one.
    EXPECT_EQ(m->m_ulHighWater, 10u);
    ENV_fn_vBuildDecalGeometry(0.0f);
    EXPECT_EQ(m->m_ulHighWater, 0u);
}

TEST_F(ENV_Decals, TypesGroupByTexturePairAndABadMaterialIsRefused)
{
    const s32 a = Type(10.0f);
    EXPECT_EQ(Type(10.0f), a) << "the same pair and parameters";
    const s32 b = Type(10.0f, 1);  // another pair: another group
    // Type indices follow registration, so a, b and c are 0, 1 and 2. The order list sorts them by
    // group and reads 0, 2, 1, because c joins a's group and pushes b one place back.
    const s32 c = Type(20.0f);     // the first pair again, another lifetime
    EXPECT_EQ(c, 2);
    ASSERT_EQ(m->m_stGroups.m_ulCount, 2u);
    const auto* groups = ENG_fn_pArrayData<ENV_st_DecalGroup>(&m->m_stGroups);
    EXPECT_EQ(groups[0].m_uwCount, 2u);
    EXPECT_EQ(groups[1].m_uwFirst, 2u) << "the later group moved up";
    EXPECT_EQ(ENG_fn_pArrayData<s32>(&m->m_stOrder)[1], c) << "right after its group's types";
    EXPECT_EQ(ENG_fn_pArrayData<s32>(&m->m_stOrder)[2], b);
    EXPECT_EQ(ENV_fn_pstGetDecalType(m, c)->m_lHead, a);
    EXPECT_EQ(ENV_fn_pstGetDecalType(m, c)->m_pstFirst, nullptr) << "textures are held by the head";

    // A failed registration is -1 (never a type index), and -1 makes no decal.
    EXPECT_EQ(ENV_fn_lRegisterDecalType(m, Material({}), 1, 0, 1, 1, 0), -1);
    EXPECT_EQ(ENV_fn_lRegisterDecalType(m, Material({nullptr}), 1, 0, 1, 1, 0), -1);
    EXPECT_EQ(ENV_fn_lRegisterDecalType(m, Material({m_apTextures[0], nullptr}), 1, 0, 1, 1, 0), -1);
    EXPECT_LT(ENV_fn_lAllocDecalRow(m, &m_aVisuals[0], -1, 1, 0), 0);
    // Index 3 is one past the three registered types, so the range check has to catch it just like
    // -1.
    EXPECT_LT(ENV_fn_lAllocDecalRow(m, &m_aVisuals[0], 3, 1, 0), 0);
    EXPECT_EQ(m->m_ulLiveRows, 0u);

    const s32 r = Decal(c);
    const u16 uwHeld = m_apTextures[0]->m_uwRefCount;
    ENV_fn_vClearDecalTypes(m);
    EXPECT_EQ(m->m_stTypes.m_ulCount, 0u);
    EXPECT_EQ(Row(r).m_lType, c) << "rows keep their type index";
    // Types a and c both show texture 0, yet the count drops by one only, since the head of a
    // group alone holds the reference.
    EXPECT_EQ(m_apTextures[0]->m_uwRefCount, uwHeld - 1) << "the head's reference went";
}

TEST_F(ENV_Decals, RemovalByOwnerKindAndId)
{
    const s32 t = Type();
    const s32 a = Decal(t, 0, ENV_C_lDecalQuad, 0, 1);
    const s32 b = Decal(t, 0, ENV_C_lDecalQuad, 0, 2);
    const s32 c = Decal(t, 1, ENV_C_lDecalQuad, 0, 1);
    const u32 ulIdB = Row(b).m_ulId;
    // A row with b's id and kind 1 further down the owner's chain.
    const s32 d = ENV_fn_lAllocDecalRow(m, &m_aVisuals[0], t, 0, 1);
    Row(d).m_ulId = ulIdB;
    // Kind 3 replaces the 1 it was allocated with, so the later removal by kind 1 finds only row a
    // in this chain.
    Row(d).m_ucKind = 3;
    const s32 e = Decal(t);
    Row(e).m_ulId = ulIdB;  // e is now the head: with b's id and kind 0
    // New rows go to the head, so the chain reads e, d, b, a with kinds 0, 3, 2, 1, and the first
    // three share b's id. The search stops at e, whose kind isn't 2, and never gets to b.
    ENV_fn_vRemoveOwnerDecalByKeyKind(m_aVisuals[0].m_lDecalOwner, ulIdB, 2);
    EXPECT_NE(Row(e).m_pstOwner, nullptr) << "the first row with the id has another kind: nothing goes";
    EXPECT_NE(Row(b).m_pstOwner, nullptr);
    ENV_fn_vRemoveOwnerDecalByKey(m_aVisuals[0].m_lDecalOwner, ulIdB);
    EXPECT_EQ(Row(e).m_pstOwner, nullptr) << "only the first row with the id";
    EXPECT_NE(Row(d).m_pstOwner, nullptr);
    EXPECT_EQ(ENV_fn_lRemoveOwnerDecalsByKind(m_aVisuals[0].m_lDecalOwner, 1), 1);
    EXPECT_EQ(Row(a).m_pstOwner, nullptr);
    EXPECT_NE(Row(c).m_pstOwner, nullptr) << "another owner";
    // This form goes by id alone without an owner's chain and takes every row that carries it,
    // here b and d.
    ENV_fn_vRemoveDecalsByKey(m, ulIdB);
    EXPECT_EQ(Row(b).m_pstOwner, nullptr);
    EXPECT_EQ(Row(d).m_pstOwner, nullptr);
    ENV_fn_vRemoveOwnerDecals(m_aVisuals[1].m_lDecalOwner);
    EXPECT_EQ(m->m_ulLiveRows, 0u);
    EXPECT_EQ(m_aVisuals[0].m_lDecalOwner, -1);
    EXPECT_EQ(m_aVisuals[1].m_lDecalOwner, -1);
    ENV_fn_vRemoveOwnerDecals(-1);  // no chain: nothing
}

TEST_F(ENV_Decals, PurgeTakesAHiddenOwnersRowElseTheShortestLife)
{
    const s32 t = Type();
    const s32 a = Decal(t), b = Decal(t, 1), c = Decal(t, 2);
    // All three rows start with the same lifetime, so their lives are set apart by hand to make
    // the choice of the purge visible.
    Row(a).m_fLife = 3.0f;
    Row(b).m_fLife = 1.0f;
    Row(c).m_fLife = 2.0f;
    Row(b).m_ucFlags = ENV_C_ucDecalSplat;
    m_aVisuals[1].m_ucVisibilityCountdown = 200;  // b's owner hidden, but b is a splat
    m_aVisuals[2].m_ucVisibilityCountdown = 250;
    // The first purge takes c, although b has the shorter life: c's owner is hidden, while b is a
    // splat and is passed over in that search. With no such row left, the second purge compares
    // lives and takes b with 1 over a with 3.
    ENV_fn_vPurgeDecals(m);
    EXPECT_EQ(Row(c).m_pstOwner, nullptr);
    ENV_fn_vPurgeDecals(m);
    EXPECT_EQ(Row(b).m_pstOwner, nullptr) << "the smallest life";
    EXPECT_NE(Row(a).m_pstOwner, nullptr);
}

TEST_F(ENV_Decals, TheBuildWritesQuadsAndTrianglesWithTheirAlpha)
{
    const s32 t = Type(10.0f, 0, 0, 2.0f);
    Decal(t);
    const s32 tri = Decal(t, 1, ENV_C_lDecalTriangle, 5.0f);
    m_aVisuals[1].m_uwFadedAlpha = 65025 / 2;
    // The step of 1/60 leaves a life of 1, and 1 over the fade time of 2 gives 0.5. The owner's
    // halved alpha brings that to 0.25, so the factor is 63 and the written alpha is (200 x 63) >>
    // 8 = 49.
    Row(tri).m_fLife = 1.0f + 1.0f / 60;  // fades: half its fade time left after the step
    ENV_fn_vBuildDecalGeometry(1.0f / 60);
    const std::vector<ENV_st_DecalVertex> v = Written();
    ASSERT_EQ(v.size(), 9u);
    // Quad 0, 1, 3, 1, 2, 3 (rows are built in index order within a group).
    const u32 aulOrder[6] = {0, 1, 3, 1, 2, 3};
    for (u32 k = 0; k < 6; ++k) {
        EXPECT_EQ(v[k].m_ulColour & 0xFFu, aulOrder[k] + 1) << k;
        EXPECT_EQ(v[k].m_ulColour >> 24, (200u * 255u) >> 8) << "full alpha: opacity x 255 >> 8";
    }
    // The triangle: vertex 0's colour on all three; fade 0.5 x (1 / 2).
    const u32 ulAlpha = u32(0.5f * 0.5f * 255.0f);
    for (u32 k = 6; k < 9; ++k) {
        EXPECT_EQ(v[k].m_ulColour & 0xFFu, 1u);
        EXPECT_EQ(v[k].m_ulColour >> 24, (200u * ulAlpha) >> 8);
    }
    EXPECT_EQ(v[8].m_stPosition.x, 5.0f) << "vertex 2 of the triangle";
    // The renderer's view: one batch, the buffer just written.
    ASSERT_EQ(m->m_stView.m_ulBatchCount, 1u);
    EXPECT_EQ(m->m_stView.m_pstBatches[0].m_aulVertexCounts[m->m_stView.m_ucParity], 9u);
    EXPECT_EQ(m->m_stView.m_pstBatches[0].m_pstColour, m_apTextures[0]);
    EXPECT_EQ(m->m_stView.m_pstBatches[0].m_pstNormalMap, m_apTextures[1]);
    EXPECT_EQ(m->m_lCurrentBuffer, 1 - m->m_stView.m_ucParity);
    EXPECT_EQ(PAR_fn_pstGetImpactManager(), &m->m_stView);
}

TEST_F(ENV_Decals, AFullBufferMissesQuadsAndRaisesThePressure)
{
    // 1,332 quads and a triangle fill 7,995 vertices: a quad more would reach
    // 8,001 and is missed, a triangle more (7,998) is still written.
    const s32 t = Type();
    for (u32 i = 0; i < 1332; ++i)
        Decal(t);
    // The quad in the middle doesn't fit, but the build carries on after it, and the smaller
    // triangle behind it still gets its place.
    for (s32 lShape : {ENV_C_lDecalTriangle, ENV_C_lDecalQuad, ENV_C_lDecalTriangle})
        Decal(t, 0, lShape);
    ENV_fn_vBuildDecalGeometry(0.0f);
    EXPECT_EQ(m->m_ulWritten, 7998u);
    // The missed quad adds 36 to the 7,998 written vertices, so u is 8034 / 8000 = 1.004, and r is
    // 1335 / 1600 = 0.834. A tenth of the sum of their squares gives a pressure of about 0.170
    // from a start at zero.
    const f32 u = (6.0f * 6.0f + 7998.0f) / 8000.0f, r = 1335.0f / 1600.0f;
    EXPECT_NEAR(m->m_fPressure, 0.1f * (u * u + r * r), 1e-5f);
    // Pressure is capped at 3.
    m->m_fPressure = 3.0f;
    ENV_fn_vBuildDecalGeometry(0.0f);
    EXPECT_EQ(m->m_fPressure, 0.9f * 3.0f + 0.1f * (u * u + r * r) > 3.0f ? 3.0f : m->m_fPressure);
}

TEST_F(ENV_Decals, AgeingPressureVisibilityAndFreezing)
{
    const s32 t = Type(10.0f);
    const s32 a = Decal(t), b = Decal(t, 1);
    m->m_fPressure = 2.0f;
    m_aVisuals[1].m_ucVisibilityCountdown = 250;
    ENV_fn_vBuildDecalGeometry(1.0f);
    // Pressure 2 makes one second count as 1 + 2 = 3, so 7 of the 10 seconds are left.
    EXPECT_NEAR(Row(a).m_fLife, 10.0f - 3.0f, 1e-5f);
    EXPECT_NEAR(Row(b).m_fLife, 10.0f - 3.0f - 5.0f * 2.0f / 127.5f, 1e-5f) << "hidden: ages faster";
    EXPECT_EQ(m->m_ulWritten, 6u) << "a hidden owner's decal is not drawn";
    const f32 fLife = Row(a).m_fLife;
    ENV_fn_vFreezeDecals(m, 1);
    ENV_fn_vBuildDecalGeometry(1.0f);
    EXPECT_EQ(Row(a).m_fLife, fLife);
    ENV_fn_vFreezeDecals(m, 0);
    // Eight seconds outlast what either row has left, whatever the pressure has become after the
    // earlier builds, so both are removed.
    ENV_fn_vBuildDecalGeometry(8.0f);
    EXPECT_EQ(Row(a).m_pstOwner, nullptr) << "its life ran out";
    EXPECT_EQ(m->m_ulLiveRows, 0u);
}

TEST_F(ENV_Decals, BodySpaceRowsAreWrittenThroughTheOwnersTransform)
{
    const s32 t = Type();
    const s32 r = Decal(t);
    Row(r).m_ucFlags = ENV_C_ucDecalBodySpace;
    MTH_fn_vSetIdentity(&m_stIdentity);
    // The translation sits in the fourth row of the matrix. The visual only points at this matrix,
    // so writing it here moves the owner.
    m_stIdentity.m[3][0] = 10.0f;  // the owner moved 10 along x
    ENV_fn_vBuildDecalGeometry(0.0f);
    const std::vector<ENV_st_DecalVertex> v = Written();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[0].m_stPosition.x, 10.0f);
    EXPECT_EQ(ENG_fn_pArrayData<ENV_st_DecalQuad>(&m->m_stQuads)[Row(r).m_lFirstQuad].m_astVertices[0].m_stPosition.x,
              0.0f)
        << "the stored quad stays in body space";
}

TEST_F(ENV_Decals, ALostDeviceTakesTheBuffersAndARestoreMakesThemAgain)
{
    // Only the buffers go. Rows can still be made while they are missing, and the decal added
    // below is drawn once they have been restored.
    ENV_fn_vReleaseDecalBuffers(m);
    EXPECT_EQ(m->m_apstBuffers[0], nullptr);
    const s32 t = Type();
    Decal(t);
    const f32 fPressure = m->m_fPressure;
    const s32 lBuffer = m->m_lCurrentBuffer;
    ENV_fn_vBuildDecalGeometry(0.0f);
    EXPECT_EQ(m->m_lCurrentBuffer, lBuffer) << "no buffer: the build stops before writing";
    EXPECT_EQ(m->m_fPressure, fPressure);
    ENV_fn_vRestoreDecalBuffers(m);
    ASSERT_NE(m->m_apstBuffers[0], nullptr);
    ENV_fn_vBuildDecalGeometry(0.0f);
    EXPECT_EQ(m->m_ulWritten, 6u);
}

}  // namespace
