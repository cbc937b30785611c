// Volumetric sounds of kind-4 objects on the started sound engine: what
// creation refuses, the bank's created byte between creation and removal,
// and the area taken from a navigation shape.
#include "engine/sound/snd_sound.h"

#include <gtest/gtest.h>

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_volumetric.h"
#include "engine/physics/nav_records.h"
#include "engine/sound/snd_sound_actions.h"
#include "engine/sound/snd_sound_banks.h"
#include "engine/world/gao_object.h"
#include "tests/engine/sound/snd_sound_object_maker.h"
#include "tests/engine/sound/snd_started_fixture.h"

namespace kova_test {
namespace {

class VolumetricSounds : public StartedSoundTest {
protected:
    void SetUp() override
    {
        StartedSoundTest::SetUp();
        if (HasFatalFailure())
            return;
        Start();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(g_pstSoundContext->m_ucVolumetricEnabled, 1);
        EXPECT_TRUE(SND_fn_bRequestBankLoad(0x91));
        LoadBanks();
        // A bank of RandomFX only, on line 0, held by the test.
        m_pBank = SND_fn_pstNewBankResource();
        m_pBank->m_uwRefCount = 1;
        m_pBank->m_ulRandomFxEventId = kPlayEvent;
        m_pShape = NewShape({{10, 20, 0}, {14, 20, 0}, {16, 24, 0}, {12, 27, 0}, {9, 23, 0}});
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : {m_pObjectA, m_pObjectB})
            if (o)
                SND_fn_vRemoveObjectVolumetricSound(o, m_pBank);
        delete m_pObjects;
        SND_fn_vReleaseBankResource(m_pBank);
        ENG_fn_vArrayFree(&m_stShape.m_stSubShapes);
        UnloadBanks({0x91});
        StartedSoundTest::TearDown();
    }
    // A kind-4 sound object at the position whose component holds the bank
    // (one more reference) and the navigation shape.
    GAO_st_GameObject* NewVolumetricObject(MTH_st_Vector3 stPosition, NAV_st_NavShape* pShape)
    {
        GAO_st_GameObject* o = m_pObjects->New(stPosition);
        o->m_ucKind = GAO_C_ucKindZoneBox;
        o->m_ucActivityFlags = GAO_C_ucActive;
        SND_st_ObjectSoundComponent* c = SoundObjectMaker::Component(o);
        c->m_pstBank = m_pBank;
        ++m_pBank->m_uwRefCount;
        c->m_pstSourceObjects = pShape;
        return o;
    }
    // A shape whose sub-shapes stand on objects at the corners, no graph.
    NAV_st_NavShape* NewShape(std::initializer_list<MTH_st_Vector3> corners)
    {
        u32 i = 0;
        for (const MTH_st_Vector3& p : corners) {
            m_astSubShapes[i] = {};
            m_astSubShapes[i].m_pstTarget = m_pObjects->New(p);
            ENG_fn_bArrayPushPointer(&m_stShape.m_stSubShapes, &m_astSubShapes[i++]);
        }
        return &m_stShape;
    }
    static u32 Records() { return g_pstSoundContext->m_stVolumetricSounds.m_ulCount; }

    SoundObjectMaker* m_pObjects = new SoundObjectMaker;
    SND_st_SoundBank* m_pBank = nullptr;
    NAV_st_NavShape m_stShape = {};
    NAV_st_SubShape m_astSubShapes[5];
    NAV_st_NavShape* m_pShape = nullptr;
    GAO_st_GameObject* m_pObjectA = nullptr;
    GAO_st_GameObject* m_pObjectB = nullptr;
};

TEST_F(VolumetricSounds, CreationRefusesWhatLacksAPartAndRecordsNothing)
{
    struct Case {
        const char* szWhat;
        u32 ulSources;
        u32 ulRandomFxEvent;
        bool bShape;
    };
    const Case cases[] = {
        {"no sources and RandomFX event -1", 0, 0xFFFFFFFFu, true},
        {"no shape and no zone set", 0, kPlayEvent, false},
        {"a single source event that is not loaded", 1, kPlayEvent, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.szWhat);
        m_pBank->m_ulSourceCount = k.ulSources;
        m_pBank->m_ucSourceKind = SND_C_ucSoundBankSingleSource;
        m_pBank->m_aulSourceIds[0] = 0x777;
        m_pBank->m_ulRandomFxEventId = k.ulRandomFxEvent;
        GAO_st_GameObject* o = NewVolumetricObject({}, k.bShape ? m_pShape : nullptr);
        EXPECT_EQ(SND_fn_lCreateObjectVolumetricSound(m_pBank, o), SND_fn_hNoVolumetricObject());
        EXPECT_EQ(Records(), 0u);
        EXPECT_EQ(m_pBank->m_ucCreated, 0);
    }
}

TEST_F(VolumetricSounds, TheCreatedByteKeepsASecondCreationAwayUntilTheFirstIsRemoved)
{
    m_pObjectA = NewVolumetricObject({12, 22, 0}, m_pShape);
    m_pObjectB = NewVolumetricObject({12, 22, 0}, m_pShape);
    const SND_tdhVolumetricObject h = SND_fn_lCreateObjectVolumetricSound(m_pBank, m_pObjectA);
    ASSERT_NE(h, SND_fn_hNoVolumetricObject());
    EXPECT_EQ(m_pBank->m_ucCreated, 1);
    ASSERT_EQ(Records(), 1u);
    const auto& r = ENG_fn_pArrayData<SND_st_ObjectVolumetricSound>(&g_pstSoundContext->m_stVolumetricSounds)[0];
    EXPECT_EQ(r.m_hObject, h);
    EXPECT_EQ(r.m_pstObject, m_pObjectA);

    EXPECT_EQ(SND_fn_lCreateObjectVolumetricSound(m_pBank, m_pObjectB), SND_fn_hNoVolumetricObject());
    // The activation step of B makes nothing either, however often it runs.
    ASSERT_EQ(SND_fn_lAddSoundGaoInfo(m_pObjectA, 1), 1);
    SND_fn_vUpdateObjectSlotSounds(m_pObjectB);
    SND_fn_vUpdateObjectSlotSounds(m_pObjectB);
    EXPECT_EQ(Records(), 1u);

    // Removing B, which has none, leaves A's alone.
    SND_fn_vRemoveObjectVolumetricSound(m_pObjectB, m_pBank);
    EXPECT_EQ(Records(), 1u);
    EXPECT_EQ(m_pBank->m_ucCreated, 1);

    SND_fn_vRemoveObjectVolumetricSound(m_pObjectA, m_pBank);
    EXPECT_EQ(Records(), 0u);
    EXPECT_EQ(m_pBank->m_ucCreated, 0);
    SND_fn_vUpdateObjectSlotSounds(m_pObjectB);
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(ENG_fn_pArrayData<SND_st_ObjectVolumetricSound>(&g_pstSoundContext->m_stVolumetricSounds)[0].m_pstObject,
              m_pObjectB);
    EXPECT_EQ(m_pBank->m_ucCreated, 1);
    SND_fn_vRemoveSoundGaoInfo(1);
}

TEST_F(VolumetricSounds, ScriptsSetTheVolumeOfTheObjectsOwnRecordOnly)
{
    m_pBank->m_fVolume = -2.0f;
    m_pObjectA = NewVolumetricObject({12, 22, 0}, m_pShape);
    m_pObjectB = NewVolumetricObject({12, 22, 0}, m_pShape);
    ASSERT_NE(SND_fn_lCreateObjectVolumetricSound(m_pBank, m_pObjectA), SND_fn_hNoVolumetricObject());
    const auto Volume = [] {
        return ENG_fn_pArrayData<SND_st_ObjectVolumetricSound>(&g_pstSoundContext->m_stVolumetricSounds)[0].m_fVolume;
    };
    EXPECT_EQ(Volume(), -2.0f);
    SND_fn_lSetObjectVolumetricVolume(m_pObjectA, -6.0f, 0.0f, 0);
    EXPECT_EQ(Volume(), -6.0f);
    // B shares the made bank but has no record: nothing changes.
    SND_fn_lSetObjectVolumetricVolume(m_pObjectB, -30.0f, 0.0f, 0);
    EXPECT_EQ(Volume(), -6.0f);

    // A start applies another bank's description to A's sound, making none.
    SND_st_SoundBank* pOther = SND_fn_pstNewBankResource();
    pOther->m_uwRefCount = 1;
    pOther->m_fVolume = -9.0f;
    SND_fn_vStartObjectVolumetricSound(m_pObjectA, pOther);
    SND_fn_vStartObjectVolumetricSound(m_pObjectB, pOther);
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(Volume(), -9.0f);
    EXPECT_EQ(pOther->m_ucCreated, 0);
    SND_fn_vReleaseBankResource(pOther);
}

// A volumetric action restarts its target's sound with its own bank, or with
// the target's bank values but those its mask replaces (0x40: the volume).
TEST_F(VolumetricSounds, AVolumetricActionRestartsItsTargetsSound)
{
    m_pBank->m_fVolume = -2.0f;
    m_pObjectA = NewVolumetricObject({12, 22, 0}, m_pShape);
    ASSERT_NE(SND_fn_lCreateObjectVolumetricSound(m_pBank, m_pObjectA), SND_fn_hNoVolumetricObject());
    const auto Volume = [] {
        return ENG_fn_pArrayData<SND_st_ObjectVolumetricSound>(&g_pstSoundContext->m_stVolumetricSounds)[0].m_fVolume;
    };
    SND_st_VolumetricAction a{};
    a.m_ucKind = SND_C_ucActionVolumetric;
    SND_fn_vRunVolumetricAction(&a);
    EXPECT_EQ(a.m_ulRunCount, 1u) << "counted without a target";

    a.m_pstTarget = m_pObjectA;
    a.m_ucMask = SND_C_ucVolumetricVolumeOverride;
    a.m_fValue40 = -12.0f;
    SND_fn_vRunVolumetricAction(&a);
    EXPECT_EQ(Volume(), -12.0f);
    a.m_ucMask = 0x01;  // the volume comes from the target's bank again
    SND_fn_vRunVolumetricAction(&a);
    EXPECT_EQ(Volume(), -2.0f);

    SND_st_SoundBank* pOwn = SND_fn_pstNewBankResource();
    pOwn->m_uwRefCount = 1;
    pOwn->m_fVolume = -9.0f;
    a.m_pstBank = pOwn;
    a.m_ucMask = SND_C_ucVolumetricVolumeOverride;  // not read with a bank of its own
    SND_fn_vRunVolumetricAction(&a);
    EXPECT_EQ(Volume(), -9.0f);
    a.m_pstBank = nullptr;
    SND_fn_vReleaseBankResource(pOwn);

    a.m_ucFlags = SND_C_ucActionOnce;  // it ran before: nothing more
    SND_fn_vRunVolumetricAction(&a);
    EXPECT_EQ(Volume(), -9.0f);
    EXPECT_EQ(a.m_ulRunCount, 5u);
    EXPECT_EQ(Records(), 1u) << "a run makes no sound of its own";
}

TEST_F(VolumetricSounds, FiveSubShapesGiveFivePointsRelativeToTheObject)
{
    NAV_st_NavGraph stGraph = {};
    stGraph.m_stOwnOutline.m_fMinHeight = -0.5f;
    stGraph.m_stOwnOutline.m_fMaxHeight = 2.0f;
    m_stShape.m_uwFlags = NAV_C_uwShapeOwnGraph;
    m_stShape.m_pGraph = &stGraph;
    GAO_st_GameObject* o = NewVolumetricObject({12, 22, 5}, m_pShape);
    ENG_st_Array stPoints = {};
    f32 fHeight = -1.0f;
    ASSERT_TRUE(SND_fn_bGetObjectVolumetricArea(o, m_pShape, &stPoints, &fHeight));
    const SND_tdstVolumetricPoint expected[] = {{-2, -2}, {2, -2}, {4, 2}, {0, 5}, {-3, 1}};
    ASSERT_EQ(stPoints.m_ulCount, 5u);
    const auto* p = ENG_fn_pArrayData<SND_tdstVolumetricPoint>(&stPoints);
    for (u32 i = 0; i < 5; ++i) {
        EXPECT_FLOAT_EQ(p[i].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(p[i].y, expected[i].y) << i;
    }
    EXPECT_FLOAT_EQ(fHeight, 25.0f);
    ENG_fn_vArrayFree(&stPoints);
}

// A shape that names no graph has no outline to measure: the area is flat
// and made, and nothing is read through the empty graph field.
TEST_F(VolumetricSounds, AShapeWithoutGraphGivesAFlatArea)
{
    for (u16 uwFlags : {u16(0), NAV_C_uwShapeOwnGraph}) {
        SCOPED_TRACE(uwFlags);
        m_stShape.m_uwFlags = uwFlags;
        m_stShape.m_pGraph = nullptr;
        GAO_st_GameObject* o = NewVolumetricObject({12, 22, 0}, m_pShape);
        ENG_st_Array stPoints = {};
        f32 fHeight = -1.0f;
        ASSERT_TRUE(SND_fn_bGetObjectVolumetricArea(o, m_pShape, &stPoints, &fHeight));
        EXPECT_EQ(stPoints.m_ulCount, 5u);
        EXPECT_EQ(fHeight, 0.0f);
        ENG_fn_vArrayFree(&stPoints);
        const SND_tdhVolumetricObject h = SND_fn_lCreateObjectVolumetricSound(m_pBank, o);
        EXPECT_NE(h, SND_fn_hNoVolumetricObject());
        SND_fn_vRemoveObjectVolumetricSound(o, m_pBank);
        EXPECT_EQ(Records(), 0u);
    }
}

}  // namespace
}  // namespace kova_test
