/*
 * Keeps ready-made DirectSound buffers, sorted by frequency, channels and flags, so that a voice
 * can start without the device creating one. SND_fn_pCreateBufferPools fills the pools; getting a
 * buffer marks a free entry as used, or creates a loose buffer when none fits. Returning one
 * resets a pooled buffer for its next user and releases a loose one, so callers need not know
 * which kind they hold.
 */
#include "ExternLibs/Vusk/sound/vusk_ext/inc/rd_buffer_ex.h"
#include "ExternLibs/Vusk/common/src/rd_sound3d_internal.h"

#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

struct PoolKey {
    u32 m_ulFrequency;
    u32 m_ulChannels;
    u32 m_ulFlags;
};

// DirectSound does not allow 3D and pan control on one buffer, hence two sets of flags.
constexpr u32 kFlags3D = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
constexpr u32 kFlagsPan = DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
static_assert(kFlags3D == 0x80B0 && kFlagsPan == 0x80E0);

// A request must match all three values exactly. 3D appears with one channel only, because
// DirectSound places mono buffers in space.
constexpr PoolKey kKeys[] = {
    {48000, 1, kFlags3D}, {48000, 1, kFlagsPan}, {48000, 2, kFlagsPan}, {44100, 1, kFlags3D},
    {44100, 1, kFlagsPan}, {44100, 2, kFlagsPan}, {32000, 1, kFlags3D}, {32000, 1, kFlagsPan},
    {32000, 2, kFlagsPan}, {16000, 1, kFlags3D}, {16000, 1, kFlagsPan}, {16000, 2, kFlagsPan},
};
constexpr u32 kPoolCount = sizeof kKeys / sizeof kKeys[0];

struct PoolEntry {
    IDirectSoundBuffer* m_pBuffer;
    // Marks use, not ownership: the pool keeps its reference while a voice plays the buffer.
    bool m_bInUse;
};

// Only the tool lock's holder reaches the pools.
std::vector<PoolEntry> g_aPools[kPoolCount];
// True from the start of filling, so pools that were only partly filled still serve requests and
// can be destroyed.
bool g_bPools = false;

// Compares pointers across all the pools. The entry it gives is valid until its pool grows or is
// emptied.
PoolEntry* FindPooled(const IDirectSoundBuffer* pBuffer)
{
    if (g_bPools)
        for (std::vector<PoolEntry>& rPool : g_aPools)
            for (PoolEntry& rEntry : rPool)
                if (rEntry.m_pBuffer == pBuffer)
                    return &rEntry;
    return nullptr;
}

}  // namespace

IDirectSoundBuffer* SND_fn_pCreatePoolShapedBuffer(u32 ulFrequency, u32 ulChannels, u32 ulFlags)
{
    // Twenty stream blocks: the ring a stream buffer wraps on is exactly the buffer.
    return RD_fn_pCreateSoundBuffer(ulChannels, ulFrequency, ulFlags, 20 * RD_fn_ulStreamBlockBytes(ulFrequency, ulChannels));
}

// Bytes in 10 ms of 16-bit sound. At 44100 Hz in stereo that is 441 frames and 1764 bytes, which
// makes a pool buffer of twenty blocks 35280 bytes.
u32 RD_fn_ulStreamBlockBytes(u32 ulFrequency, u32 ulChannels)
{
    // Multiplied in 64 bits so that a high frequency cannot overflow, and held to one frame for
    // frequencies under 100 Hz.
    const u64 ullFrames = std::max<u64>(static_cast<u64>(ulFrequency) * 10 / 1000, 1);
    return static_cast<u32>(ullFrames * 2 * ulChannels);
}

IDirectSoundBuffer* RD_fn_pCreateSoundBuffer(u32 ulChannels, u32 ulFrequency, u32 ulFlags, u32 ulBytes)
{
    IDirectSound8* pDevice = RDSound3D::GetDSObject();
    if (!pDevice)
        return nullptr;
    WAVEFORMATEX stFormat = RD_fn_stPcmFormat(ulChannels, ulFrequency);
    DSBUFFERDESC stDesc = {};
    stDesc.dwSize = DS_C_ulBufferDescSize32;
    stDesc.dwFlags = ulFlags;
    stDesc.dwBufferBytes = ulBytes;
    stDesc.lpwfxFormat = &stFormat;
    // DirectSound accepts a 3D algorithm only for a buffer with 3D control; others must ask for
    // the default.
    stDesc.guid3DAlgorithm = ulFlags & DSBCAPS_CTRL3D ? DS3DALG_HRTF_FULL : DS3DALG_DEFAULT;
    IDirectSoundBuffer* pBuffer = nullptr;
    if (!SND_fn_bCheckDSResult(pDevice->CreateSoundBuffer(&stDesc, &pBuffer, nullptr), "CreateSoundBuffer"))
        return nullptr;
    return pBuffer;
}

// Makes ulVoices buffers for each key and stops at the first that fails, keeping those already
// made. If the pools exist it answers true without looking at ulVoices.
bool SND_fn_pCreateBufferPools(u32 ulVoices)
{
    if (g_bPools)
        return true;
    g_bPools = true;
    bool bAll = true;
    IDirectSoundBuffer* pBuffer = nullptr;
    try {
        for (u32 p = 0; p < kPoolCount && bAll; ++p)
            for (u32 v = 0; v < ulVoices && bAll; ++v) {
                pBuffer =
                    SND_fn_pCreatePoolShapedBuffer(kKeys[p].m_ulFrequency, kKeys[p].m_ulChannels, kKeys[p].m_ulFlags);
                if (pBuffer)
                    g_aPools[p].push_back({pBuffer, false});
                bAll = pBuffer != nullptr;
                // Once stored, the buffer belongs to the pool. Clearing the pointer means the
                // handler below releases only a buffer that push_back could not take.
                pBuffer = nullptr;
            }
    } catch (const std::bad_alloc&) {
        // The pools keep what they hold (a buffer they lack is made when it
        // is asked for); the one made for the full pool goes.
        if (pBuffer)
            pBuffer->Release();
        SND_fn_vReportOutOfMemory("buffer pools");
        return false;
    }
    return bAll;
}

bool SND_fn_bIsPooledBuffer(const IDirectSoundBuffer* pBuffer)
{
    return FindPooled(pBuffer) != nullptr;
}

bool SND_fn_bBufferPoolsExist()
{
    return g_bPools;
}

IDirectSoundBuffer* SND_fn_pGetPooledBuffer(u32 ulFrequency, u32 ulChannels, u32 ulFlags)
{
    if (g_bPools)
        for (u32 p = 0; p < kPoolCount; ++p) {
            if (kKeys[p].m_ulFrequency != ulFrequency || kKeys[p].m_ulChannels != ulChannels ||
                kKeys[p].m_ulFlags != ulFlags)
                continue;
            for (PoolEntry& rEntry : g_aPools[p])
                if (!rEntry.m_bInUse) {
                    rEntry.m_bInUse = true;
                    return rEntry.m_pBuffer;
                }
            // No two keys are alike, so when the matching pool is fully used there is no other to
            // search.
            break;
        }
    return SND_fn_pCreatePoolShapedBuffer(ulFrequency, ulChannels, ulFlags);
}

void SND_fn_vReturnPooledBuffer(IDirectSoundBuffer* pBuffer)
{
    if (!pBuffer)
        return;
    PoolEntry* pEntry = FindPooled(pBuffer);
    if (!pEntry) {
        // A loose buffer ends here with the caller's reference.
        pBuffer->Release();
        return;
    }
    // Leaves the buffer stopped, at full volume and at its start for the next voice. Failures are
    // reported, but the entry is freed all the same.
    SND_fn_bCheckDSResult(pBuffer->Stop(), "Stop");
    SND_fn_bCheckDSResult(pBuffer->SetVolume(0), "SetVolume");
    SND_fn_bCheckDSResult(pBuffer->SetCurrentPosition(0), "SetCurrentPosition");
    SND_fn_bCheckDSResult(pBuffer->SetPan(0), "SetPan");
    pEntry->m_bInUse = false;
}

void SND_fn_vDestroyBufferPools()
{
    for (std::vector<PoolEntry>& rPool : g_aPools) {
        // Entries are released whether in use or not, so voices should have returned theirs first.
        for (auto it = rPool.rbegin(); it != rPool.rend(); ++it)
            it->m_pBuffer->Release();
        // The room goes too: pools made again take it anew.
        std::vector<PoolEntry>().swap(rPool);
    }
    g_bPools = false;
}
