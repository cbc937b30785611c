// The safe-data snapshot: frames, record formats, light ids, viewport
// copies, capacities; the deferred material changes and element slots.
#include "engine/world/gao_safe_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_managers.h"
#include "engine/graphicdxkit/lgt_light_record.h"
#include "engine/graphicdxkit/ren_renderer_state.h"
#include "engine/graphicdxkit/shaders/mat_material.h"
#include "engine/graphicdxkit/shaders/shc_connect.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "engine/world/gao_frame_work.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_store.h"
#include "engine/world/wor_world.h"
#include "engine/world/wor_module_calls.h"
#include "tests/engine/world/higher_records.h"
#include "trov/core/trov_memory_count.h"

namespace {

// Checks the per-frame snapshot, in which objects, lights, viewports and the world are copied into
// one fixed buffer and addressed by handles, and the queues that hold material changes until they
// are applied. A handle combines a generation number with a byte offset, and a reset starts the
// next generation, which makes older handles unreadable. SafeData builds the object store and the
// buffer and resets it before each test. SafeChanges adds a material whose reference count shows
// what the queues hold: queuing takes a reference and GAO_fn_vApplyElementMaterials gives it back.
constexpr u32 kHead = GAO_C_ulSafeCopyOffset;
// Rounds up to the next multiple of 16, the step in which records use up the buffer: 1 gives 16,
// 16 stays 16 and 17 gives 32.
constexpr u32 Round(u32 ul)
{
    return (ul + 15) & ~15u;
}

// Owns the store and the snapshot buffer for one test. Objects made through New belong to the
// store and go with it, while light records stay the property of the test body.
class SafeData : public ::testing::Test {
protected:
    void SetUp() override
    {
        SHC_fn_vConnect();  // the geometry gives its materials back through it
        GAO_fn_vInitStore();
        ASSERT_TRUE(GAO_fn_bCreateSafeData());
        p = GAO_fn_pstGetSafeData();
        // Without this reset the offset word would not be known to stand just past the tables,
        // where the tests expect the first record.
        GAO_fn_vResetSafeData();
    }
    void TearDown() override
    {
        // The light records are locals of the test body, which has already returned here. The
        // pointers are cleared first so that freeing the store cannot touch them.
        for (GAO_st_GameObject* pObject : m_vLights)
            pObject->m_pstExtended->m_pstLight = nullptr;
        GAO_fn_vFreeSafeData();
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
    }
    static GAO_st_GameObject* New(u32 ulFlags)
    {
        // A null result means the store gave no object. The flags decide which parts the object
        // has, so callers check the visual or extended block before using it.
        GAO_st_GameObject* pObject = GAO_fn_pstNewGameObject();
        if (pObject)
            GAO_fn_lChangeIdentityFlags(pObject, ulFlags);
        return pObject;
    }
    // A light object whose light record is the test's.
    GAO_st_GameObject* NewLight(LGT_st_Light* pLight)
    {
        GAO_st_GameObject* pObject = New(GAO_C_ulLight | GAO_C_ulPlacement | GAO_C_ulMatrix);
        if (!pObject || !pObject->m_pstExtended)
            return nullptr;
        pObject->m_pstExtended->m_pstLight = pLight;
        // Remembered so that TearDown can detach the light record. A test that sets a light
        // pointer without this helper has to add the object itself.
        m_vLights.push_back(pObject);
        return pObject;
    }
    // The offset word keeps the generation above bit 20 and the fill position below it. Masking
    // leaves the position alone, so differences between two calls are bytes used.
    u32 Used() const { return p->m_ulOffsetWord & GAO_C_ulSafeOffsetMask; }
    // Goes by the offset alone and does not check the generation, so it suits only a handle stored
    // since the last reset. GAO_fn_pSafeRecord is the checked way in.
    const u8* Bytes(u32 ulHandle) const { return p->m_pBuffer + (ulHandle & GAO_C_ulSafeOffsetMask); }

    GAO_st_SafeData* p = nullptr;
    std::vector<GAO_st_GameObject*> m_vLights;
    kova_test::HigherRecords m_stHigherRecords;
};

TEST_F(SafeData, ResetStartsANewGenerationAfterTheTables)
{
    const u32 ulGeneration = p->m_ulOffsetWord >> 20;
    GAO_fn_vResetSafeData();
    // The first reset adds one to the generation and puts the offset back to 0x4400, the first
    // byte behind the tables.
    EXPECT_EQ(p->m_ulOffsetWord, ((ulGeneration + 1) << 20) | 0x4400);
    EXPECT_EQ(p->m_ulFrameStart, p->m_ulOffsetWord);
    // Generation 2047 is the last one: the next reset wraps it to 0, so the whole word becomes
    // plain 0x4400 whatever the offset was, here 0x9000.
    p->m_ulOffsetWord = (2047u << 20) | 0x9000;
    GAO_fn_vResetSafeData();
    EXPECT_EQ(p->m_ulOffsetWord, 0x4400u);
    // A handle of another generation no longer reads.
    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement);
    const u32 ulHandle = GAO_fn_lStoreObjectSafeData(pObject);
    EXPECT_EQ(ulHandle, 0x4400u);
    EXPECT_NE(GAO_fn_pSafeRecord(ulHandle), nullptr);
    // The handle carries generation 0 and the reset moves on to 1, so the lookup must return null
    // even though the offset still lies inside the buffer.
    GAO_fn_vResetSafeData();
    EXPECT_EQ(GAO_fn_pSafeRecord(ulHandle), nullptr);
    EXPECT_EQ(p->m_ulObjectCount, 0u);
}

// The flags choose the record's tag, content bits and size. Bounds add bit 0x2 but no bytes, since
// the box sits in the head, while a visual adds bit 0x4 and its own size. The last case has both
// light and visual flags and must come out as a light record, with no visual copied.
TEST_F(SafeData, RecordsFollowTheIdentityFlags)
{
    LGT_st_Light stLight{};
    stLight.m_uwFrameRow = 0;
    struct Case {
        u32 ulFlags;
        u8 aucTag[2];
        u16 uwContent;
        u32 ulSize;
    } aCases[] = {
        {GAO_C_ulPlacement, {0x41, 0x47}, 0x1, Round(kHead)},
        {GAO_C_ulPlacement | GAO_C_ulBounds, {0x41, 0x47}, 0x3, Round(kHead)},
        {GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual | GAO_C_ulBounds, {0x41, 0x47}, 0x7,
         Round(kHead + sizeof(GAO_st_Visual))},
        {GAO_C_ulLight | GAO_C_ulVisual, {0x49, 0x4C}, 0x1, Round(kHead + sizeof(LGT_st_Light))},
    };
    for (const Case& c : aCases) {
        GAO_st_GameObject* pObject = New(c.ulFlags);
        ASSERT_TRUE(pObject);
        if (c.ulFlags & GAO_C_ulLight) {
            ASSERT_TRUE(pObject->m_pstExtended);
            pObject->m_pstExtended->m_pstLight = &stLight;
            // This object bypasses NewLight, so it is listed by hand for TearDown to detach the
            // local light.
            m_vLights.push_back(pObject);
        }
        if (pObject->m_pstBounds)
            pObject->m_pstBounds->m_stWorldBox = {{1, 2, 3}, {4, 5, 6}};
        const u32 ulBefore = Used();
        const u32 ulHandle = GAO_fn_lStoreObjectSafeData(pObject);
        // The handle's offset is where the record begins, which is the fill position before the
        // store. The position afterwards has moved on by the rounded size.
        ASSERT_EQ(ulHandle & GAO_C_ulSafeOffsetMask, ulBefore);
        EXPECT_EQ(Used() - ulBefore, c.ulSize) << std::hex << c.ulFlags;
        const u8* b = Bytes(ulHandle);
        EXPECT_EQ(b[0], c.aucTag[0]);
        EXPECT_EQ(b[1], c.aucTag[1]);
        const auto* pHead = reinterpret_cast<const GAO_st_SafeRecordHead*>(b);
        EXPECT_EQ(pHead->m_uwFlags, c.uwContent) << std::hex << c.ulFlags;
        if (c.uwContent & GAO_C_uwSafeBox) {
            EXPECT_EQ(pHead->m_stBox.m_stMax.y, 5.0f);
        }
    }
    // Lights count as objects too, so all four cases are included.
    EXPECT_EQ(p->m_ulObjectCount, 4u);
}

TEST_F(SafeData, PlacementAndVisualCopies)
{
    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual | GAO_C_ulBounds);
    ASSERT_TRUE(pObject && pObject->m_pstVisual);
    *GAO_fn_pstGetPosition(pObject) = {7.0f, 8.0f, 9.0f};
    // The flag says that the visual's placement is a bare position. The record turns it into a
    // full matrix, so the copy must have the flag cleared, as checked below.
    pObject->m_pstVisual->m_ulFlags |= GAO_C_ulVisualPositionPlacement;
    // Storing only returns the handle. The test writes it into the object because the read
    // functions find the copy through this word.
    pObject->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(pObject);
    const auto* pHead = static_cast<const GAO_st_SafeRecordHead*>(GAO_fn_pSafeRecord(pObject->m_ulSnapshotWord));
    ASSERT_TRUE(pHead);
    // The position (7, 8, 9) becomes a matrix with ones on the diagonal and the translation in row
    // 3.
    EXPECT_EQ(pHead->m_stMatrix.m[0][0], 1.0f);
    EXPECT_EQ(pHead->m_stMatrix.m[3][0], 7.0f);
    EXPECT_EQ(pHead->m_stMatrix.m[3][2], 9.0f);
    EXPECT_EQ(pHead->m_stMatrix.m[3][3], 1.0f);
    // Only a thread with the snapshot flag reads the copy.
    EXPECT_EQ(GAO_fn_pstReadVisual(pObject), pObject->m_pstVisual);
    ENG_fn_vSetSafeDataFlag(-1);
    const GAO_st_Visual* pCopy = GAO_fn_pstReadVisual(pObject);
    const MTH_st_Matrix* pMatrix = GAO_fn_pstReadMatrix(pObject);
    // Switched off before the assertions, so that a failed one cannot leave this thread reading
    // snapshots in later tests.
    ENG_fn_vSetSafeDataFlag(0);
    ASSERT_NE(pCopy, pObject->m_pstVisual);
    // The copy's pointers must lead into the record itself, not back to the live object, which may
    // change while the frame is drawn.
    EXPECT_EQ(pCopy->m_pPlacement, &pHead->m_stMatrix);
    EXPECT_EQ(pMatrix, &pHead->m_stMatrix);
    EXPECT_EQ(pCopy->m_pstBox, &pHead->m_stBox);
    EXPECT_EQ(pCopy->m_ulFlags & GAO_C_ulVisualPositionPlacement, 0u);
    // After the drawing the handles are forgotten.
    GAO_fn_vCopyBackDrawResults(nullptr);
    EXPECT_EQ(pObject->m_ulSnapshotWord, GAO_C_ulSafeNone);
}

TEST_F(SafeData, LightIdsAndVisualLightLists)
{
    LGT_st_Light stLight5{}, stLight300{}, stUnknown{};
    stLight5.m_uwFrameRow = 5;
    stLight300.m_uwFrameRow = 300;
    stUnknown.m_uwFrameRow = 7;
    const u32 ulHandle5 = GAO_fn_lStoreObjectSafeData(NewLight(&stLight5));
    // The count is the highest entered id plus one, so id 5 gives 6 and the unused ids 0 to 4 must
    // read as none.
    EXPECT_EQ(p->m_ulLightIdCount, 6u);
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(p->m_pulLightIds[i], GAO_C_ulSafeNone);
    EXPECT_EQ(p->m_pulLightIds[5], ulHandle5);
    // An id past the table is not entered, and nothing past it is written.
    const u32 ulFirstObjectCell = p->m_pulLightIds[GAO_C_ulSafeLightIds];
    EXPECT_NE(GAO_fn_lStoreObjectSafeData(NewLight(&stLight300)), GAO_C_ulSafeNone);
    EXPECT_EQ(p->m_ulLightIdCount, 6u);
    EXPECT_EQ(p->m_pulLightIds[GAO_C_ulSafeLightIds], ulFirstObjectCell);

    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
    ASSERT_TRUE(pObject && pObject->m_pstVisual);
    GAO_st_Visual* v = pObject->m_pstVisual;
    // Just the last of these can be resolved: row 7 was never stored, and row 300 was stored but
    // has no place in the id table.
    GAO_st_VisualLight astLights[3] = {{1.0f, &stUnknown}, {2.0f, &stLight300}, {3.0f, &stLight5}};
    struct Case {
        u8 ucCount;
        u8 ucFound;
    } aCases[] = {{2, 0}, {3, 1}};
    for (const Case& c : aCases) {
        v->m_pstLights = astLights;
        v->m_ucLightCount = c.ucCount;
        const u32 ulHandle = GAO_fn_lStoreObjectSafeData(pObject);
        const auto* pCopy = reinterpret_cast<const GAO_st_Visual*>(Bytes(ulHandle) + kHead);
        EXPECT_EQ(pCopy->m_ucLightCount, c.ucFound);
        if (c.ucFound == 0) {
            EXPECT_EQ(pCopy->m_uLightSignature, 0u);
        } else {
            const auto* pLightCopy = reinterpret_cast<const LGT_st_Light*>(Bytes(ulHandle5) + kHead);
            EXPECT_EQ(pCopy->m_pstLights[0].m_pstLight, pLightCopy);
            EXPECT_EQ(pCopy->m_pstLights[0].m_fDistanceSq, 3.0f);
            // With a single light the signature equals the address of its copy, so it refers to
            // the snapshot and not to the live light.
            EXPECT_EQ(pCopy->m_uLightSignature, reinterpret_cast<uintptr_t>(pLightCopy));
            EXPECT_EQ(pLightCopy->m_pPlacement, Bytes(ulHandle5) + 4);  // the record's matrix
        }
    }
    // The light array is a local, so the visual must let go of it before the store is freed.
    v->m_pstLights = nullptr;
    v->m_ucLightCount = 0;
}

TEST_F(SafeData, PaletteCopiesOwnNothing)
{
    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
    ASSERT_TRUE(pObject && pObject->m_pstVisual);
    GAO_st_Visual* v = pObject->m_pstVisual;
    MTH_st_Matrix astBones[2]{};
    astBones[1].m[2][1] = 5.0f;
    u8 aucChannels[6 * 3] = {9};
    GAO_st_MatrixPalette stPart{};
    stPart.m_ucBoneCount = 2;
    stPart.m_pstBoneMatrices = astBones;
    stPart.m_ucChannelCount = 3;
    stPart.m_pucChannels = aucChannels;
    v->m_pstExternalPalette = &stPart;
    const u32 ulBefore = Used();
    const u32 ulHandle = GAO_fn_lStoreObjectSafeData(pObject);
    // The record grows by four separately placed parts: head with visual, palette, two 64-byte
    // bone matrices making 128 bytes, and 24 bytes for the channels, which round up to 32.
    EXPECT_EQ(Used() - ulBefore,
              Round(kHead + sizeof(GAO_st_Visual)) + Round(sizeof(GAO_st_MatrixPalette)) + 128 + Round(24));
    const auto* pCopy = reinterpret_cast<const GAO_st_Visual*>(Bytes(ulHandle) + kHead);
    ASSERT_NE(pCopy->m_pstExternalPalette, &stPart);
    EXPECT_EQ(pCopy->m_pstExternalPalette->m_pstBoneMatrices[1].m[2][1], 5.0f);
    EXPECT_NE(pCopy->m_pstExternalPalette->m_pstBoneMatrices, astBones);
    EXPECT_EQ(pCopy->m_pstExternalPalette->m_pucChannels[0], 9);
    // Without the ownership bit the copied palette is not taken for memory of its own, which
    // matters because its parts lie inside the snapshot buffer.
    EXPECT_EQ(pCopy->m_uwInternalFlags & GAO_C_uwInternalOwnPalette, 0);
    // Detaches the local palette, which the live visual would otherwise still point to at
    // teardown.
    v->m_pstExternalPalette = nullptr;
}

TEST_F(SafeData, ViewportCopies)
{
    // The copy's count is one above the live one, and a full live count
    // leaves it full rather than wrapped to 0.
    struct Case {
        u8 ucOrthographic;
        f32 fExpected;
        u16 uwLive;
        u16 uwCopy;
    } aCases[] = {{1, 1.0f, 3, 4},
                  {0, std::tan(1.2f * 0.25f) / (2.0f * 1.5f * 0.5f), 3, 4},
                  {1, 1.0f, 0xFFFF, 0xFFFF}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.uwLive);
        MTH_st_Matrix stMatrix{};
        stMatrix.m[3][0] = 42.0f;
        REN_st_Camera stCamera{};
        stCamera.m_uwRefCount = c.uwLive;
        stCamera.m_ucOrthographic = c.ucOrthographic;
        stCamera.m_fFieldOfView = 1.2f;
        stCamera.m_pstTransform = &stMatrix;
        REN_st_Viewport stViewport{};
        stViewport.m_uwFlags = 0x5;
        stViewport.m_pstCamera = &stCamera;
        stViewport.m_uwBaseHeight = 2;
        stViewport.m_fRelativeHeight = 1.5f;
        const u32 ulHandle = GAO_fn_lStoreViewportSafeData(&stViewport);
        const u8* b = Bytes(ulHandle);
        EXPECT_EQ(b[0], 0x49);
        EXPECT_EQ(b[1], 0x56);
        const auto* pView = reinterpret_cast<const REN_st_Viewport*>(b + GAO_C_ulSafeViewportCopy);
        EXPECT_EQ(pView->m_uwFlags, 0x5);
        // Bit 0x4 is handed over once: the copy still has it, while storing clears it in the live
        // viewport and takes 0x5 to 0x1.
        EXPECT_EQ(stViewport.m_uwFlags, 0x1);
        EXPECT_FLOAT_EQ(pView->m_fProjectionScale, c.fExpected);
        ASSERT_NE(pView->m_pstCamera, &stCamera);
        EXPECT_EQ(pView->m_pstCamera->m_uwRefCount, c.uwCopy);
        EXPECT_EQ(stCamera.m_uwRefCount, c.uwLive);
        // The copy reaches down through the camera to its transform, so moving the live camera
        // later cannot alter the stored view.
        EXPECT_NE(pView->m_pstCamera->m_pstTransform, &stMatrix);
        EXPECT_EQ(pView->m_pstCamera->m_pstTransform->m[3][0], 42.0f);
    }
}

TEST_F(SafeData, FullBufferAndObjectArrayRefuseRecords)
{
    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
    ASSERT_TRUE(pObject);
    // Not enough room left for a visual record: nothing is written.
    const u32 ulNearEnd = GAO_C_ulSafeBufferSize - kHead - 64;
    // Only the offset bits are replaced. The generation stays, so the word still looks like one
    // from the current frame.
    p->m_ulOffsetWord = (p->m_ulOffsetWord & ~GAO_C_ulSafeOffsetMask) | ulNearEnd;
    EXPECT_EQ(GAO_fn_lStoreObjectSafeData(pObject), GAO_C_ulSafeNone);
    // A refusal is complete: neither the fill position nor the object count moves, so no
    // half-written record is left for a reader to find.
    EXPECT_EQ(Used(), ulNearEnd);
    EXPECT_EQ(p->m_ulObjectCount, 0u);
    EXPECT_EQ(GAO_fn_lStoreViewportSafeData(&*std::make_unique<REN_st_Viewport>()), GAO_C_ulSafeNone);
    // A record that fits exactly below the end still goes in.
    GAO_fn_vResetSafeData();
    GAO_st_GameObject* pPlain = New(GAO_C_ulPlacement);
    // The room left is one record head and 8 bytes, enough for the first plain record but not for
    // a second.
    p->m_ulOffsetWord = (p->m_ulOffsetWord & ~GAO_C_ulSafeOffsetMask) | (GAO_C_ulSafeBufferSize - kHead - 8);
    EXPECT_NE(GAO_fn_lStoreObjectSafeData(pPlain), GAO_C_ulSafeNone);
    EXPECT_EQ(GAO_fn_lStoreObjectSafeData(pPlain), GAO_C_ulSafeNone);
    // The 4,097th object of a frame is not recorded.
    GAO_fn_vResetSafeData();
    p->m_ulObjectCount = GAO_C_ulSafeObjects;
    EXPECT_EQ(GAO_fn_lStoreObjectSafeData(pPlain), GAO_C_ulSafeNone);
    // The full object array is noticed before buffer room is taken, so the fill position is still
    // at the first record.
    EXPECT_EQ(Used(), GAO_C_ulSafeFirstRecord);
    // The test raised the count without storing objects, so it is put back before anything can
    // walk entries that were never written.
    p->m_ulObjectCount = 0;
}

// A frame whose objects fill what is left of the buffer still has its view:
// the viewport table, the viewport and the world record take their room
// first, and the objects that find none are left out. (Stored after the
// objects, they found the buffer full and the frame drew nothing: the busy
// world from 300 characters on.)
TEST_F(SafeData, FullFrameKeepsTheViewAndLeavesObjectsOut)
{
    WOR_fn_vSetEffectsCalls(nullptr);
    REN_st_Viewport stViewport{};
    WOR_st_ViewportEntry stEntry{&stViewport, 0};
    auto pWorld = std::make_unique<WOR_st_World>();
    pWorld->m_stViewports.m_pData = &stEntry;
    pWorld->m_stViewports.m_ulCount = pWorld->m_stViewports.m_ulCapacity = 1;
    std::vector<void*> vObjects;
    for (int i = 0; i < 64; ++i) {
        GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
        ASSERT_TRUE(pObject);
        vObjects.push_back(pObject);
    }
    WOR_st_ObjectArray& a = pWorld->m_stVisibleArray;
    a.m_ppObjects = vObjects.data();
    a.m_ulCapacity = static_cast<u32>(vObjects.size());
    // The first count covers the whole array, so all 64 objects are offered to the snapshot.
    a.m_aulCounts[0] = a.m_ulCapacity;
    // Room for the view and a little more, less than the 64 visuals take.
    const u32 ulView = Round(sizeof(WOR_st_World)) + Round(sizeof(REN_st_Viewport)) + Round(sizeof(REN_st_Camera)) +
                       Round(sizeof(MTH_st_Matrix)) + 512;
    // Sets the fill position so that the view's records and 512 spare bytes fit, together with one
    // head. The snapshot written next starts from here.
    p->m_ulOffsetWord = (p->m_ulOffsetWord & ~GAO_C_ulSafeOffsetMask) | (GAO_C_ulSafeBufferSize - kHead - ulView);

    GAO_fn_vWriteFrameSnapshot(pWorld.get());

    const WOR_st_World* pCopy = GAO_fn_pstGetSnapshotWorld();
    ASSERT_NE(pCopy, nullptr);
    ASSERT_EQ(pCopy->m_stViewports.m_ulCount, 1u);
    const auto* pEntries = static_cast<const WOR_st_ViewportEntry*>(pCopy->m_stViewports.m_pData);
    ASSERT_NE(pEntries, nullptr);
    EXPECT_NE(pEntries[0].m_pstViewport, nullptr);
    EXPECT_NE(pEntries[0].m_pstViewport, &stViewport);
    EXPECT_EQ(pCopy->m_stVisibleArray.m_ulCapacity, a.m_ulCapacity);
    // The copied array keeps the capacity of 64, but fewer objects were recorded. The last one
    // therefore has no handle, and a reader must be ready for that.
    EXPECT_LT(p->m_ulObjectCount, a.m_ulCapacity);
    EXPECT_EQ(static_cast<GAO_st_GameObject*>(vObjects.back())->m_ulSnapshotWord, GAO_C_ulSafeNone);
    GAO_fn_vCopyBackDrawResults(nullptr);
}

// ---- deferred changes

class SafeChanges : public SafeData {
protected:
    void SetUp() override
    {
        SafeData::SetUp();
        m = MAT_fn_pstCreateMaterial(1);
        ASSERT_TRUE(m);
        m->m_uwRefCount = 1;  // the test's
    }
    void TearDown() override
    {
        // Released while the store and snapshot still exist, before the base class takes them
        // down.
        MAT_fn_lReleaseMaterial(m);
        SafeData::TearDown();
    }
    MAT_st_Material* m = nullptr;
    const f32 af[4] = {0.1f, 0.2f, 0.3f, 0.4f};
};

TEST_F(SafeChanges, KindsChangeTheMaterialFlags)
{
    struct Case {
        u8 ucKind;
        bool b2000, b1000000;
    } aCases[] = {{3, true, false}, {2, false, false}, {4, false, true}, {5, false, true}, {3, true, false}};
    for (const Case& c : aCases) {
        ASSERT_TRUE(GAO_fn_lQueueSafeChange(m, c.ucKind, 0x3, af));
        EXPECT_EQ(m->m_uwRefCount, 2);
        GAO_fn_vApplyElementMaterials();
        EXPECT_EQ((m->m_ulFlags & MAT_C_ulSetting) != 0, c.b2000) << int(c.ucKind);
        EXPECT_EQ((m->m_ulFlags & MAT_C_ul1000000) != 0, c.b1000000) << int(c.ucKind);
        EXPECT_EQ(m->m_uwRefCount, 1);
        EXPECT_EQ(p->m_ulChangeUsed, 0u);
    }
    // Kind 0 writes the colour into the pixel-shader parameter 0.
    ASSERT_TRUE(GAO_fn_lQueueSafeChange(m, 0, 0x1, af));
    GAO_fn_vApplyElementMaterials();
    MAT_st_ParamEntry* pEntry = MAT_fn_pstFindPSParam(&m->m_pstLayers[0], 0);
    ASSERT_TRUE(pEntry && pEntry->m_pfRaw);
    EXPECT_EQ(pEntry->m_pfRaw[1], 0.2f);
}

TEST_F(SafeChanges, TextureChangeSetsTheLayerAndGivesItsReferenceBack)
{
    TEX_st_Texture stTexture{};
    // The texture is a local, so a count that fell to 0 would release memory the engine does not
    // own. Starting at 10 keeps releases far from that.
    stTexture.m_uwRefCount = 10;  // never reaches 0 here
    ASSERT_TRUE(GAO_fn_lQueueLayerTexture(m, &stTexture, 0, 0));
    EXPECT_EQ(stTexture.m_uwRefCount, 11);
    GAO_fn_vApplyElementMaterials();
    MAT_st_TextureSlot* pSlot = MAT_fn_pstFindLayerTexture(&m->m_pstLayers[0], 0);
    ASSERT_TRUE(pSlot);
    EXPECT_EQ(m->m_uwRefCount, 1);
    // The layer may keep a reference of its own; the queue's is gone.
    const u16 uwHeld = stTexture.m_uwRefCount;
    EXPECT_LE(uwHeld, 11);
    // Takes the texture off the layer before the local goes out of scope, because the material
    // lives on until TearDown.
    MAT_fn_vSetTextureSlotCount(&m->m_pstLayers[0], 0);
    EXPECT_GE(stTexture.m_uwRefCount, 10);
}

// A script binds a render target to a layer through the queue: the queue's
// hold and the layer's are a render target's counts like any other, each let
// go through the texture's release, so the target goes with its last holder
// whether its maker lets go before the layer or after it.
TEST_F(SafeChanges, ARenderTargetQueuedForALayerGoesWithItsLastHolder)
{
    for (const bool bMakerFirst : {false, true}) {
        SCOPED_TRACE(bMakerFirst ? "its maker lets go first" : "the layer lets go first");
        // Counted before the target exists. Matching it at the end shows that both the target and
        // the layer's texture entry were freed, in either order of release.
        const u32 ulBlocks = Trov::GetLiveBlockCount();
        TEX_st_RenderTarget* pstTarget = TEX_fn_pstAllocRenderTarget();
        ASSERT_NE(pstTarget, nullptr);
        TEX_st_Texture* pst = &pstTarget->m_stTexture;
        ASSERT_TRUE(TEX_fn_bHoldTexture(pst));  // its maker's
        ASSERT_TRUE(GAO_fn_lQueueLayerTexture(m, pst, 0, 0));
        EXPECT_EQ(pst->m_uwRefCount, 2);
        GAO_fn_vApplyElementMaterials();
        ASSERT_NE(MAT_fn_pstFindLayerTexture(&m->m_pstLayers[0], 0), nullptr);
        EXPECT_EQ(pst->m_uwRefCount, 2) << "the layer holds it, the queue let go";
        if (bMakerFirst) {
            TEX_fn_vReleaseTexture(pst);
            ASSERT_EQ(pst->m_uwRefCount, 1) << "the layer still holds it";
            MAT_fn_vSetTextureSlotCount(&m->m_pstLayers[0], 0);
        } else {
            MAT_fn_vSetTextureSlotCount(&m->m_pstLayers[0], 0);
            ASSERT_EQ(pst->m_uwRefCount, 1) << "its maker still holds it";
            TEX_fn_vReleaseTexture(pst);
        }
        EXPECT_EQ(Trov::GetLiveBlockCount(), ulBlocks) << "the target and its entry went with the last";
    }
}

TEST_F(SafeChanges, UnknownKindsAndFullBuffersLoseNoReference)
{
    // An unknown kind is accepted and takes a reference like the others, so applying it must give
    // that reference back even though it changes nothing.
    ASSERT_TRUE(GAO_fn_lQueueSafeChange(m, 42, 0x3, af));
    const u32 ulFlags = m->m_ulFlags;
    // The texture kind is refused here because this call carries four floats and no texture. It
    // has to go through GAO_fn_lQueueLayerTexture.
    EXPECT_FALSE(GAO_fn_lQueueSafeChange(m, GAO_C_ucChangeLayerTexture, 0, af));
    EXPECT_FALSE(GAO_fn_lQueueSafeChange(nullptr, 2, 0, af));
    // Starts at 1 for the kind 42 change already queued. The limit of 10000 only stops the loop if
    // the buffer never reports itself full.
    u32 ulQueued = 1;
    while (GAO_fn_lQueueSafeChange(m, 2, 0x1, af) && ulQueued < 10000)
        ++ulQueued;
    EXPECT_LT(ulQueued, 10000u);
    EXPECT_FALSE(GAO_fn_bQueueLayerTransform(m, GAO_C_ucChangeUVOffset, 0, 1.0f, 2.0f));
    // One reference per accepted change and the test's own: the refused calls must not have left
    // any behind.
    EXPECT_EQ(m->m_uwRefCount, 1 + ulQueued);
    EXPECT_LE(p->m_ulChangeUsed, GAO_C_ulSafeChangeBytes);
    GAO_fn_vApplyElementMaterials();
    EXPECT_EQ(m->m_uwRefCount, 1);
    EXPECT_EQ(p->m_ulChangeUsed, 0u);
    (void)ulFlags;
}

// An object whose count is full is not queued: its count stays where it was
// (never 0, which the next release would free under every other holder) and
// the material's reference goes back.
TEST_F(SafeChanges, AnObjectWhoseCountIsFullIsNotQueued)
{
    for (const u16 uwStart : {u16(0xFFFE), u16(0xFFFF)}) {
        SCOPED_TRACE(uwStart);
        GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
        ASSERT_TRUE(pObject && pObject->m_pstVisual);
        pObject->m_uwRefCount = uwStart;
        // From 0xFFFE the queue can still take one, reaching 0xFFFF, and applying returns it to
        // 0xFFFE. From 0xFFFF it must refuse, leaving the material at 1 and no slot used.
        const bool bFull = uwStart == 0xFFFF;
        EXPECT_EQ(GAO_fn_bQueueElementMaterial(pObject, 0, 0, m), !bFull);
        EXPECT_EQ(pObject->m_uwRefCount, 0xFFFF);
        EXPECT_EQ(m->m_uwRefCount, bFull ? 1 : 2);
        EXPECT_EQ(p->m_ulSlotCount, bFull ? 0u : 1u);
        GAO_fn_vApplyElementMaterials();
        EXPECT_TRUE(GAO_fn_bIsValidObject(pObject)) << "its other holders keep it";
        EXPECT_EQ(pObject->m_uwRefCount, uwStart);
        EXPECT_EQ(m->m_uwRefCount, 1);
        // Stands in for all the other holders letting go, so that the next release is the last.
        pObject->m_uwRefCount = 1;
        GAO_fn_lRelease(pObject, 0);
        EXPECT_FALSE(GAO_fn_bIsValidObject(pObject)) << "the last release frees it";
    }
}

TEST_F(SafeChanges, ElementSlotsReachEveryLevelOfDetail)
{
    GAO_st_GameObject* pObject = New(GAO_C_ulPlacement | GAO_C_ulVisual);
    ASSERT_TRUE(pObject && pObject->m_pstVisual);
    // Queuing holds the object and applying releases it. With a count of 0 that release would be
    // the last and free the object in the middle of the test.
    pObject->m_uwRefCount = 1;  // its world's
    GDRV_st_Geometry* pGeometry = GDRV_fn_pstAllocGeometry(2, 2);
    ASSERT_TRUE(pGeometry);
    pGeometry->m_uwRefCount = 1;
    pObject->m_pstVisual->m_pGeometry = pGeometry;
    ASSERT_TRUE(GAO_fn_bQueueElementMaterial(pObject, 1, 2, m));
    EXPECT_EQ(m->m_uwRefCount, 2);
    GAO_fn_vApplyElementMaterials();
    for (u32 l = 0; l < 2; ++l) {
        GDRV_st_GeometryElement* e = GDRV_fn_pstGetElement(pGeometry, l, 1);
        ASSERT_TRUE(e);
        // Slot 2 lies beyond the element's list, so the list grows to 3 entries to make room for
        // it.
        ASSERT_EQ(e->m_ucMaterialCount, 3);
        EXPECT_EQ(e->m_ppstMaterials[2], m);
    }
    // One for the test and one for element 1 in each of the two levels. The queue's own reference
    // is gone.
    EXPECT_EQ(m->m_uwRefCount, 3);
    EXPECT_EQ(p->m_ulSlotCount, 0u);
    // The 257th slot of a frame is refused and takes nothing.
    for (u32 i = 0; i < GAO_C_ulSafeSlots; ++i)
        ASSERT_TRUE(GAO_fn_bQueueElementMaterial(pObject, 0, 0, m));
    const u16 uwRefs = m->m_uwRefCount;
    EXPECT_FALSE(GAO_fn_bQueueElementMaterial(pObject, 0, 0, m));
    EXPECT_EQ(m->m_uwRefCount, uwRefs);
    GAO_fn_vApplyElementMaterials();
    EXPECT_EQ(m->m_uwRefCount, 5);  // the test's, and one per level in two elements
    // Emptying the lists gives back the four references held by two elements in two levels,
    // leaving only the test's.
    for (u32 l = 0; l < 2; ++l)
        for (u32 e = 0; e < 2; ++e)
            GDRV_fn_vResizeElementMaterials(GDRV_fn_pstGetElement(pGeometry, l, e), 0);
    EXPECT_EQ(m->m_uwRefCount, 1);
    // Detached first, so the visual does not keep a pointer to the geometry freed on the next
    // line.
    pObject->m_pstVisual->m_pGeometry = nullptr;
    GDRV_fn_sReleaseGeometry(pGeometry);
}

}  // namespace
