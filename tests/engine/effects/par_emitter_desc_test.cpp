// Emitter descriptions read through the loader from writer fixtures of
// every stream version: what each version stores, derives or scales, the
// square-particle copy, the texture fallback and the refused records, and
// the local bounds of each shape.
#include "engine/effects/par_emitter_desc.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/loa_loader.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/graphicdxkit/tex_texture_manager.h"
#include "tests/engine/effects/par_fixture.h"

#include <cmath>

namespace kova_test {
namespace {

using namespace KovaTools;

// Entries of this type hold one description, as an effect list carries it.
constexpr u16 kDescType = 0x7E94;
constexpr BIG_Key kDesc = 0x9400;
constexpr BIG_Key kTextureList = 0x102, kMissing = 0x103;

struct Loaded {
    PAR_st_EmitterDesc* m_pst = nullptr;
    bool m_bRead = false;
};
Loaded& Last()
{
    static Loaded s;
    return s;
}
void* LoadDesc(s32 lIndex, void*, u32, u32)
{
    BIG_fn_ulOpenEntry(lIndex);
    Last().m_bRead = PAR_fn_bLoadEmitterDesc(&Last().m_pst, lIndex);
    return Last().m_pst;
}

class EmitterDescTest : public PAR_Test {
protected:
    void SetUp() override
    {
        PAR_Test::SetUp();
        LOA_fn_lRegisterType(&LoadDesc, kDescType);
        Last() = {};
        m_stFallback.m_uwRefCount = 2;
        PAR_g_pstDefaultParticleTexture = &m_stFallback;
    }
    void TearDown() override
    {
        PAR_fn_vReleaseEmitterDesc(Last().m_pst);
        Last() = {};
        PAR_g_pstDefaultParticleTexture = nullptr;
        EXPECT_EQ(m_stFallback.m_uwRefCount, 2);
        PAR_Test::TearDown();
    }
    // The description alone (with the textures) in an archive, read; null when refused.
    PAR_st_EmitterDesc* Read(const EmitterDesc& d, Bytes bytes = {})
    {
        AddTextures();
        if (bytes.empty())
            bytes = MakeEmitterDescBytes(d);
        EntryOptions o;
        o.references = {d.resource};
        m_oWriter.Add(kDesc, kDescType, MakeEntry(bytes, o));
        m_oWriter.Add(kTextureList, TEX_C_uwTypeTextureList, MakeEntry(Bytes(8, 0)));
        if (!Open())
            return nullptr;
        Load(kDesc);
        return Last().m_bRead ? Last().m_pst : nullptr;
    }

    TEX_st_Texture m_stFallback{};
};

// Every stored field away from its default.
EmitterDesc Changed(u32 version)
{
    EmitterDesc d;
    d.version = version;
    d.continuous = 0;
    d.emissionRate = 40.0f;
    d.maxParticles = 12;
    d.shape = 3;
    d.extents = {0.5f, 3.0f, 4.0f, 0.25f};
    d.flagsA = 0;
    d.motion = {2.0f, 0.5f, 0.1f, -1.0f, 0, 1, 0, 3.0f, 0.5f, 1.0f, 0.25f};
    d.wind = {1, 2, 3};
    d.windNoise = {0.5f, 0.25f, 0.125f};
    d.radialAccel = 0.75f;
    d.spin = {1, 2, 3, 0.2f, 0.1f, 0, 0.5f, 0};
    d.spinKeys = {1, 2, 3, 4};
    d.spinKeyTimes = {0.1f, 0.2f};
    d.paramE = 2.5f;
    d.burstPeriod = 2.0f;
    d.burstDuration = 0.5f;
    d.colorKeyCount = 2;
    d.colorKeyTimes = {0.25f, 0.75f};
    d.colorKeys[1] = {0.1f, 0.2f, 0.3f, 0.4f, 0.01f, 0.02f, 0.03f, 0.04f};
    d.sizeKeyTimes = {0.4f, 0.6f};
    d.sizeX = {1, 2, 3, 4};
    d.sizeY = {5, 6, 7, 8};
    d.sizeYVar = {0.5f, 0, 0, 0};
    return d;
}

TEST_F(EmitterDescTest, EachVersionReadsWhatItStores)
{
    struct Case {
        u32 version;
        u32 flagsA;  // as written
        u8 shape;
        f32 extentZ, extentX, extentY;
        f32 perSecond;  // factor on drag and spin damping
        f32 rate, burstPeriod;
        u32 expectFlagsA, expectFlagsB;
        f32 spinTime1;
    };
    const Case cases[] = {
        // Version 0 skips the shape bytes; rates per frame become per second.
        {0, 0x4, 1, 0.0f, 2.0f, 2.0f, 30.0f, 40.0f, 5.0f, 0x0, 0x20, 0.4f},
        {1, 0x4, 3, 0.5f, 3.0f, 4.0f, 30.0f, 40.0f, 5.0f, 0x0, 0x20, 0.4f},
        {2, 0x4, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x0, 0x20, 0.4f},
        {3, 0x0, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x0, 0x0, 0.4f},
        // Point sprites, spin and the two further bits move to flags B.
        {4, 0x1 | 0x4 | 0x8 | 0x20000 | 0x100000 | 0x400, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x400,
         0x1000000 | 0x20 | 0x40 | 0x4 | 0x2, 0.4f},
        {4, 0x1, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x0, 0x1000000, 0.4f},
        // From 5 flags B is stored as it is; from 6 the spin times are their own.
        {5, 0x1, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x1, 0x20, 0.4f},
        {6, 0x0, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 5.0f, 0x0, 0x20, 0.1f},
        {7, 0x0, 3, 0.5f, 3.0f, 4.0f, 1.0f, 40.0f, 2.0f, 0x0, 0x20, 0.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TearDown();
        SetUp();
        EmitterDesc w = Changed(c.version);
        w.flagsA = c.flagsA;
        w.flagsB = 0x20;
        PAR_st_EmitterDesc* d = Read(w);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->m_ucShape, c.shape);
        EXPECT_FLOAT_EQ(d->m_fExtentZ, c.extentZ);
        EXPECT_FLOAT_EQ(d->m_fExtentX, c.extentX);
        EXPECT_FLOAT_EQ(d->m_fExtentY, c.extentY);
        EXPECT_FLOAT_EQ(d->m_fDrag, 0.1f * c.perSecond);
        EXPECT_EQ(d->m_ulFlagsA, c.expectFlagsA);
        EXPECT_EQ(d->m_ulFlagsB, c.expectFlagsB);
        EXPECT_FLOAT_EQ(d->m_fEmissionRate, c.rate);
        EXPECT_FLOAT_EQ(d->m_fBurstPeriod, c.burstPeriod);
        EXPECT_EQ(d->m_bContinuous, 0);
        EXPECT_EQ(d->m_uwMaxParticles, 12);
        EXPECT_FLOAT_EQ(d->m_fLifetime, 2.0f);
        EXPECT_FLOAT_EQ(d->m_st_Wind[2], 3.0f);
        EXPECT_FLOAT_EQ(d->m_af_WindNoise[0], 0.5f);
        EXPECT_FLOAT_EQ(d->m_fRadialAccel, c.version >= 1 ? 0.75f : 0.0f);
        EXPECT_FLOAT_EQ(d->m_fParamE, c.version >= 1 ? 2.5f : 1.0f);
        EXPECT_EQ(d->m_ucColorKeyCount, 2);
        EXPECT_FLOAT_EQ(d->m_af_ColorKeyTimes[1], 0.25f);
        EXPECT_FLOAT_EQ(d->m_af_ColorKeys[2][1], 0.3f);  // blue of key 1
        EXPECT_FLOAT_EQ(d->m_af_ColorKeys[7][1], 0.04f);  // alpha variance of key 1
        EXPECT_FLOAT_EQ(d->m_af_SizeKeyTimes[1], 0.4f);
        EXPECT_FLOAT_EQ(d->m_af_SizeY[1], 6.0f);
        EXPECT_FLOAT_EQ(d->m_af_SizeYVar[0], 0.5f);
        if (d->m_ulFlagsB & PAR_C_ulEmitterSpin) {
            EXPECT_EQ(d->m_ucParticleKind, PAR_e_KindSpinSprites);
            EXPECT_FLOAT_EQ(d->m_fSpinDamping, 0.2f * c.perSecond);
            EXPECT_FLOAT_EQ(d->m_fSpinDampingVar, 0.1f * c.perSecond);
            EXPECT_FLOAT_EQ(d->m_st_DrawOffset[1], 0.5f);
            EXPECT_FLOAT_EQ(d->m_af_SpinKeys[3], 4.0f);
            EXPECT_FLOAT_EQ(d->m_af_SpinKeyTimes[1], c.spinTime1);
        } else {
            EXPECT_EQ(d->m_ucParticleKind, PAR_e_KindSprites);
        }
    }
}

TEST_F(EmitterDescTest, AxisByteAndSquareParticles)
{
    EmitterDesc w = Changed(7);
    w.flagsA = PAR_C_ulEmitterSquare;
    w.flagsB = PAR_C_ulEmitterSpin;
    w.axisByte = 0x32;  // axis 2 with 3 keys
    w.sizeXVar = {0.1f, 0.2f, 0.3f, 0.4f};
    PAR_st_EmitterDesc* d = Read(w);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->m_ucRotationAxis, 2);
    EXPECT_EQ(d->m_ucSpinKeyCount, 3);
    for (u32 k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(d->m_af_SizeY[k], d->m_af_SizeX[k]);
        EXPECT_FLOAT_EQ(d->m_af_SizeYVar[k], d->m_af_SizeXVar[k]);
    }
    EXPECT_FLOAT_EQ(d->m_af_SizeX[3], 4.0f);
}

TEST_F(EmitterDescTest, TextureReferences)
{
    struct Case {
        const char* name;
        BIG_Key key;
        u8 kind;
        bool fallback;
    };
    const Case cases[] = {
        {"texture", kColourTexture, 1, false},
        {"no key", BIG_C_ulNoKey, 1, false},
        {"missing texture", kMissing, 1, true},
        {"texture list", kTextureList, 1, false},
        {"another type", kDesc, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        EmitterDesc w;
        w.resource = c.key;
        w.particleKind = c.kind;
        PAR_st_EmitterDesc* d = Read(w);
        ASSERT_NE(d, nullptr);
        if (c.fallback) {
            EXPECT_EQ(d->m_pst_Resource, &m_stFallback);
            EXPECT_EQ(m_stFallback.m_uwRefCount, 3);
        } else if (c.key == kColourTexture) {
            ASSERT_NE(d->m_pst_Resource, nullptr);
            EXPECT_EQ(d->m_pst_Resource, ObjectOf(kColourTexture));
        } else {
            EXPECT_EQ(d->m_pst_Resource, nullptr);
        }
        EXPECT_EQ(ObjectOf(kTextureList), nullptr);
    }
}

// A texture whose count is full refuses a description that would hold it,
// whichever way it comes to hold it: the description holds none, and the
// count stays where it was instead of wrapping to 0, where the next release
// would free the texture under its other holders.
TEST_F(EmitterDescTest, AFullTextureCountRefusesTheDescriptionInsteadOfWrapping)
{
    struct Case {
        const char* name;
        BIG_Key key;
    };
    const Case cases[] = {
        {"a texture the loader resolves", kColourTexture},
        {"the default texture", kMissing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        // As the graphics modules set it at start-up.
        ASSERT_TRUE(LOA_fn_bSetAddReference(TEX_C_uwTypeTexture, &TEX_fn_bAddTextureReference));
        AddTextures();
        EmitterDesc w;
        w.resource = c.key;
        w.particleKind = 1;
        EntryOptions o;
        o.references = {c.key};
        m_oWriter.Add(kDesc, kDescType, MakeEntry(MakeEmitterDescBytes(w), o));
        ASSERT_TRUE(Open());
        TEX_st_Texture* pstTexture = &m_stFallback;
        if (c.key == kColourTexture) {
            pstTexture = static_cast<TEX_st_Texture*>(Load(kColourTexture, 1));
            ASSERT_NE(pstTexture, nullptr);
        }
        const u16 uwOwn = pstTexture->m_uwRefCount;
        pstTexture->m_uwRefCount = 0xFFFF;
        Load(kDesc);
        ASSERT_TRUE(Last().m_bRead);
        EXPECT_EQ(Last().m_pst->m_pst_Resource, nullptr) << "a refused holder holds nothing";
        EXPECT_EQ(pstTexture->m_uwRefCount, 0xFFFF);
        PAR_fn_vReleaseEmitterDesc(Last().m_pst);
        Last() = {};
        EXPECT_EQ(pstTexture->m_uwRefCount, 0xFFFF) << "the description gave back what it never took";
        pstTexture->m_uwRefCount = uwOwn;
        if (pstTexture != &m_stFallback)
            TEX_fn_vReleaseTexture(pstTexture);
    }
}

TEST_F(EmitterDescTest, RefusedRecordsReadNothingFurther)
{
    EmitterDesc w = Changed(7);
    w.resource = kColourTexture;
    const Bytes whole = MakeEmitterDescBytes(w);
    EmitterDesc v8 = w;
    v8.version = 8;
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"version 8", MakeEmitterDescBytes(v8)},
        {"cut in the version", Bytes(whole.begin(), whole.begin() + 2)},
        {"cut in the motion", Bytes(whole.begin(), whole.begin() + 40)},
        {"cut before the kind", Bytes(whole.begin(), whole.end() - 1)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        EXPECT_EQ(Read(w, bytes), nullptr);
        EXPECT_EQ(Last().m_pst, nullptr);
        EXPECT_EQ(ObjectOf(kColourTexture), nullptr);  // never requested
    }
}

TEST(EmitterBoundsTest, EachShape)
{
    struct Case {
        u8 shape;
        f32 min[3], max[3];
    };
    // Extents z 0.5, x 3, y 4; lifetime 2 + 1; radial speed 1 + 0.5, radial
    // acceleration 0.2 + 0.2: r = (0.4 x 3 x 0.5 + 1.5) x 3 + 3 = 9.3.
    const f32 r = 9.3f;
    const Case cases[] = {
        {0, {-3.0f, -0.5f, -4.0f}, {3.0f, 0.5f, 4.0f}},
        {1, {-r, -r, -r}, {r, r, r}},
        {2, {-r, -r, 0.0f}, {r, r, r}},
        {3, {-r, -r, 0.0f}, {r, r, 4.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.shape));
        PAR_st_EmitterDesc d;
        PAR_fn_vInitEmitterDesc(&d);
        d.m_ucShape = c.shape;
        d.m_fExtentZ = 0.5f;
        d.m_fExtentX = 3.0f;
        d.m_fExtentY = 4.0f;
        d.m_fLifetime = 2.0f;
        d.m_fLifetimeVar = 1.0f;
        d.m_fRadialSpeed = 1.0f;
        d.m_fRadialSpeedVar = 0.5f;
        d.m_fRadialAccel = d.m_fRadialAccelVar = 0.2f;
        PAR_fn_vEmitterBounds(&d);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(d.m_st_LocalBounds[i], c.min[i], 1e-5f);
            EXPECT_NEAR(d.m_st_LocalBounds[3 + i], c.max[i], 1e-5f);
        }
    }
}

}  // namespace
}  // namespace kova_test
