// The game-object store: slots, the live test, copies, duplicates, resets,
// releases, the box update, placement and scale.
#include "engine/foundation/mth_matrix.h"
#include "engine/world/gao_identity.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/render/ren_render.h"
#include "gao_fixture.h"
#include "tests/engine/world/higher_records.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace kova_test {
namespace {

// An object's camera is the renderer's record.
class Store : public GaoTest {
protected:
    HigherRecords m_stHigherRecords;
};

// Length of one row of the matrix. Under a uniform scale s the first three rows each have length
// s, whatever the rotation.
f32 RowLength(const MTH_st_Matrix* m, int r)
{
    return std::sqrt(MTH_fn_fRowSqrLength(m, r));
}

TEST_F(Store, NewObjectsStartWithTheirCreationValues)
{
    GAO_st_GameObject* o = New();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->m_uwRefCount, 0);
    EXPECT_EQ(o->m_uwStateFlags, 0x0008);
    EXPECT_EQ(o->m_ulIdentityFlags, 0u);
    EXPECT_EQ(o->m_ucDistanceFactor, 100);
    EXPECT_EQ(o->m_ulSnapshotWord, 0xFFFFFFFFu);
    EXPECT_EQ(o->m_uwActivityIndex, 0xFFFF);
    EXPECT_EQ(o->m_uwDisplayIndex, 0xFFFF);
    EXPECT_EQ(o->m_ulWord1, 1u);
    EXPECT_EQ(o->m_ulBoxFlags, 0x80000000u);
    EXPECT_EQ(o->m_ulMask, 0xFFFFFFFFu);
    u32 key = 0;
    EXPECT_EQ(*GAO_fn_plGetWorldKey(&key, o), 0xFFFFFFFFu);  // the world of key -1
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 1u);
}

TEST_F(Store, The4097thObjectIsRefusedAndTheLowestFreeSlotComesBack)
{
    std::vector<GAO_st_GameObject*> objects;
    // An empty store hands out its slots in order, so object i sits at index i. The releases
    // further down rely on this when they pick slots 3000 and 1234.
    for (u32 i = 0; i < GAO_C_ulMaxObjects; ++i) {
        objects.push_back(New());
        ASSERT_NE(objects.back(), nullptr);
        EXPECT_EQ(GAO_fn_ulStoreIndex(objects.back()), i);
    }
    EXPECT_EQ(GAO_fn_pstNewGameObject(), nullptr);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), GAO_C_ulMaxObjects);

    GAO_fn_lRelease(objects[3000], 0);
    GAO_fn_lRelease(objects[1234], 0);
    EXPECT_EQ(New(), objects[1234]);
    EXPECT_EQ(New(), objects[3000]);
    EXPECT_EQ(GAO_fn_pstNewGameObject(), nullptr);
}

TEST_F(Store, ADoubleReleaseCountsDownOnce)
{
    // The object's count is still 0, and a release at 0 frees it just as one at 1 does. The second
    // object keeps the live count at 1, so a wrong second countdown would show as 0.
    GAO_st_GameObject* a = New(0x1009);
    New();
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 2u);
    EXPECT_NE(GAO_fn_lRelease(a, 0), 0);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 1u);
    GAO_fn_lRelease(a, 0);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), 1u);
    // The record lies in the store's own slots, so it can still be read after the release. Its
    // flags are back to 0 and its extended block has been given back.
    EXPECT_EQ(a->m_ulIdentityFlags, 0u);
    EXPECT_EQ(GAO_fn_ulExtendedBlocksInUse(), 0u);
}

TEST_F(Store, ReleaseCountsReferences)
{
    GAO_st_GameObject* o = New(0x1);
    o->m_uwRefCount = 2;
    EXPECT_EQ(GAO_fn_lRelease(o, 0), 1);
    EXPECT_TRUE(GAO_fn_bIsValidObject(o));
    // Freeing the object must also clear the global that names it, or the global would point at a
    // free slot that the next new object may take.
    GAO_g_pstGlobalReferenceObject = o;
    GAO_fn_lRelease(o, 0);
    EXPECT_FALSE(GAO_fn_bIsValidObject(o));
    EXPECT_EQ(GAO_g_pstGlobalReferenceObject, nullptr);
}

TEST_F(Store, OnlyTheStartOfALiveRecordIsAnObject)
{
    // The addresses below rely on these two taking slots 0 and 1: one byte before the second is
    // then inside the first, and one record before the first is outside the store.
    GAO_st_GameObject* first = New();
    GAO_st_GameObject* second = New();
    const u8* bytes = reinterpret_cast<const u8*>(second);
    EXPECT_TRUE(GAO_fn_bIsValidObject(second));
    EXPECT_FALSE(GAO_fn_bIsValidObject(bytes + 10));       // inside a live record
    EXPECT_FALSE(GAO_fn_bIsValidObject(bytes - 1));        // the end of the previous one
    EXPECT_FALSE(GAO_fn_bIsValidObject(reinterpret_cast<const u8*>(first) - sizeof(GAO_st_GameObject)));  // before the store
    EXPECT_FALSE(GAO_fn_bIsValidObject(second + 1));       // a free slot
    EXPECT_FALSE(GAO_fn_bIsValidObject(first + GAO_C_ulMaxObjects));  // past the store
    EXPECT_FALSE(GAO_fn_bIsValidObject(nullptr));
    GAO_fn_lRelease(second, 0);
    EXPECT_FALSE(GAO_fn_bIsValidObject(second));
}

TEST_F(Store, CopyRefusals)
{
    GAO_st_GameObject* a = New(0x9);
    GAO_st_GameObject* b = New();
    // A refused copy must leave the destination as it was, so its flags are compared after the
    // copy from itself and after the copy from a released source.
    const u32 before = a->m_ulIdentityFlags;
    EXPECT_FALSE(GAO_fn_bCopyGameObject(a, a));
    EXPECT_EQ(a->m_ulIdentityFlags, before);
    EXPECT_FALSE(GAO_fn_bCopyGameObject(a, nullptr));
    GAO_fn_lRelease(b, 0);
    EXPECT_FALSE(GAO_fn_bCopyGameObject(a, b));  // not live
    EXPECT_EQ(a->m_ulIdentityFlags, before);
}

TEST_F(Store, CopyTakesTheSourcesWordsAndBlocks)
{
    GAO_st_GameObject* s = New(0x20000007 | GAO_C_ulMaskBlock | GAO_C_ulExtendedBytes | GAO_C_ulCamera);
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(s);
    m->m[3][0] = 5;
    // With the matrix and second-placement bits both set, the placement block is a
    // GAO_st_MatrixPlacement. The second position is row 3 of its second matrix, so the 6 written
    // here is read back as y.
    static_cast<GAO_st_MatrixPlacement*>(s->m_pPlacement)->m_stSecond.m[3][1] = 6;
    s->m_pstBounds->m_stLocalBox = GEO_st_Box{{-1, -1, -1}, {1, 1, 1}};
    s->m_pstMaskBlock->m_uwMask = 0x1234;
    s->m_pstExtended->m_ucExtendedByte0 = 0x85;
    s->m_pstExtended->m_ucExtendedByte1 = 0x7;
    s->m_pstExtended->m_pstCamera->m_fFar = 99.0f;
    s->m_ucDistanceFactor = 120;
    s->m_ulWord1 = 42;
    s->m_ulMask = 0xF0F0;
    s->m_uwStateFlags = 0x0100;

    GAO_st_GameObject* d = New();
    // 0x8000 is the one state bit the destination keeps, while 0x0001 must give way to the
    // source's state: 0x0100 with 0x8000 makes 0x8100.
    d->m_uwStateFlags = 0x8001;
    ASSERT_TRUE(GAO_fn_bCopyGameObject(d, s));
    EXPECT_EQ(d->m_ulIdentityFlags, s->m_ulIdentityFlags);
    // The destination has a placement block of its own, so moving or releasing one object leaves
    // the other's placement alone.
    EXPECT_NE(d->m_pPlacement, s->m_pPlacement);
    EXPECT_EQ(GAO_fn_pstGetMatrix(d)->m[3][0], 5.0f);
    EXPECT_EQ(GAO_fn_pstGetSecondPosition(d)->y, 6.0f);
    EXPECT_EQ(d->m_pstBounds->m_stLocalBox.m_stMax.x, 1.0f);
    EXPECT_EQ(d->m_pstMaskBlock->m_uwMask, 0x1234);
    EXPECT_EQ(d->m_pstExtended->m_ucExtendedByte0, 0x05);  // bit 7 is run-time state
    EXPECT_EQ(d->m_pstExtended->m_ucExtendedByte1, 0x7);
    EXPECT_EQ(d->m_pstExtended->m_pstCamera->m_fFar, 99.0f);
    EXPECT_EQ(d->m_ucDistanceFactor, 120);
    EXPECT_EQ(d->m_ulWord1, 42u);
    EXPECT_EQ(d->m_ulMask, 0xF0F0u);
    EXPECT_EQ(d->m_uwStateFlags, 0x8100);  // the source's state, with the destination's bit 0x8000
}

TEST_F(Store, ACopysCameraNeverAimsAtTheSourcesStorage)
{
    // A camera on its own transform, and one that follows its object's matrix.
    for (const bool bFollows : {false, true}) {
        GAO_st_GameObject* s = New(0x20000007 | GAO_C_ulCamera);
        REN_st_Camera* c = s->m_pstExtended->m_pstCamera;
        ASSERT_NE(c, nullptr);
        GAO_fn_pstGetMatrix(s)->m[3][0] = 5.0f;
        c->m_stOwnTransform.m[3][2] = 8.0f;
        // The camera's transform pointer aims either into the object's matrix or into the camera
        // itself. Copied as it stands, it would keep aiming at the source, so the copy must aim it
        // at the matching place in the new object.
        c->m_pstTransform = bFollows ? GAO_fn_pstGetMatrix(s) : &c->m_stOwnTransform;
        GAO_st_GameObject* d = New();
        ASSERT_TRUE(GAO_fn_bCopyGameObject(d, s));
        const REN_st_Camera* e = d->m_pstExtended->m_pstCamera;
        EXPECT_EQ(e->m_pstTransform, bFollows ? GAO_fn_pstGetMatrix(d) : &e->m_stOwnTransform) << bFollows;
        GAO_fn_lRelease(s, 0);  // the source and its camera go first
        // The two transforms carry different marks, 5 in x for the object's matrix and 8 in z for
        // the camera's own. Reading them after the source is gone shows that the copy depends on
        // nothing of it.
        EXPECT_EQ(e->m_pstTransform->m[3][bFollows ? 0 : 2], bFollows ? 5.0f : 8.0f) << bFollows;
    }
}

TEST_F(Store, DuplicateCanDropTheSecondPlacement)
{
    GAO_st_GameObject* s = New(0x5);
    GAO_fn_pstGetSecondPosition(s)->x = 7;
    s->m_ucActivityFlags = GAO_C_ucActive | GAO_C_ucVisible | GAO_C_ucSequenceAttached;
    // Only the duplicate loses its second placement: the source keeps both its flag and its value.
    // Of the three activity flags, active and visible are not carried over, while the attached
    // sequence is.
    GAO_st_GameObject* d = GAO_fn_pstDuplicateGameObject(s, true);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->m_ulIdentityFlags & GAO_C_ulSecondPlacement);
    EXPECT_EQ(s->m_ulIdentityFlags, 0x5u);
    EXPECT_EQ(GAO_fn_pstGetSecondPosition(s)->x, 7.0f);
    EXPECT_EQ(d->m_ucActivityFlags, GAO_C_ucSequenceAttached);

    GAO_st_GameObject* kept = GAO_fn_pstDuplicateGameObject(s, false);
    EXPECT_EQ(GAO_fn_pstGetSecondPosition(kept)->x, 7.0f);
}

TEST_F(Store, DuplicateOfAnObjectThatIsNotLiveIsReleased)
{
    GAO_st_GameObject* s = New(0x1);
    GAO_fn_lRelease(s, 0);
    // Taken after the release, so an equal count at the end shows that the failed duplicate left
    // no new object behind in the store.
    const u32 live = GAO_fn_ulLiveObjectCount();
    EXPECT_EQ(GAO_fn_pstDuplicateGameObject(s, false), nullptr);
    EXPECT_EQ(GAO_fn_ulLiveObjectCount(), live);
}

TEST_F(Store, ResetState)
{
    struct Case {
        u16 before;
        u16 after;
    };
    // State 0x0080 decides 0x0060: with it both bits are set (0x0080 gives 0x00E0), without it
    // both are cleared. 0x2000 is dropped either way, so 0x207F loses 0x2060 and gives 0x001F.
    // 0x8008 holds none of these bits and stays.
    for (const Case c : {Case{0x0080, 0x00E0}, Case{0x2080, 0x00E0}, Case{0x207F, 0x001F}, Case{0x8008, 0x8008}}) {
        GAO_st_GameObject* o = New();
        o->m_uwStateFlags = c.before;
        GAO_fn_vResetGameObject(o, 0);
        EXPECT_EQ(o->m_uwStateFlags, c.after) << std::hex << c.before;
        EXPECT_EQ(o->m_ulIdentityFlags, 0u);
    }
}

TEST_F(Store, ResetReturnsToTheSecondPlacement)
{
    GAO_st_GameObject* o = New(0x5 | GAO_C_ulMaskBlock);
    *GAO_fn_pstGetSecondPosition(o) = {1, 2, 3};
    *GAO_fn_pstGetPosition(o) = {9, 9, 9};
    o->m_pstMaskBlock->m_uwWord = 5;
    // A reset drops the exclusive AI mode and keeps the large overlap mode, so the mode byte must
    // not simply be zeroed.
    o->m_ucModeFlags = GAO_C_ucModeExclusiveAI | GAO_C_ucModeLargeOverlap;
    GAO_fn_vResetGameObject(o, 0);
    EXPECT_EQ(GAO_fn_pstGetPosition(o)->z, 3.0f);
    EXPECT_EQ(o->m_pstMaskBlock->m_uwWord, 0);
    EXPECT_EQ(o->m_ucModeFlags, GAO_C_ucModeLargeOverlap);

    GAO_st_GameObject* m = New(0x7);
    // Only the translation of the second matrix is changed, its rows keep their creation values.
    // After the reset the 3 put into the current matrix is therefore 1 again and x is 4.
    static_cast<GAO_st_MatrixPlacement*>(m->m_pPlacement)->m_stSecond.m[3][0] = 4;
    GAO_fn_pstGetMatrix(m)->m[0][0] = 3;
    GAO_fn_vResetGameObject(m, 0);
    EXPECT_EQ(GAO_fn_pstGetMatrix(m)->m[3][0], 4.0f);
    EXPECT_EQ(GAO_fn_pstGetMatrix(m)->m[0][0], 1.0f);
}

TEST_F(Store, UniformScale)
{
    GAO_st_GameObject* o = New(0x1);
    *GAO_fn_pstGetPosition(o) = {1, 2, 3};
    EXPECT_EQ(GAO_fn_fGetMatrixScale(o), 1.0f);
    // A lone position has no rows to carry a scale, so the object is first given a matrix. The
    // scale touches the three rows and leaves the translation as it was.
    EXPECT_NE(GAO_fn_lSetUniformScale(o, 2.0f), 0);
    const MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
    ASSERT_NE(m, nullptr);
    for (int r = 0; r < 3; ++r)
        EXPECT_FLOAT_EQ(RowLength(m, r), 2.0f);
    EXPECT_EQ(m->m[3][1], 2.0f);  // the position became the translation
    EXPECT_TRUE(GAO_fn_bHasScaledMatrix(o));

    GAO_st_GameObject* unscaled = New(0x3);
    const MTH_st_Matrix before = *GAO_fn_pstGetMatrix(unscaled);
    // A scale this close to the present one counts as no change: the call returns 0 and the matrix
    // stays the same to the last bit, so small rounding errors do not pile up in it.
    EXPECT_EQ(GAO_fn_lSetUniformScale(unscaled, 1.0000005f), 0);
    EXPECT_EQ(std::memcmp(&before, GAO_fn_pstGetMatrix(unscaled), sizeof(before)), 0);
    EXPECT_FALSE(GAO_fn_bHasScaledMatrix(unscaled));

    // With an uneven scale the single-number query gives 1 here, not 2 or 3. Code that needs the
    // other axes has to ask GAO_fn_vGetScale.
    GAO_fn_pstSetScale(unscaled, 1, 2, 3);
    MTH_st_Vector3 s;
    GAO_fn_vGetScale(unscaled, &s);
    EXPECT_FLOAT_EQ(s.z, 3.0f);
    EXPECT_FLOAT_EQ(GAO_fn_fGetMatrixScale(unscaled), 1.0f);
}

TEST_F(Store, DistanceFactors)
{
    // The checked values fit two straight runs: (k + 1) / 100 up to index 99, then 1 + (k - 99) /
    // 10. Index 255 gives 1 + 15.6 = 16.6.
    EXPECT_NEAR(GAO_g_afDistanceFactor[0], 0.01f, 1e-7f);
    EXPECT_NEAR(GAO_g_afDistanceFactor[99], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(GAO_g_afDistanceFactor[100], 1.1f);
    EXPECT_NEAR(GAO_g_afDistanceFactor[255], 16.6f, 1e-4f);
    EXPECT_FLOAT_EQ(GAO_g_afDistanceFactorSq[100], 1.1f * 1.1f);
    EXPECT_FLOAT_EQ(GAO_g_afDistanceFactorInvSq[100], 1.0f / (1.1f * 1.1f));
    // The step size changes between 99 and 100, so the whole table is checked to rise strictly,
    // across that join as well.
    for (u32 k = 1; k < 256; ++k)
        EXPECT_GT(GAO_g_afDistanceFactor[k], GAO_g_afDistanceFactor[k - 1]);
}

TEST_F(Store, LocalBoundsFollowTheObjectsRotation)
{
    GAO_st_GameObject* o = New(0x20000003);
    o->m_pstBounds->m_stLocalBox = GEO_st_Box{{-1, -2, -3}, {1, 2, 3}};
    MTH_st_Matrix* m = GAO_fn_pstGetMatrix(o);
    const MTH_st_Vector3 z{0, 0, 1};
    // A quarter turn about z swaps the x and y extents: the box of half size (1, 2, 3) becomes (2,
    // 1, 3), and around x = 10 it reaches from 8 to 12.
    MTH_fn_vMatrixFromAxisAngle(m, &z, 1.5707964f, true);
    m->m[3][0] = 10;
    // New objects start with a box flag set. Clearing it lets the test below check that the update
    // sets GAO_C_ulBoxChanged and nothing else.
    o->m_ulBoxFlags = 0;
    GAO_fn_vUpdateAABox(o);
    // This refers to the object's own bounds block, so the later checks read what each further
    // update wrote. It holds only while that block is not replaced.
    const GEO_st_Box& b = o->m_pstBounds->m_stWorldBox;
    EXPECT_NEAR(b.m_stMin.x, 8.0f, 1e-5f);  // the local y extent turned onto x
    EXPECT_NEAR(b.m_stMax.x, 12.0f, 1e-5f);
    EXPECT_NEAR(b.m_stMin.y, -1.0f, 1e-5f);
    EXPECT_NEAR(b.m_stMax.z, 3.0f, 1e-5f);
    EXPECT_EQ(o->m_ulBoxFlags, GAO_C_ulBoxChanged);

    // A scaled matrix scales the box only with 0x1000000.
    GAO_fn_pstSetScale(o, 2, 2, 2);
    GAO_fn_vUpdateAABox(o);
    EXPECT_NEAR(b.m_stMax.x, 12.0f, 1e-5f);
    // With the bit set the half extent of 2 is doubled by the scale, so the edge moves from 10 + 2
    // = 12 to 10 + 4 = 14.
    GAO_fn_lChangeIdentityFlags(o, o->m_ulIdentityFlags | GAO_C_ulScaledBounds);
    GAO_fn_vUpdateAABox(o);
    EXPECT_NEAR(b.m_stMax.x, 14.0f, 1e-5f);

    // A position form: the local box moved by the position.
    GAO_st_GameObject* p = New(0x20000001);
    p->m_pstBounds->m_stLocalBox = GEO_st_Box{{-1, -2, -3}, {1, 2, 3}};
    *GAO_fn_pstGetPosition(p) = {1, 1, 1};
    GAO_fn_vUpdateAABoxIfNeeded(p);
    // The local minimum of -2 moved by the position's 1.
    EXPECT_EQ(p->m_pstBounds->m_stWorldBox.m_stMin.y, -1.0f);
}

TEST_F(Store, ComputedBoxes)
{
    GAO_st_GameObject* o = New(0x201);
    *GAO_fn_pstGetPosition(o) = {4, 5, 6};
    GAO_fn_vUpdateAABox(o);  // without state 0x0010 the box stays
    // 50000 is the creation value of the minimum, so finding it here shows that the update wrote
    // nothing.
    EXPECT_EQ(o->m_pstBounds->m_stWorldBox.m_stMin.x, 50000.0f);
    GAO_fn_vUpdateAABoxForced(o);  // a cube of half size 0.5 around the position
    EXPECT_EQ(o->m_pstBounds->m_stWorldBox.m_stMin.x, 3.5f);
    EXPECT_EQ(o->m_pstBounds->m_stWorldBox.m_stMax.z, 6.5f);
    // The forced update leaves the compute state off, so a later plain update does not go on
    // computing the box.
    EXPECT_FALSE(o->m_uwStateFlags & GAO_C_uwStateComputeBox);

    GAO_st_GameObject* fixed = New(0x209);
    // A rigid visual keeps its box even against a forced update, so the two boxes are compared
    // byte for byte.
    fixed->m_pstVisual->m_ulFlags |= GAO_C_ulVisualRigid;
    const GEO_st_Box before = fixed->m_pstBounds->m_stWorldBox;
    GAO_fn_vUpdateAABoxForced(fixed);
    EXPECT_EQ(std::memcmp(&before, &fixed->m_pstBounds->m_stWorldBox, sizeof(before)), 0);
}

TEST_F(Store, PlaceOnGrid)
{
    struct Case {
        u32 kind;
        f32 x, z;
    };
    // The cases fit a grid of three by three half-unit offsets: kind % 3 picks x from -0.5, 0 and
    // 0.5, and kind / 3 picks z from 0.5, 0 and -0.5. Kind 7 is column 1, row 2, so z is -20 -
    // 0.5. Kind 9 lies past the grid and gets no offset. The second coordinate is negated to give
    // z.
    const Case cases[] = {{0, 9.5f, -19.5f}, {2, 10.5f, -19.5f}, {4, 10.0f, -20.0f}, {7, 10.0f, -20.5f}, {9, 10.0f, -20.0f}};
    const f32 height = 3.25f;
    u32 bits;
    // The height is passed as the bits of a float in a u32. Converting the value instead would
    // turn 3.25 into the integer 3 and lose the height.
    std::memcpy(&bits, &height, sizeof(bits));
    for (const Case& c : cases) {
        GAO_st_GameObject* o = New();
        GAO_fn_vPlaceOnGrid(o, c.kind, 10.0f, 20.0f, bits);
        const MTH_st_Vector3* p = GAO_fn_pstGetPosition(o);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->x, c.x) << c.kind;
        EXPECT_EQ(p->y, height);
        EXPECT_EQ(p->z, c.z) << c.kind;
    }
}

TEST_F(Store, PlacementQueries)
{
    GAO_st_GameObject* o = New();
    const MTH_st_Vector3 point{5, 6, 7};
    MTH_st_Vector3 local;
    // Without a placement, world and local space are the same, so the point comes back unchanged.
    GAO_fn_vWorldToLocal(o, &local, &point);
    EXPECT_EQ(local.x, 5.0f);
    // Setting a position gives the object the placement it lacked, which is why the flags become
    // 0x1. The same point is then the local origin.
    GAO_fn_vSetGlobalPosition(o, &point);
    EXPECT_EQ(o->m_ulIdentityFlags, 0x1u);
    GAO_fn_vWorldToLocal(o, &local, &point);
    EXPECT_EQ(local.z, 0.0f);

    MTH_st_Matrix m;
    // A position form has no rows of its own, so the matrix is made up from identity rows with the
    // position as translation.
    GAO_fn_vGetWorldMatrix(&m, o);
    EXPECT_EQ(m.m[3][2], 7.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    GAO_fn_vSetGlobalMatrix(o, &m);  // no matrix form: nothing
    EXPECT_EQ(GAO_fn_pstGetMatrix(o), nullptr);

    GAO_fn_lChangeIdentityFlags(o, 0x3);
    MTH_fn_vSetIdentity(&m);
    m.m[0][0] = 2;  // scaled along x
    m.m[3][0] = 1;
    GAO_fn_vSetGlobalMatrix(o, &m);
    const MTH_st_Vector3 far{5, 0, 0};
    // The scale has to be divided out: (5 - 1) / 2 = 2. Using the transposed rows as the inverse,
    // which is right only for pure rotations, would give 4 * 2 = 8.
    GAO_fn_vWorldToLocal(o, &local, &far);
    EXPECT_FLOAT_EQ(local.x, 2.0f);
}

TEST_F(Store, GroupsMoveTheirChildren)
{
    GAO_st_GameObject* parent = New(0x2000007);
    ASSERT_NE(parent->m_pstExtended, nullptr);
    GAO_st_GameObject* child = New(0x1);
    // This one reference is the group's. The push below does not raise the count, so the child
    // ends when the group lets go of it.
    child->m_uwRefCount = 1;
    *GAO_fn_pstGetPosition(child) = {1, 0, 0};
    GAO_st_Group empty{};
    parent->m_pstExtended->m_pstGroup = GAO_fn_pstCloneGroup(&empty, parent, 1);
    ASSERT_NE(parent->m_pstExtended->m_pstGroup, nullptr);
    ENG_fn_bArrayPushPointer(&parent->m_pstExtended->m_pstGroup->m_stChildren, child);
    EXPECT_EQ(GAO_fn_pGetGroupList(parent), parent->m_pstExtended->m_pstGroup);

    MTH_st_Matrix move;
    MTH_fn_vSetIdentity(&move);
    move.m[3][1] = 3;
    // The matrix is applied to the children as a movement, not set as their placement: y goes from
    // 0 to 3.
    GAO_fn_vProcessAttachedItems(parent, &move);
    EXPECT_EQ(GAO_fn_pstGetPosition(child)->y, 3.0f);

    // A clone shares the children, one reference more each.
    GAO_st_Group* clone = GAO_fn_pstCloneGroup(parent->m_pstExtended->m_pstGroup, parent, 1);
    EXPECT_EQ(child->m_uwRefCount, 2);
    GAO_fn_vReleaseGroup(clone);
    EXPECT_EQ(child->m_uwRefCount, 1);
    // Clearing the group bit releases the group and with it the child.
    GAO_fn_lChangeIdentityFlags(parent, parent->m_ulIdentityFlags & ~GAO_C_ulGroup);
    EXPECT_FALSE(GAO_fn_bIsValidObject(child));
}

TEST_F(Store, MoveGroupToTakesTheSourcesFrame)
{
    // Source group at x = 10 with a child at x = 11; the object at x = 100.
    GAO_st_GameObject* source = New(0x2000001);
    *GAO_fn_pstGetPosition(source) = {10, 0, 0};
    GAO_st_GameObject* sourceChild = New(0x1);
    *GAO_fn_pstGetPosition(sourceChild) = {11, 0, 0};
    // Both groups live on the test's stack and are only lent to their objects, so they must be
    // taken back before the test ends.
    GAO_st_Group sourceGroup{};
    ENG_fn_bArrayPushPointer(&sourceGroup.m_stChildren, sourceChild);
    source->m_pstExtended->m_pstGroup = &sourceGroup;

    GAO_st_GameObject* object = New(0x2000005);
    *GAO_fn_pstGetPosition(object) = {100, 0, 0};
    // This child has no placement at all, so the move must give it one before there is a position
    // to check.
    GAO_st_GameObject* child = New();
    GAO_st_Group group{};
    ENG_fn_bArrayPushPointer(&group.m_stChildren, child);
    object->m_pstExtended->m_pstGroup = &group;

    // The children take their offsets from the source group, the object keeps its place: the
    // source's child stands 11 - 10 = 1 from its parent, so the object's child goes to 100 + 1 =
    // 101.
    GAO_fn_vMoveGroupTo(object, source);
    EXPECT_FLOAT_EQ(GAO_fn_pstGetPosition(object)->x, 100.0f);
    ASSERT_NE(GAO_fn_pstGetPosition(child), nullptr);
    EXPECT_FLOAT_EQ(GAO_fn_pstGetPosition(child)->x, 101.0f);
    EXPECT_FLOAT_EQ(GAO_fn_pstGetSecondPosition(object)->x, 100.0f);

    // Detached first, so that no object releases a group it does not own. The arrays' storage was
    // allocated by the pushes and is freed by hand.
    source->m_pstExtended->m_pstGroup = nullptr;
    object->m_pstExtended->m_pstGroup = nullptr;
    ENG_fn_vArrayFree(&sourceGroup.m_stChildren);
    ENG_fn_vArrayFree(&group.m_stChildren);
}


// A holder of an object whose count is full goes without it: the count stays
// where it was (never 0, which the next release would free under every
// other holder), what the others held they keep, and the last release still
// frees the object.
TEST_F(Store, AFullCountRefusesAFurtherHolderWhichGoesWithoutTheObject)
{
    // What a new holder ended up with, null if it was refused, and the call that makes it let go.
    // This lets the loop below treat groups and environment holders alike.
    struct Hold {
        GAO_st_GameObject* m_pHeld;
        std::function<void()> m_fnLetGo;
    };
    struct Case {
        const char* what;
        std::function<Hold(GAO_st_GameObject*)> take;
    };
    const Case cases[] = {
        {"a shared group's own object",
         [](GAO_st_GameObject* o) {
             // The source group is lent the object without counting it, so any rise in the count
             // comes from the clone.
             GAO_st_Group source{};
             source.m_pstObject = o;
             GAO_st_Group* pShare = GAO_fn_pstCloneGroup(&source, nullptr, 1);
             return Hold{pShare ? pShare->m_pstObject : o, [pShare] { GAO_fn_vReleaseGroup(pShare); }};
         }},
        {"a shared group's child",
         [](GAO_st_GameObject* o) {
             GAO_st_Group source{};
             ENG_fn_bArrayPushPointer(&source.m_stChildren, o);
             GAO_st_Group* pShare = GAO_fn_pstCloneGroup(&source, nullptr, 1);
             // Frees only the source's array. The object's count is not touched, as the push took
             // no reference.
             ENG_fn_vArrayFree(&source.m_stChildren);
             // A refused child leaves the list empty, which is reported as null. A list of any
             // other length than one also gives null and so fails the case that has room.
             GAO_st_GameObject* pChild =
                 pShare && pShare->m_stChildren.m_ulCount == 1
                     ? ENG_fn_pArrayData<GAO_st_GameObject*>(&pShare->m_stChildren)[0]
                     : nullptr;
             return Hold{pChild, [pShare] { GAO_fn_vReleaseGroup(pShare); }};
         }},
        {"an environment holder copied",
         [](GAO_st_GameObject* o) {
             GAO_st_EnvironmentHolder* pFrom = GAO_fn_pstNewEnvironmentHolder();
             GAO_st_EnvironmentHolder* pTo = GAO_fn_pstNewEnvironmentHolder();
             pFrom->m_pstObject = o;  // lent: the source is freed without it
             GAO_fn_vCopyEnvironmentHolder(pTo, pFrom);
             pFrom->m_pstObject = nullptr;
             GAO_fn_vReleaseEnvironmentHolder(pFrom);
             return Hold{pTo->m_pstObject, [pTo] { GAO_fn_vReleaseEnvironmentHolder(pTo); }};
         }},
    };
    for (const Case& c : cases) {
        // 0xFFFE has room for exactly one more holder and 0xFFFF for none: one more on a u16 would
        // wrap round to 0.
        for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
            SCOPED_TRACE(testing::Message() << c.what << ", count " << uwStart);
            GAO_st_GameObject* o = New();
            o->m_uwRefCount = uwStart;
            const bool bFull = uwStart == 0xFFFF;
            const Hold h = c.take(o);
            EXPECT_EQ(h.m_pHeld, bFull ? nullptr : o);
            // Both starts end here, 0xFFFE by counting the new holder and 0xFFFF by refusing it.
            EXPECT_EQ(o->m_uwRefCount, 0xFFFF);
            h.m_fnLetGo();
            EXPECT_TRUE(GAO_fn_bIsValidObject(o)) << "the other holders keep it";
            // A holder that was refused has nothing to give back. If it lowered the count all the
            // same, a full count would drop to 0xFFFE and another holder's reference would be
            // lost.
            EXPECT_EQ(o->m_uwRefCount, uwStart);
            // The large counts stand for holders that do not exist, so the count is set to 1 to
            // make the next release the last one.
            o->m_uwRefCount = 1;
            GAO_fn_lRelease(o, 0);
            EXPECT_FALSE(GAO_fn_bIsValidObject(o)) << "the last release frees it";
        }
    }
}

// An environment holder copied from one whose object has a full count: a
// destination that already holds that object keeps it, one that holds its
// own keeps that, and every count stays where it was.
TEST_F(Store, AnEnvironmentCopyKeepsWhatTheDestinationAlreadyHeldAtAFullCount)
{
    for (const bool bSame : {true, false}) {
        SCOPED_TRACE(bSame ? "the same object" : "its own object");
        GAO_st_GameObject* o = New();
        GAO_st_GameObject* pOwn = bSame ? o : New();
        o->m_uwRefCount = 0xFFFF;
        if (!bSame)
            pOwn->m_uwRefCount = 1;  // the destination's
        GAO_st_EnvironmentHolder* pFrom = GAO_fn_pstNewEnvironmentHolder();
        GAO_st_EnvironmentHolder* pTo = GAO_fn_pstNewEnvironmentHolder();
        pFrom->m_pstObject = o;  // lent
        pTo->m_pstObject = pOwn;  // one of the holders
        // A mark on another field, to tell a copy that only leaves the object out from one that
        // gives up altogether.
        pFrom->m_ulWord = 7;
        GAO_fn_vCopyEnvironmentHolder(pTo, pFrom);
        EXPECT_EQ(pTo->m_pstObject, pOwn) << "the destination held it before the copy";
        EXPECT_EQ(pTo->m_ulWord, 7u) << "the rest is copied";
        EXPECT_EQ(o->m_uwRefCount, 0xFFFF);
        // (A count is read only while the destination still holds it.)
        if (!bSame && pTo->m_pstObject == pOwn) {
            EXPECT_EQ(pOwn->m_uwRefCount, 1);
        }
        pFrom->m_pstObject = nullptr;
        GAO_fn_vReleaseEnvironmentHolder(pFrom);
        // In this case the object is released on its own below, so the destination must let go of
        // it first without counting down.
        if (bSame)
            pTo->m_pstObject = nullptr;
        GAO_fn_vReleaseEnvironmentHolder(pTo);  // its own goes with it
        if (!bSame) {
            EXPECT_FALSE(GAO_fn_bIsValidObject(pOwn));
        }
        o->m_uwRefCount = 1;
        GAO_fn_lRelease(o, 0);
    }
}

// A shared group leaves out a child or shape whose count is full, as a copy
// leaves out a child it cannot copy: what it holds has no empty place, its
// links go along, and every count is where its holders put it.
TEST_F(Store, ASharedGroupLeavesOutAChildOrShapeWhoseCountIsFull)
{
    // The physics calls are a global table shared with other tests, so they are saved here and put
    // back at the end.
    const WOR_st_PhysicsCalls stSaved = WOR_g_stPhysicsCalls;
    WOR_g_stPhysicsCalls.m_pfnReleaseNavShape = [](NAV_st_NavShape* s) { --s->m_uwRefCount; };
    GAO_st_GameObject* pFullChild = New();
    GAO_st_GameObject* pChild = New();
    pFullChild->m_uwRefCount = 0xFFFF;
    pChild->m_uwRefCount = 1;
    NAV_st_NavShape stFullShape{};
    NAV_st_NavShape stShape{};
    stFullShape.m_uwRefCount = 0xFFFF;
    stShape.m_uwRefCount = 1;
    GAO_st_Group source{};
    // The full entry comes first in both lists, so the kept one has to move from place 1 to place
    // 0. A null left in the full one's place would show up both in the count and in the first
    // item.
    ENG_fn_bArrayPushPointer(&source.m_stChildren, pFullChild);
    ENG_fn_bArrayPushPointer(&source.m_stChildren, pChild);
    ENG_fn_bArrayPushPointer(&source.m_stNavShapes, &stFullShape);
    ENG_fn_bArrayPushPointer(&source.m_stNavShapes, &stShape);
    GAO_st_Group* pShare = GAO_fn_pstCloneGroup(&source, nullptr, 1);
    ASSERT_NE(pShare, nullptr);
    // Children and shapes are both arrays of pointers, so one loop can read either as void* and
    // compare it with the entry that was kept.
    struct Case {
        const char* what;
        const ENG_st_Array* m_pHeld;
        const ENG_st_Array* m_pLinks;
        const void* m_pKept;
    };
    for (const Case& c : {Case{"children", &pShare->m_stChildren, &pShare->m_stChildLinks, pChild},
                          Case{"shapes", &pShare->m_stNavShapes, &pShare->m_stShapeLinks, &stShape}}) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.m_pHeld->m_ulCount, 1u);
        EXPECT_EQ(ENG_fn_pArrayData<void*>(c.m_pHeld)[0], c.m_pKept);
        // The links must leave out the same entry as the list they belong to. Otherwise link 0
        // would still name the full object while item 0 is already the next one.
        ASSERT_EQ(c.m_pLinks->m_ulCount, 1u);
        EXPECT_EQ(ENG_fn_pArrayData<void*>(c.m_pLinks)[0], c.m_pKept);
    }
    EXPECT_EQ(pFullChild->m_uwRefCount, 0xFFFF);
    EXPECT_EQ(stFullShape.m_uwRefCount, 0xFFFF);
    // One reference from the test and one from the share. Releasing the share takes back just its
    // own, for the child and the shape alike.
    EXPECT_EQ(pChild->m_uwRefCount, 2);
    EXPECT_EQ(stShape.m_uwRefCount, 2);
    GAO_fn_vReleaseGroup(pShare);
    EXPECT_EQ(pChild->m_uwRefCount, 1);
    EXPECT_EQ(stShape.m_uwRefCount, 1);
    ENG_fn_vArrayFree(&source.m_stChildren);
    ENG_fn_vArrayFree(&source.m_stNavShapes);
    pFullChild->m_uwRefCount = 1;
    GAO_fn_lRelease(pFullChild, 0);
    GAO_fn_lRelease(pChild, 0);
    WOR_g_stPhysicsCalls = stSaved;
}

}  // namespace
}  // namespace kova_test
