// The scripted device: cursors move only as scripted, and every copy through
// a lock is recorded where it landed.
#include "tests/platform/dsound/dsound_fixture.h"

namespace DSoundTest {
namespace {

// Drives a sound device whose play and write cursors stand still until a test moves them, so
// positions can be compared exactly with no timing involved. SetUp opens that device for each
// test. The tests then hand a buffer a script of cursor pairs, start it, step the script by hand
// or through locks, and read the result back through cursors. Others check how writes are recorded
// and which buffers the hooks refuse.
class ScriptedTest : public DeviceFixture {
protected:
    void SetUp() override { vOpen(DS_te_DeviceKind::Scripted); }

    static std::pair<DWORD, DWORD> cursors(IDirectSoundBuffer* pBuffer)
    {
        DWORD play = 0;
        DWORD write = 0;
        EXPECT_EQ(pBuffer->GetCurrentPosition(&play, &write), DS_OK);
        return {play, write};
    }
};

TEST_F(ScriptedTest, CursorsFollowTheScriptStepByStep)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(buffer, nullptr);
    // Play and write offsets in pairs, so these six values make the three steps passed as the
    // count. The last write offset is 0 because 3072 + 1024 reaches the end of the 4096-byte ring
    // and wraps.
    const DWORD script[] = {0, 1024, 1024, 2048, 3072, 0};
    ASSERT_TRUE(DS_fn_bScriptCursors(buffer, script, 3));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Setting the script and playing do not apply its first pair: the write cursor would already
    // read 1024.
    EXPECT_EQ(cursors(buffer), std::make_pair(DWORD{0}, DWORD{0}));
    for (u32 step = 0; step < 3; ++step) {
        ASSERT_TRUE(DS_fn_bStepScript(buffer));
        EXPECT_EQ(cursors(buffer), std::make_pair(script[2 * step], script[2 * step + 1])) << "step " << step;
        // Reading the position must not use up a step.
        EXPECT_EQ(cursors(buffer), std::make_pair(script[2 * step], script[2 * step + 1])) << "read again";
    }
    // A spent script refuses the step and leaves the cursors on its last pair, with the buffer
    // still playing.
    EXPECT_FALSE(DS_fn_bStepScript(buffer));
    EXPECT_EQ(cursors(buffer), std::make_pair(DWORD{3072}, DWORD{0}));
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
}

TEST_F(ScriptedTest, CopiesAreRecordedWithTheirOffsets)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(buffer, nullptr);
    std::vector<s16> samples(512);
    // No two samples are alike (the largest is 511 * 7 = 3577), so swapped or shifted halves would
    // not compare equal.
    for (u32 i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<s16>(i * 7);
    vWrite(buffer, 3584, samples);  // 512 bytes to the end, 512 from the start
    vWrite(buffer, 1024, std::vector<s16>(4, -1));
    const std::vector<DS_st_Copy> copies = DS_fn_astTakeCopies(buffer);
    // Two copies from the write that wraps and one from the write that does not, in the order they
    // were made.
    ASSERT_EQ(copies.size(), 3u);
    const u8* bytes = reinterpret_cast<const u8*>(samples.data());
    EXPECT_EQ(copies[0].m_ulOffset, 3584u);
    EXPECT_EQ(copies[0].m_aucBytes, std::vector<u8>(bytes, bytes + 512));
    EXPECT_EQ(copies[1].m_ulOffset, 0u);
    EXPECT_EQ(copies[1].m_aucBytes, std::vector<u8>(bytes + 512, bytes + 1024));
    EXPECT_EQ(copies[2].m_ulOffset, 1024u);
    EXPECT_EQ(copies[2].m_aucBytes, std::vector<u8>(8, 0xFF));
    // Taking the copies also clears the record.
    EXPECT_TRUE(DS_fn_astTakeCopies(buffer).empty());
}

// A device taking on while the writer holds a lock's copy: each Lock granted
// steps the script while asked to, and nothing else moves it.
TEST_F(ScriptedTest, LocksStepTheScriptOnlyWhileAsked)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(buffer, nullptr);
    const DWORD script[] = {0, 1024, 1024, 3072, 2048, 0};
    ASSERT_TRUE(DS_fn_bScriptCursors(buffer, script, 3));
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const auto lock = [&] {
        void* part = nullptr;
        DWORD bytes = 0;
        // Four bytes are one 16-bit stereo frame at the ring's start; it cannot wrap, so no second
        // part is asked for.
        ASSERT_EQ(buffer->Lock(0, 4, &part, &bytes, nullptr, nullptr, 0), DS_OK);
        ASSERT_EQ(buffer->Unlock(part, bytes, nullptr, 0), DS_OK);
    };
    lock();
    EXPECT_EQ(cursors(buffer), std::make_pair(DWORD{0}, DWORD{0}));
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(buffer, TRUE));
    u64 taken = 0;
    // Only two of the three pairs are used, so the lock after stepping is turned off still has one
    // it could wrongly move to.
    for (u32 step = 0; step < 2; ++step) {
        lock();
        EXPECT_EQ(cursors(buffer), std::make_pair(script[2 * step], script[2 * step + 1])) << "step " << step;
    }
    ASSERT_TRUE(DS_fn_bGetTakenBytes(buffer, &taken));
    // The count follows the write cursor, not the play cursor at 1024: 1024 bytes at the first
    // step and 2048 more at the second.
    EXPECT_EQ(taken, 3072u);
    ASSERT_TRUE(DS_fn_bStepScriptAtLocks(buffer, FALSE));
    lock();
    EXPECT_EQ(cursors(buffer), std::make_pair(DWORD{1024}, DWORD{3072}));
    EXPECT_FALSE(DS_fn_bStepScriptAtLocks(m_pPrimary, TRUE));
}

TEST_F(ScriptedTest, ScriptHooksRefuseBuffersOfOtherDevices)
{
    // One complete pair, so the refusal is due to the buffer and not to the script.
    const DWORD script[] = {0, 0};
    EXPECT_FALSE(DS_fn_bScriptCursors(m_pPrimary, script, 1));
    EXPECT_FALSE(DS_fn_bStepScript(nullptr));
    EXPECT_EQ(DS_fn_pfnEaxDirectSoundCreate8(), nullptr);
}

// Its buffers have no output of their own to hand on, and one device's
// buffer does not carry on on another device's.
TEST_F(ScriptedTest, NoBufferContinuesOnAnothersOutput)
{
    IDirectSoundBuffer* from = pBuffer(1, kRate, 4410, DSBCAPS_GETCURRENTPOSITION2);
    IDirectSoundBuffer* to = pBuffer(1, kRate, 4410, DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(from, nullptr);
    ASSERT_NE(to, nullptr);
    // Not looping, yet still playing at the end of the test, since no script moves its cursor.
    ASSERT_EQ(from->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(DS_fn_hContinueOn(from, to, 0, 0, DSBPLAY_LOOPING), DSERR_UNSUPPORTED);
    DS_st_Machine loopback;
    loopback.m_eKind = DS_te_DeviceKind::Loopback;
    DS_fn_vSetMachine(loopback);
    IDirectSound8* other = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DS_OK);
    WAVEFORMATEX format = stFormat(1, kRate);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2;
    desc.dwBufferBytes = 4410;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* elsewhere = nullptr;
    ASSERT_EQ(other->CreateSoundBuffer(&desc, &elsewhere, nullptr), DS_OK);
    // A different error from the one above, where both buffers belong to the same device.
    EXPECT_EQ(DS_fn_hContinueOn(from, elsewhere, 0, 0, DSBPLAY_LOOPING), DSERR_INVALIDPARAM);
    elsewhere->Release();
    other->Release();
    DWORD status = 0;
    ASSERT_EQ(from->GetStatus(&status), DS_OK);
    // Neither refused call may have stopped the source buffer.
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
}

}  // namespace
}  // namespace DSoundTest
