#pragma once
// Fixture of the actor tests: the animation module started, and game objects
// made by hand with an actor, a visual and, when asked, a geometry with
// elements and a skeleton, so that each test shows only what it needs.
#include "engine/animation/ani_actor.h"
#include "engine/animation/ani_bank.h"
#include "engine/animation/ani_module.h"
#include "engine/animation/ani_sets.h"
#include "engine/animation/skl_controllers.h"
#include "engine/animation/skl_skeleton.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/world/gao_object.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kova_test {

// An object with an actor and a visual; a geometry of `elements` elements
// whose skeleton has `bones` bones when either is asked for.
struct Body {
    GAO_st_GameObject o{};
    GAO_st_Visual v{};
    GDRV_st_Geometry* g = nullptr;
    GDRV_st_Skeleton* s = nullptr;

    explicit Body(u32 bones = 0, u32 elements = 0)
    {
        GAO_fn_vInitVisual(&v);
        o.m_ulIdentityFlags = GAO_C_ulVisual | GAO_C_ulActor;
        o.m_pstVisual = &v;
        o.m_pstActor = ANI_fn_pCreateActor();
        if (bones || elements) {
            g = GDRV_fn_pstAllocGeometry(elements ? elements : 1, 1);
            if (bones) {
                s = GDRV_fn_pstAllocSkeleton(bones, 0, 0);
                for (u32 i = 0; i < bones; ++i) {
                    GDRV_st_Bone& b = s->m_astBones[i];
                    b.m_ucParent = GDRV_C_ucNoBone;
                    b.m_stRotation = {0, 0, 0, 1};
                    b.m_fScale = 1.0f;
                    Identity(&b.m_stModel);
                    Identity(&b.m_stSecond);
                }
                g->m_pstSkeleton = s;
            }
            v.m_pGeometry = g;
        }
    }
    ~Body()
    {
        ANI_fn_vReleaseActor(o.m_pstActor);
        v.m_pGeometry = nullptr;
        v.m_pTemplateGeometry = nullptr;
        v.m_pstExternalPalette = nullptr;
        GAO_fn_vFreeVisual(&v);
        if (g) {
            ENG_fn_vArrayFree(&g->m_stWeights);
            ENG_fn_vAlignedFree16(g);
        }
        if (s)
            GDRV_fn_vFreeSkeleton(s);
    }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    ANI_st_Actor* a() const { return o.m_pstActor; }
    static void Identity(MTH_st_Matrix* m)
    {
        *m = {};
        for (int i = 0; i < 4; ++i)
            m->m[i][i] = 1.0f;
    }
};

class ActorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ANI_fn_vInitModule();
        SKL_fn_pInitJointControl();
    }
    void TearDown() override
    {
        m_Bodies.clear();
        ANI_fn_vPurgeEmptyGroups();
        ANI_fn_vCloseModule();
        ANI_fn_vSetModuleStorage(nullptr);
        SKL_fn_vFreeJointControl();
    }

    Body& Make(u32 bones = 0, u32 elements = 0)
    {
        m_Bodies.push_back(std::make_unique<Body>(bones, elements));
        return *m_Bodies.back();
    }

    static u32 GroupCount() { return ANI_fn_pstGetActorGroups()->m_ulCount; }
    static ANI_st_ActorGroup* GroupAt(u32 i)
    {
        return ENG_fn_pArrayData<ANI_st_ActorGroup*>(ANI_fn_pstGetActorGroups())[i];
    }
    std::vector<std::unique_ptr<Body>> m_Bodies;
};

}  // namespace kova_test
