// The frame tasks "Special FX" and "Dust FX" on a world built by hand: the
// sun, effect lists in a paused world, the ring slot, and the particle
// objects' pass.
#include "engine/effects/par_frame_tasks.h"
#include "engine/effects/par_effect_list.h"
#include "engine/effects/par_emitter_instance.h"
#include "engine/effects/par_generator_ref.h"
#include "engine/effects/par_system.h"
#include "engine/foundation/loa_loader.h"
#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "tests/engine/effects/par_emitter_fixture.h"
#include "tests/engine/effects/par_particle_fixture.h"
#include "trov/core/trov_memory.h"

#include <memory>
#include <vector>

namespace kova_test {
namespace {

// Objects with an extended block, placed in a slice of the world's
// category or visible array.
struct TaskWorld {
    // The object points at the two blocks beside it, so the three are allocated together on the
    // heap and keep their addresses when the items vector grows.
    struct Item {
        GAO_st_GameObject object{};
        GAO_st_ExtendedBlock extended{};
        GAO_st_MatrixPlacement placement{};
    };
    WOR_st_World world{};
    std::vector<std::unique_ptr<Item>> items;
    // These own the pointer arrays that the world's category and visible arrays refer to.
    std::vector<void*> category, visible;

    GAO_st_GameObject& Add(u32 ulIdentity)
    {
        // The caller passes the bits that say what the object is; the extended and matrix bits are
        // added here because both pointers are set. The new item is the last of items, which is
        // where the tests attach a light, a list or a generator.
        auto p = std::make_unique<Item>();
        p->object.m_pstExtended = &p->extended;
        p->object.m_pPlacement = &p->placement;
        MTH_fn_vSetIdentity(&p->placement.m_stMatrix);
        p->object.m_ulIdentityFlags = ulIdentity | GAO_C_ulExtended | GAO_C_ulMatrix | 0x1;
        items.push_back(std::move(p));
        return items.back()->object;
    }
    // Every object given so far goes into one slice (the others empty).
    void Slice(WOR_st_ObjectArray& a, std::vector<void*>& v, u32 ulSlice, std::initializer_list<GAO_st_GameObject*> l)
    {
        // The vector is filled before its address is taken, since assign may move the storage.
        // Offset and count are written for the given slice alone, so use one slice for each array.
        v.assign(l.begin(), l.end());
        a.m_ppObjects = v.data();
        a.m_ulCapacity = u32(v.size());
        a.m_aulOffsets[ulSlice] = 0;
        a.m_aulCounts[ulSlice] = u32(v.size());
    }
    ~TaskWorld()
    {
        // Members are destroyed in reverse order, so the vectors go before the world does.
        // Clearing the pointers here keeps the world from ending with addresses of freed storage.
        world.m_stCategoryArray.m_ppObjects = nullptr;
        world.m_stVisibleArray.m_ppObjects = nullptr;
    }
};

PAR_st_EmitterInstance* Emitter(u32 ulFlagsA)
{
    PAR_st_EmitterInstance* e = NewResetEmitter(ulFlagsA);
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(PAR_fn_bAllocEmitterParticles(e));
    return e;
}

}  // namespace

TEST(SpecialFX, TheSunIsTheFirstLightWithBothFlags)
{
    TaskWorld w;
    LGT_st_Light aLights[3]{};
    aLights[0].m_uwFlags = LGT_C_uwSun;  // not enabled
    aLights[1].m_uwFlags = LGT_C_uwSun | LGT_C_uwEnabled;
    aLights[2].m_uwFlags = LGT_C_uwSun | LGT_C_uwEnabled;
    std::vector<GAO_st_GameObject*> v;
    for (LGT_st_Light& l : aLights) {
        GAO_st_GameObject& o = w.Add(0x4000);
        w.items.back()->extended.m_pstLight = &l;
        v.push_back(&o);
    }
    // Three lights exist by now but none is in the category array, and that array is what the
    // search goes through.
    EXPECT_EQ(PAR_fn_pstFindSun(&w.world), nullptr);
    // Light 0 lacks the enabled flag and is passed over; lights 1 and 2 both qualify and the
    // earlier one wins. With light 0 alone in the slice the answer is null again.
    w.Slice(w.world.m_stCategoryArray, w.category, GAO_C_eCategoryLight, {v[0], v[1], v[2]});
    EXPECT_EQ(PAR_fn_pstFindSun(&w.world), &aLights[1]);
    w.Slice(w.world.m_stCategoryArray, w.category, GAO_C_eCategoryLight, {v[0]});
    EXPECT_EQ(PAR_fn_pstFindSun(&w.world), nullptr);
}

TEST(SpecialFX, PausedWorldsStepEffectListsByZeroUnlessExclusive)
{
    struct Case {
        u8 paused;
        u8 exclusive;
        f32 dt;
    };
    const Case cases[] = {{0, 0, 0.05f}, {1, 0, 0.0f}, {1, 1, 0.05f}};
    // Each case builds its own world and list, so no pause flag, mode bit or light carries over to
    // the next.
    for (const Case& c : cases) {
        TaskWorld w;
        LGT_st_Light stSun{};
        stSun.m_uwFlags = LGT_C_uwSun | LGT_C_uwEnabled;
        GAO_st_GameObject& oLight = w.Add(0x4000);
        w.items.back()->extended.m_pstLight = &stSun;
        w.Slice(w.world.m_stCategoryArray, w.category, GAO_C_eCategoryLight, {&oLight});
        GAO_st_GameObject& o = w.Add(GAO_C_ulEffectList);
        PAR_st_EffectList* pList = PAR_fn_pstCreateEffectList(2);
        ASSERT_NE(pList, nullptr);
        w.items.back()->extended.m_pstEffectList = pList;
        for (u32 i = 0; i < 2; ++i) {
            pList->m_pstEntries[i].m_ulKind = PAR_C_ulElementEmitter;
            // Entry 0 asks for sunlight and entry 1 does not, so one frame shows the light being
            // set on the first and taken from the second.
            pList->m_pstEntries[i].m_p_Object = Emitter(i == 0 ? PAR_C_ulEmitterSunLit : 0);
        }
        auto* pLit = static_cast<PAR_st_EmitterInstance*>(pList->m_pstEntries[0].m_p_Object);
        auto* pUnlit = static_cast<PAR_st_EmitterInstance*>(pList->m_pstEntries[1].m_p_Object);
        pUnlit->m_pstLight = &stSun;  // a light left from another frame goes
        // No case expects -1, so an emitter that was not stepped at all can be told from one
        // stepped by zero.
        pLit->m_fDt = pUnlit->m_fDt = -1.0f;
        // The exclusive bit belongs to the object while the pause flag belongs to the world, which
        // lets one object run on in a paused world.
        if (c.exclusive)
            o.m_ucModeFlags |= GAO_C_ucModeExclusiveAI;
        w.world.m_aucPaused[0] = c.paused;
        w.Slice(w.world.m_stVisibleArray, w.visible, GAO_C_ulVisibleEffectLists, {&o});
        // The ring index is global and moves on with each case, so the check is relative to this
        // value. It wraps at four: from 3 the next slot is 0.
        const u32 ulSet = REN_g_stDynamicRings.m_ulSetIndex;
        PAR_fn_vSpecialFXFrameOn(&w.world, 0.05f);
        EXPECT_EQ(pLit->m_fDt, c.dt) << int(c.paused) << int(c.exclusive);
        EXPECT_EQ(pUnlit->m_fDt, c.dt);
        EXPECT_EQ(pLit->m_pstLight, &stSun);
        EXPECT_EQ(pUnlit->m_pstLight, nullptr);
        // The rings moved to their next slot and are not left locked.
        EXPECT_EQ(REN_g_stDynamicRings.m_ulSetIndex, (ulSet + 1) & 3u);
        EXPECT_EQ(REN_g_stDynamicRings.m_pQuadBase, nullptr);
        PAR_fn_vFreeEffectList(pList);
    }
}

// Wires the particle fixture's generator and system into one visible object. The view test delay
// serves as the sign of a full update: it stays 0 when the object is skipped and is at least 1
// after it has run.
class DustFXTask : public PAR_ParticleTest {
protected:
    void SetUp() override
    {
        PAR_ParticleTest::SetUp();
        // A high count keeps releases during a test from reaching the last reference and freeing a
        // generator that the fixture owns.
        Gen().m_uwRefCount = 1000;
        // The limit is squared: 1e12 stands for a distance of 1,000,000, so distance does not rule
        // the object out.
        Gen().m_fMaxDistanceSq = 1e12f;
        m_stRef.m_pst_Generator = &Gen();
        m_stRef.m_po_System = &Sys();
        m_pObject = &m_oWorld.Add(GAO_C_ulParticles);
        m_oWorld.items.back()->extended.m_pstGenerator = &m_stRef;
        m_oWorld.Slice(m_oWorld.world.m_stVisibleArray, m_oWorld.visible, GAO_C_ulVisibleDust, {m_pObject});
    }
    void TearDown() override
    {
        // The particles are freed first, while the base fixture's system still exists.
        PAR_fn_vFreeParticles(&Sys());
        PAR_ParticleTest::TearDown();
    }
    TaskWorld m_oWorld;
    PAR_st_GeneratorRef m_stRef{};
    GAO_st_GameObject* m_pObject = nullptr;
};

TEST_F(DustFXTask, PausedObjectsOnlyKeepTheirEmissionClock)
{
    m_oWorld.world.m_aucPaused[0] = 1;
    // The paused call must still write the time it is given, 7, as the last emission time.
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 7.0f);
    EXPECT_EQ(Sys().m_fLastEmitTime, 7.0f);
    EXPECT_EQ(Sys().m_ucViewTestDelay, 0);  // no view test
    // An object in exclusive mode runs on.
    m_pObject->m_ucModeFlags |= GAO_C_ucModeExclusiveAI;
    // The world is still paused here; the mode bit is the one thing that changed.
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 8.0f);
    EXPECT_GE(Sys().m_ucViewTestDelay, 1);
}

TEST_F(DustFXTask, FinishedTreesAndMoviesSkipTheObject)
{
    // Each reason for skipping is set and removed in turn. The last call, with neither in force,
    // proves that the object would otherwise have run.
    Sys().m_ulTreeState = PAR_C_ulTreeFinished;
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 1.0f);
    EXPECT_EQ(Sys().m_ucViewTestDelay, 0);
    Sys().m_ulTreeState = 0;
    LOA_cl_Loader* poLoader = LOA_fn_pGetLoader();
    // A loader may already exist. One is made if not, and the test destroys it at the end just in
    // that case.
    ASSERT_NE(poLoader ? poLoader : LOA_fn_pCreateLoader(), nullptr);
    // The flag is put back directly after the call, before anything is checked, so that it cannot
    // reach the next frame or a later test.
    LOA_fn_pGetLoader()->m_bTimeSliced = 1;
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 1.0f);
    LOA_fn_pGetLoader()->m_bTimeSliced = 0;
    EXPECT_EQ(Sys().m_ucViewTestDelay, 0);
    if (!poLoader)
        LOA_fn_vDestroyLoader();
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 1.0f);
    EXPECT_GE(Sys().m_ucViewTestDelay, 1);
}

TEST_F(DustFXTask, AnIdleMarkIsRecomputed)
{
    // Marked idle with the other tree bits: the marks are cleared and idle
    // comes back only when the tree still is.
    Sys().m_ulTreeState = PAR_C_ulTreeIdle | PAR_C_ulTreeAllocatedIdle;
    // Asked before the frame runs, because the frame changes the system. Either answer is
    // accepted, as long as the mark agrees with it.
    const bool bIdle = PAR_fn_bIsTreeIdle(&Sys());
    ENV_fn_vDustFXFrameOn(&m_oWorld.world, 0.05f, 1.0f);
    EXPECT_EQ(Sys().m_ulTreeState & PAR_C_ulTreeIdle, bIdle ? PAR_C_ulTreeIdle : 0u);
    EXPECT_EQ(Sys().m_ulTreeState & PAR_C_ulTreeAllocatedIdle, 0u);
}

}  // namespace kova_test
