// Secondary buffers: what creation, Lock and the level calls refuse, the
// status bits, and the test hooks.
#include "tests/platform/dsound/dsound_fixture.h"

namespace DSoundTest {
namespace {

constexpr DWORD k2D = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;
// Leaves out DSBCAPS_CTRLPAN, because pan together with 3D is refused at creation, as the
// PannedAnd3D row below expects.
constexpr DWORD k3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_GETCURRENTPOSITION2;

class BufferTest : public DeviceFixture {
protected:
    // Runs before each test body, so the tests use m_pDevice, m_pPrimary and m_pListener without
    // opening anything themselves.
    void SetUp() override { vOpen(DS_te_DeviceKind::Loopback); }

    // Locks a range and gives it straight back, returning what Lock answered, so no lock stays
    // held between two calls. Both part pointers are always passed, so a range that wraps is not
    // refused for want of a second part.
    HRESULT hLock(IDirectSoundBuffer* pBuffer, DWORD ulOffset, DWORD ulBytes)
    {
        void* part1 = nullptr;
        void* part2 = nullptr;
        DWORD bytes1 = 0;
        DWORD bytes2 = 0;
        const HRESULT hr = pBuffer->Lock(ulOffset, ulBytes, &part1, &bytes1, &part2, &bytes2, 0);
        if (SUCCEEDED(hr)) {
            // EXPECT and not ASSERT, since ASSERT macros return without a value and do not compile
            // in a function that returns HRESULT.
            EXPECT_EQ(pBuffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
        }
        return hr;
    }
};

// One row of the creation table. Rows are written as positional aggregates, so the order of the
// fields must match the rows below.
struct CreationCase {
    const char* m_szName;
    WORD m_uwTag;
    WORD m_uwChannels;
    DWORD m_ulRate;
    WORD m_uwBits;
    DWORD m_ulBytes;
    DWORD m_ulFlags;
    HRESULT m_hExpected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CreationCase; otherwise a failing row is printed as raw bytes.
void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.m_szName;
}

class CreationTest : public BufferTest, public ::testing::WithParamInterface<CreationCase> {};

TEST_P(CreationTest, AnswersAsExpected)
{
    const CreationCase& c = GetParam();
    WAVEFORMATEX format = stFormat(c.m_uwChannels, c.m_ulRate);
    // The tag and the sample width are overwritten after stFormat has run, and nothing else is
    // recomputed. The EightBit row therefore keeps whatever other fields stFormat gave.
    format.wFormatTag = c.m_uwTag;
    format.wBitsPerSample = c.m_uwBits;
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = c.m_ulFlags;
    desc.dwBufferBytes = c.m_ulBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), c.m_hExpected);
    // Checks both directions: success must hand out a buffer, and a refusal must leave the pointer
    // null.
    EXPECT_EQ(buffer != nullptr, c.m_hExpected == DS_OK);
    if (buffer)
        buffer->Release();
}

// Stereo3D has a format that is fine by itself and fails only for its flags, hence
// DSERR_INVALIDPARAM and not DSERR_BADFORMAT. Empty asks for 3 bytes, less than one 16-bit stereo
// frame of 2 * 2 = 4 bytes. The names become test names, so they must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Buffers, CreationTest,
    ::testing::Values(CreationCase{"Mono3D", WAVE_FORMAT_PCM, 1, 48000, 16, 19200, k3D | DSBCAPS_LOCDEFER, DS_OK},
                      CreationCase{"Stereo2D", WAVE_FORMAT_PCM, 2, 44100, 16, 69632, k2D | DSBCAPS_LOCSOFTWARE, DS_OK},
                      CreationCase{"NotPcm", 2, 1, 44100, 16, 4096, k2D, DSERR_BADFORMAT},
                      CreationCase{"EightBit", WAVE_FORMAT_PCM, 1, 44100, 8, 4096, k2D, DSERR_BADFORMAT},
                      CreationCase{"ThreeChannels", WAVE_FORMAT_PCM, 3, 44100, 16, 4096, k2D, DSERR_BADFORMAT},
                      CreationCase{"RateTooLow", WAVE_FORMAT_PCM, 1, 50, 16, 4096, k2D, DSERR_BADFORMAT},
                      CreationCase{"Stereo3D", WAVE_FORMAT_PCM, 2, 44100, 16, 4096, k3D, DSERR_INVALIDPARAM},
                      CreationCase{"PannedAnd3D", WAVE_FORMAT_PCM, 1, 44100, 16, 4096, k3D | DSBCAPS_CTRLPAN,
                                   DSERR_INVALIDPARAM},
                      CreationCase{"Empty", WAVE_FORMAT_PCM, 2, 44100, 16, 3, k2D, DSERR_INVALIDPARAM}),
    [](const ::testing::TestParamInfo<CreationCase>& info) { return info.param.m_szName; });

TEST_F(BufferTest, PrimaryBufferGivesTheListenerAndRefusesLocks)
{
    void* part = nullptr;
    DWORD bytes = 0;
    EXPECT_EQ(m_pPrimary->Lock(0, 16, &part, &bytes, nullptr, nullptr, 0), DSERR_PRIOLEVELNEEDED);
    WAVEFORMATEX format = stFormat(2, 44100);
    EXPECT_EQ(m_pPrimary->SetFormat(&format), DS_OK);
    DSBUFFERDESC desc = {};
    // The creation test passes sizeof desc here; this constant has to be accepted as well, or the
    // creation further down fails.
    desc.dwSize = DS_C_ulBufferDescSize32;
    desc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    desc.dwBufferBytes = 4096;  // a primary buffer has no size of its own
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_INVALIDPARAM);
    // Only the size changes between the two calls, which pins the refusal above on the 4096 bytes.
    desc.dwBufferBytes = 0;
    ASSERT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
    void* listener = nullptr;
    // The description did not ask for DSBCAPS_CTRL3D, so this primary buffer has no listener to
    // give.
    EXPECT_EQ(buffer->QueryInterface(IID_IDirectSound3DListener8, &listener), E_NOINTERFACE);
    buffer->Release();
}

TEST_F(BufferTest, LockRefusesRangesOutsideTheRing)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, k2D);
    ASSERT_NE(buffer, nullptr);
    // The ring's last byte is at 4095, so 4096 is the first offset outside it. The next length,
    // 4100, is one 4-byte frame more than the ring holds.
    EXPECT_EQ(hLock(buffer, 4096, 4), DSERR_INVALIDPARAM);
    EXPECT_EQ(hLock(buffer, 0, 4100), DSERR_INVALIDPARAM);
    EXPECT_EQ(hLock(buffer, 0, 0), DSERR_INVALIDPARAM);
    // The lock of 200 bytes at 4000 has 96 bytes up to the end and 104 more from the start, so it
    // cannot be answered with one part.
    void* part1 = nullptr;
    DWORD bytes1 = 0;
    // Around the end without room for the second part.
    EXPECT_EQ(buffer->Lock(4000, 200, &part1, &bytes1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    void* part2 = nullptr;
    DWORD bytes2 = 0;
    // DSBLOCK_ENTIREBUFFER makes Lock ignore the byte count, so the 0 refused above is accepted
    // here.
    ASSERT_EQ(buffer->Lock(0, 0, &part1, &bytes1, &part2, &bytes2, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(bytes1, 4096u);
    EXPECT_EQ(part2, nullptr);
    // Unlock of memory the lock did not give.
    u8 elsewhere[16];
    EXPECT_EQ(buffer->Unlock(elsewhere, sizeof elsewhere, nullptr, 0), DSERR_INVALIDPARAM);
    // Both refused Unlocks must leave the lock in place, since the matching Unlock after them
    // still has to succeed.
    EXPECT_EQ(buffer->Unlock(part1, bytes1 + 4, nullptr, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer->Unlock(part1, bytes1, nullptr, 0), DS_OK);
}

TEST_F(BufferTest, LevelsNeedTheirControlAndARange)
{
    IDirectSoundBuffer* plain = pBuffer(1, kRate, 4096, DSBCAPS_GETCURRENTPOSITION2);
    IDirectSoundBuffer* levels = pBuffer(1, kRate, 4096, k2D);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(levels, nullptr);
    // These three values are in range, so the refusals can come only from the missing control
    // flags.
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetPan(100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(22050), DSERR_CONTROLUNAVAIL);
    // Volume runs from -10000 to 0, so this and the next call are each one step outside.
    EXPECT_EQ(levels->SetVolume(-10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(levels->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(levels->SetPan(10001), DSERR_INVALIDPARAM);
    EXPECT_EQ(levels->SetFrequency(240000), DSERR_INVALIDPARAM);
    EXPECT_EQ(levels->SetFrequency(99), DSERR_INVALIDPARAM);
    // DSBFREQUENCY_ORIGINAL is 0, below the lowest rate of 100, so it has to be recognised before
    // the range check.
    EXPECT_EQ(levels->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    EXPECT_EQ(levels->SetCurrentPosition(4096), DSERR_INVALIDPARAM);
}

TEST_F(BufferTest, StatusShowsPlayLoopAndLocation)
{
    IDirectSoundBuffer* hardware = pBuffer(1, kRate, 4096, k3D);
    IDirectSoundBuffer* software = pBuffer(2, kRate, 4096, k2D | DSBCAPS_LOCSOFTWARE);
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(software, nullptr);
    DWORD status = 0;
    ASSERT_EQ(hardware->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_LOCHARDWARE);
    ASSERT_EQ(hardware->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    ASSERT_EQ(hardware->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING | DSBSTATUS_LOCHARDWARE);
    ASSERT_EQ(software->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(software->GetStatus(&status), DS_OK);
    // The whole status is compared: a software buffer shows no location bit, while the hardware
    // one above does.
    EXPECT_EQ(status, DSBSTATUS_PLAYING);
    DWORD results = 0;
    EXPECT_EQ(static_cast<IDirectSoundBuffer8*>(pQuery<IDirectSoundBuffer8>(hardware, IID_IDirectSoundBuffer8))
                  ->AcquireResources(0, 0, &results),
              DS_OK);
}

TEST_F(BufferTest, FailedNextLockFailsOnce)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(DS_fn_bFailNextLock(buffer, DSERR_GENERIC));
    EXPECT_EQ(hLock(buffer, 0, 1024), DSERR_GENERIC);
    EXPECT_EQ(hLock(buffer, 0, 1024), DS_OK);
    // The hook reports false for the primary buffer, which it does not arm.
    EXPECT_FALSE(DS_fn_bFailNextLock(m_pPrimary, DSERR_GENERIC));
}

TEST_F(BufferTest, LostBufferRefusesLocksAndPlayUntilRestored)
{
    IDirectSoundBuffer* buffer = pBuffer(2, kRate, 4096, k2D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(DS_fn_bLoseBuffer(buffer));
    EXPECT_EQ(hLock(buffer, 0, 1024), DSERR_BUFFERLOST);
    // A second lock fails too: the loss lasts until Restore, unlike the single failure of
    // DS_fn_bFailNextLock.
    EXPECT_EQ(hLock(buffer, 1024, 1024), DSERR_BUFFERLOST);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DSERR_BUFFERLOST);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    // Masking both bits also proves that the refused Play did not mark the buffer as playing.
    EXPECT_EQ(status & (DSBSTATUS_BUFFERLOST | DSBSTATUS_PLAYING), DSBSTATUS_BUFFERLOST);
    ASSERT_EQ(buffer->Restore(), DS_OK);
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_EQ(status & DSBSTATUS_BUFFERLOST, 0u);
    EXPECT_EQ(hLock(buffer, 0, 1024), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST_F(BufferTest, NoVirtualizationIsAnsweredOnceAndStillPlays)
{
    IDirectSoundBuffer* buffer = pBuffer(1, kRate, 4096, k3D);
    ASSERT_NE(buffer, nullptr);
    ASSERT_TRUE(DS_fn_bNoVirtualizationOnNextPlay(buffer));
    // DS_NO_VIRTUALIZATION is a success code other than DS_OK, so a caller that compares with
    // DS_OK would take a playing buffer for a failed one.
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_NO_VIRTUALIZATION);
    DWORD status = 0;
    ASSERT_EQ(buffer->GetStatus(&status), DS_OK);
    EXPECT_NE(status & DSBSTATUS_PLAYING, 0u);
    ASSERT_EQ(buffer->Stop(), DS_OK);
    EXPECT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
}

TEST_F(BufferTest, ThreeDInterfaceOnlyOnThreeDBuffers)
{
    IDirectSoundBuffer* flat = pBuffer(1, kRate, 4096, k2D);
    ASSERT_NE(flat, nullptr);
    void* object = nullptr;
    EXPECT_EQ(flat->QueryInterface(IID_IDirectSound3DBuffer8, &object), E_NOINTERFACE);
    IDirectSoundBuffer* placed = pBuffer(1, kRate, 4096, k3D);
    ASSERT_NE(placed, nullptr);
    auto* buffer3D = pQuery<IDirectSound3DBuffer8>(placed, IID_IDirectSound3DBuffer8);
    ASSERT_NE(buffer3D, nullptr);
    // The modes are 0 to 2, so 3 is the first invalid one. Likewise 7 below is neither
    // DS3D_IMMEDIATE nor DS3D_DEFERRED.
    EXPECT_EQ(buffer3D->SetMode(3, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer3D->SetMinDistance(0.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    EXPECT_EQ(buffer3D->SetPosition(0.0f, 0.0f, 0.0f, 7), DSERR_INVALIDPARAM);
    DS3DLISTENER listener = {};
    // DS3DLISTENER takes 64 bytes: the size field, four vectors of 12 and three floats. 60 is one
    // field short.
    listener.dwSize = 60;
    EXPECT_EQ(m_pListener->SetAllParameters(&listener, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);
    // The factor may be at most 10, and a deferred call is still checked at once, not when the
    // settings are committed.
    EXPECT_EQ(m_pListener->SetDopplerFactor(10.5f, DS3D_DEFERRED), DSERR_INVALIDPARAM);
}

}  // namespace
}  // namespace DSoundTest
