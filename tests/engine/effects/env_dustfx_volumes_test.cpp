// Dust-FX volumes in memory: the cell lookups, the grid build with its
// instances, the per-frame choice of cells against planes, and the lights.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "engine/effects/env_dustfx.h"
#include "engine/foundation/eng_array.h"
#include "engine/graphicdxkit/gdrv_compressed_transform.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_transform_list.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "engine/world/gao_object.h"
#include "engine/world/wor_categories.h"
#include "engine/world/wor_world.h"
#include "trov/core/trov_memory.h"
#include "tests/engine/effects/par_fixture.h"
#include "tools/lib/terrain_writer.h"

#include "tests/common/full_count_cases.h"

namespace {

// Reads an ENG_st_Array as an array of pointers and returns entry i. It checks no bound, so i must
// stay below m_ulCount. The entry itself can be null, as for a cell of a large grid that was not
// made.
template <class T>
T* At(const ENG_st_Array& a, u32 i)
{
    return ENG_fn_pArrayData<T*>(&a)[i];
}

// A volume of nx x ny x nz cells of the given size at the origin, freed
// with the fixture.
class DustFXVolume : public ::testing::Test {
protected:
    // Also runs with v null, after a test that freed its volume itself and cleared v so that it is
    // not freed twice.
    void TearDown() override { ENV_fn_vFreeDustFXVolume(v); }
    // Sets the fields a load would fill but builds no cells, so a test calls
    // ENV_fn_vBuildDustFXCells when it needs them. Each call overwrites v without freeing the
    // former volume, so that one has to be freed first.
    void Make(u32 nx, u32 ny, u32 nz, u32 ulSize, MTH_st_Vector3 stOrigin = {0, 0, 0}, f32 fOffset = 0.0f)
    {
        v = ENV_fn_pstCreateDustFXVolume();
        ASSERT_NE(v, nullptr);
        v->m_aulCounts[0] = nx;
        v->m_aulCounts[1] = ny;
        v->m_aulCounts[2] = nz;
        v->m_ulCellSize = ulSize;
        v->m_stOrigin = stOrigin;
        v->m_fOffset = fOffset;
        v->m_bEnabled = 1;
    }
    // An element whose part's mesh spans z from fMinZ to fMaxZ.
    void Element(f32 fMinZ, f32 fMaxZ)
    {
        // Element, part and mesh each start with a count of one for their single holder: the
        // volume's array, the element and the part. Freeing the volume then lets the whole chain
        // go.
        auto* e = ENG_fn_pNewZeroed16<ENV_st_DustFXElement>();
        e->m_uwRefCount = 1;
        // Taken before the push, so the index equals the slot the element is about to get.
        e->m_ulIndex = v->m_stElements.m_ulCount;
        e->m_pstPart = ENG_fn_pNewZeroed16<ENV_st_DustFXPart>();
        e->m_pstPart->m_uwRefCount = 1;
        e->m_pstPart->m_pstMesh = GDRV_fn_pstAllocMesh(0);
        GDRV_fn_vInitMesh(e->m_pstPart->m_pstMesh, 0);
        e->m_pstPart->m_pstMesh->m_uwRefCount = 1;
        e->m_pstPart->m_pstMesh->m_afBoxMin[2] = fMinZ;
        e->m_pstPart->m_pstMesh->m_afBoxMax[2] = fMaxZ;
        ENG_fn_bArrayPushPointer(&v->m_stElements, e);
    }
    // Adds a placement of element ulElement in cell ulCell, making the volume's list on first use.
    // Neither index is checked, so tests can pass ones that do not exist. swZ counts thousandths:
    // 500 is 0.5 above the cell's point. The list owns the result.
    GDRV_st_CompressedTransform* Instance(u32 ulElement, u32 ulCell, s16 swZ = 0)
    {
        if (!v->m_pstInstances) {
            v->m_pstInstances = ENG_fn_pNewZeroed16<LOA_st_TransformList>();
            v->m_pstInstances->m_uwRefCount = 1;
        }
        auto* t = ENG_fn_pNewZeroed16<GDRV_st_CompressedTransform>();
        t->m_uwRefCount = 1;
        t->m_aulValues[0] = ulElement;
        t->m_aulValues[1] = ulCell;
        t->m_aswOffset[2] = swZ;
        ENG_fn_bArrayPushPointer(&v->m_pstInstances->m_stTransforms, t);
        return t;
    }
    ENV_st_DustFXCell* Cell(u32 i) { return At<ENV_st_DustFXCell>(v->m_stCells, i); }
    ENV_st_DustFXVolume* v = nullptr;
};

TEST_F(DustFXVolume, LookupsCoverTheGridAndTheNearestClamps)
{
    // The grid spans x 100 to 120, y 200 to 230 and z 300 to 340. A cell's index is x + 2 * (y + 3
    // * z), so the last cell (1, 2, 3) has 1 + 2 * 11 = 23.
    Make(2, 3, 4, 10, {100.0f, 200.0f, 300.0f});
    ENV_fn_vBuildDustFXCells(v);
    struct Case {
        MTH_st_Vector3 point;
        s32 exact;    // cell index, -1 none
        s32 nearest;
    };
    // The offset from the origin is cut to a whole number before it is divided by the cell size.
    // That is why 99.5 (offset -0.5, cut to 0) is still in cell 0 while 99.0 (offset -1) is
    // outside, though both lie within a cell's width of the grid.
    const Case cases[] = {
        {{100.0f, 200.0f, 300.0f}, 0, 0},
        {{119.9f, 229.9f, 339.9f}, 23, 23},
        {{99.5f, 200.0f, 300.0f}, 0, 0},     // between -1 and 0: cell 0
        {{99.0f, 200.0f, 300.0f}, -1, 0},    // -1: outside, nearest cell 0
        {{120.0f, 205.0f, 305.0f}, -1, 1},   // the far face of x: the last cell
        {{110.0f, 230.0f, 340.0f}, -1, 23},
        {{50.0f, 215.0f, 325.0f}, -1, (1 + 2 * 3) * 2},
    };
    for (const Case& c : cases) {
        ENV_st_DustFXCell* e = ENV_fn_pstFindDustFXCell(v, &c.point);
        ENV_st_DustFXCell* n = ENV_fn_pstFindNearestDustFXCell(v, &c.point);
        EXPECT_EQ(e, c.exact < 0 ? nullptr : Cell(u32(c.exact))) << c.point.x << " " << c.point.y << " " << c.point.z;
        EXPECT_EQ(n, Cell(u32(c.nearest))) << c.point.x << " " << c.point.y << " " << c.point.z;
    }
    const MTH_st_Vector3 p{100.0f, 200.0f, 300.0f};
    // The cells are still there, so the null answers come from the cell size alone; without that
    // check the lookups would divide by zero.
    v->m_ulCellSize = 0;
    EXPECT_EQ(ENV_fn_pstFindDustFXCell(v, &p), nullptr);
    EXPECT_EQ(ENV_fn_pstFindNearestDustFXCell(v, &p), nullptr);
}

// A point whose offset from the origin no 64-bit index holds, or no number
// at all: off the grid, and the nearest cell is the grid's end on that axis.
TEST_F(DustFXVolume, PointsPastAnIndexsRangeFindNoCellAndTheNearestEdge)
{
    Make(2, 3, 4, 10, {100.0f, 200.0f, 300.0f});
    ENV_fn_vBuildDustFXCells(v);
    const f32 fNaN = std::numeric_limits<f32>::quiet_NaN(), fInf = std::numeric_limits<f32>::infinity();
    struct Case {
        MTH_st_Vector3 point;
        s32 nearest;
    };
    // Converting a float that the integer type cannot hold is undefined in C++, so the range has
    // to be tested on the float itself. NaN counts as the low end. The last two cases clamp to y
    // index 2, at 2 cells a row, and z index 3, at 6 cells a layer.
    const Case cases[] = {
        {{fNaN, 200.0f, 300.0f}, 0},
        {{fInf, 200.0f, 300.0f}, 1},
        {{-fInf, 200.0f, 300.0f}, 0},
        {{1.0e38f, 200.0f, 300.0f}, 1},
        {{-1.0e38f, 200.0f, 300.0f}, 0},
        {{9.3e18f, 200.0f, 300.0f}, 1},  // just past what an s64 holds
        {{100.0f, 3.4e38f, 300.0f}, 2 * 2},
        {{100.0f, 200.0f, 1.0e38f}, 3 * 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.point.x << " " << c.point.y << " " << c.point.z);
        EXPECT_EQ(ENV_fn_pstFindDustFXCell(v, &c.point), nullptr);
        EXPECT_EQ(ENV_fn_pstFindNearestDustFXCell(v, &c.point), Cell(u32(c.nearest)));
    }
}

TEST_F(DustFXVolume, WithoutCellsNothingIsFound)
{
    // The counts announce eight cells but no build has run, so a lookup that went by the counts
    // alone would read past the empty cell array.
    Make(2, 2, 2, 10);
    const MTH_st_Vector3 p{1.0f, 1.0f, 1.0f};
    EXPECT_EQ(ENV_fn_pstFindDustFXCell(v, &p), nullptr);
    EXPECT_EQ(ENV_fn_pstFindNearestDustFXCell(v, &p), nullptr);
}

TEST_F(DustFXVolume, TheGridRunsXFastestFromTheOffsetPoints)
{
    // The offset is added to the origin on all three axes, so the first point is (10.5, 20.5,
    // 30.5).
    Make(3, 2, 2, 4, {10.0f, 20.0f, 30.0f}, 0.5f);
    ENV_fn_vBuildDustFXCells(v);
    ASSERT_EQ(v->m_stCells.m_ulCount, 12u);
    for (u32 i = 0; i < 12; ++i) {
        const ENV_st_DustFXCell* c = Cell(i);
        // The inverse of i = x + 3 * (y + 2 * z). For i = 7 this gives x 1, y 0, z 1, and so the
        // point (14.5, 20.5, 34.5).
        const u32 x = i % 3, y = (i / 3) % 2, z = i / 6;
        EXPECT_EQ(c->m_ulIndex, i);
        EXPECT_EQ(c->m_aulCoords[0], x);
        EXPECT_EQ(c->m_aulCoords[1], y);
        EXPECT_EQ(c->m_aulCoords[2], z);
        EXPECT_FLOAT_EQ(c->m_stPoint.x, 10.5f + 4.0f * f32(x));
        EXPECT_FLOAT_EQ(c->m_stPoint.y, 20.5f + 4.0f * f32(y));
        EXPECT_FLOAT_EQ(c->m_stPoint.z, 30.5f + 4.0f * f32(z));
        // In x and y the box reaches half a cell, here 2, to either side of the point. Only z
        // depends on the contents.
        EXPECT_FLOAT_EQ(c->m_stBox.m_stMin.x, c->m_stPoint.x - 2.0f);
        EXPECT_FLOAT_EQ(c->m_stBox.m_stMax.y, c->m_stPoint.y + 2.0f);
        // No instance: empty, its z range still inverted.
        EXPECT_EQ(c->m_bEmpty, 1);
        // With the minimum above the maximum, the first instance's range replaces both by plain
        // comparison.
        EXPECT_EQ(c->m_stBox.m_stMin.z, 999.0f);
        EXPECT_EQ(c->m_stBox.m_stMax.z, -999.0f);
    }
    EXPECT_EQ(v->m_ulMode, 1u);  // 0 becomes 1
    EXPECT_EQ(v->m_bBuilt, 1);
}

TEST_F(DustFXVolume, InstancesGoToTheirCellsAndWidenItsHeight)
{
    // Cell 3 is (1, 1, 0) and its point has z 0, so the heights checked below are the instances'
    // own.
    Make(2, 2, 1, 10);
    // Any mode but 0 has to survive the build.
    v->m_ulMode = 3;
    Element(-1.0f, 2.0f);
    Element(0.0f, 0.5f);
    GDRV_st_CompressedTransform* a = Instance(0, 3, 500);   // 0.5 above the point
    GDRV_st_CompressedTransform* b = Instance(1, 3, -2000);
    Instance(0, 4);      // beyond the four cells
    Instance(2, 0);      // no third element
    Instance(100, 0);    // no list for element 100
    ENV_fn_vBuildDustFXCells(v);
    EXPECT_EQ(v->m_ulMode, 3u);
    ENV_st_DustFXCell* c = Cell(3);
    EXPECT_EQ(c->m_bEmpty, 0);
    // A cell keeps one instance list per element, indexed by the element's number. Both instances
    // are in cell 3 but in lists 0 and 1.
    ASSERT_EQ(c->m_astInstances[0].m_ulCount, 1u);
    EXPECT_EQ(At<GDRV_st_CompressedTransform>(c->m_astInstances[0], 0), a);
    EXPECT_EQ(At<GDRV_st_CompressedTransform>(c->m_astInstances[1], 0), b);
    EXPECT_EQ(a->m_uwRefCount, 2);  // the list's and the cell's
    // The transform points into the cell rather than holding a copy of the point, so the cell must
    // stay where it is for as long as the transform is used.
    EXPECT_EQ(a->m_pfBasePoint, &c->m_stPoint.x);
    // Instance a covers -1 + 0.5 = -0.5 to 2 + 0.5 = 2.5, and b covers -2 to -2 + 0.5 = -1.5. The
    // cell takes the lowest minimum and the highest maximum, which here come from different
    // instances.
    EXPECT_FLOAT_EQ(c->m_stBox.m_stMin.z, -2.0f);  // b: -2 + 0
    EXPECT_FLOAT_EQ(c->m_stBox.m_stMax.z, 2.5f);   // a: 0.5 + 2
    // The three instances with a bad cell or element were dropped. Two of them named this cell,
    // and it still counts as empty.
    EXPECT_EQ(Cell(0)->m_bEmpty, 1);
    // A second build changes nothing.
    ENV_fn_vBuildDustFXCells(v);
    // Building again without the check for a finished build would list a twice and raise its count
    // to 3.
    EXPECT_EQ(v->m_stCells.m_ulCount, 4u);
    EXPECT_EQ(c->m_astInstances[0].m_ulCount, 1u);
    EXPECT_EQ(a->m_uwRefCount, 2);
}

TEST_F(DustFXVolume, APlacementWhoseCountIsFullStaysOutOfItsCell)
{
    // The callback runs the whole scenario from a given start count of a and reports what
    // happened. If a's count cannot take another holder, the cell must leave a out and still take
    // b.
    kova_test::CheckFullCount("a cell's placement", [&](u16 uwStart) {
        Make(1, 1, 1, 10);
        Element(0.0f, 1.0f);
        GDRV_st_CompressedTransform* a = Instance(0, 0);
        GDRV_st_CompressedTransform* b = Instance(0, 0);
        a->m_uwRefCount = uwStart;
        ENV_fn_vBuildDustFXCells(v);
        const ENG_st_Array& stCell = Cell(0)->m_astInstances[0];
        // Both placements name the same cell and element, so two entries mean a was taken and one
        // means only b was. Either way b is the last entry.
        const bool bListed = stCell.m_ulCount == 2;
        EXPECT_EQ(At<GDRV_st_CompressedTransform>(stCell, stCell.m_ulCount - 1), b) << "the next one is placed";
        // The last field is only a placeholder. It is filled in once the volume is freed, when the
        // cell's hold on a is gone.
        kova_test::Seen st{a, bListed && At<GDRV_st_CompressedTransform>(stCell, 0) == a ? a : nullptr,
                           a->m_uwRefCount, 0};
        // The instance list's own holder of a is not the step's: a leaves the
        // list before the volume goes, and only the cell lets it go.
        ENG_fn_pArrayData<GDRV_st_CompressedTransform*>(&v->m_pstInstances->m_stTransforms)[0] = nullptr;
        ENV_fn_vFreeDustFXVolume(v);
        // Keeps TearDown from freeing the volume again; the next run of the callback makes a new
        // one.
        v = nullptr;
        st.m_uwAfter = a->m_uwRefCount;
        // Whatever the start count left behind, a count of one makes the release below the last
        // one, so a is freed exactly once.
        a->m_uwRefCount = 1;
        GDRV_fn_vReleaseCompressedTransform(a);
        return st;
    });
}

// Six planes keeping x, y, z inside [lo, hi] per axis.
REN_st_Frustum BoxFrustum(const f32 (&afLow)[3], const f32 (&afHigh)[3])
{
    // A point is inside a plane when normal * point + m_af[3] is not negative, with the normals
    // pointing inward. A high bound of 10 on x gives -x + 10: 5 for x = 5, and -5 for x = 15,
    // which is outside.
    REN_st_Frustum f{};
    for (u32 a = 0; a < 3; ++a) {
        f.m_astPlane[2 * a].m_af[a] = 1.0f;
        f.m_astPlane[2 * a].m_af[3] = -afLow[a];
        f.m_astPlane[2 * a + 1].m_af[a] = -1.0f;
        f.m_astPlane[2 * a + 1].m_af[3] = afHigh[a];
    }
    return f;
}

class DustFXChoice : public DustFXVolume {
protected:
    // Marks all 64 cells as filled without placing any instance, and gives each a z range of 5
    // around its point to match x and y. The cells' points lie at 0, 10, 20 and 30 on each axis,
    // so a cell of index 1 spans 5 to 15.
    void SetUp() override
    {
        Make(4, 4, 4, 10);
        ENV_fn_vBuildDustFXCells(v);
        for (u32 i = 0; i < 64; ++i) {
            Cell(i)->m_bEmpty = 0;
            Cell(i)->m_stBox.m_stMin.z = Cell(i)->m_stPoint.z - 5.0f;
            Cell(i)->m_stBox.m_stMax.z = Cell(i)->m_stPoint.z + 5.0f;
        }
    }
    // Returns the indices in the order the update stored them, so the comparisons check the order
    // as well as the choice.
    std::vector<u32> Chosen() const
    {
        std::vector<u32> a;
        const ENG_st_Array& c = v->m_pstRenderObject->m_stCells;
        for (u32 i = 0; i < c.m_ulCount; ++i)
            a.push_back(At<ENV_st_DustFXCell>(c, i)->m_ulIndex);
        return a;
    }
    // For the viewer's cell this is 2 + 4 * (2 + 4 * 2) = 42.
    static u32 Index(u32 x, u32 y, u32 z) { return x + 4 * (y + 4 * z); }
    const MTH_st_Vector3 m_stViewer{25.0f, 25.0f, 25.0f};  // cell (2, 2, 2)
};

TEST_F(DustFXChoice, RadiusOneTakesTheCellsBelowAndTheCurrentNeverAbove)
{
    // From the viewer's index 2 the choice runs over indices 1 and 2 on each axis. Index 3 exists
    // in the grid but is not taken, which leaves 8 cells instead of 27.
    v->m_ulRadius = 1;
    const REN_st_Frustum f = BoxFrustum({-100, -100, -100}, {100, 100, 100});
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &m_stViewer, &f);
    std::vector<u32> aWanted;
    for (u32 z = 1; z <= 2; ++z)
        for (u32 y = 1; y <= 2; ++y)
            for (u32 x = 1; x <= 2; ++x)
                aWanted.push_back(Index(x, y, z));
    EXPECT_EQ(Chosen(), aWanted);
    EXPECT_EQ(v->m_pstCurrentCell, Cell(Index(2, 2, 2)));
    EXPECT_EQ(v->m_pstRenderObject->m_pstCurrentCell, Cell(Index(2, 2, 2)));
    EXPECT_EQ(Cell(Index(1, 1, 1))->m_bFullyInView, 1);
    // The bounds cover the chosen cells' boxes (a cell's box is centred on
    // its point).
    EXPECT_FLOAT_EQ(v->m_stBounds.m_stMin.x, 5.0f);
    // The points at 10 and 20 with half a cell of 5 to either side give 5 to 25.
    EXPECT_FLOAT_EQ(v->m_stBounds.m_stMax.x, 25.0f);
    EXPECT_FLOAT_EQ(v->m_stBounds.m_stMin.z, 5.0f);
    EXPECT_FLOAT_EQ(v->m_stBounds.m_stMax.z, 25.0f);
}

TEST_F(DustFXChoice, EmptyAndUnseenCellsAreLeftOutCrossingOnesNotFullyInView)
{
    v->m_ulRadius = 1;
    // This cell is in reach and in view, so only the mark can keep it out.
    Cell(Index(1, 1, 1))->m_bEmpty = 1;
    // x up to 10: cells of x index 1 cross (5 to 15), index 2 lie outside.
    const REN_st_Frustum f = BoxFrustum({-100, -100, -100}, {10, 100, 100});
    // The update has to clear the mark as well as set it. This cell's box runs from 5 to 15 and
    // crosses the plane at 10, so the old 1 must not survive.
    Cell(Index(1, 2, 2))->m_bFullyInView = 1;  // a mark of an earlier frame
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &m_stViewer, &f);
    // Of the four cells with x index 1, the empty one is missing; the other three come in the
    // grid's order, x fastest and z slowest.
    EXPECT_EQ(Chosen(), (std::vector<u32>{Index(1, 2, 1), Index(1, 1, 2), Index(1, 2, 2)}));
    EXPECT_EQ(Cell(Index(1, 2, 2))->m_bFullyInView, 0);
}

TEST_F(DustFXChoice, RadiusZeroOrNoViewAndDisabledVolumes)
{
    const REN_st_Frustum f = BoxFrustum({-100, -100, -100}, {100, 100, 100});
    // The radius has not been set yet and is 0, so only the cell the viewer stands in is chosen,
    // even though the view covers the whole grid.
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &m_stViewer, &f);
    EXPECT_EQ(Chosen(), std::vector<u32>{Index(2, 2, 2)});
    // Without a view the current cell is still set, nothing chosen.
    v->m_ulRadius = 1;
    const MTH_st_Vector3 stOutside{-50.0f, 5.0f, 5.0f};
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &stOutside, nullptr);
    // The cell chosen by the call before has to go as well: the list is emptied even when there is
    // no view to fill it again.
    EXPECT_TRUE(Chosen().empty());
    EXPECT_EQ(v->m_pstCurrentCell, Cell(0));  // the nearest
    // A disabled volume keeps what it had.
    v->m_bEnabled = 0;
    // An enabled volume would move to cell 42 here, so the unchanged cell 0 shows that the update
    // did nothing.
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &m_stViewer, &f);
    EXPECT_EQ(v->m_pstCurrentCell, Cell(0));
}

TEST(DustFXLights, ChannelBytesSelectTheirBits)
{
    struct Case {
        u8 channel;
        u16 mask;
        bool match;
    };
    // Small values are bit numbers counted from one: 1 selects bit 0 and 16 selects bit 15. 0 and
    // 17 name no bit, so even a full mask does not match. 0x81 matches two separate bits, so a
    // byte with its high bit set cannot be read as one number.
    const Case cases[] = {
        {1, 0x0001, true},  {2, 0x0001, false}, {16, 0x8000, true}, {17, 0xFFFF, false},
        {0x81, 0x0001, true}, {0x81, 0x8000, true}, {0x81, 0x0002, false}, {0, 0xFFFF, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ENV_fn_bDustFXChannelMatches(c.channel, c.mask), c.match) << int(c.channel) << " " << c.mask;
}

TEST_F(DustFXChoice, LightsByKindChannelAndReach)
{
    struct Entry {
        u8 kind;
        u16 flags;
        u8 channel;
        f32 x;  // position; the chosen cells span 5 to 25
        bool joins;
    };
    const Entry entries[] = {
        {LGT_C_ucKindPoint, LGT_C_uwEnabled, 1, 20.0f, true},
        {LGT_C_ucKindPoint, LGT_C_uwEnabled, 1, 500.0f, false},     // beyond reach
        {LGT_C_ucKindDirectional, LGT_C_uwEnabled, 1, 500.0f, true},  // always
        {LGT_C_ucKindSearched, LGT_C_uwEnabled, 1, 20.0f, false},   // never
        {LGT_C_ucKindPoint, 0, 1, 20.0f, false},                    // disabled
        {LGT_C_ucKindPoint, LGT_C_uwEnabled, 2, 20.0f, false},      // another channel
    };
    const u32 n = sizeof entries / sizeof entries[0];
    // The lights are held by pointer so that their addresses last while the vector grows. The
    // other vectors get their full size at once, because pointers into them are handed out in the
    // loop.
    std::vector<std::unique_ptr<LGT_st_Light>> vLights;
    std::vector<MTH_st_Matrix> vPlaces(n);
    std::vector<GAO_st_ExtendedBlock> vExt(n);
    std::vector<GAO_st_GameObject> vObjects(n);
    std::vector<void*> vSlots;
    for (u32 i = 0; i < n; ++i) {
        vLights.push_back(std::make_unique<LGT_st_Light>());
        LGT_st_Light& l = *vLights.back();
        l.m_ucKind = entries[i].kind;
        l.m_uwFlags = entries[i].flags;
        l.m_ucGroup = entries[i].channel;
        // With a range of 5, a point light at x 500 reaches down to 495, far from the chosen
        // cells' end at 25. The one at 20 stands inside them.
        l.m_fRangeEnd = 5.0f;
        vPlaces[i] = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {entries[i].x, 20.0f, 20.0f, 1}}};
        l.m_pPlacement = &vPlaces[i];
        vExt[i] = {};
        vExt[i].m_pstLight = &l;
        vObjects[i] = {};
        vObjects[i].m_pstExtended = &vExt[i];
        vSlots.push_back(&vObjects[i]);
    }
    WOR_st_World stWorld{};
    // The world only borrows the slots; vSlots owns them and must not grow after this.
    stWorld.m_stCategoryArray.m_ppObjects = vSlots.data();
    stWorld.m_stCategoryArray.m_ulCapacity = n;
    stWorld.m_stCategoryArray.m_aulCounts[GAO_C_eCategoryLight] = n;
    v->m_ulRadius = 1;
    // Only bit 0 is set, so channel 1 passes and channel 2 does not.
    v->m_uwLightMask = 0x0001;
    const REN_st_Frustum f = BoxFrustum({-100, -100, -100}, {100, 100, 100});
    ENV_fn_vPreUpdateDustFXVolume(v, &stWorld, &m_stViewer, &f);
    std::vector<LGT_st_Light*> aWanted;
    for (u32 i = 0; i < n; ++i)
        if (entries[i].joins)
            aWanted.push_back(vLights[i].get());
    // A reference to the render object's own array, so the checks further down see later changes
    // without fetching it again.
    const ENG_st_Array& a = v->m_pstRenderObject->m_stLights;
    EXPECT_EQ(std::vector<LGT_st_Light*>(ENG_fn_pArrayData<LGT_st_Light*>(&a), ENG_fn_pArrayData<LGT_st_Light*>(&a) + a.m_ulCount),
              aWanted);
    // Removing a light moves the last one into its place.
    EXPECT_EQ(ENV_fn_lRemoveDustFXLight(v->m_pstRenderObject, aWanted[0]), 1);
    EXPECT_EQ(At<LGT_st_Light>(a, 0), aWanted[1]);
    // A volume with light mask 0 has none.
    v->m_uwLightMask = 0;
    // One light is still listed from before, so the update has to empty the list and not merely
    // add nothing.
    ENV_fn_vPreUpdateDustFXVolume(v, &stWorld, &m_stViewer, &f);
    EXPECT_EQ(a.m_ulCount, 0u);
    // Drops the borrowed pointer before vSlots, which owns the array, is destroyed.
    stWorld.m_stCategoryArray.m_ppObjects = nullptr;
}

}  // namespace

// ---- the stored records through the loader

namespace {

constexpr BIG_Key kVolume = 0x2293, kInstances = 0x2276;

class DustFXVolumeRead : public kova_test::PAR_Test {
protected:
    // The volume names its instances by key, and they are a record of their own, so the transform
    // list type has to be registered before the first load.
    void SetUp() override
    {
        PAR_Test::SetUp();
        GDRV_fn_vRegisterTransformListType();
    }
    // The volume goes before the fixture that loaded it. m_pVolume is not cleared here, so a test
    // that calls this by hand must have cleared it or never have got a volume.
    void TearDown() override
    {
        ENV_fn_vFreeDustFXVolume(m_pVolume);
        PAR_Test::TearDown();
    }
    // Writes the volume and its instance list, then loads the volume. m_aInstances must be filled
    // before the call. The result is null when the file does not open or the record is refused,
    // and otherwise belongs to the fixture.
    ENV_st_DustFXVolume* Read(const KovaTools::DustFXVolume& v)
    {
        m_oWriter.Add(kVolume, ENV_C_uwTypeDustFXVolume, KovaTools::MakeDustFXVolumeEntry(v));
        m_oWriter.Add(kInstances, KovaTools::kDustFXInstanceListType, KovaTools::MakeDustFXInstanceListEntry(m_aInstances));
        if (!Open())
            return nullptr;
        m_pVolume = static_cast<ENV_st_DustFXVolume*>(Load(kVolume, 1));
        return m_pVolume;
    }
    // A volume of 2 x 3 x 4 = 24 cells with two elements of different kinds; only the second has
    // values of its own. The fields get distinct values so that a swapped read shows.
    static KovaTools::DustFXVolume Volume(u32 ulVersion)
    {
        KovaTools::DustFXVolume v;
        v.version = ulVersion;
        v.origin = {1.0f, 2.0f, 3.0f};
        v.counts = {2, 3, 4};
        v.offset = 0.5f;
        v.cellSize = 8;
        v.colour = 0xFF112233u;
        v.level = 7;
        v.radius = 2;
        v.options = {1, 1, 2, 1, 0};  // only bytes equal to 1 are true
        v.distances = {10.0f, 20.0f, 30.0f};
        v.lightMask = 0x8003;
        v.mode = 5;
        v.elements = {{0, 12, 0xFFFFFFFFu, 0xFFFFFFFFu, {}}, {1, 3, 0xFFFFFFFFu, 0xFFFFFFFFu, {4, 5, 6, 7}}};
        v.instances = kInstances;
        return v;
    }
    std::vector<KovaTools::DustFXInstance> m_aInstances;
    ENV_st_DustFXVolume* m_pVolume = nullptr;
};

TEST_F(DustFXVolumeRead, FieldsOfVersionsBelowAndAtTheMode)
{
    // The mode is read from version 47 on. The same value of 5 is set for both versions, and at 46
    // the loaded mode must stay 0.
    for (u32 ulVersion : {46u, 47u}) {
        SCOPED_TRACE(ulVersion);
        ENV_st_DustFXVolume* v = Read(Volume(ulVersion));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->m_stOrigin.y, 2.0f);
        EXPECT_EQ(v->m_aulCounts[2], 4u);
        EXPECT_EQ(v->m_fOffset, 0.5f);
        EXPECT_EQ(v->m_ulCellSize, 8u);
        EXPECT_EQ(v->m_ulColour, 0xFF112233u);
        EXPECT_EQ(v->m_ulLevel, 7u);
        EXPECT_EQ(v->m_ulRadius, 2u);
        EXPECT_EQ(v->m_bDrawOptionA, 1);
        EXPECT_EQ(v->m_bEnabled, 1);
        EXPECT_EQ(v->m_bDrawOptionB, 0);
        EXPECT_EQ(v->m_bDrawOptionC, 1);
        EXPECT_EQ(v->m_afDistances[2], 30.0f);
        EXPECT_EQ(v->m_uwLightMask, 0x8003);
        EXPECT_EQ(v->m_ulMode, ulVersion >= 47 ? 5u : 0u);
        ASSERT_EQ(v->m_stElements.m_ulCount, 2u);
        const ENV_st_DustFXElement* e = At<ENV_st_DustFXElement>(v->m_stElements, 1);
        EXPECT_EQ(e->m_ucKind, 1);
        EXPECT_EQ(e->m_ulCapacity, 3u);
        EXPECT_EQ(e->m_ulIndex, 1u);
        EXPECT_EQ(e->m_auwValues[3], 7);
        // What the render object keeps of it.
        const ENV_st_DustFXRenderObject* o = v->m_pstRenderObject;
        EXPECT_EQ(o->m_aulCounts[1], 3u);
        EXPECT_EQ(o->m_uwLightMask, 0x8003);
        EXPECT_EQ(o->m_abDrawOptions[1], 1);  // C
        EXPECT_EQ(o->m_abDrawOptions[3], 1);  // A
        // The fourth component carries the cell size.
        EXPECT_EQ(o->m_afShaderOrigin[3], 8.0f);
        ENV_fn_vFreeDustFXVolume(m_pVolume);
        // Cleared because the TearDown below would free it a second time. The fixture is then
        // started afresh, as the next version is written under the same keys.
        m_pVolume = nullptr;
        TearDown();
        SetUp();
    }
}

TEST_F(DustFXVolumeRead, InstancesOfBothSizesReachTheirCells)
{
    KovaTools::DustFXInstance a;
    a.cell = 5;
    a.offset = {100, -200, 1500};
    KovaTools::DustFXInstance b;
    b.kind = 1;
    b.element = 1;
    b.cell = 5;
    b.kindBytes = {9, 8, 7, 6};
    // b comes after a in the record and has the extra kind bytes, so its fields are right only if
    // the reader stepped over a by a's own size.
    m_aInstances = {a, b};
    ENV_st_DustFXVolume* v = Read(Volume(47));
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->m_pstInstances, nullptr);
    ENV_fn_vBuildDustFXCells(v);
    // Cell 5 is (1, 2, 0), since 1 + 2 * 2 = 5. Its point is the origin plus 0.5 plus 8 per step:
    // (9.5, 18.5, 3.5).
    ENV_st_DustFXCell* c = At<ENV_st_DustFXCell>(v->m_stCells, 5);
    ASSERT_EQ(c->m_astInstances[0].m_ulCount, 1u);
    ASSERT_EQ(c->m_astInstances[1].m_ulCount, 1u);
    const GDRV_st_CompressedTransform* t = At<GDRV_st_CompressedTransform>(c->m_astInstances[0], 0);
    EXPECT_EQ(t->m_aswOffset[2], 1500);
    EXPECT_EQ(At<GDRV_st_CompressedTransform>(c->m_astInstances[1], 0)->m_aucKindBytes[0], 9);
    // Its transform stands at the cell's point moved by the offsets.
    MTH_st_Matrix m;
    // Needs the build above, which gives the transform its base point. The offsets count
    // thousandths, so 100 and 1500 move it to x 9.6 and z 5.0.
    GDRV_fn_pstPlacementToMatrix(t, &m);
    EXPECT_FLOAT_EQ(m.m[3][0], c->m_stPoint.x + 0.1f);
    EXPECT_FLOAT_EQ(m.m[3][2], c->m_stPoint.z + 1.5f);
}

TEST_F(DustFXVolumeRead, DamagedRecordsLoadNothing)
{
    struct Case {
        const char* what;
        void (*change)(KovaTools::DustFXVolume&);
    };
    // storedElementCount replaces the count written to the record while the two elements stay as
    // they are. The last case announces 1024 * 1024 * 1024 cells, over a billion, which must be
    // refused before anything is allocated for them.
    const Case cases[] = {
        {"an element more than written", [](KovaTools::DustFXVolume& v) { v.storedElementCount = 3; }},
        {"more elements than bytes", [](KovaTools::DustFXVolume& v) { v.storedElementCount = 100000; }},
        {"more cells than any content", [](KovaTools::DustFXVolume& v) { v.counts = {1024, 1024, 1024}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KovaTools::DustFXVolume v = Volume(47);
        c.change(v);
        EXPECT_EQ(Read(v), nullptr);
        // Nothing was loaded, so there is no volume to free here; the restart only clears the
        // records for the next case.
        TearDown();
        SetUp();
    }
}

// 65,536 cells announced by a few bytes: the build makes only the cell its
// instance fills, the viewer's own cell is made when it gets there, and
// elsewhere nothing of the volume is found.
TEST_F(DustFXVolume, ALargeGridMakesOnlyTheCellsItsInstancesAndTheViewerNeed)
{
    Make(256, 256, 1, 10);
    Element(0.0f, 1.0f);
    GDRV_st_CompressedTransform* a = Instance(0, 300);
    ENV_fn_vBuildDustFXCells(v);
    // The array still has a slot for every cell, so indices work as in a small grid, but a slot
    // stays null until its cell is made. Code that walks the cells has to expect null.
    ASSERT_EQ(v->m_stCells.m_ulCount, 65536u);
    const auto Made = [&] {
        u32 n = 0;
        for (u32 i = 0; i < v->m_stCells.m_ulCount; ++i)
            n += Cell(i) != nullptr;
        return n;
    };
    EXPECT_EQ(Made(), 1u);
    ASSERT_NE(Cell(300), nullptr);
    // 300 = 44 + 1 * 256, so the cell is (44, 1, 0).
    EXPECT_EQ(Cell(300)->m_aulCoords[0], 300u % 256);
    EXPECT_EQ(Cell(300)->m_aulCoords[1], 1u);
    EXPECT_EQ(Cell(300)->m_bEmpty, 0);
    EXPECT_EQ(a->m_pfBasePoint, &Cell(300)->m_stPoint.x);
    const MTH_st_Vector3 stFar{2005.0f, 2005.0f, 5.0f};  // cell (200, 200, 0)
    // The point is inside the grid; null here means that its cell has not been made.
    EXPECT_EQ(ENV_fn_pstFindDustFXCell(v, &stFar), nullptr);
    // A radius of 2 takes in neighbours of the viewer's cell, and the view covers the whole grid,
    // so nothing but the rule itself keeps those neighbours from being made.
    v->m_ulRadius = 2;
    const REN_st_Frustum f = BoxFrustum({-1e5f, -1e5f, -1e5f}, {1e5f, 1e5f, 1e5f});
    ENV_fn_vPreUpdateDustFXVolume(v, nullptr, &stFar, &f);
    ASSERT_NE(v->m_pstCurrentCell, nullptr);
    EXPECT_EQ(v->m_pstCurrentCell, Cell(200 + 200 * 256));
    // The instance's cell and the viewer's. The neighbours in reach were passed over while their
    // slots were null.
    EXPECT_EQ(Made(), 2u);
}

}  // namespace
