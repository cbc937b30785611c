/*
 * Checks the query functions of the upper half first with nothing loaded, where the answers are
 * refusals, zeros and null pointers, and then with an UpperHalfScope standing in for it. The
 * remaining tests cover small helpers (arc tangent, range check, name compare, ids) and the depth
 * counters of the tool and sound locks. There is no fixture: each test builds what it needs, and
 * the lock test returns both depths to zero.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_upper_half.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_locks.h"
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_utilities.h"
#include "ExternLibs/Vusk/support/snd_upper_half_scope.h"
#include "platform/win32/win32_profile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(SND_UpperHalf, NotLoadedItAnswersNothing)
{
    // No UpperHalfScope is built here, which is what makes this the unloaded case. The buffer is
    // still filled with "None" when the call returns false.
    char acBuffer[16];
    EXPECT_FALSE(SND_fn_bGetOptions("Sound Manager Options", "Key", acBuffer, sizeof acBuffer));
    EXPECT_STREQ(acBuffer, "None");
    SND_fn_vSetOptions("Sound Manager Options", "Key", "1");
    EXPECT_EQ(SND_fn_stUpperHalfCalls().m_pfnGetBankDevice(), nullptr);
    EXPECT_EQ(SND_fn_stUpperHalfCalls().m_pfnGetStreamDevice(), nullptr);
    EXPECT_EQ(SND_fn_pstGetOcclusionSettings(), nullptr);
    EXPECT_EQ(SND_fn_pstFindOcclusionMaterial(3), nullptr);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam(), 0);
    EXPECT_EQ(SND_fn_lGetProjectStreamParam2(), 0);
    EXPECT_EQ(SND_fn_pGetEntryObject(1), nullptr);
}

TEST(SND_UpperHalf, OptionsWrittenAreReadBackAndNoneCountsAsAbsent)
{
    snd_fake::UpperHalfScope upperHalf;
    char acBuffer[16];
    SND_fn_vSetOptions("Renderer DS3D Options", "DS3D_CACHE_SIZE", "4096");
    EXPECT_TRUE(SND_fn_bGetOptions("Renderer DS3D Options", "DS3D_CACHE_SIZE", acBuffer, sizeof acBuffer));
    EXPECT_STREQ(acBuffer, "4096");
    // Written into "VUSK.INI" of the soft directory.
    char acFile[16];
    // The lower-case names still match, as Windows profile lookups ignore case. The empty default
    // makes a missing entry fail the compare below.
    GetPrivateProfileStringA("renderer ds3d options", "ds3d_cache_size", "", acFile, sizeof acFile,
                             (upperHalf.SoftDirectory() + "/VUSK.INI").c_str());
    EXPECT_STREQ(acFile, "4096");
    SND_fn_vSetOptions("Renderer DS3D Options", "Other", "NONE");
    EXPECT_FALSE(SND_fn_bGetOptions("Renderer DS3D Options", "Other", acBuffer, sizeof acBuffer));
    // A value longer than the buffer is cut to it.
    SND_fn_vSetOptions("Renderer DS3D Options", "Long", "0123456789abcdefghij");
    EXPECT_TRUE(SND_fn_bGetOptions("Renderer DS3D Options", "Long", acBuffer, sizeof acBuffer));
    // 16 bytes hold 15 characters and the terminator, so the last five of the 20 are lost.
    EXPECT_STREQ(acBuffer, "0123456789abcde");
}

TEST(SND_Utilities, ArcTangentSettlesOnTheDegreeBelowItsTangent)
{
    const struct {
        f32 x;
        u32 ulDegrees;
        bool bNegative;
    } cases[] = {{1.0f, 44, false},   {-1.0f, 44, true},  {2.0f, 63, false},
                 {0.001f, 1, false},  {0.0f, 0, false},   {1e20f, 90, false}};
    // The result is a fraction of a full turn: 2.0 settles on 63 degrees, and 63 / 360 is 0.175.
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(SND_fn_fTableArcTangent(c.x), (c.bNegative ? -1.0f : 1.0f) * c.ulDegrees / 360.0f) << c.x;
    EXPECT_NEAR(SND_fn_fTableArcTangent(1.0f), 0.1222f, 1e-4f);
    EXPECT_NEAR(SND_fn_fTableArcTangent(2.0f), 0.175f, 1e-4f);
}

TEST(SND_Utilities, InRangeIncludesBothEnds)
{
    // The arguments are value, centre and half width, so 2 and 1 span 1 to 3.
    EXPECT_TRUE(SND_fn_bIsInRange(1.0f, 2.0f, 1.0f));
    EXPECT_TRUE(SND_fn_bIsInRange(3.0f, 2.0f, 1.0f));
    EXPECT_FALSE(SND_fn_bIsInRange(3.5f, 2.0f, 1.0f));
    EXPECT_FALSE(SND_fn_bIsInRange(0.5f, 2.0f, 1.0f));
}

TEST(SND_Utilities, NamesIdsAndTheProcessor)
{
    EXPECT_EQ(SND_fn_lStriCmp("Sound.BIG", "sound.big"), 0);
    EXPECT_NE(SND_fn_lStriCmp("sound.big", "stream.big"), 0);
    // The top hex digit comes out as 3 and the lower 28 bits stay as they were.
    EXPECT_EQ(SND_fn_ulMakeSndDataId(0x2ABCDEF1), 0x3ABCDEF1u);
    EXPECT_EQ(SND_fn_ulMakeSndDataId(0x00000005), 0x30000005u);
    EXPECT_TRUE(SND_Is_SSE_Supported());
}

TEST(SND_Locks, EachTakeIsCountedAndEachReleaseUndoesOne)
{
    EnterCriticalSectionTool_("test");
    EnterCriticalSectionTool_("test again");
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 2u);
    SND_fn_vEnterCriticalSectionThreadSnd_("test");
    // Both spellings of the sound lock's take raise the same depth, and either release lowers it.
    _Vusk_EnterCriticalSectionThreadSnd();
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 2u);
    _Vusk_QuitCriticalSectionThreadSnd();
    SND_fn_vQuitCriticalSectionThreadSnd();
    QuitCriticalSectionTool();
    QuitCriticalSectionTool();
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
    EXPECT_EQ(SND_fn_ulGetSoundLockDepth(), 0u);
    // A release without a take undoes nothing.
    QuitCriticalSectionTool();
    EXPECT_EQ(SND_fn_ulGetToolLockDepth(), 0u);
}

}  // namespace
