// Devices: enumeration, the choice KOVA_SOUND makes, forced failures, and the
// headless device's WAV file.
#include "tests/platform/dsound/dsound_fixture.h"
#include "tests/common/allocation_hook.h"
#include "platform/base/plt_switches.h"
#include "tests/common/plt_said.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace DSoundTest {
namespace {

struct Entry {
    bool m_bGuid;
    std::string m_oDescription;
};

BOOL bCollect(GUID* guid, const char* description, const char*, void* context)
{
    static_cast<std::vector<Entry>*>(context)->push_back({guid != nullptr, description});
    return TRUE;
}

class DeviceTest : public DeviceFixture {
protected:
    void TearDown() override
    {
        unsetenv("KOVA_SOUND");
        unsetenv("KOVA_SOUND_EAX");
        unsetenv("KOVA_SOUND_WAV");
        DeviceFixture::TearDown();
    }
};

TEST_F(DeviceTest, EnumerationGivesThePrimaryDriverThenTheDevice)
{
    DS_st_Machine machine;
    machine.m_eKind = DS_te_DeviceKind::Loopback;
    machine.m_szDescription = "SigmaTel Audio";
    DS_fn_vSetMachine(machine);
    std::vector<Entry> entries;
    ASSERT_EQ(DirectSoundEnumerateA(&bCollect, &entries), DS_OK);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].m_bGuid);
    EXPECT_TRUE(entries[1].m_bGuid);
    EXPECT_EQ(entries[1].m_oDescription, "SigmaTel Audio");

    // The enumerated GUID opens the device; another does not.
    GUID device = {};
    ASSERT_EQ(DirectSoundEnumerateA(
                  [](GUID* guid, const char*, const char*, void* context) -> BOOL {
                      if (guid)
                          *static_cast<GUID*>(context) = *guid;
                      return TRUE;
                  },
                  &device),
              DS_OK);
    ASSERT_EQ(DirectSoundCreate8(&device, &m_pDevice, nullptr), DS_OK);
    IDirectSound8* other = nullptr;
    const GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&unknown, &other, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(DirectSoundEnumerateA(nullptr, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DeviceTest, SoundOffMeansNoDriver)
{
    setenv("KOVA_SOUND", "off", 1);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(m_pDevice, nullptr);
    std::vector<Entry> entries;
    ASSERT_EQ(DirectSoundEnumerateA(&bCollect, &entries), DS_OK);
    EXPECT_EQ(entries.size(), 1u);
}

TEST_F(DeviceTest, EaxEntryIsWithheldWhenSwitchedOff)
{
    DS_st_Machine machine;
    machine.m_eKind = DS_te_DeviceKind::Loopback;
    DS_fn_vSetMachine(machine);
    EXPECT_NE(DS_fn_pfnEaxDirectSoundCreate8(), nullptr);
    setenv("KOVA_SOUND_EAX", "0", 1);
    EXPECT_EQ(DS_fn_pfnEaxDirectSoundCreate8(), nullptr);
}

// A value of KOVA_SOUND or KOVA_SOUND_EAX that is none of the listed words
// is said once however often a device is made, with what is used instead.
TEST_F(DeviceTest, ABadSoundSwitchIsSaidOnceWithWhatIsUsedInstead)
{
    PLT_fn_vForgetSaidSwitchesForTest();
    kova_test::PltSaid oSaid("KOVA_");
    const std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    setenv("KOVA_SOUND", "garbage", 1);
    for (int i = 0; i < 3; ++i) {
        IDirectSound8* device = nullptr;
        EXPECT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DSERR_NODRIVER);
        EXPECT_EQ(device, nullptr);
    }
    unsetenv("KOVA_SOUND");
    DS_st_Machine machine;
    machine.m_eKind = DS_te_DeviceKind::Loopback;
    DS_fn_vSetMachine(machine);
    setenv("KOVA_SOUND_EAX", "no", 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(DS_fn_pfnEaxDirectSoundCreate8(), nullptr);
    ASSERT_EQ(aSaid.size(), 2u);
    EXPECT_EQ(aSaid[0], "KOVA_SOUND=garbage is none of openal, headless or off: no sound device\n");
    EXPECT_EQ(aSaid[1], "KOVA_SOUND_EAX=no is none of 0 or 1: EAX is offered\n");
}

TEST_F(DeviceTest, ForcedFailuresAreAnswered)
{
    DS_st_Machine machine;
    machine.m_eKind = DS_te_DeviceKind::Loopback;
    machine.m_hCreateDevice = DSERR_ALLOCATED;
    DS_fn_vSetMachine(machine);
    EXPECT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DSERR_ALLOCATED);
    EXPECT_EQ(m_pDevice, nullptr);

    machine.m_hCreateDevice = DS_OK;
    machine.m_hCreateBuffer = DSERR_OUTOFMEMORY;
    DS_fn_vSetMachine(machine);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
    WAVEFORMATEX format = stFormat(1, kRate);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 4096;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* buffer = nullptr;
    EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DSERR_OUTOFMEMORY);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(DirectSoundCreate8(nullptr, nullptr, nullptr), DSERR_INVALIDPARAM);
}

// Reads a 16-bit stereo WAV's data size, field by field.
u32 ulWavFrames(const char* szPath)
{
    std::FILE* file = std::fopen(szPath, "rb");
    if (!file)
        return 0;
    u8 header[44] = {};
    const size_t got = std::fread(header, 1, sizeof header, file);
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fclose(file);
    if (got != sizeof header || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 36, "data", 4) != 0)
        return 0;
    const u32 bytes = header[40] | header[41] << 8 | header[42] << 16 | static_cast<u32>(header[43]) << 24;
    EXPECT_EQ(static_cast<long>(bytes) + 44, length);
    return bytes / 4;
}

TEST_F(DeviceTest, HeadlessDeviceWritesAsMuchAsTheClockRan)
{
    // Named per process: two runs of this program at once would otherwise
    // write, measure and remove each other's file.
    const std::string path = ::testing::TempDir() + "dsound_headless_" + std::to_string(getpid()) + ".wav";
    std::remove(path.c_str());
    setenv("KOVA_SOUND", "headless", 1);
    setenv("KOVA_SOUND_WAV", path.c_str(), 1);
    // The clock runs from the device's making to its release: the wall time
    // is measured around both, so what a loaded machine adds on either side
    // is counted on both sides of the comparison.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
    IDirectSoundBuffer* buffer = pFilled(1, aswTone(kRate / 10, 440.0f, 8000.0f),
                                         DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_GETCURRENTPOSITION2);
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(buffer->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (IUnknown* object : m_apoObjects)
        object->Release();
    m_apoObjects.clear();
    m_pDevice->Release();
    m_pDevice = nullptr;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double seconds = ulWavFrames(path.c_str()) / static_cast<double>(kRate);
    // The clock thread renders what the wall clock says has passed, never
    // ahead of it; a loaded machine delays its chunks, so the lower bound only
    // says that the clock drove the writing at all.
    EXPECT_LE(seconds, elapsed + 0.05);
    EXPECT_GE(seconds, 0.5 * elapsed);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace DSoundTest

namespace DSoundTest {
namespace {

// Memory that runs out while a buffer is made, at any of its allocations,
// answers DSERR_OUTOFMEMORY with no buffer, and the device makes the next
// one as before.
TEST_F(DeviceTest, ABufferWhoseMemoryRunsOutAnswersOutOfMemory)
{
    vOpen(DS_te_DeviceKind::Loopback);
    for (long n : {0L, 1L, 2L, 3L, 5L, 8L, 20L}) {
        SCOPED_TRACE(n);
        WAVEFORMATEX format = stFormat(2, kRate);
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY;
        desc.dwBufferBytes = 65536;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = reinterpret_cast<IDirectSoundBuffer*>(1);
        kova_test::FailingAllocation oFail(n);
        const HRESULT hr = m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr);
        if (oFail.bDisarm()) {
            EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
            EXPECT_EQ(buffer, nullptr);
        } else {
            EXPECT_EQ(hr, DS_OK);
        }
        if (hr == DS_OK && buffer)
            buffer->Release();
        EXPECT_NE(pBuffer(2, kRate, 65536, 0), nullptr);
    }
}

// Memory that runs out while a device opens, at any of its allocations,
// answers DSERR_OUTOFMEMORY with no device and nothing of it left running;
// the next open succeeds.
TEST_F(DeviceTest, ADeviceWhoseMemoryRunsOutAnswersOutOfMemory)
{
    for (const char* kind : {"openal-loopback", "headless"}) {
        for (long n : {0L, 1L, 2L, 3L, 4L, 6L, 10L, 40L}) {
            SCOPED_TRACE(std::string(kind) + " allocation " + std::to_string(n));
            DS_st_Machine machine;
            machine.m_eKind = std::strcmp(kind, "headless") == 0 ? DS_te_DeviceKind::Headless
                                                                 : DS_te_DeviceKind::Loopback;
            DS_fn_vSetMachine(machine);
            IDirectSound8* device = reinterpret_cast<IDirectSound8*>(1);
            kova_test::FailingAllocation oFail(n);
            const HRESULT hr = DirectSoundCreate8(nullptr, &device, nullptr);
            if (oFail.bDisarm()) {
                EXPECT_EQ(hr, DSERR_OUTOFMEMORY);
                EXPECT_EQ(device, nullptr);
            } else {
                EXPECT_EQ(hr, DS_OK);
            }
            if (hr == DS_OK && device)
                device->Release();
            ASSERT_EQ(DirectSoundCreate8(nullptr, &device, nullptr), DS_OK);
            device->Release();
        }
    }
}

// A device whose mixing thread the system will not start does not open: it
// answers DSERR_OUTOFMEMORY, logged, instead of ending the program.
TEST_F(DeviceTest, ADeviceWhoseThreadCannotStartDoesNotOpen)
{
    setenv("KOVA_SOUND", "headless", 1);
    {
        kova_test::FailingThreadStart oRefuse;
        EXPECT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DSERR_OUTOFMEMORY);
    }
    EXPECT_EQ(m_pDevice, nullptr);
    ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
}

}  // namespace
}  // namespace DSoundTest
