// The renderer's buffer pools when memory runs out while they are made:
// whichever block of their making is refused, the making answers false
// with its report, keeps no buffer outside a pool, and the pools serve
// every key afterwards.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"

#include "rd_renderer_fixture.h"
#include "tests/common/allocation_hook.h"

#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

using rd_test::RendererFixture;

constexpr u32 kPan = 0x80E0;
constexpr u32 k3D = 0x80B0;

// Counts the reports of memory running out; takes no memory itself, so
// that the refused block is always the sound engine's.
std::atomic<int> g_iOutOfMemory{0};
void OnLog(u32, const char* szText)
{
    if (szText && std::strstr(szText, "Sound error 10 ") && std::strstr(szText, "buffer pools: out of memory"))
        ++g_iOutOfMemory;
}

class RD_BufferPools : public RendererFixture {
protected:
    void SetUp() override
    {
        RendererFixture::SetUp();
        g_iOutOfMemory = 0;
        ASSERT_TRUE(Trov::AddLogSink(Trov::Delegate::FromFunction(&OnLog)));
    }
    void TearDown() override
    {
        Trov::RemoveLogSink(Trov::Delegate::FromFunction(&OnLog));
        RendererFixture::TearDown();
    }
};

TEST_F(RD_BufferPools, MemoryRunningOutAtAnyBlockOfTheirMakingIsAnsweredAndTheyServeAfter)
{
    ASSERT_EQ(Start(DS_te_DeviceKind::Scripted), 0);
    const u32 akKeys[][3] = {{48000, 1, k3D}, {44100, 2, kPan}, {16000, 1, kPan}};
    int iRefused = 0;
    for (long n = 0; n < 4096; ++n) {
        SCOPED_TRACE("refusing block " + std::to_string(n));
        SND_fn_vDestroyBufferPools();
        const int iReportsBefore = g_iOutOfMemory;
        bool bMade;
        bool bRefused;
        {
            kova_test::FailingAllocation failing(n, kova_test::FailingScope::ThisThread,
                                                 kova_test::FailingLeaks::Checked);
            bMade = SND_fn_pCreateBufferPools(2);
            bRefused = failing.bDisarm();
        }
        EXPECT_TRUE(SND_fn_bBufferPoolsExist());
        if (!bRefused) {
            // The making took fewer blocks than n: every one was served.
            EXPECT_TRUE(bMade);
            break;
        }
        ++iRefused;
        // A refused block is either the pool's own growth (reported here) or
        // the device's, whose failed buffer ends the making.
        EXPECT_FALSE(bMade);
        EXPECT_LE(g_iOutOfMemory - iReportsBefore, 1);
        for (const auto& k : akKeys) {
            IDirectSoundBuffer* pBuffer = SND_fn_pGetPooledBuffer(k[0], k[1], k[2]);
            ASSERT_NE(pBuffer, nullptr) << k[0];
            SND_fn_vReturnPooledBuffer(pBuffer);
        }
    }
    EXPECT_GT(iRefused, 12);
    EXPECT_GT(g_iOutOfMemory.load(), 0);
}

}  // namespace
