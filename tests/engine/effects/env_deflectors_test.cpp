/*
 * Checks the per-frame update that collects a world's deflectors into a global table and moves
 * each one's time, phase and strength on. Each test builds a small world, sets a deflector's
 * fields by hand, runs one or more updates and reads the results back. Strength is taken at the
 * time before the step, and only then does the time advance. The table holds plain pointers into
 * the test's world and is filled anew by each update, so its entries mean nothing once that world
 * is gone.
 */
#include <gtest/gtest.h>

#include <bit>
#include <memory>
#include <vector>

#include "engine/effects/par_frame_tasks.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_loader.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"

namespace {

// Deflector objects in the world's deflector category.
struct DeflectorWorld {
    struct Item {
        GAO_st_GameObject object{};
        GAO_st_ExtendedBlock extended{};
        GAO_st_Deflector deflector{};
        GAO_st_MatrixPlacement placement{};
    };
    WOR_st_World world{};
    std::vector<std::unique_ptr<Item>> items;
    std::vector<void*> slots;

    explicit DeflectorWorld(u32 ulCount)
    {
        for (u32 i = 0; i < ulCount; ++i) {
            // Each item sits on the heap so its address stays put while the vector grows; the
            // slots and the item's own inner pointers rely on that.
            auto p = std::make_unique<Item>();
            GAO_fn_vInitDeflector(&p->deflector);
            p->extended.m_pstDeflector = &p->deflector;
            p->object.m_pstExtended = &p->extended;
            p->object.m_pPlacement = &p->placement;
            p->object.m_ulIdentityFlags = GAO_C_ulDeflector | GAO_C_ulExtended | GAO_C_ulMatrix | 0x1;
            slots.push_back(&p->object);
            items.push_back(std::move(p));
        }
        // Another category's objects come first in the array.
        slots.insert(slots.begin(), nullptr);
        world.m_stCategoryArray.m_ppObjects = slots.data();
        world.m_stCategoryArray.m_ulCapacity = u32(slots.size());
        world.m_stCategoryArray.m_aulOffsets[GAO_C_eCategoryDeflector] = 1;
        world.m_stCategoryArray.m_aulCounts[GAO_C_eCategoryDeflector] = ulCount;
    }
    // The slots belong to the vector, which is destroyed before the world, so the world must let
    // go of them first.
    ~DeflectorWorld() { world.m_stCategoryArray.m_ppObjects = nullptr; }
    GAO_st_DeflectorFields& Fields(u32 i) { return items[i]->deflector.m_stFields; }
};

// Both values keyed from 0 at 0 s to 1 at 1 s.
void KeyBoth(GAO_st_DeflectorFields& f, u8 ucMode = 0)
{
    for (GAO_st_DeflectorPart& p : f.m_astParts) {
        p.m_ucMode = ucMode;
        // The start time and start value are kept in integer words as the bits of a float, hence
        // the casts.
        p.m_ulWord0 = std::bit_cast<u32>(0.0f);  // start time
        p.m_fFirst = 1.0f;                       // end time
        p.m_ulWord1 = std::bit_cast<u32>(0.0f);  // start value
        p.m_fSecond = 1.0f;                      // end value
    }
}

}  // namespace

TEST(DeflectorTable, TakesAtMost128InOrderWithTheirPlacement)
{
    // Of 130 deflectors, item 0 loses its bit, which leaves 129 candidates. Items 1 to 128 fill
    // the table and item 129 finds no room.
    DeflectorWorld w(130);
    // An object that lost its deflector bit is not a force source.
    w.items[0]->object.m_ulIdentityFlags &= ~GAO_C_ulDeflector;
    ENV_fn_vUpdateDeflectorTable(&w.world, 0.1f);
    ASSERT_EQ(PAR_g_ulDeflectorCount, PAR_C_ulMaxDeflectors);
    EXPECT_EQ(PAR_g_apstDeflectors[0], &w.items[1]->deflector);
    EXPECT_EQ(PAR_g_apstDeflectors[127], &w.items[128]->deflector);
    EXPECT_EQ(w.Fields(1).m_pstPlacement, &w.items[1]->placement.m_stMatrix);
    // The 129th taken deflector of the frame is left alone.
    EXPECT_EQ(w.Fields(129).m_fTime, 0.0f);
    // A negative phase means none has been drawn yet, so the update never touched this one.
    EXPECT_LT(w.Fields(129).m_fPhase, 0.0f);
    EXPECT_FLOAT_EQ(w.Fields(128).m_fTime, 0.1f);
    ENV_fn_vUpdateDeflectorTable(nullptr, 0.1f);
    EXPECT_EQ(PAR_g_ulDeflectorCount, 0u);
}

TEST(DeflectorTable, StrengthBetweenEqualKeysIgnoresThePhase)
{
    for (f32 fPhase : {0.0f, 0.3f, 0.99f}) {
        DeflectorWorld w(1);
        GAO_st_DeflectorFields& f = w.Fields(0);
        KeyBoth(f);
        f.m_fPhase = fPhase;
        f.m_fTime = 0.5f;
        ENV_fn_vUpdateDeflectorTable(&w.world, 0.25f);
        // The phase blends two values. Both are 0.5 at this time, so any blend gives 0.5.
        EXPECT_FLOAT_EQ(f.m_fStrength, 0.5f) << fPhase;
        EXPECT_FLOAT_EQ(f.m_fTime, 0.75f);
        EXPECT_EQ(f.m_fPhase, fPhase);
        // Past the period without loops the source is spent.
        f.m_fTime = 0.9f;
        // The end is judged on the advanced time: 0.9 + 0.2 passes the period of 1, so the
        // strength is 0 at once and not 0.9.
        ENV_fn_vUpdateDeflectorTable(&w.world, 0.2f);
        EXPECT_EQ(f.m_fStrength, 0.0f);
    }
}

TEST(DeflectorTable, LoopsWrapTheTimeByThePeriod)
{
    DeflectorWorld w(1);
    GAO_st_DeflectorFields& f = w.Fields(0);
    KeyBoth(f);
    f.m_astParts[1].m_fFirst = 2.0f;  // the period is the sooner end: 1 s
    f.m_ucOn = 1;
    f.m_fTime = 0.9f;
    f.m_fPhase = 0.0f;
    ENV_fn_vUpdateDeflectorTable(&w.world, 0.3f);
    // 0.9 + 0.3 = 1.2 wraps to 0.2, while the strength still belongs to the time before the step,
    // 0.9.
    EXPECT_NEAR(f.m_fTime, 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(f.m_fStrength, 0.9f);
}

TEST(DeflectorTable, DrawsThePhaseOnceAndMendsItsSpans)
{
    DeflectorWorld w(1);
    GAO_st_DeflectorFields& f = w.Fields(0);
    KeyBoth(f);
    f.m_astParts[0].m_fFirst = -1.0f;  // an end not after its start
    f.m_fValue = 2.0f;                 // minimum distance
    // Equal distances leave an empty span, so the maximum is pushed to 2.1. In the same way the
    // end time of -1 becomes its start plus 0.1.
    f.m_ulWord = std::bit_cast<u32>(2.0f);
    ENV_fn_vUpdateDeflectorTable(&w.world, 0.0f);
    const f32 fPhase = f.m_fPhase;
    EXPECT_GE(fPhase, 0.0f);
    EXPECT_LT(fPhase, 1.0f);
    EXPECT_FLOAT_EQ(f.m_fMinDistance, 2.0f);
    EXPECT_FLOAT_EQ(f.m_fMaxDistance, 2.1f);
    EXPECT_FLOAT_EQ(f.m_astParts[0].m_fFirst, 0.1f);
    ENV_fn_vUpdateDeflectorTable(&w.world, 0.0f);
    EXPECT_EQ(f.m_fPhase, fPhase);
}

TEST(DeflectorTable, ValueKinds)
{
    struct Case {
        u8 mode;
        f32 constant;
        f32 strength;  // value A with phase 0
    };
    const Case cases[] = {
        {1, 0.0f, 0.25f},  // keyed like kind 0
        {2, 7.0f, 7.0f},   // the curve's value
        {5, 7.0f, 0.0f},   // an unknown kind gives 0
    };
    for (const Case& c : cases) {
        DeflectorWorld w(1);
        GAO_st_DeflectorFields& f = w.Fields(0);
        KeyBoth(f, c.mode);
        w.items[0]->deflector.m_astValues[0].m_fConstant = c.constant;
        // Phase 0 selects value A alone, and the step of 0 leaves the time at 0.25, so a keyed
        // value going from 0 to 1 gives exactly 0.25.
        f.m_fPhase = 0.0f;
        f.m_fTime = 0.25f;
        ENV_fn_vUpdateDeflectorTable(&w.world, 0.0f);
        EXPECT_FLOAT_EQ(f.m_fStrength, c.strength) << int(c.mode);
    }
}
