// Navigation blocks: the stored form inside a game object's entry (its
// length set by the two words, the masks it carries, a short form refused),
// and the block's life cycle: initial values, copy, restart and detach.
#include "engine/foundation/loa_load_buffer.h"
#include "engine/physics/nav_block.h"
#include "engine/physics/nav_search.h"
#include "engine/world/gao_object.h"
#include "tests/engine/foundation/load_entry.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/nav_writer.h"
#include "trov/core/trov_cell.h"
#include "trov/core/trov_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using KovaTools::ByteWriter;
using KovaTools::Bytes;
using KovaTools::NavBlockForm;

// A payload with a reference table of ulKeys absent keys, offered through a
// load buffer.
struct Entry : kova_test::LoadEntry {
    Entry(Bytes payload, u32 ulKeys) : LoadEntry(std::move(payload), kova_test::KeysFrom(0x100, ulKeys)) {}
};

// The form's bytes come first and ulTrailing bytes of 0xEE follow, so a reader that takes too much
// picks up a recognisable value and leaves its cursor past the expected length.
Bytes Stored(const NavBlockForm& form, u32 ulTrailing = 0)
{
    ByteWriter w;
    KovaTools::WriteNavBlock(w, form);
    for (u32 i = 0; i < ulTrailing; ++i)
        w.U8(0xEE);
    return w.Take();
}

// A loaded block is 16-byte aligned memory, so the default delete would be the wrong release. This
// frees the block alone and no parts hung on it, which suits blocks fresh from loading.
struct BlockDeleter {
    void operator()(NAV_st_NavBlock* p) const { ENG_fn_vAlignedFree16(p); }
};
using BlockPtr = std::unique_ptr<NAV_st_NavBlock, BlockDeleter>;

u32 SizeBits(f32 f)
{
    u32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

TEST(NavStoredBlock, LengthAndMasksFollowTheTwoWords)
{
    // The fields up to track go into the form. The byte and reference counts are where both
    // cursors must stand afterwards, and the last three fields are what the block must hold.
    struct Case {
        const char* what;
        u32 wordA, wordB;
        u16 walk, track;
        u32 bytes, references;
        u16 expectWalk, expectTrack;
        u8 expectClass;
    };
    // The two words take 8 bytes. Bit 31 of word B or bit 30 of word A adds 4 for the walk mask
    // and class, and bit 30 of word A adds 4 more for the track mask: 8 + 4 + 4 = 16 in the first
    // row. Bit 31 of word A takes one reference, but only while bit 30 is clear. Without stored
    // masks the block has walk mask 1, track mask 0 and class 0.
    const Case cases[] = {
        {"track mask present", 0x40000005, 0, 6, 0x30, 16, 0, 6, 0x30, 0x34},
        {"masks without track mask", 0x00000005, 0x80000000, 6, 0x30, 12, 0, 6, 0, 0x34},
        {"no masks", 0x00000005, 0, 6, 0x30, 8, 0, 1, 0, 0},
        {"walk mask 0 reads as 1", 0x40000005, 0, 0, 0x30, 16, 0, 1, 0x30, 0x34},
        {"reference entry", 0x80000005, 0, 6, 0x30, 8, 1, 1, 0, 0},
        {"reference entry with masks", 0x80000005, 0x80000000, 6, 0x30, 12, 1, 6, 0, 0x34},
        {"bit 31 beside bit 30 names no reference", 0xC0000005, 0, 6, 0x30, 16, 0, 6, 0x30, 0x34},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavBlockForm form;
        form.wordA = c.wordA;
        form.wordB = c.wordB;
        form.walkMask = c.walk;
        // Only the low byte, 0x34, is expected, and in both class slots; a reader that split the
        // value into two bytes would leave 0x12 in one of them.
        form.classValue = 0x1234;
        form.trackMask = c.track;
        // Trailing bytes stand for the rest of the object's entry.
        Entry load(Stored(form, 4), 2);
        BlockPtr b(NAV_fn_pstLoadNavBlock(&load.m_oBuffer));
        ASSERT_TRUE(b);
        EXPECT_FALSE(LOA_fn_bIsOverrun(&load.m_oBuffer));
        EXPECT_EQ(load.m_oBuffer.m_ulCursor, c.bytes);
        // The table holds two keys while a block takes one at most, so taking one too many shows
        // up here as a wrong cursor and not as an overrun.
        EXPECT_EQ(load.m_oBuffer.m_lReferenceCursor, static_cast<s32>(c.references));
        EXPECT_EQ(b->m_uwWalkMask, c.expectWalk);
        EXPECT_EQ(b->m_uwTrackMask, c.expectTrack);
        EXPECT_EQ(b->m_aucClass[0], c.expectClass);
        EXPECT_EQ(b->m_aucClass[1], c.expectClass);

        // An object that gets no block moves past the same bytes and references.
        Entry skip(Stored(form, 4), 2);
        // Skipping has to work out the length from the same two words as loading does. If the two
        // disagreed, an instance would read its later fields from the wrong place.
        NAV_fn_vSkipNavBlock(&skip.m_oBuffer);
        EXPECT_EQ(skip.m_oBuffer.m_ulCursor, c.bytes);
        EXPECT_EQ(skip.m_oBuffer.m_lReferenceCursor, static_cast<s32>(c.references));
    }
}

TEST(NavStoredBlock, TagWordsSizesAndBudgetAfterLoading)
{
    NavBlockForm form;
    form.wordA = 0xFFFFFFFF;  // bits 30 and 31 are no tag bits
    // The bits of 2.5f with bit 31 added are 0xC0200000, which as a float is -2.5. The reader must
    // take that bit as the mask flag and clear it before using the size.
    form.wordB = 0x80000000 | SizeBits(2.5f);
    form.walkMask = 3;
    Entry e(Stored(form), 0);
    BlockPtr b(NAV_fn_pstLoadNavBlock(&e.m_oBuffer));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->m_ulInitialTag, 0x3FFFFFFFu);
    // The just-loaded flag goes into the current tag only; the initial tag keeps the plain 30
    // bits.
    EXPECT_EQ(b->m_ulTag, 0x3FFFFFFFu | NAV_C_ulTagJustLoaded);
    EXPECT_EQ(b->m_afSize[0], 2.5f);
    EXPECT_EQ(b->m_afSize[1], 2.5f);
    EXPECT_EQ(b->m_ucBudget, 1);
    EXPECT_EQ(b->m_ucBudgetExtra, 0);
    // The rest is the initial state.
    EXPECT_EQ(b->m_uwExitEdge, 0xFFFF);
    EXPECT_EQ(b->m_ulPathState, NAV_C_ulPathIdle);
    EXPECT_EQ(b->m_ucWaypointsReset, 1);
    EXPECT_EQ(b->m_pstCurrentShape, nullptr);
    EXPECT_EQ(b->m_pstObstaclePolygon, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.get()) % 16, 0u);

    // The sign bit of word B announces the masks; the size is never negative.
    Entry n(Stored(NavBlockForm{0, 0x80000000 | SizeBits(-1.5f), 1, 0, 0}), 0);
    // -1.5f is 0xBFC00000, so its own sign already sets the mask flag and the OR changes nothing.
    // With the sign cleared, 0x3FC00000 is left, which is 1.5f.
    BlockPtr m(NAV_fn_pstLoadNavBlock(&n.m_oBuffer));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->m_afSize[0], 1.5f);
}

TEST(NavStoredBlock, ShortFormIsRefusedAndChangesNothing)
{
    NavBlockForm form;
    form.wordA = 0x40000077;
    form.walkMask = 2;
    form.trackMask = 4;
    const Bytes whole = Stored(form);
    // Bit 30 of word A makes the whole form 16 bytes, so n runs from 0 to 15 and cuts it inside
    // the words, the masks and the track mask in turn.
    for (std::size_t n = 0; n < whole.size(); ++n) {
        SCOPED_TRACE(n);
        Entry e(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), 0);
        EXPECT_EQ(NAV_fn_pstLoadNavBlock(&e.m_oBuffer), nullptr);
        EXPECT_TRUE(LOA_fn_bIsOverrun(&e.m_oBuffer));

        Entry r(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)), 0);
        // The block is zeroed before it is initialised because initialising keeps the high bits of
        // the initial tag, which must therefore hold a defined value.
        NAV_st_NavBlock block{};
        NAV_fn_vInitNavBlock(&block);
        const u32 tag = block.m_ulTag;
        NAV_fn_vReadNavBlock(&r.m_oBuffer, &block);
        // The stored masks are 2 and 4 while an initialised block has 1 and 0, so a read that
        // wrote some fields before noticing the short form would show here.
        EXPECT_EQ(block.m_ulTag, tag);
        EXPECT_EQ(block.m_uwWalkMask, 1);
        EXPECT_EQ(block.m_uwTrackMask, 0);
    }
    // The reference entry word A asks for must be in the table.
    Entry noRef(Stored(NavBlockForm{0x80000001, 0, 1, 0, 0}), 0);
    // All the bytes are there; only the key table is empty. A missing reference must end in the
    // same refusal and overrun state as missing bytes.
    EXPECT_EQ(NAV_fn_pstLoadNavBlock(&noRef.m_oBuffer), nullptr);
    EXPECT_TRUE(LOA_fn_bIsOverrun(&noRef.m_oBuffer));
}

TEST(NavBlockLifeCycle, InitialValuesKeepOnlyTheTwoHighTagBits)
{
    NAV_st_NavBlock b{};
    // Besides the forced flag, 0x2A000001 sets bits 29, 27, 25 and 0. Initialising drops the first
    // three and turns the low 24 bits into ones, giving 0x00FFFFFF beside the flag.
    b.m_ulInitialTag = NAV_C_ulTagForced | 0x2A000001;
    b.m_uwWalkMask = 0;
    b.m_afSize[0] = 3;
    b.m_uwExitEdge = 4;
    NAV_fn_vInitNavBlock(&b);
    EXPECT_EQ(b.m_ulInitialTag, NAV_C_ulTagForced | 0x00FFFFFFu);
    EXPECT_EQ(b.m_ulTag, b.m_ulInitialTag);
    EXPECT_EQ(b.m_uwWalkMask, 1);
    EXPECT_EQ(b.m_uwTrackMask, 0);
    EXPECT_EQ(b.m_afSize[0], 0.0f);
    EXPECT_EQ(b.m_ucBudget, 1);
    EXPECT_EQ(b.m_uwExitEdge, 0xFFFF);
    EXPECT_EQ(b.m_ulPathState, NAV_C_ulPathIdle);
    EXPECT_EQ(b.m_ucWaypointsReset, 1);
}

TEST(NavBlockLifeCycle, CopyTakesTheStoredPartsAndForcesAFreshLook)
{
    NAV_st_NavBlock src{};
    NAV_fn_vInitNavBlock(&src);
    // Each copied field gets a value of its own, so two fields swapped in the copy would be
    // noticed.
    src.m_ulTag = 0x123;
    src.m_ulInitialTag = 0x456;
    src.m_afSize[0] = 1;
    src.m_afSize[1] = 2;
    src.m_aucClass[0] = 3;
    src.m_aucClass[1] = 4;
    src.m_uwWalkMask = 5;
    src.m_uwTrackMask = 6;
    src.m_fRadius = 9;
    NAV_st_NavBlock dst{};
    NAV_fn_vInitNavBlock(&dst);
    NAV_fn_vCopyNavBlock(&dst, &src);
    // The current tag arrives with both flags added, although the source has neither; the initial
    // tag is copied as it stands.
    EXPECT_EQ(dst.m_ulTag, 0x123u | NAV_C_ulTagForced | NAV_C_ulTagJustLoaded);
    EXPECT_EQ(dst.m_ulInitialTag, 0x456u);
    EXPECT_EQ(dst.m_afSize[1], 2.0f);
    EXPECT_EQ(dst.m_aucClass[1], 4);
    EXPECT_EQ(dst.m_uwWalkMask, 5);
    EXPECT_EQ(dst.m_uwTrackMask, 6);
    // Where the object stands and what it does is its own.
    EXPECT_EQ(dst.m_fRadius, 0.0f);
}

TEST(NavBlockLifeCycle, RestartAndDetachWithoutObject)
{
    NAV_st_NavBlock b{};
    NAV_fn_vInitNavBlock(&b);
    // Cleared first, so that the check after the restart passes only if the restart itself sets
    // the flag.
    b.m_ulTag &= ~NAV_C_ulTagForced;
    NAV_fn_vRestartNavBlock(&b);
    EXPECT_NE(b.m_ulTag & NAV_C_ulTagForced, 0u);

    // Without its object the block forgets its shapes and frees its parts.
    auto* shape = reinterpret_cast<NAV_st_NavShape*>(&b);  // never read
    b.m_pstCurrentShape = shape;
    b.m_pstPreviousShape = shape;
    b.m_aulAIValues[0] = 7;
    b.m_ucObstacleState = 1;
    b.m_ucPolygonTried = 1;
    const MTH_st_Vector3 p{1, 2, 3};
    ASSERT_TRUE(ENG_fn_pArrayPush(&b.m_stWaypoints, sizeof(p), &p));
    // The block takes over this polygon and detaching releases it, so it has to come from the
    // aligned allocator and the test must not free it again.
    b.m_pstObstaclePolygon = static_cast<NAV_st_NavPolygon*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavPolygon)));
    ASSERT_NE(b.m_pstObstaclePolygon, nullptr);
    // The allocator's memory is not relied on to be zero. Cleared, the polygon's arrays are empty
    // and hold no stray pointers when it is released.
    std::memset(static_cast<void*>(b.m_pstObstaclePolygon), 0, sizeof(NAV_st_NavPolygon));
    NAV_fn_vDetachNavObject(nullptr, &b, 1);
    EXPECT_EQ(b.m_pstCurrentShape, nullptr);
    EXPECT_EQ(b.m_pstPreviousShape, nullptr);
    EXPECT_EQ(b.m_aulAIValues[0], 0u);
    EXPECT_EQ(b.m_pstObstaclePolygon, nullptr);
    EXPECT_EQ(b.m_stWaypoints.m_ulCount, 0u);
    EXPECT_EQ(b.m_ucObstacleState, 0);
    EXPECT_EQ(b.m_ucPolygonTried, 0);
    EXPECT_EQ(b.m_ulPathState, NAV_C_ulPathIdle);
}

TEST(NavBlockLookup, OnlyAnObjectWithNavigationAndTheExtendedBlockNamesItsBlock)
{
    NAV_st_NavBlock b{};
    GAO_st_ExtendedBlock e{};
    e.m_pstNavBlock = &b;
    GAO_st_GameObject o{};
    o.m_pstExtended = &e;
    struct Case {
        u32 flags;
        NAV_st_NavBlock* expected;
    };
    // The extended pointer stays set in every row, so the answer depends on the flags alone: with
    // either one missing the lookup gives null, even though a block could be reached.
    for (const Case& c : std::vector<Case>{{GAO_C_ulNavigation | GAO_C_ulExtended, &b},
                                           {GAO_C_ulNavigation, nullptr},
                                           {GAO_C_ulExtended, nullptr}}) {
        o.m_ulIdentityFlags = c.flags;
        EXPECT_EQ(NAV_fn_pGetNavBlock(&o), c.expected) << std::hex << c.flags;
    }
    EXPECT_EQ(NAV_fn_pGetNavBlock(nullptr), nullptr);
}

TEST(NavBlockLookup, TheFlaggedValueIsTheSharedGraphsShapeOnlyUnderFlag4)
{
    auto* owner = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    auto* sharing = static_cast<NAV_st_NavShape*>(ENG_fn_pAlignedAlloc16(sizeof(NAV_st_NavShape)));
    std::memset(static_cast<void*>(owner), 0, sizeof(NAV_st_NavShape));
    std::memset(static_cast<void*>(sharing), 0, sizeof(NAV_st_NavShape));
    // This shape's graph pointer is not null, yet 0 is expected: without the sub-shape flag the
    // pointer does not name another shape.
    owner->m_uwFlags = NAV_C_uwShapeOwnGraph;
    owner->m_pGraph = sharing;  // any word: it is not followed
    // Both flags are set to show that the sub-shape flag decides even beside the own-graph flag.
    // The graph pointer then holds the shape whose graph is shared, and its cell value is
    // returned.
    sharing->m_uwFlags = NAV_C_uwShapeSubShape | NAV_C_uwShapeOwnGraph;
    sharing->m_pGraph = owner;
    EXPECT_EQ(NAV_fn_lGetFlaggedValue(owner), 0u);
    EXPECT_EQ(NAV_fn_lGetFlaggedValue(sharing), Trov::PointerToCell(owner));
    EXPECT_EQ(NAV_fn_lGetFlaggedValue(nullptr), 0u);
    ENG_fn_vAlignedFree16(owner);
    ENG_fn_vAlignedFree16(sharing);
}

}  // namespace
