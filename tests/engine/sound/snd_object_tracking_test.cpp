// "Sound Update GaoInfo": the sounding objects' entries follow their
// objects, objects that go give their entries back, the tracked records
// stay within their three, and the end of an exclusive request reaches the
// component.
#include "engine/sound/snd_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/sound/snd_context.h"
#include "engine/sound/snd_object_table.h"
#include "engine/world/wor_activation.h"
#include "tests/engine/sound/snd_sound_object_maker.h"

namespace kova_test {
namespace {

// Runs the per-frame update of the sounding objects on a real object table and a bare context,
// both published through the engine's globals. A test registers made objects, changes their flags,
// matrices or components, calls SND_fn_vUpdateSoundGaoInfoTask and reads the result through Info
// or straight from the table's fields. Deletion flags, moved matrices and ended requests reach the
// table with that call, so their checks stand behind it. SetUp and TearDown build and drop this
// state around each test, so no entry passes from one to the next.
class SoundTracking : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_pstObjectSoundTable = SND_fn_pstCreateObjectSoundTable();
        ASSERT_NE(g_pstObjectSoundTable, nullptr);
        m_stContext.m_ucReady = 1;
        g_pstSoundContext = &m_stContext;
    }
    void TearDown() override
    {
        SND_fn_vDestroyObjectSoundTable(g_pstObjectSoundTable);
        g_pstObjectSoundTable = nullptr;
        g_pstSoundContext = nullptr;
        // The context is a plain member of the fixture, so the position array that hangs on it has
        // to be freed by hand.
        ENG_fn_vArrayFree(&m_stContext.m_stSoundPositions);
    }
    // Gives null for an object without an entry, which is how the tests show that an object has
    // left the table.
    static SND_st_ObjectSoundInfo* Info(const GAO_st_GameObject* o)
    {
        return SND_fn_pstFindObjectSoundInfo(g_pstObjectSoundTable, o);
    }
    SND_st_SoundContext m_stContext{};
    SoundObjectMaker m_Objects;
};

TEST_F(SoundTracking, ObjectsThatGoGiveTheirEntriesBack)
{
    GAO_st_GameObject* pStays = m_Objects.New({1, 2, 3});
    GAO_st_GameObject* pDeleted = m_Objects.New();
    GAO_st_GameObject* pHeld = m_Objects.New();
    for (GAO_st_GameObject* o : {pStays, pDeleted, pHeld})
        SND_fn_vRegisterSoundObject(o, 0);
    SND_fn_vRegisterSoundObject(pStays, 1);  // already in: keeps its value
    // Four registrations of three objects: the repeated one takes no further entry from the pool.
    EXPECT_EQ(g_pstObjectSoundTable->m_ulPoolInUse, 3u);
    pDeleted->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    pHeld->m_ucActivityFlags |= GAO_C_ucDeleteHeld;
    // Row 3 of the matrix is the translation. Its x goes from 1 to 5, so the check below fails if
    // the update does not read the matrix again.
    SoundObjectMaker::Matrix(pStays).m[3][0] = 5.0f;
    SND_fn_vUpdateSoundGaoInfoTask();
    // Either deletion flag is enough to lose the entry, so one of three remains. Pool and map are
    // counted apart, since an entry could leave one and stay in the other.
    EXPECT_EQ(g_pstObjectSoundTable->m_ulPoolInUse, 1u);
    EXPECT_EQ(g_pstObjectSoundTable->m_stMap.m_ulCount, 1u);
    ASSERT_NE(Info(pStays), nullptr);
    EXPECT_EQ(Info(pStays)->m_ulValue, 0u);
    EXPECT_EQ(Info(pStays)->m_stPosition.x, 5.0f);
    EXPECT_EQ(Info(pStays)->m_ucSurface, SND_C_ucNoSurface);
    EXPECT_EQ(Info(pDeleted), nullptr);
    // Unregistering gives the entry back at once, with no update in between.
    SND_fn_vUnregisterSoundObject(pStays);
    EXPECT_EQ(g_pstObjectSoundTable->m_ulPoolInUse, 0u);
}

TEST_F(SoundTracking, AHundredObjectsAreSortedAndFound)
{
    std::vector<GAO_st_GameObject*> objects;
    for (int i = 0; i < 100; ++i)
        objects.push_back(m_Objects.New({f32(i), 0, 0}));
    // Registered from last to first, so the order of arrival is not the order of creation.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        SND_fn_vRegisterSoundObject(*it, 0);
    SND_fn_vUpdateSoundGaoInfoTask();
    ASSERT_TRUE(g_pstObjectSoundTable->m_bMapSorted);
    const auto* pPairs = ENG_fn_pArrayData<SND_st_ObjectSoundPair>(&g_pstObjectSoundTable->m_stMap);
    // Strictly rising addresses show the order and also that no object is in the map twice.
    for (u32 i = 1; i < 100; ++i)
        EXPECT_LT(pPairs[i - 1].m_pstObject, pPairs[i].m_pstObject);
    // Object i stands at x = i, so an entry that belongs to a neighbour would fail the check.
    for (int i = 0; i < 100; ++i) {
        const SND_st_ObjectSoundInfo* p = Info(objects[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->m_stPosition.x, f32(i));
    }
}

TEST_F(SoundTracking, OrientationAndPositionByPlacement)
{
    // A full matrix comes back orthonormal; without placement the origin.
    GAO_st_GameObject* pScaled = m_Objects.New({4, 5, 6});
    MTH_st_Matrix& m = SoundObjectMaker::Matrix(pScaled);
    // The first two axes are scaled by 3 and 2; in the entry each of the three rows must have
    // length 1 again.
    m.m[0][0] = 3.0f;
    m.m[1][1] = 2.0f;
    GAO_st_GameObject* pBare = m_Objects.New({7, 8, 9});
    // The matrix still holds 7, 8, 9, but without these flags it does not count: the entry must
    // show the origin and an unturned orientation.
    pBare->m_ulIdentityFlags &= ~(GAO_C_ulPlacement | GAO_C_ulMatrix);
    SND_fn_vRegisterSoundObject(pScaled, 0);
    SND_fn_vRegisterSoundObject(pBare, 0);
    SND_fn_vUpdateSoundGaoInfoTask();
    const MTH_st_Matrix& o = Info(pScaled)->m_stOrientation;
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(std::sqrt(o.m[r][0] * o.m[r][0] + o.m[r][1] * o.m[r][1] + o.m[r][2] * o.m[r][2]), 1.0f, 1e-5f);
    EXPECT_EQ(Info(pScaled)->m_stPosition.z, 6.0f);
    const SND_st_ObjectSoundInfo* b = Info(pBare);
    EXPECT_EQ(b->m_stPosition.x, 0.0f);
    EXPECT_EQ(b->m_stPosition.y, 0.0f);
    EXPECT_EQ(b->m_stPosition.z, 0.0f);
    EXPECT_EQ(b->m_stOrientation.m[3][0], 0.0f);
    EXPECT_EQ(b->m_stOrientation.m[0][0], 1.0f);
}

TEST_F(SoundTracking, TheEndOfTheExclusiveRequestReachesTheComponent)
{
    GAO_st_GameObject* o = m_Objects.New();
    SND_st_ObjectSoundComponent* s = SoundObjectMaker::Component(o);
    // This gives the component the parameter block that the next line writes to.
    SND_fn_vEnableObjectParameters(o, true);
    s->m_pstParameters->m_aulValues[2] = 9;
    s->m_lExclusiveRequest = 44;  // the sound engine knows no such request
    s->m_ulExclusivePriority = 6;
    // The markers get values that differ from their resting ones, so that the reset by the update
    // can be seen.
    s->m_ulMarkerCode1 = 0x4142;
    s->m_fMarkerWeight2 = 0.5f;
    SND_fn_vRegisterSoundObject(o, 0);
    SND_fn_vUpdateSoundGaoInfoTask();
    EXPECT_EQ(s->m_lExclusiveRequest, -1);
    EXPECT_EQ(s->m_ulExclusivePriority, 6u);  // kept until the next exclusive play
    // The end of the request raises the pause and start-blink events and leaves the resume event
    // down.
    EXPECT_EQ(s->m_ucEventPause, 1);
    EXPECT_EQ(s->m_ucEventStartBlink, 1);
    EXPECT_EQ(s->m_ucEventResume, 0);
    EXPECT_EQ(s->m_ulMarkerCode1, SND_C_ulNoMarkerCode);
    EXPECT_EQ(s->m_ulMarkerCode2, SND_C_ulNoMarkerCode);
    EXPECT_EQ(s->m_fMarkerWeight2, 0.0f);
    const SND_st_ObjectSoundInfo* p = Info(o);
    EXPECT_TRUE(p->m_ucFlags & SND_C_ucInfoParametersCopied);
    EXPECT_EQ(p->m_stParameters.m_aulValues[2], 9u);
    // The copied flag follows the component's present state: with the parameters off, the next
    // update clears it.
    SND_fn_vEnableObjectParameters(o, false);
    SND_fn_vUpdateSoundGaoInfoTask();
    EXPECT_FALSE(Info(o)->m_ucFlags & SND_C_ucInfoParametersCopied);
}

TEST_F(SoundTracking, TheTrackedRecordsAndThePoolHaveTheirBounds)
{
    std::vector<GAO_st_GameObject*> objects;
    // One object more than the pool has entries; the last one serves the overflow at the end.
    for (u32 i = 0; i < SND_C_ulSoundInfoPool + 1; ++i)
        objects.push_back(m_Objects.New());
    // Three tracked records; a fourth is refused, an object tracked already
    // keeps its record.
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(SND_fn_lAddSoundGaoInfo(objects[i], 10 + i), 1);
    EXPECT_EQ(SND_fn_lAddSoundGaoInfo(objects[3], 13), 0);
    // The answer is 1 as for a new record, yet slot 1 keeps id 11 instead of 14 and the count
    // stays at 3.
    EXPECT_EQ(SND_fn_lAddSoundGaoInfo(objects[1], 14), 1);
    EXPECT_EQ(g_pstObjectSoundTable->m_astTracked[1].m_lId, 11);
    EXPECT_EQ(g_pstObjectSoundTable->m_ulTrackedCount, 3u);
    // The last record fills the gap: ids 10, 11, 12 become 12, 11 and an empty slot. A record's
    // slot may therefore change on a removal.
    SND_fn_vRemoveSoundGaoInfo(10);
    EXPECT_EQ(g_pstObjectSoundTable->m_astTracked[0].m_lId, 12);
    EXPECT_EQ(g_pstObjectSoundTable->m_astTracked[2].m_pstObject, nullptr);
    // Object 1 holds the record with id 11. Its deletion takes the count from 2 to 1 without a
    // call of the remove function.
    objects[1]->m_ucActivityFlags |= GAO_C_ucDeleteRequested;
    SND_fn_vUpdateSoundGaoInfoTask();
    EXPECT_EQ(g_pstObjectSoundTable->m_ulTrackedCount, 1u);
    // The flag is withdrawn so that this object joins the registrations below as a living one.
    objects[1]->m_ucActivityFlags = 0;

    // The pool's 256 entries: one more registration leaves its object out.
    for (GAO_st_GameObject* o : objects)
        SND_fn_vRegisterSoundObject(o, 0);
    EXPECT_EQ(g_pstObjectSoundTable->m_ulPoolInUse, SND_C_ulSoundInfoPool);
    EXPECT_EQ(g_pstObjectSoundTable->m_stMap.m_ulCount, SND_C_ulSoundInfoPool);
    EXPECT_EQ(Info(objects.back()), nullptr);
}

TEST_F(SoundTracking, KeyedPositionsAreCopiedEachFrame)
{
    const f32 afA[3] = {1, 2, 3}, afB[3] = {4, 5, 6};
    SND_fn_vSetSoundPosition(7, afA);
    SND_fn_vSetSoundPosition(8, afA);
    // A second position for key 7 replaces the first: its x must be 4 afterwards, and no entry is
    // added.
    SND_fn_vSetSoundPosition(7, afB);
    // A null position for an unknown key adds nothing, so two keys are left.
    SND_fn_vSetSoundPosition(9, nullptr);
    SND_fn_vUpdateSoundGaoInfoTask();
    ASSERT_EQ(g_pstObjectSoundTable->m_stKeyedPositions.m_ulCount, 2u);
    const auto* p = ENG_fn_pArrayData<SND_st_KeyedPosition>(&g_pstObjectSoundTable->m_stKeyedPositions);
    EXPECT_EQ(p[0].m_ulKey, 7u);
    EXPECT_EQ(p[0].m_stPosition.x, 4.0f);
    EXPECT_EQ(p[1].m_ulKey, 8u);
}

}  // namespace
}  // namespace kova_test
