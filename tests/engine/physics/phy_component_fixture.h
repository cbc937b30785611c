#pragma once
// Physics components over a started module: descriptions built in memory,
// components attached to placed objects, the stored commands of the queue
// read back, and a world whose dynamics categories hold the objects.
#include "tests/engine/physics/phy_fixture.h"

#include "engine/physics/phy_description.h"
#include "engine/physics/phy_dynamics.h"
#include "engine/physics/phy_instances.h"
#include "engine/physics/phy_joints.h"
#include "engine/world/gao_identity.h"
#include "engine/world/wor_world.h"

#include <array>
#include <utility>
#include <vector>

struct QueuedCommand {
    u32 ulId;
    std::vector<u32> aulArgs;
    f32 F(u32 i) const { return std::bit_cast<f32>(aulArgs[i]); }
};

class PhysicsComponentTest : public PhysicsObjectsTest {
protected:
    void SetUp() override
    {
        PhysicsObjectsTest::SetUp();
        Start();
    }
    void TearDown() override
    {
        for (GAO_st_GameObject* o : m_apAttached)
            GAO_fn_vSetDynamics(nullptr, o);
        for (PHY_st_Component* p : m_apLoose)
            PHY_fn_vFreeDynamics(nullptr, p);
        if (m_pWorld) {
            WOR_g_CurrentWorld = m_pPreviousWorld;
            ENG_fn_vAlignedFree16(m_pWorld->m_stCategoryArray.m_ppObjects);
            m_pWorld->m_stCategoryArray.m_ppObjects = nullptr;
            m_pWorld->m_stCategoryArray.m_ulCapacity = 0;
            WOR_fn_vDestroyWorld(m_pWorld);
        }
        PhysicsObjectsTest::TearDown();
    }

    // A description whose configurations have these body, shape and joint
    // counts, every entry at its default.
    static PHY_st_Description* Description(std::vector<std::array<u8, 3>> aCounts)
    {
        PHY_st_Description* d = PHY_fn_pNewDescription(static_cast<u8>(aCounts.size()));
        for (size_t i = 0; i < aCounts.size(); ++i)
            EXPECT_TRUE(PHY_fn_vInitConfiguration(aCounts[i][0], &d->m_pstConfigurations[i], aCounts[i][1],
                                                  aCounts[i][2]));
        return d;
    }

    // A component not attached to any object (freed at the end).
    PHY_st_Component* Loose(PHY_st_Description* d)
    {
        PHY_st_Component* p = PHY_fn_pNewComponent(d);
        m_apLoose.push_back(p);
        return p;
    }

    // A component attached to the object (freed with it at the end).
    PHY_st_Component* Attach(GAO_st_GameObject* o, PHY_st_Description* d)
    {
        PHY_st_Component* p = PHY_fn_pNewComponent(d);
        GAO_fn_vSetDynamics(p, o);
        m_apAttached.push_back(o);
        return p;
    }

    // The commands stored in the queue, in order.
    std::vector<QueuedCommand> Stored()
    {
        std::vector<QueuedCommand> out;
        PHY_st_CommandQueue* q = Queue();
        for (u32 i = 0; i < q->m_ulCount;) {
            QueuedCommand c{q->m_pulWords[i], {}};
            const u32 n = PHY_fn_ulCommandWords(c.ulId);
            c.aulArgs.assign(q->m_pulWords + i + 1, q->m_pulWords + i + 1 + n);
            out.push_back(c);
            i += 1 + n;
        }
        return out;
    }
    std::vector<QueuedCommand> StoredWithId(u32 ulId)
    {
        std::vector<QueuedCommand> out;
        for (const QueuedCommand& c : Stored())
            if (c.ulId == ulId)
                out.push_back(c);
        return out;
    }
    void Defer(bool bOn) { Queue()->m_ucDeferred = bOn ? 1 : 0; }

    // A current world whose dynamics categories (0 and 1) hold the objects.
    WOR_st_World* WorldWith(std::vector<GAO_st_GameObject*> apObjects)
    {
        if (!m_pWorld) {
            m_pWorld = WOR_fn_pstCreateWorld(0);
            m_pPreviousWorld = WOR_g_CurrentWorld;
            WOR_g_CurrentWorld = m_pWorld;
        }
        WOR_st_ObjectArray& a = m_pWorld->m_stCategoryArray;
        ENG_fn_vAlignedFree16(a.m_ppObjects);
        const u32 n = static_cast<u32>(apObjects.size());
        a.m_ppObjects = static_cast<void**>(ENG_fn_pAlignedAlloc16(8 * (2 * n + 1)));
        a.m_ulCapacity = 2 * n;
        for (u32 i = 0; i < n; ++i)
            a.m_ppObjects[i] = a.m_ppObjects[n + i] = apObjects[i];
        a.m_aulOffsets[0] = 0;
        a.m_aulCounts[0] = n;
        a.m_aulOffsets[1] = n;
        a.m_aulCounts[1] = n;
        return m_pWorld;
    }

    static MTH_st_Matrix At(f32 x, f32 y, f32 z)
    {
        MTH_st_Matrix m{};
        m.m[0][0] = m.m[1][1] = m.m[2][2] = m.m[3][3] = 1;
        m.m[3][0] = x;
        m.m[3][1] = y;
        m.m[3][2] = z;
        return m;
    }

    std::vector<GAO_st_GameObject*> m_apAttached;
    std::vector<PHY_st_Component*> m_apLoose;
    WOR_st_World* m_pWorld = nullptr;
    WOR_st_World* m_pPreviousWorld = nullptr;
};
