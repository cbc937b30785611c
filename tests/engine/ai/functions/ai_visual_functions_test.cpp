// The graphic-object functions through the typed call on a current object
// with a visual: its flags and palette part, the element alpha table, the
// skeleton's bones and their world transforms, the plane test, elements by
// key, channels, mesh keys and boxes, bone vectors and points, the kept
// byte, material requests, and what an object without a visual or a bone
// past the skeleton answers.
#include "engine/ai/functions/ai_visual_functions.h"

#include "engine/foundation/mth_matrix.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/graphicdxkit/gdrv_skeleton.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <bit>
#include <cstring>
#include <vector>

namespace kova_test {
namespace {

constexpr u8 W = AI_C_ucKindWord;
using E = EngineCall;

// Three bones along x: 0 at the origin (root), 1 at x = 2 (child of 0), 2 at
// x = 4 (child of 1); the object placed at y = 10.
class VisualFunctions : public EngineCallTest {
protected:
    // The skeleton and geometry are built by hand, so each expected answer follows from numbers
    // set here. The base fixture and the object store have to be up before the object is made.
    void SetUp() override
    {
        EngineCallTest::SetUp();
        GAO_fn_vInitStore();
        m_pSkeleton = GDRV_fn_pstAllocSkeleton(3, 0, 0);
        m_pGeometry = GDRV_fn_pstAllocGeometry(2, 1);
        ASSERT_TRUE(m_pSkeleton && m_pGeometry);
        // A bone's key differs from its number, so a test can tell which one came back: bone 2 has
        // key 0x102, parent 1 and x = 4. The parent 255 marks the root. Each matrix is relative to
        // the model and not to the parent, so bone 2 is expected at x = 4 and not at 0 + 2 + 4 =
        // 6.
        for (u32 i = 0; i < 3; ++i) {
            GDRV_st_Bone& b = m_pSkeleton->m_astBones[i];
            b.m_ulKey = 0x100 + i;
            b.m_ucParent = i == 0 ? 255 : u8(i - 1);
            MTH_fn_vSetIdentity(&b.m_stModel);
            b.m_stModel.m[3][0] = 2.0f * f32(i);
        }
        m_pGeometry->m_pstSkeleton = m_pSkeleton;
        // Element 0 names element 1 as its mirror, and 255 means no mirror. The alpha test relies
        // on this when it sets element 0 and looks at element 1.
        m_pGeometry->m_astElements[0].m_ucMirrorElement = 1;
        m_pGeometry->m_astElements[1].m_ucMirrorElement = 255;
        m_Visual.m_pGeometry = m_pGeometry;
        m_pObject = GAO_fn_pstNewGameObject();
        ASSERT_NE(m_pObject, nullptr);
        // The matrix exists only once the flags ask for it, so this comes before the first use of
        // the pointer GAO_fn_pstGetMatrix returns.
        GAO_fn_lChangeIdentityFlags(m_pObject, GAO_C_ulPlacement | GAO_C_ulMatrix);
        ASSERT_TRUE(GAO_fn_bHasMatrix(m_pObject));
        MTH_fn_vSetIdentity(GAO_fn_pstGetMatrix(m_pObject));
        // Row 3 holds the translation, so in the world the bones stand at (0, 10, 0), (2, 10, 0)
        // and (4, 10, 0).
        GAO_fn_pstGetMatrix(m_pObject)->m[3][1] = 10.0f;
        // The visual is a member of the fixture and is attached by setting the flag and the
        // pointer directly. TearDown therefore has to take both off by hand before it hands the
        // remaining flags to GAO_fn_lChangeIdentityFlags and frees the store.
        m_pObject->m_ulIdentityFlags |= GAO_C_ulVisual;
        m_pObject->m_pstVisual = &m_Visual;
    }
    void TearDown() override
    {
        // Dropping the palette flag takes the palette part away, as the first test shows through
        // 921. It is done first, while the visual, its geometry and the object are still joined.
        GAO_fn_vSetVisualFlags(&m_Visual, 0);
        m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
        m_pObject->m_pstVisual = nullptr;
        GAO_fn_lChangeIdentityFlags(m_pObject, 0);
        GAO_fn_vFreeStore();
        // The geometry goes back as a plain aligned block, which frees nothing it points to, so
        // the skeleton is detached and freed by its own call.
        m_pGeometry->m_pstSkeleton = nullptr;
        ENG_fn_vAlignedFree16(m_pGeometry);
        GDRV_fn_vFreeSkeleton(m_pSkeleton);
        EngineCallTest::TearDown();
    }
    // Asks for a word whatever the function. A test that needs a byte, vector or matrix answer
    // uses Call() with that kind instead.
    CallResult Run(u16 uwId, std::vector<u32> aulCells) { return Call()(uwId, W, aulCells, m_pObject); }
    // 921 takes the new bits and then the mask of bits to change, so equal cells set the flag, and
    // 0 with the same mask clears it.
    void WithPalette() { Run(921, {GAO_C_ulVisualPalette, GAO_C_ulVisualPalette}); }

    GDRV_st_Skeleton* m_pSkeleton = nullptr;
    GDRV_st_Geometry* m_pGeometry = nullptr;
    GAO_st_Visual m_Visual{};
    GAO_st_GameObject* m_pObject = nullptr;
};

// The palette part lives exactly as long as its flag here: absent at first, made when 921 sets the
// bit and gone when 921 clears it.
TEST_F(VisualFunctions, SettingTheFlagMakesThePalettePart)
{
    ASSERT_EQ(m_Visual.m_pstPalette, nullptr);
    EXPECT_FALSE(Run(920, {GAO_C_ulVisualPalette}).Bool());
    WithPalette();
    EXPECT_NE(m_Visual.m_pstPalette, nullptr);
    // Only the palette bit was set through 921, yet asking for it together with 0x1 answers true:
    // one matching bit is enough.
    EXPECT_TRUE(Run(920, {GAO_C_ulVisualPalette | 0x1}).Bool());
    Run(921, {0, GAO_C_ulVisualPalette});
    EXPECT_EQ(m_Visual.m_pstPalette, nullptr);
}

TEST_F(VisualFunctions, ElementAlphaIsTruncatedAndTheMirrorTakesTheProduct)
{
    struct Case {
        f32 fAlpha;
        u8 ucStored;
    };
    // 0.999 * 255 is 254.7, which is stored as 254; rounding would give 255, the same as full
    // alpha.
    for (const Case& c : {Case{1.0f, 255}, Case{0.999f, 254}, Case{0.0f, 0}}) {
        Run(929, {0, E::Float(c.fAlpha)});
        // Nothing called WithPalette here, so the palette part and its colour table come from 929
        // itself. The assert guards the pointer read on the next line.
        ASSERT_TRUE(m_Visual.m_pstPalette && m_Visual.m_pstPalette->m_pstElementColours);
        const GAO_st_ElementColour* p = m_Visual.m_pstPalette->m_pstElementColours;
        EXPECT_EQ(p[0].m_ucAlpha, c.ucStored) << c.fAlpha;
        EXPECT_EQ(p[0].m_uwProduct, c.ucStored * p[0].m_ucValue) << c.fAlpha;
        // Only element 0 was set; element 1 gets the same product because SetUp made it the
        // mirror.
        EXPECT_EQ(p[1].m_uwProduct, p[0].m_uwProduct) << c.fAlpha;
    }
}

TEST_F(VisualFunctions, BoneQueriesAndNumbersPastTheSkeleton)
{
    WithPalette();
    constexpr u8 B = AI_C_ucKindByte;
    // Each case gives id, result kind, cells and expected word. 926 answers a bone's parent, 932
    // its key, and 923 the bone that has a key. 924 looks for a child of the first bone after the
    // second number: bone 1 has child 2 after 1 but none after 2, and 0xFFFF starts from the
    // beginning. A miss is 255 for bone numbers and 0xFFFFFFFF for keys.
    const std::vector<CallCase> aCases = {
        {925, B, {}, 3},          {926, B, {2}, 1},          {926, B, {0}, 255},    {926, B, {3}, 255},
        {932, W, {1}, 0x101},     {932, W, {3}, 0xFFFFFFFF}, {923, B, {0x102}, 2},  {923, B, {0x999}, 255},
        {924, B, {0, 0xFFFF}, 1}, {924, B, {1, 1}, 2},       {924, B, {1, 2}, 255}, {968, B, {}, 2},
        // Only the low byte of a bone number counts: 0x103 is bone 3, past
        // the skeleton whatever the bits above it.
        {926, B, {0x103}, 255},   {932, W, {0x103}, 0xFFFFFFFF}, {924, B, {0x103, 0xFFFF}, 255},
    };
    for (const CallCase& c : aCases)
        EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells, m_pObject).Word(), c.ulExpected) << c.uwId;
}

// Bone numbers are their cell's low byte, as element and material numbers
// are: a script's 0x101 (or -255) is bone 1, for every bone query alike.
TEST_F(VisualFunctions, ABoneNumberIsItsCellsLowByte)
{
    WithPalette();
    constexpr u8 B = AI_C_ucKindByte;
    // The first pattern sets just the bit above the byte, the second makes the cell negative:
    // 0xFFFFFF00 | 1 is -255. A range check on the whole cell would refuse both, while the
    // expected answers are those of bones 1 and 2.
    for (const u32 ulHigh : {0x100u, 0xFFFFFF00u}) {
        SCOPED_TRACE(testing::Message() << "high bits " << std::hex << ulHigh);
        const std::vector<CallCase> aCases = {
            {926, B, {ulHigh | 2}, 1},
            {932, W, {ulHigh | 1}, 0x101},
            {924, B, {ulHigh | 1, 1}, 2},
        };
        for (const CallCase& c : aCases)
            EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells, m_pObject).Word(), c.ulExpected) << c.uwId;
        // A vector answer does not fit the single expected word of a CallCase, so 961 is checked
        // apart from the table.
        const MTH_st_Vector3 p = Call()(961, AI_C_ucKindVector, {ulHigh | 1, 0}, m_pObject).Vector();
        EXPECT_EQ(p.x, 2.0f) << 961;
        EXPECT_EQ(p.y, 10.0f) << 961;
    }
}

TEST_F(VisualFunctions, BoneMatrixInTheWorldAndWithItsAxesReordered)
{
    WithPalette();
    // The second cell spells the axis order as hex digits, so 0x123 leaves the axes as they are.
    // Bone 2's model x of 4 and the object's y of 10 meet in the translation row.
    const MTH_st_Matrix m = Call()(960, AI_C_ucKindMatrix, {2, 0x123}, m_pObject).Matrix();
    EXPECT_EQ(m.m[3][0], 4.0f);
    EXPECT_EQ(m.m[3][1], 10.0f);
    EXPECT_EQ(m.m[0][0], 1.0f);
    EXPECT_EQ(m.m[3][3], 1.0f);
    const MTH_st_Matrix s = Call()(960, AI_C_ucKindMatrix, {2, 0x213}, m_pObject).Matrix();
    EXPECT_EQ(s.m[0][1], 1.0f);  // the first axis is the old second
    EXPECT_EQ(s.m[1][0], 1.0f);
    EXPECT_EQ(s.m[2][2], 1.0f);
    MTH_st_Vector3* pY = Call().Vector(0, 0, 0);
    MTH_st_Vector3* pZ = Call().Vector(0, 0, 0);
    MTH_st_Vector3* pP = Call().Vector(0, 0, 0);
    // 922 answers through the three vector cells, and its last cell is the bone, here 1 at (2, 10,
    // 0).
    Run(922, {E::Cell(pY), E::Cell(pZ), E::Cell(pP), 1});
    EXPECT_EQ(pP->x, 2.0f);
    EXPECT_EQ(pP->y, 10.0f);
    EXPECT_EQ(pZ->z, 1.0f);
}

// The plane is given by a point and a normal, and the bones are tested as segments from parent to
// child. Bones 0 to 1 span x from 0 to 2 and are missed; bones 1 to 2 span 2 to 4 and are cut
// halfway, at (3, 10, 0).
TEST_F(VisualFunctions, APlaneCutsTheFirstBoneItCrosses)
{
    WithPalette();
    MTH_st_Vector3* pHit = Call().Vector(0, 0, 0);
    // Starts at 7, which is no bone of this skeleton, so an answer that was never written shows.
    auto* pBone = static_cast<u8*>(Call().Block(std::vector<u8>{7}));
    // x = 3 crosses the segment from bone 1 to bone 2.
    EXPECT_TRUE(
        Run(927, {E::Cell(Call().Vector(3, 0, 0)), E::Cell(Call().Vector(1, 0, 0)), E::Cell(pHit), E::Cell(pBone), 0})
            .Bool());
    EXPECT_EQ(pHit->x, 3.0f);
    EXPECT_EQ(pHit->y, 10.0f);
    EXPECT_EQ(*pBone, 1);
    // The last cell picks which end of the cut segment is reported: 0 gave the parent, bone 1, and
    // 1 gives the child, bone 2.
    Run(927, {E::Cell(Call().Vector(3, 0, 0)), E::Cell(Call().Vector(1, 0, 0)), E::Cell(pHit), E::Cell(pBone), 1});
    EXPECT_EQ(*pBone, 2);
    // A plane parallel to every bone cuts none.
    EXPECT_FALSE(
        Run(927, {E::Cell(Call().Vector(0, 5, 0)), E::Cell(Call().Vector(0, 1, 0)), E::Cell(pHit), 0, 0}).Bool());
}

TEST_F(VisualFunctions, WithoutAVisualTheyAnswerNothing)
{
    // Only the flag is dropped and the pointer stays, so these answers show that the flag decides
    // whether there is a visual.
    m_pObject->m_ulIdentityFlags &= ~u32(GAO_C_ulVisual);
    const std::vector<CallCase> aCases = {
        {920, AI_C_ucKindBool, {0xFFFFFFFF}, 0}, {925, AI_C_ucKindByte, {}, 0},       {968, AI_C_ucKindByte, {}, 0},
        {923, AI_C_ucKindByte, {0x100}, 255},    {932, W, {0}, 0xFFFFFFFF}, {965, W, {0, 0}, 0}};
    for (const CallCase& c : aCases)
        EXPECT_EQ(Call()(c.uwId, c.ucKind, c.aulCells, m_pObject).Word(), c.ulExpected) << c.uwId;
    // With a visual this call makes the palette part, so a null palette shows that the visual was
    // left alone.
    Run(929, {0, E::Float(1.0f)});
    EXPECT_EQ(m_Visual.m_pstPalette, nullptr);
}

TEST_F(VisualFunctions, ElementsFoundByKeyAmongTheElementsOrEveryRecord)
{
    m_pGeometry->m_astElements[0].m_ulMeshWord = 0xA;
    m_pGeometry->m_astElements[1].m_ulMeshWord = 0xB;
    for (const CallCase& c : std::vector<CallCase>{{930, W, {0xB}, 1}, {930, W, {0xC}, 255}, {935, W, {0xA}, 0}})
        EXPECT_EQ(Run(c.uwId, c.aulCells).Word(), c.ulExpected) << c.uwId;
    // The count shrinks but the record stays in memory with its key 0xB. 930 stops at the count
    // and misses it, while 935 goes through the allocated records and still answers 1.
    m_pGeometry->m_ucElementCount = 1;  // the second record lies past the elements
    EXPECT_EQ(Run(930, {0xB}).Word(), 255u);
    EXPECT_EQ(Run(935, {0xB}).Word(), 1u);
    m_pGeometry->m_ucElementCount = 2;
}

TEST_F(VisualFunctions, ChannelsAreAppendedUpTo127AndCleared)
{
    Run(933, {1, 7});
    ASSERT_NE(m_Visual.m_pstPalette, nullptr);  // made by the append
    GAO_st_MatrixPalette& p = *m_Visual.m_pstPalette;
    ASSERT_EQ(p.m_ucChannelCount, 1);
    EXPECT_EQ(p.m_pucChannels[0], 1);
    EXPECT_EQ(p.m_pucChannels[1], 7);
    EXPECT_EQ(p.m_pucChannels[2] | p.m_pucChannels[3], 0);
    // The geometry has elements 0 and 1, so 2 is refused and the count stays at 1.
    Run(933, {2, 0});  // no such element
    EXPECT_EQ(p.m_ucChannelCount, 1);
    Run(934, {3, 4, E::Float(1.5f)});
    s16 wValue = 0;
    // Records are six bytes apart, so byte 6 begins the second one and its value lies two bytes
    // in. The value is a signed 16-bit number with 8192 to the unit: 1.5 * 8192 = 12288. It is
    // copied out because the table is typed as bytes.
    std::memcpy(&wValue, p.m_pucChannels + 6 + 2, sizeof wValue);
    EXPECT_EQ(wValue, 12288);
    // Two channels are present at this point, so 125 more appends reach the limit. Both appending
    // functions are then tried against the full table.
    while (p.m_ucChannelCount < 127)
        Run(934, {0, 0, E::Float(0.25f)});
    Run(934, {0, 0, E::Float(0.25f)});
    Run(933, {0, 0});
    EXPECT_EQ(p.m_ucChannelCount, 127);  // the 128th is refused
    EXPECT_EQ(p.m_ucChannelCapacity, 128);
    Run(937, {});
    EXPECT_EQ(p.m_ucChannelCount, 0);
}

TEST_F(VisualFunctions, MeshKeysAndBoxOfAnElement)
{
    GDRV_st_Mesh* pMesh = GDRV_fn_pstAllocMesh(0);
    ASSERT_NE(pMesh, nullptr);
    GDRV_fn_vInitMesh(pMesh, 0);
    // One component is set in each corner, on different axes and with different values, so swapped
    // corners or axes would show.
    pMesh->m_afBoxMin[2] = -1.0f;
    pMesh->m_afBoxMax[0] = 3.0f;
    pMesh->m_pstMorphs = GDRV_fn_pstCreateMorphStreams(2, 0);
    ASSERT_NE(pMesh->m_pstMorphs, nullptr);
    pMesh->m_pstMorphs->m_astStreams[0].m_ulId = 5;
    pMesh->m_pstMorphs->m_astStreams[1].m_ulId = 9;
    m_pGeometry->m_astElements[0].m_pstMesh = pMesh;
    // The answer is the position of the stream with that id, not the id: 9 is in stream 1.
    EXPECT_EQ(Run(936, {0, 9}).Word(), 1u);
    EXPECT_EQ(Run(936, {0, 7}).Word(), 255u);
    EXPECT_EQ(Run(936, {1, 9}).Word(), 255u);  // element 1 has no mesh
    MTH_st_Vector3* pLow = Call().Vector(9, 9, 9);
    MTH_st_Vector3* pHigh = Call().Vector(9, 9, 9);
    Run(967, {0, E::Cell(pLow), E::Cell(pHigh)});
    EXPECT_EQ(pLow->z, -1.0f);
    EXPECT_EQ(pHigh->x, 3.0f);
    // The mesh is detached before its release so that the element is not left pointing at it.
    m_pGeometry->m_astElements[0].m_pstMesh = nullptr;
    GDRV_fn_vReleaseMesh(pMesh);
}

TEST_F(VisualFunctions, LevelOverrideWordAndBoneValues)
{
    // 946 needs both the size byte and the activity bit 0x2: 226 alone is false, 226 with the bit
    // is true, and 225 with the bit is false again.
    m_Visual.m_ucSizeByte = 226;
    EXPECT_FALSE(Run(946, {}).Bool());
    m_pObject->m_ucActivityFlags |= 0x2;
    EXPECT_TRUE(Run(946, {}).Bool());
    m_Visual.m_ucSizeByte = 225;
    EXPECT_FALSE(Run(946, {}).Bool());

    // Only the low byte of the cell is kept, 0x34 of 0x1234, and a flag records that one was
    // given.
    Run(951, {0x1234});
    EXPECT_TRUE(m_Visual.m_ulFlags & GAO_C_ulVisualKeepByte);
    EXPECT_EQ(m_Visual.m_ucKeptByte, 0x34);
    Run(971, {E::Int(-5)});
    EXPECT_EQ(m_Visual.m_lWord0, -5);

    WithPalette();
    const MTH_st_Vector3 p = Call()(961, AI_C_ucKindVector, {1, 0}, m_pObject).Vector();
    EXPECT_EQ(p.x, 2.0f);
    EXPECT_EQ(p.y, 10.0f);
    const MTH_st_Vector3 past = Call()(961, AI_C_ucKindVector, {0x103, 0}, m_pObject).Vector();
    EXPECT_EQ(past.x + past.y + past.z, 0.0f) << "bone 0x103 is bone 3, past the skeleton";
}

TEST_F(VisualFunctions, BoneVectorsComeFromTheLastPairOfTheBonesKey)
{
    // The fixture's skeleton has no seven-word records, so this test makes its own with room for
    // three and puts it in the geometry for a while.
    GDRV_st_Skeleton* pSkeleton = GDRV_fn_pstAllocSkeleton(3, 0, 3);
    ASSERT_NE(pSkeleton, nullptr);
    for (u32 i = 0; i < 3; ++i)
        pSkeleton->m_astBones[i].m_ulKey = 0x100 + i;
    // A record is a key followed by two vectors of three floats. Bone 1's key 0x101 stands in the
    // first and the last record, and the expected x of 2 and z of 3 come from the last.
    const u32 aaul[3][7] = {{0x101, E::Float(1), 0, 0, 0, 0, 0},
                            {0x102, E::Float(5), 0, 0, 0, 0, 0},
                            {0x101, E::Float(2), 0, 0, 0, 0, E::Float(3)}};
    std::memcpy(pSkeleton->m_paulRecords7, aaul, sizeof aaul);
    m_pGeometry->m_pstSkeleton = pSkeleton;
    MTH_st_Vector3* pFirst = Call().Vector(9, 9, 9);
    MTH_st_Vector3* pSecond = Call().Vector(9, 9, 9);
    Run(958, {1, E::Cell(pFirst), E::Cell(pSecond)});
    EXPECT_EQ(pFirst->x, 2.0f);
    EXPECT_EQ(pSecond->z, 3.0f);
    // The vectors still hold the last answer, so the zeros below show that a bone past the end
    // clears them.
    Run(958, {3, E::Cell(pFirst), E::Cell(pSecond)});  // b equal to the bone count
    EXPECT_TRUE(pFirst->x == 0 && pFirst->y == 0 && pFirst->z == 0);
    EXPECT_TRUE(pSecond->x == 0 && pSecond->y == 0 && pSecond->z == 0);
    // The fixture's skeleton goes back before this one is freed, so the geometry does not point at
    // freed memory.
    m_pGeometry->m_pstSkeleton = m_pSkeleton;
    GDRV_fn_vFreeSkeleton(pSkeleton);
}

TEST_F(VisualFunctions, AMaterialRequestWaitsInTheSafeDataWithItsReferences)
{
    // Requests are kept in the safe data, so it has to exist before 966 is called.
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    MAT_st_Material* pMaterial = MAT_fn_pstCreateMaterial(0);
    ASSERT_NE(pMaterial, nullptr);
    pMaterial->m_uwRefCount = 1;
    ++m_pObject->m_uwRefCount;  // the test's hold: the request's release must not free it
    const u16 uwObjectRefs = m_pObject->m_uwRefCount;
    // The cells are element, material slot and material. The waiting request holds one reference
    // on the material, which goes from 1 to 2, and one on the object.
    Run(966, {1, 2, E::Cell(pMaterial)});
    const GAO_st_SafeData* p = GAO_fn_pstGetSafeData();
    ASSERT_EQ(p->m_ulSlotCount, 1u);
    EXPECT_EQ(p->m_astSlots[0].m_pstObject, m_pObject);
    EXPECT_EQ(p->m_astSlots[0].m_ulElement, 1u);
    EXPECT_EQ(p->m_astSlots[0].m_ulMaterialSlot, 2u);
    EXPECT_EQ(pMaterial->m_uwRefCount, 2);
    EXPECT_EQ(m_pObject->m_uwRefCount, uwObjectRefs + 1);
    Run(966, {1, 2, 0});  // no material: nothing asked
    EXPECT_EQ(p->m_ulSlotCount, 1u);
    // Emptying the requests gives back both references, so the counts return to the test's own,
    // which are dropped next.
    GAO_fn_vEmptyElementMaterials();
    EXPECT_EQ(pMaterial->m_uwRefCount, 1);
    EXPECT_EQ(m_pObject->m_uwRefCount, uwObjectRefs);
    --m_pObject->m_uwRefCount;
    MAT_fn_lReleaseMaterial(pMaterial);
    GAO_fn_vFreeSafeData();
}

}  // namespace
}  // namespace kova_test
