// Effect lists of world objects: the start at the first update and on
// request, events, the stop of emitters, what the update passes over, the
// placement of each kind, copies that re-link trails, clones, bounds, the
// animation's placements, and what the renderer reads of a list.
#include "engine/effects/lgt_light.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_trail.h"
#include "engine/foundation/geo_types.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/foundation/mth_quaternion.h"
#include "engine/foundation/mth_scalar.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_effect_passes.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/graphicdxkit/gdrv_driver.h"
#include "platform/d3d9/d3d9_machine.h"
#include "tests/engine/effects/par_emitter_fixture.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include "tests/common/full_count_cases.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace {

// Builds small effect lists in memory, entry by entry, drives them through the PAR_ calls and
// checks flags, budgets, matrices, links, bounds and reference counts after the steps. The usual
// path is to take a list from the fixture, fill its entries by kind and tag, set the object's
// placement where one matters, update with a time step, then read the entries and the objects they
// point to. Lists registered with the fixture are freed after the test, so a test that frees one
// early must also unregister it. The draw transform test alone creates a device, and the last two
// tests build and free their own objects inside tables of lambdas.
void ExpectVec(const MTH_st_Vector3& a, f32 x, f32 y, f32 z)
{
    EXPECT_NEAR(a.x, x, 1e-5f);
    EXPECT_NEAR(a.y, y, 1e-5f);
    EXPECT_NEAR(a.z, z, 1e-5f);
}
// Drops the fourth column. In these matrices row 3 is the translation and row 1 the element's
// direction.
MTH_st_Vector3 Row(const MTH_st_Matrix& m, u32 r)
{
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}

// Holds the lists made through List, so that a failed ASSERT, which leaves the test body at once,
// still gets them freed in TearDown.
class EffectListTest : public ::testing::Test {
protected:
    // A fixed seed gives every test the same random sequence, whichever tests ran before it.
    void SetUp() override { MTH_fn_vSeedRandom(7); }
    void TearDown() override
    {
        // Frees whatever is still registered, so a list the test has freed itself must be erased
        // from the vector first, or it would be freed twice.
        for (PAR_st_EffectList* p : m_vLists)
            PAR_fn_vFreeEffectList(p);
    }
    PAR_st_EffectList* List(u32 n)
    {
        PAR_st_EffectList* p = PAR_fn_pstCreateEffectList(n);
        // EXPECT and not ASSERT: an ASSERT returns without a value, which does not compile in a
        // function that returns a pointer. A null would be registered as well.
        EXPECT_NE(p, nullptr);
        m_vLists.push_back(p);
        return p;
    }
    // An emitter instance of a default description, reset (its budget full).
    static PAR_st_EmitterInstance* Emitter(u32 ulFlagsA = 0x2) { return kova_test::NewResetEmitter(ulFlagsA); }
    // Gives an empty entry its kind, tag and a new object, which the list then owns and frees.
    // Whatever the entry held before is overwritten, not freed, so call it once for each entry.
    // The flags stay as the list's creation set them, automatic start included.
    static void Make(PAR_st_AttachedEffect& e, u32 ulKind, u32 ulTag)
    {
        e.m_ulKind = ulKind;
        e.m_ulTag = ulTag;
        switch (ulKind) {
        case PAR_C_ulElementEmitter: e.m_p_Object = Emitter(); break;
        case PAR_C_ulElementLight: e.m_p_Object = LGT_fn_pstCreateLight(); break;
        // A zeroed tracker holds no point yet: the bounds test relies on such a tracker adding
        // nothing.
        case PAR_C_ulElementTracker: e.m_p_Object = ENG_fn_pNewZeroed16<PAR_st_Tracker>(); break;
        case PAR_C_ulElementTrail: e.m_p_Object = PAR_fn_pstCreateTrail(); break;
        default: break;
        }
    }
    // The cast is unchecked, so the entry must be of the emitter kind.
    static PAR_st_EmitterInstance* Instance(const PAR_st_AttachedEffect& e)
    {
        return static_cast<PAR_st_EmitterInstance*>(e.m_p_Object);
    }
    std::vector<PAR_st_EffectList*> m_vLists;
};

TEST_F(EffectListTest, AnAutomaticElementStartsOnceUntilARestartIsAsked)
{
    PAR_st_EffectList* p = List(2);
    Make(p->m_pstEntries[0], PAR_C_ulElementTracker, 1);
    Make(p->m_pstEntries[1], PAR_C_ulElementTracker, 2);
    // Or-ed in, so the automatic start stays set and the disabled flag alone is what keeps this
    // element from starting.
    p->m_pstEntries[1].m_ulFlags |= PAR_C_ulElementDisabled;
    PAR_st_AttachedEffect& e = p->m_pstEntries[0];
    EXPECT_EQ(e.m_ulFlags, PAR_C_ulElementAutoStart);
    PAR_fn_vUpdateEffectList(p, 0.1f);
    // The exact comparison also shows that the update records the automatic start as spent, which
    // is why the update after the stop below does not start the element again.
    EXPECT_EQ(e.m_ulFlags, PAR_C_ulElementAutoStart | PAR_C_ulElementAutoStarted | PAR_C_ulElementActive);
    // A disabled element is passed over: never started.
    EXPECT_FALSE(p->m_pstEntries[1].m_ulFlags & PAR_C_ulElementActive);
    // The result tells whether the state changed: true for the first stop, false for the second.
    EXPECT_TRUE(PAR_fn_bStartStopElement(0, &e));
    EXPECT_FALSE(PAR_fn_bStartStopElement(0, &e));  // already stopped
    PAR_fn_vUpdateEffectList(p, 0.1f);
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementActive);
    PAR_fn_vStartEffectList(p, 1);  // asks every element for a restart
    PAR_fn_vUpdateEffectList(p, 0.1f);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
    // The update uses the request up; if the flag stayed set, a later stop would be undone by the
    // next update.
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementRestart);
    EXPECT_FALSE(p->m_pstEntries[1].m_ulFlags & PAR_C_ulElementActive);
    // Suspended lists are not updated at all.
    PAR_fn_bStartStopElement(0, &e);
    // The element is stopped and its restart is pending, so an update that ignored the suspension
    // would start it, as the one above did.
    e.m_ulFlags |= PAR_C_ulElementRestart;
    p->m_ulFlags |= PAR_C_ulListSuspended;
    PAR_fn_vUpdateEffectList(p, 0.1f);
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementActive);
}

// Event n is matched with bit n of the masks: 0x20 is bit 5, so event 5 starts the element, and
// 0x40 is bit 6, so event 6 stops it. The call returns 1 when an event took effect and 0 when
// there was nothing new to do.
TEST_F(EffectListTest, AnEventStartsItsEmittersOnceUntilTheyAreRefreshed)
{
    // Not taken from the fixture: the reference made below owns this list, and it goes with the
    // reference's last holder.
    PAR_st_EffectList* pTemplate = PAR_fn_pstCreateEffectList(1);
    Make(pTemplate->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
    pTemplate->m_pstEntries[0].m_ulFlags = 0;  // no automatic start
    pTemplate->m_pstEntries[0].m_ulStartMask = 0x20;
    pTemplate->m_pstEntries[0].m_ulStopMask = 0x40;
    auto* pRef = ENG_fn_pNewZeroed16<PAR_st_EffectListRef>();
    // Stands for the hold of p, whose template pointer is set by hand further down without any
    // call that would count it.
    pRef->m_uwRefCount = 1;
    pRef->m_pstList = pTemplate;
    // The object's list is made empty; its clone takes the template's count.
    PAR_st_EffectList* p = List(0);
    p->m_pstTemplate = pRef;
    PAR_fn_vCopyEffectList(p, p);  // nothing: a list is its own copy
    PAR_st_EffectList* q = PAR_fn_pstCloneEffectList(p);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(q->m_ucCount, 1);
    // Registered before p goes. The vector is then {p, q}, so erasing its first entry below
    // removes p and leaves the clone for TearDown.
    m_vLists.push_back(q);
    PAR_fn_vFreeEffectList(p);  // the clone keeps the template
    m_vLists.erase(m_vLists.begin());
    // The clone's own hold raised the count from 1 to 2, and freeing p gave one back.
    EXPECT_EQ(pRef->m_uwRefCount, 1);
    EXPECT_EQ(q->m_pstTemplate, pRef);
    PAR_st_AttachedEffect& e = q->m_pstEntries[0];
    ASSERT_EQ(e.m_ulKind, PAR_C_ulElementEmitter);
    ASSERT_NE(e.m_p_Object, nullptr);

    EXPECT_EQ(PAR_fn_cEffectEvent(q, 5), 1);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
    EXPECT_TRUE(Instance(e)->m_uwFlags & PAR_C_uwEmitting);
    // Bit 5 is already marked as handled, so the repeated event changes nothing and the element
    // keeps running.
    EXPECT_EQ(PAR_fn_cEffectEvent(q, 5), 0);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
    EXPECT_EQ(PAR_fn_cEffectEvent(q, 6), 1);  // a stop
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementActive);
    // The stop does not re-arm the start: bit 5 stays handled until the refresh below.
    EXPECT_EQ(PAR_fn_cEffectEvent(q, 5), 0);
    // The masks have bits 0 to 31, and shifting a 32-bit value by 32 is undefined in C++, so this
    // number has to be turned away before any shift.
    EXPECT_EQ(PAR_fn_cEffectEvent(q, 32), 0);  // beyond the 32 events
    // The refresh from the template clears what was handled.
    PAR_fn_vUpdateEffectListBounds(q);
    // The reference e was taken before the refresh, so the refresh has to keep the entry array
    // where it is.
    EXPECT_EQ(e.m_ulStartedMask, 0u);
    EXPECT_EQ(PAR_fn_cEffectEvent(q, 5), 1);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
}

TEST_F(EffectListTest, AStoppedEmitterHasNoBudgetAndStopsEmittingOnceNothingLives)
{
    PAR_st_EffectList* p = List(1);
    PAR_st_AttachedEffect& e = p->m_pstEntries[0];
    Make(e, PAR_C_ulElementEmitter, 1);
    ASSERT_TRUE(PAR_fn_bStartStopElement(1, &e));
    PAR_st_EmitterInstance* i = Instance(e);
    EXPECT_EQ(i->m_uwBudget, 75);
    // The live count is written by hand here and below, so each state can be tested without
    // simulating any particles.
    i->m_uwLiveCount = 3;
    ASSERT_TRUE(PAR_fn_bStartStopElement(0, &e));
    // The stop takes the budget at once, so no new particle can start, while the emitting flag
    // waits for the three that still live.
    EXPECT_EQ(i->m_uwBudget, 0);
    EXPECT_TRUE(i->m_uwFlags & PAR_C_uwEmitting);  // its particles still live
    EXPECT_FALSE(PAR_fn_bEffectElementDone(&e));
    EXPECT_FALSE(PAR_fn_bEffectListIdle(p));
    i->m_uwLiveCount = 0;
    // No update lies between this and the check above: done and idle are worked out from the
    // counts at the time of the call. With the budget at 0, the last live particle was all that
    // held them back.
    EXPECT_TRUE(PAR_fn_bEffectElementDone(&e));
    EXPECT_TRUE(PAR_fn_bEffectListIdle(p));
    PAR_fn_bStartStopElement(1, &e);
    EXPECT_FALSE(PAR_fn_bEffectListIdle(p));
    i->m_uwLiveCount = 2;
    PAR_fn_bStartStopElement(0, &e);
    EXPECT_TRUE(i->m_uwFlags & PAR_C_uwEmitting);
    // The animation's stop leaves it active until its last particle dies.
    PAR_fn_bStartStopElement(1, &e);
    i->m_uwLiveCount = 2;
    // Unlike the plain stop, this one leaves the element active while anything lives, so it has to
    // be called again after the last particle has died. The second call below is the one that
    // clears both flags.
    PAR_fn_vStopEmitting(p, 0);
    EXPECT_TRUE(e.m_ulFlags & PAR_C_ulElementActive);
    i->m_uwLiveCount = 0;
    PAR_fn_vStopEmitting(p, 0);
    EXPECT_FALSE(e.m_ulFlags & PAR_C_ulElementActive);
    EXPECT_FALSE(i->m_uwFlags & PAR_C_uwEmitting);
}

TEST_F(EffectListTest, LightsAndDoneElementsAreNotPlaced)
{
    PAR_st_EffectList* p = List(2);
    Make(p->m_pstEntries[0], PAR_C_ulElementLight, 1);
    Make(p->m_pstEntries[1], PAR_C_ulElementEmitter, 2);
    // A light counts as done even though it was never started or stopped, so the update has no
    // placement to do for it.
    EXPECT_TRUE(PAR_fn_bEffectElementDone(&p->m_pstEntries[0]));
    const MTH_st_Vector3 stObject = {5, 0, 0};
    PAR_fn_vSetEffectListTransformPlain(&stObject, p);
    PAR_st_EmitterInstance* i = Instance(p->m_pstEntries[1]);
    // Stopped before it ever ran: no budget, nothing lives, done.
    p->m_pstEntries[1].m_ulFlags = PAR_C_ulElementActive;
    // The assignment above leaves the active flag alone and drops the automatic start. Otherwise
    // the update would start the emitter and refill the budget that is cleared here.
    i->m_uwBudget = 0;
    PAR_fn_vUpdateEffectList(p, 0.1f);
    // The object stands at x = 5, so a translation still at 0 shows that the emitter was passed
    // over.
    ExpectVec(Row(i->m_stMatrix, 3), 0, 0, 0);
    EXPECT_EQ(i->m_pstAttach, nullptr);
    // One particle of budget is enough to make the element not done, so the same update now places
    // it: 0 from its own matrix plus 5 from the object.
    i->m_uwBudget = 1;
    PAR_fn_vUpdateEffectList(p, 0.1f);
    ExpectVec(Row(i->m_stMatrix, 3), 5, 0, 0);
}

// Element translation (1, 2, 3) of an object at (10, 0, 0) turned a quarter
// about z (full matrix) or not (position only), the element local or not,
// the emitter in its own space or not.
TEST_F(EffectListTest, PlacementByKindAndForm)
{
    // Row vectors: a point (x, y, z) goes to (10 - y, x, z), so the element at (1, 2, 3) lands at
    // (8, 1, 3). With the position alone it is only shifted, to (11, 2, 3).
    MTH_st_Matrix stTurn;
    MTH_fn_vSetIdentity(&stTurn);
    stTurn.m[0][0] = 0;
    stTurn.m[0][1] = 1;
    stTurn.m[1][0] = -1;
    stTurn.m[1][1] = 0;
    stTurn.m[3][0] = 10;
    const MTH_st_Vector3 stPosition = {10, 0, 0};
    struct Case {
        const char* name;
        bool full, local, ownSpace;
        MTH_st_Vector3 world;  // the element's world position and the emitter's row 3
        bool attached;        // the emitter is given the object's placement
    };
    const Case cases[] = {
        {"position only", false, false, false, {11, 2, 3}, false},
        {"full matrix", true, false, false, {8, 1, 3}, false},
        {"local", true, true, false, {1, 2, 3}, false},
        {"own space, position", false, false, true, {11, 2, 3}, true},
        {"own space, full", true, false, true, {8, 1, 3}, true},
    };
    // A new list for each case, since the flags set below are only ever added.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PAR_st_EffectList* p = List(2);
        Make(p->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
        Make(p->m_pstEntries[1], PAR_C_ulElementTracker, 2);
        if (c.ownSpace)
            Instance(p->m_pstEntries[0])->m_pst_Desc->m_ulFlagsA |= PAR_C_ulEmitterOwnSpace;
        if (c.full)
            PAR_fn_vSetEffectListTransform(&stTurn, p);
        else
            PAR_fn_vSetEffectListTransformPlain(&stPosition, p);
        for (u32 k = 0; k < 2; ++k) {
            PAR_st_AttachedEffect& e = p->m_pstEntries[k];
            e.m_st_Matrix.m[3][0] = 1;
            e.m_st_Matrix.m[3][1] = 2;
            e.m_st_Matrix.m[3][2] = 3;
            if (c.local)
                e.m_ulFlags |= PAR_C_ulElementLocal;
        }
        // A step of zero starts and places the elements without letting any time pass.
        PAR_fn_vUpdateEffectList(p, 0.0f);
        const PAR_st_EmitterInstance* i = Instance(p->m_pstEntries[0]);
        const MTH_st_Vector3 w = PAR_fn_stEffectElementPosition(&p->m_pstEntries[0]);
        ExpectVec(w, c.world.x, c.world.y, c.world.z);
        // The tracker takes the world position in every case, because the own-space flag belongs
        // to the emitter's description and does not touch its neighbour.
        ExpectVec(static_cast<const PAR_st_Tracker*>(p->m_pstEntries[1].m_p_Object)->m_astP[0], c.world.x, c.world.y,
                  c.world.z);
        if (c.attached) {
            // Emission in the object's space, the particles going with it.
            ExpectVec(Row(i->m_stMatrix, 3), 1, 2, 3);
            // The emitter borrows the list's placement and does not copy it, so it must not
            // outlive it. The full-matrix flag says whether the pointer leads to a matrix or to a
            // bare position.
            EXPECT_EQ(i->m_pstAttach, p->m_pst_Placement);
            EXPECT_EQ((i->m_uwFlags & PAR_C_uwFullMatrix) != 0, c.full);
        } else {
            ExpectVec(Row(i->m_stMatrix, 3), c.world.x, c.world.y, c.world.z);
            EXPECT_FALSE(i->m_uwFlags & PAR_C_uwFullMatrix);
            // A world-space emitter's box goes with the object's position.
            if (!c.local) {
                ASSERT_NE(i->m_pstAttach, nullptr);
                // In the full-matrix case the first float of the object's matrix is 0, so reading
                // 10 shows that the pointer leads to the translation row. That fits the
                // full-matrix flag being clear.
                const auto* pf = static_cast<const f32*>(i->m_pstAttach);
                EXPECT_EQ(pf[0], 10.0f);
            } else {
                EXPECT_EQ(i->m_pstAttach, nullptr);
            }
        }
        // The emitter's element matrix is the element's.
        ExpectVec(Row(i->m_stElementMatrix, 3), 1, 2, 3);
    }
}

TEST_F(EffectListTest, ACopyRelinksItsTrailsByTagAndFreesWhatItReplaces)
{
    PAR_st_EffectList* s = List(3);
    Make(s->m_pstEntries[0], PAR_C_ulElementTrail, 10);
    Make(s->m_pstEntries[1], PAR_C_ulElementTracker, 20);
    Make(s->m_pstEntries[2], PAR_C_ulElementTracker, 30);
    auto* t = static_cast<PAR_st_Trail*>(s->m_pstEntries[0].m_p_Object);
    t->m_ucLinkCount = 3;
    // The tags are deliberately out of entry order: slot 0 has to find entry 2 and slot 1 entry 1,
    // so links follow the order of the tags and not that of the entries.
    t->m_aulLinkTags[0] = 30;
    t->m_aulLinkTags[1] = 20;
    t->m_aulLinkTags[2] = 99;  // names nothing
    PAR_fn_vLinkTrail(t, s->m_pstEntries, 3);
    EXPECT_EQ(t->m_apst_Links[0], &s->m_pstEntries[2]);
    EXPECT_EQ(t->m_apst_Links[2], nullptr);
    // The destination held other kinds: their objects go first.
    PAR_st_EffectList* d = List(3);
    // Entry 2 of the destination stays empty, so the copy meets both entries to replace and one to
    // fill.
    Make(d->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
    Make(d->m_pstEntries[1], PAR_C_ulElementLight, 2);
    PAR_fn_vCopyEffectList(d, s);
    ASSERT_EQ(d->m_pstEntries[0].m_ulKind, PAR_C_ulElementTrail);
    EXPECT_EQ(d->m_pstEntries[1].m_ulKind, PAR_C_ulElementTracker);
    const auto* u = static_cast<const PAR_st_Trail*>(d->m_pstEntries[0].m_p_Object);
    ASSERT_NE(u, t);
    // The links must lead into the destination's own entries. Copied as they are, they would point
    // into s, which TearDown frees before d.
    EXPECT_EQ(u->m_apst_Links[0], &d->m_pstEntries[2]);
    EXPECT_EQ(u->m_apst_Links[1], &d->m_pstEntries[1]);
    EXPECT_EQ(u->m_apst_Links[2], nullptr);
    EXPECT_NE(d->m_pstEntries[1].m_p_Object, s->m_pstEntries[1].m_p_Object);
    // The renderer's view follows the copy.
    const REN_st_DisplaySubRecord* r = PAR_fn_pstListDisplay(d);
    ASSERT_EQ(r->m_ucCount, 3);
    EXPECT_EQ(r->m_pstElements[0].m_ulKind, PAR_C_ulElementTrail);
    EXPECT_EQ(r->m_pstElements[0].m_pObject, u);
    // The renderer's element carries the entry's tag in this field, here that of the second
    // tracker.
    EXPECT_EQ(r->m_pstElements[2].m_ulReserved, 30u);
    EXPECT_EQ(r->m_uwMask, 1);
}

TEST_F(EffectListTest, BoundsAddEmittersAndLightsThenTrackerAndTrailPoints)
{
    PAR_st_EffectList* p = List(4);
    Make(p->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
    Make(p->m_pstEntries[1], PAR_C_ulElementLight, 2);
    Make(p->m_pstEntries[2], PAR_C_ulElementTracker, 3);
    Make(p->m_pstEntries[3], PAR_C_ulElementTrail, 4);
    PAR_st_EmitterDesc* d = Instance(p->m_pstEntries[0])->m_pst_Desc;
    d->m_ucShape = 0;  // a box of its extents
    d->m_fExtentX = 1;
    d->m_fExtentY = 2;
    d->m_fExtentZ = 3;
    // The shape and extents were written directly, so the description's box has to be worked out
    // again before the list's bounds can use it.
    PAR_fn_vEmitterBounds(d);
    auto* l = static_cast<LGT_st_Light*>(p->m_pstEntries[1].m_p_Object);
    l->m_ucKind = LGT_C_ucKindPoint;
    l->m_uwFlags |= LGT_C_uwNoSpecular;
    l->m_fRangeEnd = 1.0f;
    p->m_pstEntries[1].m_st_Matrix.m[3][0] = 10;  // the light at (10, 0, 0)
    GEO_st_Box b;
    ASSERT_TRUE(PAR_fn_bEffectListBounds(p, &b));
    // The default rotation sends the emitter's y to z and its z to -y, so extents (1, 2, 3) reach
    // 1 in x, 3 in y and 2 in z. The light of range 1 at x = 10 then stretches the box to x = 11.
    ExpectVec(b.m_stMin, -1, -3, -2);
    ExpectVec(b.m_stMax, 11, 3, 2);
    const MTH_st_Vector3 far = {0, 50, 0}, low = {0, 0, -40};
    // The points go in as world positions, one into the tracker and one into the trail's own
    // tracker, and the element matrices do not turn them.
    PAR_fn_vResetTracker(static_cast<PAR_st_Tracker*>(p->m_pstEntries[2].m_p_Object), &far);
    PAR_fn_vResetTracker(&static_cast<PAR_st_Trail*>(p->m_pstEntries[3].m_p_Object)->m_stTracker, &low);
    PAR_fn_vUpdateEffectListBounds(p);
    // The stored bounds are the minimum in floats 0 to 2 and the maximum in 3 to 5. The new points
    // raise the y maximum to 50 and lower the z minimum to -40, while the y minimum stays the
    // emitter's -3.
    EXPECT_EQ(p->m_st_Bounds[1], -3.0f);
    EXPECT_EQ(p->m_st_Bounds[4], 50.0f);
    EXPECT_EQ(p->m_st_Bounds[2], -40.0f);
    // A list of nothing that contributes keeps the bounds it stored.
    PAR_st_EffectList* q = List(1);
    // The tracker has no point yet, so it adds nothing; the call still succeeds and hands back the
    // six stored floats.
    Make(q->m_pstEntries[0], PAR_C_ulElementTracker, 1);
    const f32 af[6] = {1, 2, 3, 4, 5, 6};
    std::copy(af, af + 6, q->m_st_Bounds);
    ASSERT_TRUE(PAR_fn_bEffectListBounds(q, &b));
    ExpectVec(b.m_stMin, 1, 2, 3);
    ExpectVec(b.m_stMax, 4, 5, 6);
}

TEST_F(EffectListTest, ATrailElementFollowsItsAnchorAndFinishesAfterItsStop)
{
    PAR_st_EffectList* p = List(2);
    Make(p->m_pstEntries[0], PAR_C_ulElementTrail, 1);
    Make(p->m_pstEntries[1], PAR_C_ulElementTracker, 2);
    auto* t = static_cast<PAR_st_Trail*>(p->m_pstEntries[0].m_p_Object);
    t->m_ucLinkCount = 1;
    t->m_aulLinkTags[0] = 2;
    PAR_fn_vLinkTrail(t, p->m_pstEntries, 2);
    p->m_pstEntries[1].m_st_Matrix.m[3][0] = 1;
    PAR_fn_vUpdateEffectList(p, 0.1f);  // both start; two samples
    ASSERT_EQ(t->m_ucBlockCount, 1);
    // Two samples for a step of 0.1 s, which is 20 a second.
    EXPECT_EQ(t->m_apst_Blocks[0]->m_uwLiveCount, 2);
    EXPECT_FALSE(PAR_fn_bEffectListIdle(p));
    EXPECT_TRUE(PAR_fn_bEffectListAllFlagged(p));
    // A 0 stops the elements within the call, with no update needed, whereas the restart asked for
    // with a 1 is carried out by the next update.
    PAR_fn_vStartEffectList(p, 0);
    EXPECT_FALSE(p->m_pstEntries[0].m_ulFlags & PAR_C_ulElementActive);
    // The limit of 30 steps, 3 seconds in all, makes a trail that never finishes fail the test
    // instead of hanging it.
    for (u32 i = 0; i < 30 && !PAR_fn_bTrailFinished(t); ++i)
        PAR_fn_vUpdateEffectList(p, 0.1f);
    EXPECT_TRUE(PAR_fn_bTrailFinished(t));
    EXPECT_TRUE(PAR_fn_bEffectElementDone(&p->m_pstEntries[0]));
    EXPECT_TRUE(PAR_fn_bEffectListIdle(p));
}

TEST_F(EffectListTest, TheAnimationTurnsTheTemplateDirectionAndSetsPlacementsAndScales)
{
    PAR_st_EffectList* p = List(1);
    Make(p->m_pstEntries[0], PAR_C_ulElementTracker, 1);
    // Without a template the rest direction is the default second row (0, 0, 1).
    MTH_st_Quaternion q;
    const MTH_st_Vector3 stAxis = {1, 0, 0};
    MTH_fn_vQuatFromAxisAngle(&q, &stAxis, -1.5707963f);
    PAR_fn_vTurnElement(p, 0, &q);
    // A reference, so the placements made further down show through it.
    const MTH_st_Matrix& m = p->m_pstEntries[0].m_st_Matrix;
    const MTH_st_Vector3 d = Row(m, 1);
    // The expected direction comes from the same quaternion turning the rest direction, so the
    // test does not depend on the sign convention of the quarter turn.
    MTH_st_Vector3 stExpected = {0, 0, 1};
    MTH_fn_vQuatRotateVector(&stExpected, &q);
    ExpectVec(d, stExpected.x, stExpected.y, stExpected.z);
    const MTH_st_Vector3 p0 = {4, 5, 6};
    PAR_fn_vPlaceElementAt(p, 0, &p0);
    ExpectVec(Row(m, 3), 4, 5, 6);
    ExpectVec(d, stExpected.x, stExpected.y, stExpected.z);
    const MTH_st_Vector3 s = {2, 3, 4};
    PAR_fn_vScaleElement(p, 0, &s);
    EXPECT_EQ(p->m_pstEntries[0].m_fScaleY, 3.0f);
    MTH_st_Matrix M;
    MTH_fn_vSetIdentity(&M);
    // Row 0 gets length 2. The placement moves that length into the element's X scale and keeps a
    // unit row in the matrix, so scale and rotation stay apart.
    M.m[0][0] = 2;
    M.m[3][1] = 7;
    PAR_fn_vPlaceElementByMatrix(p, 0, &M);
    EXPECT_EQ(p->m_pstEntries[0].m_fScaleX, 2.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][1], 7.0f);
    PAR_fn_vPlaceElementAt(p, 5, &p0);  // no such element: nothing
}

TEST_F(EffectListTest, TheRendererReadsTheElementsItWalks)
{
    PAR_st_EffectList* p = List(2);
    Make(p->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
    Make(p->m_pstEntries[1], PAR_C_ulElementTrail, 2);
    static_cast<PAR_st_Trail*>(p->m_pstEntries[1].m_p_Object)->m_ucLinkCount = 1;  // to its own anchor
    // Make writes the entries directly, so the renderer's view is brought up to date before it is
    // read.
    PAR_fn_vSyncEffectListDisplay(p);
    REN_st_DisplaySubRecord* r = PAR_fn_pstListDisplay(p);
    REN_st_ElementInfo st;
    PAR_fn_vDescribeEffectElement(&r->m_pstElements[0], &st);
    EXPECT_EQ(st.m_bPresent, 0);  // nothing lives
    // The kind is filled in even when there is nothing to draw.
    EXPECT_EQ(st.m_ucDrawingKind, 1);
    PAR_fn_vDescribeEffectElement(&r->m_pstElements[1], &st);
    EXPECT_EQ(st.m_bPresent, 0);  // no block
    // The collection's draw mark reaches the emitters as their draw request.
    r->m_ulFlags |= PAR_C_ulListDraw;
    PAR_fn_vUpdateEffectList(p, 0.1f);
    // The mark was set through the renderer's record and is found on the list itself.
    EXPECT_TRUE(p->m_ulFlags & PAR_C_ulListDraw);
    EXPECT_EQ(Instance(p->m_pstEntries[0])->m_bDrawRequest, 1);
    PAR_fn_vDescribeEffectElement(&r->m_pstElements[1], &st);
    // The update started the trail and gave it its first samples, so it now has something to draw.
    EXPECT_EQ(st.m_bPresent, 1);
}

// The renderer's world transform of a kind-1 element's particles: the
// identity for world-space particles, the object's matrix or position for
// those in its space, nothing for local elements.
TEST_F(EffectListTest, TheDrawTransformFollowsTheEmittersSpace)
{
    // The simulated device is reset before and after, so no state passes between this test and
    // others.
    D3D9_fn_vResetMachine();
    ASSERT_TRUE(GDRV_fn_bCreateDriver(reinterpret_cast<HWND>(std::uintptr_t(0x2000)), 64, 64, true));
    IDirect3DDevice9* pDevice = GDRV_g_poDriver->m_pDevice;
    PAR_st_EffectList* p = List(1);
    Make(p->m_pstEntries[0], PAR_C_ulElementEmitter, 1);
    MTH_st_Matrix stObject;
    MTH_fn_vSetIdentity(&stObject);
    stObject.m[0][0] = 2.0f;
    stObject.m[3][0] = 5.0f;
    stObject.m[3][2] = 7.0f;
    PAR_fn_vSetEffectListTransform(&stObject, p);
    REN_st_DisplaySubRecord* r = PAR_fn_pstListDisplay(p);
    const REN_st_EffectListEntry stEntry{&r->m_pstElements[0], r, 0};
    // Reads back the three constant registers, 12 floats, that hold the world transform.
    auto Rows = [&] {
        f32 af[12] = {};
        pDevice->GetVertexShaderConstantF(0, af, 3);
        return std::vector<f32>(af, af + 12);
    };
    const std::vector<f32> vIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    const std::vector<f32> vMarked(12, 9.0f);
    // The value 9 occurs in none of the expected transforms, so it tells registers that were
    // written from those left alone.
    pDevice->SetVertexShaderConstantF(0, vMarked.data(), 3);
    PAR_fn_vSetEmitterDrawTransform(&stEntry);
    EXPECT_EQ(Rows(), vIdentity);
    Instance(p->m_pstEntries[0])->m_pst_Desc->m_ulFlagsA |= PAR_C_ulEmitterOwnSpace;
    PAR_fn_vSetEmitterDrawTransform(&stEntry);
    // Each register holds one column of the matrix with its translation last: (2, 0, 0, 5) is the
    // scaled x column followed by the x translation.
    EXPECT_EQ(Rows(), (std::vector<f32>{2, 0, 0, 5, 0, 1, 0, 0, 0, 0, 1, 7}));
    const MTH_st_Vector3 stAt = {1, 2, 3};
    PAR_fn_vSetEffectListTransformPlain(&stAt, p);
    PAR_fn_vSetEmitterDrawTransform(&stEntry);
    // The position replaces the whole matrix, so the scale of 2 is gone and only the translation
    // remains beside an identity rotation.
    EXPECT_EQ(Rows(), (std::vector<f32>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}));
    p->m_pstEntries[0].m_ulFlags |= PAR_C_ulElementLocal;
    // Marked again because the registers still hold the last transform; without this, a call that
    // writes nothing could not be told from one that repeats it.
    pDevice->SetVertexShaderConstantF(0, vMarked.data(), 3);
    PAR_fn_vSetEmitterDrawTransform(&stEntry);
    EXPECT_EQ(Rows(), vMarked);
    // The list is freed only in TearDown, after the driver has gone, so it must not need the
    // device by then.
    GDRV_fn_vDestroyDriver();
    D3D9_fn_vResetMachine();
}

// A copy whose description or template has a full count goes without it:
// the count stays where it was (never 0, which the next release would free
// under every other holder), and the others keep what they held.
TEST_F(EffectListTest, ACopyTakesNoHolderPastAFullCount)
{
    using kova_test::Case;
    using kova_test::Seen;
    // Each case gives a shared object the starting count, copies its holder, and reports the
    // object, what the destination holds, and the count after the copy and again after the
    // destination is freed.
    const Case cases[] = {
        {"an emitter's description",
         [](u16 uwStart) {
             PAR_st_EmitterInstance* pFrom = Emitter();
             PAR_st_EmitterInstance* pTo = Emitter();
             PAR_st_EmitterDesc* d = pFrom->m_pst_Desc;
             // The count is 16 bits wide, so one more holder at 65,535 would wrap it to 0. Writing
             // it directly avoids making that many holders.
             d->m_uwRefCount = uwStart;
             PAR_fn_vCopyEmitterInstance(pTo, pFrom);
             // (The copy keeps its own description when it cannot take this one.)
             Seen stSeen{d, pTo->m_pst_Desc == d ? d : nullptr, d->m_uwRefCount, 0};
             PAR_fn_vFreeEmitterInstance(pTo);
             stSeen.m_uwAfter = d->m_uwRefCount;
             // Only pFrom really holds the description by now, so the count is set to 1 for its
             // free to release it.
             d->m_uwRefCount = 1;
             PAR_fn_vFreeEmitterInstance(pFrom);  // the last holder frees it
             return stSeen;
         }},
        {"a list's template",
         [](u16 uwStart) {
             PAR_st_EffectList* pFrom = PAR_fn_pstCreateEffectList(1);
             PAR_st_EffectList* pTo = PAR_fn_pstCreateEffectList(1);
             auto* pRef = ENG_fn_pNewZeroed16<PAR_st_EffectListRef>();
             // The reference needs a list of its own, which is released together with it.
             pRef->m_pstList = PAR_fn_pstCreateEffectList(1);
             pRef->m_uwRefCount = uwStart;
             pFrom->m_pstTemplate = pRef;
             PAR_fn_vCopyEffectList(pTo, pFrom);
             Seen stSeen{pRef, pTo->m_pstTemplate, pRef->m_uwRefCount, 0};
             PAR_fn_vFreeEffectList(pTo);
             stSeen.m_uwAfter = pRef->m_uwRefCount;
             pRef->m_uwRefCount = 1;
             PAR_fn_vFreeEffectList(pFrom);  // the last holder frees it
             return stSeen;
         }},
    };
    kova_test::CheckFullCounts(cases);
}

// A copy from an emitter, list or trail whose description, template or
// material has a full count: a destination that already holds it keeps it,
// one that holds its own keeps that, and every count stays where it was.
TEST_F(EffectListTest, ACopyKeepsWhatTheDestinationAlreadyHeldAtAFullCount)
{
    struct Seen {
        bool m_bKept;  // the destination holds what it held before
        u16 m_uwFull;  // the source's count after the copy
        u16 m_uwOwn;   // the destination's own count, while it holds it
    };
    struct Case {
        const char* what;
        // The argument says whether the destination already shares the source's object (true) or
        // holds one of its own (false).
        std::function<Seen(bool)> run;
    };
    const Case cases[] = {
        {"an emitter's description",
         [](bool bSame) {
             PAR_st_EmitterInstance* pFrom = Emitter();
             PAR_st_EmitterInstance* pTo = Emitter();
             PAR_st_EmitterDesc* d = pFrom->m_pst_Desc;
             if (bSame)
                 PAR_fn_vCopyEmitterInstance(pTo, pFrom);  // an earlier copy
             PAR_st_EmitterDesc* pOwn = pTo->m_pst_Desc;
             // The true count, 2 when the earlier copy shares the description and 1 when it does
             // not. It is put back before the frees, so that they bring it down to zero.
             const u16 uwTheOthers = d->m_uwRefCount;
             d->m_uwRefCount = 0xFFFF;
             PAR_fn_vCopyEmitterInstance(pTo, pFrom);
             // (A count is read only while the destination still holds it.)
             Seen stSeen{pTo->m_pst_Desc == pOwn, d->m_uwRefCount, 0};
             if (stSeen.m_bKept && !bSame)
                 stSeen.m_uwOwn = pOwn->m_uwRefCount;
             d->m_uwRefCount = uwTheOthers;
             PAR_fn_vFreeEmitterInstance(pTo);
             PAR_fn_vFreeEmitterInstance(pFrom);
             return stSeen;
         }},
        {"a list's template",
         [](bool bSame) {
             PAR_st_EffectList* pFrom = PAR_fn_pstCreateEffectList(1);
             PAR_st_EffectList* pTo = PAR_fn_pstCreateEffectList(1);
             auto NewRef = [] {
                 auto* pRef = ENG_fn_pNewZeroed16<PAR_st_EffectListRef>();
                 pRef->m_pstList = PAR_fn_pstCreateEffectList(1);
                 pRef->m_uwRefCount = 1;
                 return pRef;
             };
             PAR_st_EffectListRef* pRef = NewRef();
             pFrom->m_pstTemplate = pRef;
             PAR_st_EffectListRef* pOwn = bSame ? pRef : NewRef();
             // The destination's pointer is set by hand, so its hold has to be counted by hand
             // too.
             if (bSame)
                 ++pRef->m_uwRefCount;
             pTo->m_pstTemplate = pOwn;
             const u16 uwTheOthers = pRef->m_uwRefCount;
             pRef->m_uwRefCount = 0xFFFF;
             PAR_fn_vCopyEffectList(pTo, pFrom);
             Seen stSeen{pTo->m_pstTemplate == pOwn, pRef->m_uwRefCount, 0};
             if (stSeen.m_bKept && !bSame)
                 stSeen.m_uwOwn = pOwn->m_uwRefCount;
             pRef->m_uwRefCount = uwTheOthers;
             PAR_fn_vFreeEffectList(pTo);
             PAR_fn_vFreeEffectList(pFrom);  // the last holder frees it
             return stSeen;
         }},
        {"a trail's material",
         [](bool bSame) {
             PAR_st_Trail* pFrom = PAR_fn_pstCreateTrail();
             PAR_st_Trail* pTo = PAR_fn_pstCreateTrail();
             auto NewMaterial = [] {
                 MAT_st_Material* m = MAT_fn_pstCreateMaterial(0);
                 m->m_uwRefCount = 1;
                 return m;
             };
             MAT_st_Material* m = NewMaterial();
             pFrom->m_pst_Material = m;
             MAT_st_Material* pOwn = bSame ? m : NewMaterial();
             if (bSame)
                 ++m->m_uwRefCount;
             pTo->m_pst_Material = pOwn;
             const u16 uwTheOthers = m->m_uwRefCount;
             m->m_uwRefCount = 0xFFFF;
             // The source comes first here, whereas the emitter and list copies take the
             // destination first.
             PAR_fn_vCopyTrail(pFrom, pTo);
             Seen stSeen{pTo->m_pst_Material == pOwn, m->m_uwRefCount, 0};
             if (stSeen.m_bKept && !bSame)
                 stSeen.m_uwOwn = pOwn->m_uwRefCount;
             m->m_uwRefCount = uwTheOthers;
             for (PAR_st_Trail* t : {pTo, pFrom}) {
                 // This drops the trail's hold on its material, so it has to come before the trail
                 // itself is freed.
                 PAR_fn_vReleaseTrail(t);  // the last holder frees it
                 PAR_fn_vFreeTrail(t);
             }
             return stSeen;
         }},
    };
    for (const Case& c : cases) {
        for (const bool bSame : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.what << (bSame ? ", the same one" : ", its own"));
            const Seen stSeen = c.run(bSame);
            EXPECT_TRUE(stSeen.m_bKept) << "the destination held it before the copy";
            // Neither direction is allowed: counting up would wrap to 0, and letting go of the old
            // hold without taking the new one would leave 0xFFFE.
            EXPECT_EQ(stSeen.m_uwFull, 0xFFFF);
            if (!bSame) {
                // A count of 1 means the destination's hold was neither dropped nor taken twice.
                EXPECT_EQ(stSeen.m_uwOwn, 1) << "its own holder is not let go";
            }
        }
    }
}

}  // namespace
