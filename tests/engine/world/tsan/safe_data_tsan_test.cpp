// The Draw worker reads the snapshot while the main thread changes the live
// objects: the copies share nothing with the live records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/foundation/eng_thread.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/world/gao_frame_work.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_safe_data.h"
#include "engine/world/gao_store.h"

namespace {

TEST(SafeDataTsan, DrawReadsTheSnapshotWhileTheMainThreadMovesObjects)
{
    GAO_fn_vInitStore();
    ASSERT_TRUE(GAO_fn_bCreateSafeData());
    std::vector<GAO_st_GameObject*> vObjects;
    for (int i = 0; i < 32; ++i) {
        GAO_st_GameObject* p = GAO_fn_pstNewGameObject();
        ASSERT_TRUE(p);
        GAO_fn_lChangeIdentityFlags(p, GAO_C_ulPlacement | GAO_C_ulMatrix | GAO_C_ulVisual | GAO_C_ulBounds);
        ASSERT_TRUE(p->m_pstVisual);
        vObjects.push_back(p);
    }
    for (int frame = 0; frame < 20; ++frame) {
        // StoreSafeData: the main thread writes the frame's records.
        GAO_fn_vResetSafeData();
        for (GAO_st_GameObject* p : vObjects)
            p->m_ulSnapshotWord = GAO_fn_lStoreObjectSafeData(p);
        std::atomic<float> fSum{0.0f};
        // Draw on its worker, beside animation and AI on the main thread.
        std::thread oDraw([&] {
            ENG_fn_vSetSafeDataFlag(-1);
            float f = 0.0f;
            for (int pass = 0; pass < 50; ++pass)
                for (GAO_st_GameObject* p : vObjects) {
                    GAO_st_Visual* v = GAO_fn_pstReadVisual(p);
                    const MTH_st_Matrix* m = GAO_fn_pstReadMatrix(p);
                    f += m->m[3][0] + v->m_ucFadeLevel;
                    v->m_ulViewMask = u32(pass);  // a display result, on the copy
                }
            fSum = f;
            ENG_fn_vSetSafeDataFlag(0);
        });
        for (int pass = 0; pass < 50; ++pass)
            for (GAO_st_GameObject* p : vObjects) {
                GAO_fn_pstGetMatrix(p)->m[3][0] = float(pass);
                p->m_pstVisual->m_ucFadeLevel = u8(pass);
                p->m_pstVisual->m_ulViewMask = 0;
            }
        oDraw.join();
        // After the drawing: the results go back, the handles are forgotten.
        GAO_fn_vCopyBackDrawResults(nullptr);
        EXPECT_EQ(vObjects[0]->m_pstVisual->m_ulViewMask, 49u);
        EXPECT_EQ(vObjects[0]->m_ulSnapshotWord, GAO_C_ulSafeNone);
        EXPECT_GE(fSum.load(), 0.0f);
    }
    GAO_fn_vFreeSafeData();
    GAO_fn_vFreeStore();
    GAO_fn_vFreeExtendedPool();
}

}  // namespace
