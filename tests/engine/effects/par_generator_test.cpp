// Particle generators read from writer fixtures of every stream version
// through the loader: which fields each version brings, the legacy flag
// word, the packed render word with its textures, the disable rule, the
// child slots, release and the draw state, and entries whose counts run
// past their data or past the 16 slots.
#include "tests/engine/effects/par_fixture.h"

#include <functional>

namespace kova_test {
namespace {

using namespace KovaTools;

// Every field set away from its default.
Generator Changed(u32 version)
{
    // These values are repeated in the field table of the version test, so a change here needs the
    // same change there.
    Generator g;
    g.version = version;
    g.skip = 0xDEADBEEF;
    g.materialRef = true;  // drawn: the disable rule leaves it alone
    g.angleSets = {{1, 2, 3, 4, 5, 6}};
    g.sizeA = FlatCurve({2, 3});
    g.sizeB = FlatCurve({4, 5});
    g.params = {1, 2, 3, 4, 5, 6};
    g.pivotX = 0.25f;
    g.forceWeight = 2.0f;
    g.lod[3].distance = 40.0f;
    g.light = {1, 2, 3, 0.1f, 0.2f, 0.3f, 4, 8, 6};
    g.colorA = FlatCurve({0.1f, 0.2f, 0.3f, 0.4f});
    g.colorB = FlatCurve({0.5f, 0.6f, 0.7f, 0.8f});
    g.intensityA = FlatCurve({3});
    g.alphaA = FlatCurve({0.25f});
    g.alphaB = FlatCurve({0.75f});
    g.direction = FlatCurve({0, 1, 0});
    g.velocityA = FlatCurve({7, 8, 9});
    g.velocityB = FlatCurve({1, 1, 1});
    g.accelA = FlatCurve({0, 0, -9});
    // Each element gets a number of its own, from 10 to 37, which shows where it ends up. The rows
    // are x, y and z: 17 (row 0, element 7) is read as the shape axis x, 20 (row 1, element 0) as
    // axis vector 0 y, and 34 (row 2, element 4) as the offset z.
    for (u32 a = 0; a < 3; ++a)
        for (u32 i = 0; i < 8; ++i)
            g.axisBlock[a][i] = f32(10 * (a + 1) + i);
    g.spinA = FlatCurve({0.5f});
    g.spinB = FlatCurve({1.5f});
    g.vectorE = FlatCurve({4, 5, 6});
    g.spinCentre = {1, 2, 3, 4, 5, 6};
    g.radiusMin = 2.0f;
    g.radiusMax = 3.0f;
    g.shape = 3;
    g.capacity = 50;
    g.lifeMin = 4.0f;
    g.lifeMax = 5.0f;
    g.delayMin = 0.2f;
    g.delayMax = 0.3f;
    g.rate = 7;
    g.burstMax = 12;
    g.flags = 0x4 | 0x2000;
    g.flags2 = 0x400;
    g.maxDistanceSq = 900.0f;
    g.importance = 2;
    // The slot has flags, a time and rates but names no generator, so the archive needs no further
    // entry for it.
    GeneratorChild c;
    c.flags = 0x4;
    c.time = 0.5f;
    c.speedScale = 2.0f;
    c.rateA = c.rateB = FlatCurve({3});
    g.children = {c};
    g.drag = 0.5f;
    g.bounce = {0.5f, 0.6f, 0.7f, 0.8f};
    g.maxBounces = 3;
    g.collideExtend = 0.5f;
    g.settleAccel = 6.0f;
    g.atlas = {4, 2, 8};
    g.framePeriodMin = 1.0f;
    g.framePeriodMax = 2.0f;
    g.viewMargin = 4.0f;
    // The writer's block is flat and the engine's is in rows of four: index 5 is row 1, element 1,
    // which is where the field table looks.
    g.vec4[5] = 9.0f;
    g.viewMask = 6;
    g.forceMask = 0xF0;
    g.renderFlags = 0x400;
    return g;
}

f32 First(const PAR_st_Curve& c, u32 ulComponent = 0)
{
    // This is also called for curves that a version does not bring, so it depends on a default
    // curve having at least one key.
    return c.m_pst_Keys[0].m_af_Value[ulComponent];
}

TEST_F(PAR_Test, EachVersionReadsTheFieldsItBringsAndKeepsTheOthersDefault)
{
    // A field, the version that brings it, its value as written and as default.
    struct Field {
        const char* szName;
        // From this version on the written value is expected, and below it the default.
        u32 ulSince;
        std::function<f32(const PAR_st_Generator&)> fnGet;
        f32 fWritten, fDefault;
    };
    // Integers are compared as floats. The default force mask 0xFFFFFFFF rounds to 4294967296 as a
    // float, but it does so on both sides, so the comparison holds. Written value and default must
    // differ in each row, or the row could not show whether the field was read.
    const Field kFields[] = {
        {"size A", 1, [](auto& g) { return First(g.m_st_SizeA, 1); }, 3, 1},
        {"size B", 1, [](auto& g) { return First(g.m_st_SizeB); }, 4, 1},
        {"colour A", 1, [](auto& g) { return First(g.m_st_ColorA, 3); }, 0.4f, 0},
        {"colour B", 1, [](auto& g) { return First(g.m_st_ColorB); }, 0.5f, 1},
        {"alpha A", 1, [](auto& g) { return First(g.m_st_AlphaA); }, 0.25f, 1},
        {"alpha B", 1, [](auto& g) { return First(g.m_st_AlphaB); }, 0.75f, 1},
        {"direction", 1, [](auto& g) { return First(g.m_st_Direction, 1); }, 1, 0},
        {"velocity A", 1, [](auto& g) { return First(g.m_st_VelocityA, 2); }, 9, 0},
        {"velocity B", 1, [](auto& g) { return First(g.m_st_VelocityB); }, 1, 0},
        {"axis vector 0 y", 1, [](auto& g) { return g.m_st_AxisVec0[1]; }, 20, 0},
        {"offset z", 1, [](auto& g) { return g.m_st_Offset[2]; }, 34, 0},
        {"shape axis x", 1, [](auto& g) { return g.m_st_ShapeAxis[0]; }, 17, 0},
        {"spin A", 1, [](auto& g) { return First(g.m_st_SpinA); }, 0.5f, 0},
        {"spin B", 1, [](auto& g) { return First(g.m_st_SpinB); }, 1.5f, 0},
        {"vector E", 1, [](auto& g) { return First(g.m_st_VectorE, 2); }, 6, 0},
        {"radius max", 1, [](auto& g) { return g.m_fRadiusMax; }, 3, 1},
        {"shape", 1, [](auto& g) { return f32(g.m_ulShape); }, 3, 0},
        {"capacity", 1, [](auto& g) { return f32(g.m_lStoredMaxParticles); }, 50, 100},
        {"life max", 1, [](auto& g) { return g.m_fLifeMax; }, 5, 2},
        {"delay max", 1, [](auto& g) { return g.m_fDelayMax; }, 0.3f, 0.1f},
        {"rate", 1, [](auto& g) { return f32(g.m_ulRate); }, 7, 10},
        {"angle sets", 2, [](auto& g) { return f32(g.m_ulAngleSetCount); }, 1, 0},
        {"start angle max", 3, [](auto& g) { return g.m_fStartAngleMax; }, 6, 0},
        {"acceleration A", 5, [](auto& g) { return First(g.m_st_AccelA, 2); }, -9, 0},
        {"child slot rate", 6, [](auto& g) { return First(g.m_ast_Children[0].m_st_RateA); }, 3, 0},
        {"drag", 8, [](auto& g) { return g.m_fDrag; }, 0.5f, 0},
        {"pivot x", 9, [](auto& g) { return g.m_fPivotX; }, 0.25f, 0.5f},
        {"params", 10, [](auto& g) { return g.m_af_Params[5]; }, 6, 0.001f},
        {"light intensity", 13, [](auto& g) { return g.m_fLightIntensity; }, 4, 0},
        {"light range start", 13, [](auto& g) { return g.m_fLightRangeStart; }, 6, 3},
        {"intensity A", 14, [](auto& g) { return First(g.m_st_IntensityA); }, 3, 1},
        {"burst max", 15, [](auto& g) { return f32(g.m_ulBurstMax); }, 12, 10},
        {"bounce jitter", 15, [](auto& g) { return g.m_fBounceJitter; }, 0.8f, 0},
        {"child flags", 16, [](auto& g) { return f32(g.m_ast_Children[0].m_ulFlags); }, 4, 0},
        {"max bounces", 17, [](auto& g) { return f32(g.m_ulMaxBounces); }, 3, 1},
        {"view margin", 18, [](auto& g) { return g.m_fViewMargin; }, 4, 10},
        {"vector block", 18, [](auto& g) { return g.m_ast_Vec4[1][1]; }, 9, 0},
        {"view mask", 18, [](auto& g) { return f32(g.m_ulViewMask); }, 6, 1},
        {"frame count", 19, [](auto& g) { return f32(g.m_ucFrameCount); }, 8, 1},
        {"flags 2", 20, [](auto& g) { return f32(g.m_ulFlags2); }, f32(0x400), 0},
        {"max distance", 21, [](auto& g) { return g.m_fMaxDistanceSq; }, 900, 20000},
        {"child time", 22, [](auto& g) { return g.m_ast_Children[0].m_fTime; }, 0.5f, 0},
        {"lod distance", 23, [](auto& g) { return g.m_ast_Lod[3].m_fDistance; }, 40, 1},
        {"force weight", 24, [](auto& g) { return g.m_fForceWeight; }, 2, 1},
        {"collide extend", 25, [](auto& g) { return g.m_fCollideExtend; }, 0.5f, 0},
        {"child speed", 26, [](auto& g) { return g.m_ast_Children[0].m_fSpeedScale; }, 2, 1},
        {"force mask", 27, [](auto& g) { return f32(g.m_ulForceMask); }, f32(0xF0), f32(0xFFFFFFFFu)},
        {"settle", 30, [](auto& g) { return g.m_fSettleAccel; }, 6, 3},
        {"render flags", 31, [](auto& g) { return f32(g.m_ulRenderFlags); }, f32(0x400), 0},
        {"importance", 32, [](auto& g) { return f32(g.m_ulImportance); }, 2, 0},
    };
    // The versions test the fields in groups: 7 brings the child slot rate (6) but not the drag
    // (8), and the fields of 24 to 30 all appear between 23 and 31. 40 lies above the last version
    // in the table and must read everything.
    for (u32 v : {1u, 7u, 23u, 31u, 32u, 40u}) {
        SCOPED_TRACE(v);
        // A new archive is needed for each version, so the fixture is taken down and set up again.
        // This also runs its leak checks once for each version; gtest's own TearDown handles the
        // last one.
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        PAR_st_Generator* g = LoadOne(Changed(v), {.material = kMaterial});
        ASSERT_NE(g, nullptr);
        for (const Field& f : kFields)
            EXPECT_EQ(f.fnGet(*g), v >= f.ulSince ? f.fWritten : f.fDefault) << f.szName;
        // The frame period's maximum equals its minimum before version 25.
        if (v >= 19) {
            // The writer was given 1 and 2. Of the versions tried, 23 expects 1 and the later ones
            // expect 2, while 1 and 7 are left out by the condition.
            EXPECT_EQ(g->m_fFramePeriodMax, v >= 25 ? 2.0f : 1.0f);
        }
        // The legacy flag word of burst mode, kept as stored from version 29.
        EXPECT_EQ(g->m_ulFlags, v >= 29 ? 0x4u | 0x2000u : 0x2u);
        // Below version 31 no texture is named.
        EXPECT_EQ(g->m_ulColorTextureKey, BIG_C_ulNoKey);
        // Both checks hold from version 31 on as well, because Changed sets neither 0x100 nor
        // 0x200 in the render flags and no texture key is passed.
        EXPECT_EQ(g->m_ulNormalTextureKey, BIG_C_ulNoKey);
        EXPECT_TRUE(Errors().empty());
        // If a version did report errors, clearing them keeps the next one from failing for the
        // same reason.
        Errors().clear();
    }
}

TEST_F(PAR_Test, LegacyFlagWordsBecomeAnEmissionMode)
{
    // Bit 0x1 decides first: 0x1 and 0x9 both become 0x5, so 0x8 has no effect beside it. 0x8
    // alone becomes 0x6. With neither bit the result is 0x2, and other bits such as 0x2000 are
    // dropped.
    const std::pair<u32, u32> kCases[] = {{0x1, 0x5}, {0x9, 0x5}, {0x8, 0x6}, {0x0, 0x2}, {0x2000, 0x2}};
    for (auto [ulStored, ulRead] : kCases) {
        SCOPED_TRACE(ulStored);
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        Generator g;
        // The last version whose flag word is converted; from 29 on it is kept as stored.
        g.version = 28;
        g.materialRef = true;  // drawn: the disable rule leaves the flags alone
        g.flags = ulStored;
        PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_ulFlags, ulRead);
    }
}

TEST_F(PAR_Test, DefaultMaterialModeReadsThePackedRenderWordAndBothTextures)
{
    Generator g;
    g.version = 31;
    g.renderFlags = 0x1 | 0x100 | 0x200;
    // The word splits from the low end: byte 0x01 is the cull mode, byte 0x02 the blend mode, and
    // the upper half 0xABCD the render parameter.
    g.packedRender = 0xABCD0201;
    // Flat index 4 is row 1, element 0 of the engine's rows of four.
    g.shaderParams[4] = 5.0f;
    g.materialRef = true;  // not read in default-material mode
    PAR_st_Generator* p = LoadOne(g, {.colorTexture = kColourTexture, .normalTexture = kNormalTexture});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->m_ulRenderParam, 0xABCDu);
    EXPECT_EQ(p->m_ucBlendMode, 2);
    EXPECT_EQ(p->m_ucCullMode, 1);
    EXPECT_EQ(p->m_ast_ShaderParams[1][0], 5.0f);
    EXPECT_EQ(p->m_ulColorTextureKey, kColourTexture);
    EXPECT_EQ(p->m_ulNormalTextureKey, kNormalTexture);
    EXPECT_EQ(p->m_pst_ColorTexture, ObjectOf(kColourTexture));
    EXPECT_EQ(p->m_pst_NormalTexture, ObjectOf(kNormalTexture));
    // The comparison with ObjectOf would also pass if both sides were null, so the pointer is
    // checked on its own too.
    EXPECT_NE(p->m_pst_ColorTexture, nullptr);
    EXPECT_EQ(p->m_pst_Material, nullptr);
    // Default-material mode draws: not disabled.
    EXPECT_EQ(p->m_lStoredMaxParticles, 100);
}

TEST_F(PAR_Test, AGeneratorReadAgainHoldsItsReferencesOnce)
{
    Generator g;
    g.renderFlags = 0x1 | 0x100;
    g.capacity = 20;
    PAR_st_Generator* p = LoadOne(g, {.colorTexture = kColourTexture});
    ASSERT_NE(p, nullptr);
    auto* pstTexture = static_cast<TEX_st_Texture*>(ObjectOf(kColourTexture));
    ASSERT_EQ(p->m_pst_ColorTexture, pstTexture);
    // The count after the first load. A second read that took a new reference without giving up
    // the old one would leave it one higher.
    const u16 uwRefs = pstTexture->m_uwRefCount;
    // Counting the slots marks the child count as known, and the next line gives the capacity a
    // wrong value. The second read has to undo both: the mark goes back to 0 and the capacity to
    // 20.
    PAR_fn_vCountChildSlots(p);
    p->m_lMaxParticles = 5;

    // The entry offered in the load buffer as a load callback finds it.
    Bytes entry = MakeGeneratorEntry(g, {.colorTexture = kColourTexture});
    const s32 lIndex = BIG_fn_lKeyToIndex(kGenerator);
    LOA_st_EntryHeader stHeader;
    ASSERT_TRUE(LOA_fn_bParseEntryHeader(entry.data(), lIndex, u32(entry.size()), &stHeader));
    LOA_st_LoadBuffer* pBuffer = BIG_fn_pGetLoadBuffer();
    // The header was parsed from the bytes of entry, so entry has to stay alive until the buffer
    // is reset.
    pBuffer->vAttach(&stHeader);
    ASSERT_TRUE(PAR_fn_bReloadGenerator(p, lIndex));
    pBuffer->vReset();
    // The texture pointer is compared after pending loads have finished, not straight after the
    // read.
    LOA_fn_vWaitForAllLoads();
    EXPECT_EQ(p->m_pst_ColorTexture, pstTexture);
    EXPECT_EQ(pstTexture->m_uwRefCount, uwRefs);
    EXPECT_EQ(p->m_lMaxParticles, 20);
    EXPECT_EQ(p->m_bChildCountKnown, 0);
    EXPECT_EQ(p->m_ast_Views[PAR_e_ViewColorA].m_ulCount, 2u);
}

TEST_F(PAR_Test, AGeneratorThatCannotDrawOrSpawnIsDisabled)
{
    struct Case {
        const char* szName;
        bool bMaterial;
        GeneratorChild stChild;
        bool bDisabled;
    };
    // The four children go from an absent slot to one that spawns. The empty one has a present
    // mark without a key, the idle one names a real generator but has no rate, and the busy one
    // adds a rate of 2.
    GeneratorChild stNone;
    GeneratorChild stEmpty;
    stEmpty.present = 1;  // present, but names nothing
    GeneratorChild stIdle;
    stIdle.present = 1;
    stIdle.key = kFirstChild;  // its rates spawn nothing
    GeneratorChild stBusy = stIdle;
    stBusy.rateB = FlatCurve({2});
    const Case kCases[] = {{"nothing", false, stNone, true},
                           {"an empty child key", false, stEmpty, true},
                           {"an idle child", false, stIdle, true},
                           {"a spawning child", false, stBusy, false},
                           {"a material", true, stNone, false}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szName);
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        // The child has a material and can draw, so the result of each case depends on the
        // parent's own material and slot.
        Generator child;
        child.materialRef = true;
        AddGenerator(kFirstChild, child, {.material = kMaterial});
        Generator g;
        g.materialRef = c.bMaterial;
        g.children = {c.stChild};
        PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
        ASSERT_NE(p, nullptr);
        // Disabling shows in three places: the flag that stops self-emission and both capacities,
        // which drop from the default 100 to 0.
        EXPECT_EQ((p->m_ulFlags & PAR_C_ulNoSelfEmit) != 0, c.bDisabled);
        EXPECT_EQ(p->m_lMaxParticles, c.bDisabled ? 0 : 100);
        EXPECT_EQ(p->m_lStoredMaxParticles, c.bDisabled ? 0 : 100);
        // The slot is filled whenever the key names the child, even in the idle case, where the
        // parent is disabled. Disabling does not drop the child reference.
        EXPECT_EQ(p->m_ast_Children[0].m_pst_Child != nullptr, c.stChild.key == kFirstChild);
    }
}

TEST_F(PAR_Test, ReleaseAtTheLastReferenceReleasesTheChildrenAndForgetsTheKey)
{
    Generator child;
    child.materialRef = true;
    AddGenerator(kFirstChild, child, {.material = kMaterial});
    Generator g;
    // Slots 0 and 5 name the same child and the four between them stay empty, so the test covers
    // both gaps and a shared child.
    g.children.resize(6);
    for (u32 i : {0u, 5u}) {
        g.children[i].present = 1;
        g.children[i].key = kFirstChild;
    }
    PAR_st_Generator* p = LoadOne(g);
    ASSERT_NE(p, nullptr);
    auto* pstChild = static_cast<PAR_st_Generator*>(ObjectOf(kFirstChild));
    ASSERT_NE(pstChild, nullptr);
    EXPECT_EQ(p->m_ast_Children[5].m_pst_Child, pstChild);
    // One reference for each slot that names the child, although it was loaded once.
    EXPECT_EQ(pstChild->m_uwRefCount, 2);

    // The result is the highest used slot plus one, not the number of filled slots: with 0 and 5
    // in use it is 6. The child has no slots in use and gets 0.
    PAR_fn_vCountChildSlots(p);
    EXPECT_EQ(p->m_ulChildSlots, 6u);
    EXPECT_EQ(pstChild->m_ulChildSlots, 0u);

    // A second reference taken by hand. The release below brings the count from 2 to 1, which must
    // leave the key and both child references alone.
    ++p->m_uwRefCount;
    PAR_fn_vReleaseGenerator(p);  // not the last reference
    EXPECT_EQ(ObjectOf(kGenerator), p);
    EXPECT_EQ(pstChild->m_uwRefCount, 2);
    // The test makes the last release itself. If the pointer stayed in the list, TearDown would
    // release a generator that is already gone.
    m_vGenerators.clear();
    // The count reaches zero, and both slots give up their references. That takes the child from 2
    // to 0, so its key is forgotten as well.
    PAR_fn_vReleaseGenerator(p);
    EXPECT_EQ(ObjectOf(kGenerator), nullptr);
    EXPECT_EQ(ObjectOf(kFirstChild), nullptr);
}

TEST_F(PAR_Test, AGeneratorNamingItselfAsAChildLeavesTheSlotEmpty)
{
    Generator g;
    g.materialRef = true;
    g.children = {GeneratorChild{.present = 1, .key = kGenerator}};
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    // A filled slot would make the generator hold a reference to itself, and the one release from
    // outside could then not bring the count to zero.
    EXPECT_EQ(p->m_ast_Children[0].m_pst_Child, nullptr);
    EXPECT_EQ(p->m_uwRefCount, 1);  // the fixture's release frees it
}

TEST_F(PAR_Test, DrawStateComesFromTheMaterialTheDefaultMaterialOrAChild)
{
    AddDefaultMaterials();
    Generator drawn;
    drawn.materialRef = true;
    AddGenerator(kFirstChild, drawn, {.material = kMaterial});
    Generator bare;
    bare.children = {GeneratorChild{}};
    AddGenerator(kFirstChild + 1, bare);
    Generator viaChild;
    // This generator has no material of its own; it counts as drawing because its child does.
    // viaBare has the same shape, but its child has nothing to draw with.
    viaChild.children = {GeneratorChild{.present = 1, .key = kFirstChild}};
    AddGenerator(kFirstChild + 2, viaChild);
    Generator viaBare;
    viaBare.children = {GeneratorChild{.present = 1, .key = kFirstChild + 1}};
    AddGenerator(kFirstChild + 3, viaBare);
    Generator defaulted;
    defaulted.renderFlags = 0x1 | 0x100;
    AddGenerator(kFirstChild + 4, defaulted, {.colorTexture = kColourTexture});
    Generator invalid;
    invalid.renderFlags = 0x1;  // no colour texture: no index
    AddGenerator(kFirstChild + 5, invalid);
    AddTextures();
    AddMaterial();
    ASSERT_TRUE(Open());

    // State 1 means that the generator draws and 2 that it does not. A new generator starts at 0,
    // not yet worked out.
    const std::pair<BIG_Key, s8> kCases[] = {{kFirstChild, 1},     {kFirstChild + 1, 2}, {kFirstChild + 2, 1},
                                             {kFirstChild + 3, 2}, {kFirstChild + 4, 1}, {kFirstChild + 5, 2}};
    for (auto [key, cState] : kCases) {
        SCOPED_TRACE(key);
        PAR_st_Generator* p = LoadGenerator(key);
        ASSERT_NE(p, nullptr);
        if (key == kFirstChild + 4) {
            // The default materials must be loaded for it to draw.
            EXPECT_EQ(PAR_fn_cGetDrawState(p), 2);
            // The answer is kept in the generator, so the 2 found a moment ago would be returned
            // again. Zero makes the next call work it out anew.
            p->m_ucDrawState = 0;
            // Loaded here and not earlier, so the first four cases run without the table. The
            // sixth runs with it and still gets 2, which puts the cause in its lacking colour
            // texture and not in the table.
            LoadDefaultMaterials();
        }
        EXPECT_EQ(PAR_fn_cGetDrawState(p), cState);
        EXPECT_EQ(p->m_ucDrawState, u8(cState));
    }
}

TEST_F(PAR_Test, ChildrenBeyondTheSixteenSlotsAreReadAndDropped)
{
    Generator child;
    child.materialRef = true;
    // Starting from changed values matters for the checks after the loop: the drag and the force
    // mask then differ from their defaults.
    Generator g = Changed(32);
    g.children.clear();
    for (u32 i = 0; i < 17; ++i) {
        AddGenerator(kFirstChild + i, child, {.material = kMaterial});
        GeneratorChild c;
        // The index doubles as a mark, so the loop below can tell that each child landed in its
        // own slot.
        c.flags = i;
        c.present = 1;
        c.key = kFirstChild + i;
        g.children.push_back(c);
    }
    PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
    ASSERT_NE(p, nullptr);
    for (u32 i = 0; i < PAR_C_ulChildSlots; ++i) {
        EXPECT_EQ(p->m_ast_Children[i].m_ulFlags, i);
        EXPECT_EQ(p->m_ast_Children[i].m_pst_Child, ObjectOf(kFirstChild + i));
    }
    // The seventeenth holds nothing, and the stream stayed in step.
    EXPECT_EQ(ObjectOf(kFirstChild + 16), nullptr);
    // The defaults would be 0 and 0xFFFFFFFF. A reader that skipped the seventeenth child without
    // consuming all its bytes would get other values here.
    EXPECT_EQ(p->m_fDrag, 0.5f);
    EXPECT_EQ(p->m_ulForceMask, 0xF0u);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PAR_Test, ACountThatRunsPastTheEntryRefusesIt)
{
    struct Case {
        const char* szName;
        // Changes a stored count and leaves the data as it was, so the count promises more than
        // the entry holds.
        std::function<void(Generator&)> fnDamage;
    };
    // Changed gives one angle set, one child and a short curve. A child count of 1000 differs from
    // the seventeen children of the test before: those are all present in the data, so the extra
    // one can be read and dropped, while here the data runs out.
    const Case kCases[] = {
        {"angle sets", [](Generator& g) { g.angleSetCount = 0x10000000; }},
        {"curve keys", [](Generator& g) { g.spinB.storedCount = 200; }},
        {"children", [](Generator& g) { g.childCount = 1000; }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.szName);
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        // The case before left its one error in the list, and the check below expects exactly one.
        Errors().clear();
        Generator g = Changed(32);
        c.fnDamage(g);
        Bytes payload = MakeGeneratorPayload(g);
        EntryOptions options;
        options.references = GeneratorReferenceTable(g, {.material = kMaterial});
        AddTextures();
        AddMaterial();
        m_oWriter.Add(kGenerator, PAR_C_uwTypeGenerator, MakeEntry(payload, options));
        // The steps of LoadOne are written out because it returns null for a failed open as well;
        // here the archive must open and the load alone must fail.
        ASSERT_TRUE(Open());
        EXPECT_EQ(LoadGenerator(), nullptr);
        EXPECT_EQ(Errors().size(), 1u);
        // Nothing was requested for the refused entry.
        EXPECT_EQ(ObjectOf(kMaterial), nullptr);
    }
}

}  // namespace
// Each of a generator's systems allocates its capacity up front: a stored
// capacity above 65,536 particles is brought down to it at read.
TEST_F(PAR_Test, ACapacityPastTheMostParticlesIsBroughtDown)
{
    // The cases sit around the limit: 65536 is kept, 65537 is the first value cut, and 0x7FFFFFFF
    // is the largest the signed field can hold.
    const std::pair<std::int32_t, s32> kCases[] = {{100, 100}, {65536, 65536}, {65537, 65536}, {0x7FFFFFFF, 65536}};
    for (auto [lStored, lKept] : kCases) {
        SCOPED_TRACE(lStored);
        PAR_Test::TearDown();
        PAR_Test::SetUp();
        Generator g;
        // Without a material or a spawning child the generator would be disabled, and both
        // capacities would be 0 whatever was stored.
        g.materialRef = true;
        g.capacity = lStored;
        PAR_st_Generator* p = LoadOne(g, {.material = kMaterial});
        ASSERT_NE(p, nullptr);
        // The limit applies to both the working and the stored capacity, so neither can bring the
        // larger number back.
        EXPECT_EQ(p->m_lMaxParticles, lKept);
        EXPECT_EQ(p->m_lStoredMaxParticles, lKept);
    }
}

}  // namespace kova_test
