/*
 * Sets up the device under test, supplies its input and reads its output as numbers. A test opens
 * a device with vOpen, makes buffers from sample vectors, pulls mixed stereo frames with
 * aswRender, and passes them to the RMS and zero-crossing measures. Buffers and queried interfaces
 * go into one shared list that TearDown empties of references before it lets go of the listener,
 * primary buffer and device, so tests must not release them themselves.
 */
#pragma once
// A device of the kind a test names, buffers filled from sample vectors, and
// the measures the tests take of what the loopback device mixed.
#include "platform/dsound/dsound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace DSoundTest {

constexpr u32 kRate = 44100;

inline WAVEFORMATEX stFormat(WORD uwChannels, DWORD ulRate)
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = uwChannels;
    format.nSamplesPerSec = ulRate;
    // Two bytes per 16-bit sample: stereo at 44100 Hz gives a block of 4 bytes and 176400 bytes
    // per second.
    format.nBlockAlign = static_cast<WORD>(uwChannels * 2);
    format.nAvgBytesPerSec = ulRate * format.nBlockAlign;
    format.wBitsPerSample = 16;
    return format;
}

// A sine of the given frequency and amplitude, as mono samples.
inline std::vector<s16> aswTone(u32 ulFrames, float fHz, float fAmplitude, u32 ulRate = kRate)
{
    std::vector<s16> samples(ulFrames);
    for (u32 i = 0; i < ulFrames; ++i)
        samples[i] = static_cast<s16>(std::lrint(fAmplitude * std::sin(2.0 * M_PI * fHz * i / ulRate)));
    return samples;
}

// One channel (0 left, 1 right) of interleaved stereo frames [ulFrom, ulTo).
inline double dRms(const std::vector<s16>& aswStereo, u32 ulChannel, u32 ulFrom, u32 ulTo)
{
    double sum = 0.0;
    for (u32 i = ulFrom; i < ulTo; ++i) {
        const double v = aswStereo[2 * i + ulChannel];
        sum += v * v;
    }
    // The range must hold at least one frame, since its length is the divisor.
    return std::sqrt(sum / (ulTo - ulFrom));
}

// Counts sign changes between neighbouring frames, with zero taken as positive. A sine crosses
// twice per cycle, so one second of 1 kHz gives about 2000. Starting at ulFrom + 1 keeps the
// earlier frame of each pair inside the range.
inline u32 ulZeroCrossings(const std::vector<s16>& aswStereo, u32 ulChannel, u32 ulFrom, u32 ulTo)
{
    u32 crossings = 0;
    for (u32 i = ulFrom + 1; i < ulTo; ++i) {
        const s16 a = aswStereo[2 * (i - 1) + ulChannel];
        const s16 b = aswStereo[2 * i + ulChannel];
        crossings += (a < 0 && b >= 0) || (a >= 0 && b < 0);
    }
    return crossings;
}

class DeviceFixture : public ::testing::Test {
protected:
    // Opens a device of the kind given, through the EAX entry when asked.
    void vOpen(DS_te_DeviceKind eKind, bool bEax = false, bool bOfferEfx = true)
    {
        DS_st_Machine machine;
        machine.m_eKind = eKind;
        machine.m_bOfferEfx = bOfferEfx;
        // Set before the create call, so that the device is opened under this configuration.
        DS_fn_vSetMachine(machine);
        if (bEax) {
            LPFNDIRECTSOUNDCREATE8 create = DS_fn_pfnEaxDirectSoundCreate8();
            // A failed ASSERT returns from vOpen only; a test body calling it directly runs on
            // unless it checks for the failure.
            ASSERT_NE(create, nullptr);
            ASSERT_EQ(create(nullptr, &m_pDevice, nullptr), DS_OK);
        } else {
            ASSERT_EQ(DirectSoundCreate8(nullptr, &m_pDevice, nullptr), DS_OK);
        }
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        // The listener interface is obtained from a primary buffer with 3D control; size and
        // format stay zero, as DirectSound demands for a primary buffer.
        desc.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
        ASSERT_EQ(m_pDevice->CreateSoundBuffer(&desc, &m_pPrimary, nullptr), DS_OK);
        ASSERT_EQ(m_pPrimary->QueryInterface(IID_IDirectSound3DListener8, reinterpret_cast<void**>(&m_pListener)),
                  DS_OK);
    }

    void TearDown() override
    {
        // The members and the list keep their old values afterwards, so a test calling TearDown
        // itself must null and clear them before the framework calls it again.
        for (IUnknown* object : m_apoObjects)
            object->Release();
        if (m_pListener)
            m_pListener->Release();
        if (m_pPrimary)
            m_pPrimary->Release();
        if (m_pDevice)
            m_pDevice->Release();
        // Puts the default machine back, so one test's device kind does not carry over to the
        // next.
        DS_fn_vSetMachine(DS_st_Machine());
    }

    IDirectSoundBuffer* pBuffer(WORD uwChannels, DWORD ulRate, DWORD ulBytes, DWORD ulFlags)
    {
        WAVEFORMATEX format = stFormat(uwChannels, ulRate);
        DSBUFFERDESC desc = {};
        desc.dwSize = sizeof desc;
        desc.dwFlags = ulFlags;
        desc.dwBufferBytes = ulBytes;
        desc.lpwfxFormat = &format;
        IDirectSoundBuffer* buffer = nullptr;
        EXPECT_EQ(m_pDevice->CreateSoundBuffer(&desc, &buffer, nullptr), DS_OK);
        // The list takes over the creation reference. On failure the caller gets null and has to
        // check for it.
        if (buffer)
            m_apoObjects.push_back(buffer);
        return buffer;
    }

    // A buffer holding exactly these samples (interleaved when stereo).
    IDirectSoundBuffer* pFilled(WORD uwChannels, const std::vector<s16>& aswSamples, DWORD ulFlags,
                                DWORD ulRate = kRate)
    {
        const DWORD bytes = static_cast<DWORD>(aswSamples.size() * 2);
        IDirectSoundBuffer* buffer = pBuffer(uwChannels, ulRate, bytes, ulFlags);
        if (buffer)
            vWrite(buffer, 0, aswSamples);
        return buffer;
    }

    static void vWrite(IDirectSoundBuffer* pBuffer, DWORD ulOffset, const std::vector<s16>& aswSamples)
    {
        void* part1 = nullptr;
        void* part2 = nullptr;
        DWORD bytes1 = 0;
        DWORD bytes2 = 0;
        const DWORD bytes = static_cast<DWORD>(aswSamples.size() * 2);
        ASSERT_EQ(pBuffer->Lock(ulOffset, bytes, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
        // A write running past the ring's end comes back in two parts: 4096 bytes at offset 67584
        // of a 69632-byte ring split into 2048 and 2048.
        std::memcpy(part1, aswSamples.data(), bytes1);
        if (part2)
            std::memcpy(part2, reinterpret_cast<const u8*>(aswSamples.data()) + bytes1, bytes2);
        ASSERT_EQ(pBuffer->Unlock(part1, bytes1, part2, bytes2), DS_OK);
    }

    template <class T> T* pQuery(IUnknown* pObject, const IID& iid)
    {
        T* interface = nullptr;
        EXPECT_EQ(pObject->QueryInterface(iid, reinterpret_cast<void**>(&interface)), DS_OK);
        // Put at the front, so the interface is released before the buffer it was queried from.
        if (interface)
            m_apoObjects.insert(m_apoObjects.begin(), interface);
        return interface;
    }

    static std::vector<s16> aswRender(u32 ulFrames)
    {
        // Two samples per frame, left then right.
        std::vector<s16> out(2 * static_cast<size_t>(ulFrames));
        EXPECT_EQ(DS_fn_lRenderLoopback(ulFrames, out.data()), static_cast<s32>(ulFrames));
        return out;
    }

    // DirectSound's own orientation: front +z, top +y, at the origin.
    void vPlaceListener()
    {
        DS3DLISTENER listener = {};
        listener.dwSize = sizeof listener;
        listener.vOrientFront = {0.0f, 0.0f, 1.0f};
        listener.vOrientTop = {0.0f, 1.0f, 0.0f};
        listener.flDistanceFactor = 1.0f;
        listener.flRolloffFactor = 1.0f;
        listener.flDopplerFactor = 1.0f;
        ASSERT_EQ(m_pListener->SetAllParameters(&listener, DS3D_IMMEDIATE), DS_OK);
    }

    IDirectSound8* m_pDevice = nullptr;
    IDirectSoundBuffer* m_pPrimary = nullptr;
    IDirectSound3DListener8* m_pListener = nullptr;
    std::vector<IUnknown*> m_apoObjects;  // released first, in order
};

}  // namespace DSoundTest
