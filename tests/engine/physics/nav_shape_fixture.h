#pragma once
// Navigation shapes loaded from archives that the writers of tools/lib make:
// the shape loader (23609), the game-object loader (7215) for corner objects
// and a counted resource type for the references a shape holds. Shapes the
// test loads are released with the fixture.
#include "engine/foundation/loa_loader.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_graph.h"
#include "engine/physics/nav_shape.h"
#include "engine/world/eng_state.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "tests/engine/foundation/restypes_fixture.h"
#include "tools/lib/nav_writer.h"
#include "tools/lib/world_writer.h"
#include "trov/core/trov_memory.h"

#include <cstring>
#include <vector>

namespace kova_test {

constexpr LOA_TypeId kTypeCounted = 0x7A7B;

// A reference-counted resource of no particular kind: a count and a word.
struct CountedResource {
    u16 m_uwRefCount;
    u16 m_uwFlags;
    u32 m_ulWord;
};

class NavShapeTest : public ResTypesTest {
protected:
    void SetUp() override
    {
        ResTypesTest::SetUp();
        ENG_fn_vInitGameObjectStore();
        GAO_fn_vInitExtendedPool(256);
        LOA_fn_lRegisterType(&NAV_fn_pLoadNavShape, NAV_C_uwTypeNavShape);
        LOA_fn_lRegisterType(&LoadCounted, kTypeCounted);
        ASSERT_TRUE(NAV_fn_bAddShapeReferenceType(kTypeCounted, &ReleaseCounted));
    }
    void TearDown() override
    {
        NAV_fn_vRemoveShapeReferenceType(kTypeCounted);
        for (NAV_st_NavShape* s : m_Shapes)
            while (s->m_uwRefCount > 1)
                NAV_fn_vReleaseNavShape(s);
        for (NAV_st_NavShape* s : m_Shapes)
            NAV_fn_vReleaseNavShape(s);
        BIG_cl_KeyManager* km = BIG_fn_poGetKeyManager();
        for (BIG_Key key : m_Counted)
            if (void* p = km->pGetObject(BIG_fn_lKeyToIndex(key))) {
                BIG_fn_bForgetObject(p);
                ENG_fn_vAlignedFree16(p);
            }
        ENG_fn_vCloseGameObjectStore();
        ResTypesTest::TearDown();
    }

    static void* LoadCounted(s32 index, void*, u32, u32)
    {
        BIG_fn_ulOpenEntry(index);
        auto* p = static_cast<CountedResource*>(ENG_fn_pAlignedAlloc16(sizeof(CountedResource)));
        std::memset(p, 0, sizeof *p);
        p->m_ulWord = BIG_fn_ulIndexToKey(index);
        return p;
    }

    // The counted records' owner lets the last reference free one.
    static void ReleaseCounted(void* p)
    {
        auto* pst = static_cast<CountedResource*>(p);
        if (pst->m_uwRefCount > 1) {
            --pst->m_uwRefCount;
            return;
        }
        BIG_fn_bForgetObject(pst);
        ENG_fn_vAlignedFree16(pst);
    }

    void AddCounted(KovaTools::BigFileWriter& w, BIG_Key key)
    {
        w.Add(key, kTypeCounted, KovaTools::MakeEntry(KovaTools::Bytes(4, 0)));
        m_Counted.push_back(key);
    }
    static void AddObject(KovaTools::BigFileWriter& w, BIG_Key key, std::array<float, 3> position,
                          u16 uwStateFlags = 0x0008)
    {
        KovaTools::GameObject o;
        o.identityFlags = 0x1;
        o.stateFlags = uwStateFlags;
        o.position = position;
        w.Add(key, 7215, KovaTools::MakeGameObject(o));
    }

    // Loads the shape at the key of the open archive (one reference, kept
    // by the fixture).
    NAV_st_NavShape* LoadShape(BIG_Key key)
    {
        auto* s = static_cast<NAV_st_NavShape*>(Load(key));
        if (s && s != reinterpret_cast<void*>(1))
            m_Shapes.push_back(s);
        return s;
    }
    // A shape not loaded from the archive, released with the fixture.
    NAV_st_NavShape* Created()
    {
        NAV_st_NavShape* s = NAV_fn_pCreateNavShape();
        m_Shapes.push_back(s);
        return s;
    }
    static void* ObjectAt(BIG_Key key) { return ObjectOf(key); }
    static NAV_st_SubShape* Sub(const NAV_st_NavShape* s, u32 i)
    {
        return ENG_fn_pArrayData<NAV_st_SubShape*>(&s->m_stSubShapes)[i];
    }
    static NAV_st_NavGraph* OwnGraph(const NAV_st_NavShape* s) { return static_cast<NAV_st_NavGraph*>(s->m_pGraph); }

    std::vector<NAV_st_NavShape*> m_Shapes;
    std::vector<BIG_Key> m_Counted;
};

}  // namespace kova_test
