/*
 * Checks the sound library's memory hooks and its error display by what they leave behind in the
 * core library and in the log. The memory cases compare the core's user count and live block count
 * before and after starts, allocations and stops, so an unbalanced step shows as a difference. The
 * error display cases do the same for its start and stop, then look at which reports are let
 * through and which are held back. The counts belong to the whole process, so a case that starts
 * the hooks or the display by hand also stops them.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include "ExternLibs/Vusk/support/snd_upper_half_fixture.h"
#include "trov/filesystem/fs_test_support.h"

#include "trov/core/trov_memory_count.h"
#include "trov/init/trov_init.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The reserved words default to 0 because a request with either one set is refused; the tests vary
// just the four arguments taken here.
void* AllocWith(u32 ulSize, u32 ulAlignment, u32 ulReserved1 = 0, u32 ulReserved2 = 0)
{
    return Alloc(ulSize, ulAlignment, ulReserved1, ulReserved2, 0, "_NO_TAG_", 0, __FILE__, __LINE__);
}

TEST(SND_MemoryHooks, TwoStartsTakeOneCoreReferenceThatTheLastStopDrops)
{
    // The start count has to be 0 here. Were a start left over, ulBefore would already contain its
    // core reference and the first Init would add none.
    ASSERT_EQ(SND_fn_ulGetSoundMemoryCount(), 0u);
    const u32 ulBefore = Trov::GetLibraryUserCount();
    EXPECT_EQ(Init(), 1);
    EXPECT_EQ(Init(), 1);
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore + 1);
    Uninit();
    // The start count has gone from 2 to 1, so the core reference must still be held.
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore + 1);
    Uninit();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore);
    // At 0 a stop changes nothing.
    Uninit();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore);
    EXPECT_EQ(SND_fn_ulGetSoundMemoryCount(), 0u);
}

TEST(SND_MemoryHooks, ARequestWithAReservedWordAnswersNullAndAllocatesNothing)
{
    const u32 ulUsers = Trov::GetLibraryUserCount();
    // Refused before the hooks are started: it does not start them either.
    EXPECT_EQ(AllocWith(64, 0, 1, 0), nullptr);
    EXPECT_EQ(SND_fn_ulGetSoundMemoryCount(), 0u);
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulUsers);

    snd_fake::SoundMemoryScope memory;
    const u32 ulLive = Trov::GetLiveBlockCount();
    // Each word alone is enough for a refusal, and a valid alignment of 16 does not change that.
    const struct {
        u32 ulReserved1, ulReserved2, ulAlignment;
    } cases[] = {{1, 0, 0}, {0, 1, 0}, {3, 7, 16}};
    for (const auto& c : cases) {
        EXPECT_EQ(AllocWith(64, c.ulAlignment, c.ulReserved1, c.ulReserved2), nullptr);
        // With a null block there is nothing to resize, so this is a second way to ask for new
        // memory and must follow the same rule.
        EXPECT_EQ(Realloc(nullptr, 64, c.ulAlignment, c.ulReserved1, c.ulReserved2, __FILE__, __LINE__), nullptr);
    }
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST(SND_MemoryHooks, AnAlignedBlockIsFreedWithoutItsAlignment)
{
    snd_fake::SoundMemoryScope memory;
    // Taken after the scope is set up, so that anything the scope allocates is not counted as the
    // test's block.
    const u32 ulLive = Trov::GetLiveBlockCount();
    void* p = AllocWith(100, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive + 1);
    // No argument repeats the 16. The count returning to ulLive shows that the block is released
    // from its pointer all the same.
    Free(p, 0, 0, 0, __FILE__, __LINE__);
    EXPECT_EQ(Trov::GetLiveBlockCount(), ulLive);
}

TEST(SND_MemoryHooks, AllocStartsTheHooksWhenNothingDidAndFreeDoesNothingOnceStopped)
{
    ASSERT_EQ(SND_fn_ulGetSoundMemoryCount(), 0u);
    const u32 ulUsers = Trov::GetLibraryUserCount();
    void* p = AllocWith(32, 0);
    ASSERT_NE(p, nullptr);
    // The allocation counted as one start, so one Uninit is owed at the end even though the test
    // never called Init.
    EXPECT_EQ(SND_fn_ulGetSoundMemoryCount(), 1u);
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulUsers + 1);
    std::memset(p, 0x5A, 32);
    // Byte 31 is the last one of the old 32, so finding 0x5A there shows that the contents were
    // carried over to their end.
    void* q = Realloc(p, 4096, 0, 0, 0, __FILE__, __LINE__);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(static_cast<u8*>(q)[31], 0x5A);
    // After a successful Realloc the block belongs to q, and p must not be used again.
    Free(q, 0, 0, 0, __FILE__, __LINE__);
    Uninit();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulUsers);
}

TEST(SND_MemoryHooks, MemSetUsesTheLowByteAndMemMoveAllowsOverlap)
{
    u8 aucBuffer[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Source bytes 0 to 3 overlap destination bytes 2 to 5. A plain forward copy would read bytes
    // it had already overwritten and leave 1, 2, 1, 2, 1, 2 instead of 1, 2, 1, 2, 3, 4.
    EXPECT_EQ(MemMove(aucBuffer + 2, aucBuffer, 4), aucBuffer + 2);
    const u8 aucMoved[8] = {1, 2, 1, 2, 3, 4, 7, 8};
    EXPECT_EQ(std::memcmp(aucBuffer, aucMoved, 8), 0);
    // 0x1AB does not fit a byte, so 0xAB is stored. Three bytes are set, and index 3 keeps the 2
    // that the move put there.
    EXPECT_EQ(MemSet(aucBuffer, 0x1AB, 3), aucBuffer);
    EXPECT_EQ(aucBuffer[0], 0xAB);
    EXPECT_EQ(aucBuffer[2], 0xAB);
    EXPECT_EQ(aucBuffer[3], 2);
}

TEST(SND_ErrorDisplay, ASecondStartTakesNoSecondReference)
{
    const u32 ulBefore = Trov::GetLibraryUserCount();
    SND_fn_vInitErrorSnd();
    SND_fn_vInitErrorSnd();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore + 1);
    for (u32 i = 0; i < SND_C_ulErrorCount; ++i)
        EXPECT_EQ(SND_fn_ulGetErrorFlag(i), 1u) << i;
    // One stop undoes both starts: the display is either started or not, unlike the counted Init
    // and Uninit above.
    SND_fn_vDesInitErrorSnd();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore);
    SND_fn_vDesInitErrorSnd();
    EXPECT_EQ(Trov::GetLibraryUserCount(), ulBefore);
    EXPECT_FALSE(SND_fn_bIsErrorDisplayStarted());
}

TEST(SND_ErrorDisplay, AReportShowsNothingAndLeavesItsTraceInTheLog)
{
    SND_fn_vInitErrorSnd();
    kova_test::LogCapture log;
    SND_fn_vDisplayErrorEx(12, "bank.bin", SND_C_ulErrorLevelError);
    // Reporting an error does not clear its flag.
    EXPECT_EQ(SND_fn_ulGetErrorFlag(12), 1u);
    EXPECT_EQ(log.CountContaining("Sound error 12 (Cannot open file), level 3: bank.bin"), 1u);
    SND_fn_vDesInitErrorSnd();
}

// A fault met on every update is said the first time its (kind, key) asks
// since the display started, however many other pairs are said in between;
// the same key of another kind is a fault of its own, and a new start says
// each again.
TEST(SND_ErrorDisplay, AFaultIsSaidOnceForItsKeyHoweverManyOthersComeBetween)
{
    SND_fn_vInitErrorSnd();
    constexpr u32 kKey = 0xA001;
    EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportPitch, kKey));
    // These are 1000 new keys, 0xA002 to 0xA3E9. Together with kKey the kind holds 1001, so its
    // limit must be at least that for every call to answer true.
    for (u32 ulOther = 1; ulOther <= 1000; ++ulOther)
        EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportPitch, kKey + ulOther));
    EXPECT_FALSE(SND_fn_bFirstReport(SND_C_ulReportPitch, kKey)) << "said again";
    EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportVoice, kKey));
    EXPECT_FALSE(SND_fn_bFirstReport(SND_C_ulReportVoice, kKey));
    SND_fn_vDesInitErrorSnd();
    SND_fn_vInitErrorSnd();
    EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportPitch, kKey));
    SND_fn_vDesInitErrorSnd();
}

// Keys a caller makes up anew each update (a material id no setting has)
// must not grow the memory of said faults forever: a kind remembers so many,
// says once that it says no more, and says nothing of the new ones after;
// the keys it holds stay said once, other kinds go on, and a new start of
// the display says each again.
TEST(SND_ErrorDisplay, AKindRemembersSoManyKeysThenSaysOnceThatItSaysNoMore)
{
    SND_fn_vInitErrorSnd();
    kova_test::LogCapture log;
    constexpr u32 kFirst = 0x10000;
    u32 ulSaid = 0;
    // Goes 100 keys past the limit. Each true adds 1, so the sum is the number of faults let
    // through.
    for (u32 i = 0; i < SND_C_ulMostReportKeysPerKind + 100; ++i)
        ulSaid += SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, kFirst + i);
    EXPECT_EQ(ulSaid, SND_C_ulMostReportKeysPerKind);
    EXPECT_EQ(log.CountContaining("further ones of that kind are not said"), 1u);
    // A full kind keeps its oldest key instead of dropping it to make room.
    EXPECT_FALSE(SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, kFirst)) << "a held key said again";
    EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportPitch, kFirst)) << "another kind silenced";
    SND_fn_vDesInitErrorSnd();
    SND_fn_vInitErrorSnd();
    // This key was among the 100 turned away before, so a true answer shows that the restart
    // emptied the full kind.
    EXPECT_TRUE(SND_fn_bFirstReport(SND_C_ulReportOcclusionMaterial, kFirst + SND_C_ulMostReportKeysPerKind + 50));
    SND_fn_vDesInitErrorSnd();
    // The capture spans both starts. One key after the restart does not fill the kind, so no
    // second notice is due.
    EXPECT_EQ(log.CountContaining("further ones of that kind are not said"), 1u);
}

TEST(SND_ErrorDisplay, ErrorEighteenHasNoText)
{
    // The answer is null and not an empty string, so code that prints the text has to allow for
    // it.
    EXPECT_EQ(SND_fn_szGetErrorText(18), nullptr);
    EXPECT_STREQ(SND_fn_szGetErrorText(42), "Bank containing sound event is not loaded");
}

TEST(SND_ErrorDisplay, NestedGuardsPutTheModesBackInReverse)
{
    const _eDisplayErrorMode eBefore = SND_DisableDisplayError::GetDisplayErrorMode();
    {
        SND_DisableDisplayError a(static_cast<_eDisplayErrorMode>(1));
        {
            SND_DisableDisplayError b(static_cast<_eDisplayErrorMode>(2));
            EXPECT_EQ(SND_DisableDisplayError::GetDisplayErrorMode(), 2);
        }
        // Each guard puts back the mode it found, so the inner one returns to 1 and not to the
        // mode from before both.
        EXPECT_EQ(SND_DisableDisplayError::GetDisplayErrorMode(), 1);
    }
    EXPECT_EQ(SND_DisableDisplayError::GetDisplayErrorMode(), eBefore);
}

TEST(SND_ErrorDisplay, TheDriverIsAlwaysTooBusyToRetry)
{
    EXPECT_EQ(SND_fn_iSoundDriverBusy(46), 3);
}

}  // namespace
