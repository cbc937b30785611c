// Secondary buffers: the ring, its locks, play state and levels, the 3D
// settings and the property set, all on one object.
#include "platform/dsound/dsound_internal.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace DSound {

// Implements a 16-bit PCM secondary buffer as one object behind three COM interfaces, together
// with the listener and commit steps that walk a device's buffers and the free functions that
// reach past the interfaces. The object keeps levels, 3D settings and ring bytes in a BufferState,
// and a Voice made by the core's output turns that state into playback, so setters change the
// state first and then call vApply. Lock hands out a private copy of a region, and Unlock writes
// it into the ring and tells the voice which bytes changed. The core's mutex guards this shared
// state; it is not recursive, so code already holding it must use the lock-free helpers.
class SecondaryBuffer final : public IDirectSoundBuffer8, public IDirectSound3DBuffer8, public IKsPropertySet {
public:
    // Runs with the core's lock held by hNewSecondaryBuffer, because it adds to the core's buffer
    // list. The argument is moved from in the initializer, so the body must use m_poCore.
    SecondaryBuffer(std::shared_ptr<Core> poCore, const DSBUFFERDESC& stDesc, u32 ulBytes) : m_poCore(std::move(poCore))
    {
        m_oState.m_poCore = m_poCore.get();
        m_oState.m_ulFlags = stDesc.dwFlags;
        m_oState.m_stFormat = *stDesc.lpwfxFormat;
        // Only the fixed WAVEFORMATEX part is copied, so no extra format bytes follow it here.
        m_oState.m_stFormat.cbSize = 0;
        m_oState.m_aucRing.assign(ulBytes, 0);
        m_oState.m_ulFrequency = m_oState.m_stFormat.nSamplesPerSec;
        m_oState.m_pvInterface = static_cast<IDirectSoundBuffer8*>(this);
        // The voice is created from m_oState, so the flags, format, ring and frequency have to be
        // filled in before this call.
        m_poVoice = m_poCore->m_poOutput->poVoice(m_oState);
        // The list holds raw pointers that own nothing; Release takes this one out again before
        // the object is deleted.
        m_poCore->m_apoBuffers.push_back(this);
    }

    // IUnknown
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown and both buffer interfaces give the same pointer, which keeps COM identity:
        // asking any of the three interfaces for IUnknown yields one address.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectSoundBuffer) ||
            IsEqualGUID(riid, IID_IDirectSoundBuffer8))
            *object = static_cast<IDirectSoundBuffer8*>(this);
        else if (IsEqualGUID(riid, IID_IDirectSound3DBuffer8) && m_oState.b3D())
            *object = static_cast<IDirectSound3DBuffer8*>(this);
        else if (IsEqualGUID(riid, IID_IKsPropertySet))
            *object = static_cast<IKsPropertySet*>(this);
        else
            return E_NOINTERFACE;
        // The three bases share this one count, so a reference obtained through one interface may
        // be released through another.
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_oRefs.ulAdd(); }
    ULONG Release() override
    {
        const ULONG left = m_oRefs.ulDrop();
        if (left == 0) {
            // The mutex lives in the core, and deleting this object drops its own shared_ptr. The
            // local copy keeps the core, and so the mutex, alive until the lock has been released
            // and the deletion is over.
            std::shared_ptr<Core> poCore = m_poCore;
            {
                std::lock_guard<std::mutex> lock(poCore->m_oLock);
                // The voice is stopped and destroyed and the list entry removed under one lock, so
                // a commit or pump walking the list can't meet a buffer without a voice.
                m_poVoice->vStop();
                m_poVoice.reset();
                auto& list = poCore->m_apoBuffers;
                list.erase(std::remove(list.begin(), list.end(), this), list.end());
            }
            delete this;
        }
        return left;
    }

    // IDirectSoundBuffer
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        // The voice fills both values, while the caller may pass null for either, hence the
        // locals.
        DWORD play = 0;
        DWORD write = 0;
        m_poVoice->vCursors(play, write);
        if (playCursor)
            *playCursor = play;
        if (writeCursor)
            *writeCursor = write;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        DWORD bits = 0;
        if (m_poVoice->bPlaying()) {
            bits |= DSBSTATUS_PLAYING;
            if (m_poVoice->bLooping())
                bits |= DSBSTATUS_LOOPING;
        }
        if (m_bLost)
            bits |= DSBSTATUS_BUFFERLOST;
        // The hardware bit depends on two things: the buffer was not created with
        // DSBCAPS_LOCSOFTWARE, and the output reports bEfx.
        if (!(m_oState.m_ulFlags & DSBCAPS_LOCSOFTWARE) && m_poCore->m_poOutput->bEfx())
            bits |= DSBSTATUS_LOCHARDWARE;
        *status = bits;
        return DS_OK;
    }
    // Gives out one or two parts of a single contiguous copy. The outputs are cleared first, so a
    // failed call leaves null pointers and zero sizes. Several locks may be open at once, each
    // with its own entry in m_astLocks.
    HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                 DWORD flags) override
    {
        if (!part1 || !bytes1)
            return DSERR_INVALIDPARAM;
        *part1 = nullptr;
        *bytes1 = 0;
        if (part2)
            *part2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        // An injected failure is used up by one call and takes precedence over a lost buffer.
        if (m_hNextLock != DS_OK) {
            const HRESULT hr = m_hNextLock;
            m_hNextLock = DS_OK;
            return hr;
        }
        if (m_bLost)
            return DSERR_BUFFERLOST;
        const u32 size = m_oState.ulSize();
        if (flags & DSBLOCK_FROMWRITECURSOR) {
            DWORD play = 0;
            // The write cursor replaces the caller's offset; the play cursor is not needed.
            m_poVoice->vCursors(play, offset);
        } else {
            m_poVoice->vPump();
        }
        // Only the length is overridden. With a 1000-byte ring and offset 900, the lock still
        // starts at 900 and wraps round to cover all 1000 bytes.
        if (flags & DSBLOCK_ENTIREBUFFER)
            bytes = size;
        // Refusing an offset at or past the end also keeps size - offset below from underflowing.
        if (offset >= size || bytes == 0 || bytes > size)
            return DSERR_INVALIDPARAM;
        // With a 1000-byte ring, offset 900 and 300 bytes, first is 100 and the other 200 bytes
        // come from the start of the ring.
        const u32 first = std::min<u32>(bytes, size - offset);
        // A region that wraps can't be described without the second pair, so the lock is refused
        // before anything is recorded.
        if (first < bytes && (!part2 || !bytes2))
            return DSERR_INVALIDPARAM;
        // The writer gets a copy of the region: the output's thread keeps
        // playing the ring while the writer fills it, and sees the new bytes
        // only once Unlock hands them over under the device's lock.
        PendingLock pending;
        pending.m_ulOffset = offset;
        pending.m_ulFirst = first;
        try {
            pending.m_aucBytes.resize(bytes);
            // Moving a PendingLock keeps its heap block, so pointers given out by earlier locks
            // stay valid when m_astLocks grows or an entry is erased.
            m_astLocks.push_back(std::move(pending));
        } catch (const std::bad_alloc&) {
            return DSERR_OUTOFMEMORY;
        }
        std::vector<u8>& copy = m_astLocks.back().m_aucBytes;
        const u8* ring = m_oState.m_aucRing.data();
        std::copy(ring + offset, ring + offset + first, copy.begin());
        // Copies nothing when the region does not wrap, since bytes - first is then 0.
        std::copy(ring, ring + (bytes - first), copy.begin() + first);
        *part1 = copy.data();
        *bytes1 = first;
        if (first < bytes) {
            *part2 = copy.data() + first;
            *bytes2 = bytes - first;
        }
        m_poVoice->vLocked();
        return DS_OK;
    }
    HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        // No u64 exceeds the all-ones limit, so a plain Unlock is never turned down for being
        // late.
        return hUnlockHeld(part1, bytes1, part2, bytes2, ~u64(0));
    }
    // Unlock with the core's lock held: the copy is handed over only while
    // the device has taken no more than ullTakenAtMost of the count, else it
    // is dropped, the ring left as it was (S_FALSE).
    HRESULT hUnlockHeld(void* part1, DWORD bytes1, void* part2, DWORD bytes2, u64 ullTakenAtMost)
    {
        // Either part may be null, so whichever is present identifies the lock. The pointer may
        // lie anywhere inside the copy, not just at its start.
        const void* named = part1 ? part1 : part2;
        auto it = std::find_if(m_astLocks.begin(), m_astLocks.end(), [&](const PendingLock& l) {
            const u8* begin = l.m_aucBytes.data();
            return named >= static_cast<const void*>(begin) &&
                   named < static_cast<const void*>(begin + l.m_aucBytes.size());
        });
        // A call with null parts and zero sizes matches no lock and succeeds as a no-op; it closes
        // nothing.
        if (it == m_astLocks.end())
            return (part1 || part2 || bytes1 || bytes2) ? DSERR_INVALIDPARAM : DS_OK;
        const PendingLock& l = *it;
        const u8* begin = l.m_aucBytes.data();
        const u32 size = static_cast<u32>(l.m_aucBytes.size());
        // Each part lies inside the part of the lock it came from.
        auto inside = [&](const void* part, DWORD partBytes, u32 from, u32 to) {
            if (!part)
                return partBytes == 0;
            const u8* p = static_cast<const u8*>(part);
            // A part may begin exactly at the end of its range, but then only with zero bytes. The
            // size is compared with the space left rather than added to p, so a huge count can't
            // overflow.
            return p >= begin + from && p <= begin + to && partBytes <= static_cast<u32>(begin + to - p);
        };
        if (!inside(part1, bytes1, 0, l.m_ulFirst) || !inside(part2, bytes2, l.m_ulFirst, size))
            return DSERR_INVALIDPARAM;
        // Called before the count is compared and before the ring is written, and skipped when no
        // bytes are being handed over.
        if ((part1 && bytes1) || (part2 && bytes2))
            m_poVoice->vUnlocking();
        // An equal count still passes. With a limit of 4096, a count of 4096 lets the copy through
        // and 4097 drops it.
        if (m_oState.m_ullTaken > ullTakenAtMost) {
            m_astLocks.erase(it);
            return S_FALSE;
        }
        u8* ring = m_oState.m_aucRing.data();
        const u32 ringSize = m_oState.ulSize();
        if (part1 && bytes1) {
            // The distance into the copy is added to the lock's offset: a lock at 900 with part1
            // 40 bytes into the copy writes at ring byte 940.
            const u32 at = (l.m_ulOffset + static_cast<u32>(static_cast<const u8*>(part1) - begin)) % ringSize;
            std::copy_n(static_cast<const u8*>(part1), bytes1, ring + at);
            m_poVoice->vCopied(at, bytes1);
        }
        if (part2 && bytes2) {
            // Part two starts at m_ulFirst in the copy and at byte 0 in the ring. With m_ulFirst
            // 100, a pointer 130 bytes into the copy writes at ring byte 30.
            const u32 at = static_cast<u32>(static_cast<const u8*>(part2) - begin) - l.m_ulFirst;
            std::copy_n(static_cast<const u8*>(part2), bytes2, ring + at);
            m_poVoice->vCopied(at, bytes2);
        }
        // Frees the copy, so the pointers from Lock are dead from here on; l and begin refer to it
        // too and must not be used afterwards.
        m_astLocks.erase(it);
        return DS_OK;
    }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        if (m_bLost)
            return DSERR_BUFFERLOST;
        const HRESULT hr = m_poVoice->hPlay((flags & DSBPLAY_LOOPING) != 0);
        if (FAILED(hr))
            return hr;
        // The voice has already started by now. The code returned is a success code, given once,
        // so callers testing with FAILED carry on as normal.
        if (m_bNoVirtualization) {
            m_bNoVirtualization = false;
            return DS_NO_VIRTUALIZATION;
        }
        return hr;
    }
    HRESULT Stop() override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        m_poVoice->vStop();
        return DS_OK;
    }
    HRESULT SetCurrentPosition(DWORD position) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        if (position >= m_oState.ulSize())
            return DSERR_INVALIDPARAM;
        // Rounds down to a whole frame so that playback can't start between channels or inside a
        // sample: with 4-byte frames, 1003 becomes 1000.
        m_poVoice->vSetPosition(position - position % m_oState.ulBlockAlign());
        // A mark set through the filled-to functions belongs to the old run of playback, so a seek
        // cancels it.
        m_oState.m_bFilledMark = false;
        return DS_OK;
    }
    // The format is fixed at creation; DirectSound lets SetFormat change only the primary buffer.
    HRESULT SetFormat(const WAVEFORMATEX*) override { return DSERR_INVALIDCALL; }
    HRESULT SetVolume(LONG volume) override
    {
        if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX)
            return DSERR_INVALIDPARAM;
        return hSetLevel(DSBCAPS_CTRLVOLUME, [&] { m_oState.m_lVolume = volume; });
    }
    HRESULT SetPan(LONG pan) override
    {
        if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT)
            return DSERR_INVALIDPARAM;
        return hSetLevel(DSBCAPS_CTRLPAN, [&] { m_oState.m_lPan = pan; });
    }
    HRESULT SetFrequency(DWORD frequency) override
    {
        // DSBFREQUENCY_ORIGINAL is 0 and would fail the minimum below, so it is replaced by the
        // creation rate before the range check.
        if (frequency == DSBFREQUENCY_ORIGINAL)
            frequency = m_oState.m_stFormat.nSamplesPerSec;
        if (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)
            return DSERR_INVALIDPARAM;
        return hSetLevel(DSBCAPS_CTRLFREQUENCY, [&] { m_oState.m_ulFrequency = frequency; });
    }
    HRESULT Restore() override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        // Clears only the flag; the ring bytes and the voice are left as they are.
        m_bLost = false;
        return DS_OK;
    }
    HRESULT AcquireResources(DWORD, DWORD effects, DWORD* results) override
    {
        if (effects && !results)
            return DSERR_INVALIDPARAM;
        return DS_OK;
    }

    // IDirectSound3DBuffer8
    HRESULT SetMode(DWORD mode, DWORD apply) override
    {
        if (mode > DS3DMODE_DISABLE)
            return DSERR_INVALIDPARAM;
        return hSet3D(apply, [&](Source3D& s) { s.ulMode = mode; });
    }
    HRESULT SetMinDistance(D3DVALUE distance, DWORD apply) override
    {
        // Written as a negated comparison so that NaN is refused along with zero and negative
        // values.
        if (!(distance > 0.0f))
            return DSERR_INVALIDPARAM;
        return hSet3D(apply, [&](Source3D& s) { s.fMinDistance = distance; });
    }
    HRESULT SetMaxDistance(D3DVALUE distance, DWORD apply) override
    {
        if (!(distance > 0.0f))
            return DSERR_INVALIDPARAM;
        return hSet3D(apply, [&](Source3D& s) { s.fMaxDistance = distance; });
    }
    HRESULT SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return hSet3D(apply, [&](Source3D& s) { s.vPosition = {x, y, z}; });
    }
    HRESULT SetVelocity(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override
    {
        return hSet3D(apply, [&](Source3D& s) { s.vVelocity = {x, y, z}; });
    }

    // IKsPropertySet
    HRESULT Get(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataBytes, ULONG* bytesReturned) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        return hEaxGet(*m_poCore, m_oState, set, id, data, dataBytes, bytesReturned);
    }
    HRESULT Set(REFGUID set, ULONG id, void*, ULONG, void* data, ULONG dataBytes) override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        return hEaxSet(*m_poCore, m_oState, *m_poVoice, set, id, data, dataBytes);
    }
    HRESULT QuerySupport(REFGUID set, ULONG id, ULONG* support) override
    {
        return hEaxQuerySupport(*m_poCore, set, id, support);
    }

    // Test hooks and the device's commit; the lock is held by the caller.
    void vFailNextLock(HRESULT hr) { m_hNextLock = hr; }
    const BufferState& roState() const { return m_oState; }
    BufferState& oState() { return m_oState; }
    void vLose() { m_bLost = true; }
    bool bLost() const { return m_bLost; }
    void vNoVirtualizationOnNextPlay() { m_bNoVirtualization = true; }
    void vRiseOnNextPlay() { m_poVoice->vRiseOnNextPlay(); }
    void vFallIntoTheEnd(bool bFall) { m_poVoice->vFallIntoTheEnd(bFall); }
    // Called for each buffer by Core::vCommit. Buffers without deferred changes return early, and
    // the pending flag is cleared so that one deferral is applied once.
    void vCommitDeferred()
    {
        if (!m_oState.m_bPending)
            return;
        m_oState.m_stApplied = m_oState.m_stPending;
        m_oState.m_bPending = false;
        m_poVoice->vApply();
    }
    Voice& oVoice() { return *m_poVoice; }
    Core& oCore() { return *m_poCore; }

private:
    // Private, so that outside code can't delete the object or put it on the stack; its life ends
    // in Release.
    ~SecondaryBuffer() = default;

    // Shared path of the volume, pan and frequency setters. The callers check the range first, so
    // an out-of-range value gives DSERR_INVALIDPARAM even when the control flag is absent.
    template <class F> HRESULT hSetLevel(DWORD ulControl, F&& set)
    {
        if (!(m_oState.m_ulFlags & ulControl))
            return DSERR_CONTROLUNAVAIL;
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        set();
        m_poVoice->vApply();
        return DS_OK;
    }

    // An immediate change also lands in the pending settings, so that a later
    // commit does not take it back.
    template <class F> HRESULT hSet3D(DWORD apply, F&& set)
    {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        // With nothing deferred, the pending copy may be stale, so it is refreshed before one
        // field is changed. While a deferral is open it is kept, so successive deferred calls add
        // up.
        if (!m_oState.m_bPending)
            m_oState.m_stPending = m_oState.m_stApplied;
        set(m_oState.m_stPending);
        if (apply == DS3D_DEFERRED) {
            // The voice is not told yet; m_stApplied stays as it was until vCommitDeferred copies
            // the whole pending set over.
            m_oState.m_bPending = true;
            return DS_OK;
        }
        set(m_oState.m_stApplied);
        m_poVoice->vApply();
        return DS_OK;
    }

    // A region handed out by Lock and not yet unlocked.
    struct PendingLock {
        u32 m_ulOffset = 0;
        u32 m_ulFirst = 0;  // bytes up to the end of the ring; the rest from its start
        std::vector<u8> m_aucBytes;
    };

    RefCount m_oRefs;
    std::shared_ptr<Core> m_poCore;
    BufferState m_oState;
    std::unique_ptr<Voice> m_poVoice;
    // DS_OK means that no failure is waiting to be injected.
    HRESULT m_hNextLock = DS_OK;
    bool m_bLost = false;
    bool m_bNoVirtualization = false;
    // Entries leave when their region is unlocked; a lock that is never unlocked keeps its copy
    // until the buffer is destroyed.
    std::vector<PendingLock> m_astLocks;
};


// Takes no lock itself, so the caller must hold m_oLock. The listener and the buffers change
// between vBeginBatch and vEndBatch, grouping one commit's changes for the output.
void Core::vCommit()
{
    m_poOutput->vBeginBatch();
    if (m_bListenerPending) {
        m_stListener = m_stPendingListener;
        m_bListenerPending = false;
        vApplyListener();
    }
    for (SecondaryBuffer* buffer : m_apoBuffers)
        buffer->vCommitDeferred();
    m_poOutput->vEndBatch();
}

void Core::vApplyListener()
{
    m_poOutput->vApplyListener(m_stListener);
    // Every voice is applied again after the listener changes, even when its own buffer's settings
    // did not.
    for (SecondaryBuffer* buffer : m_apoBuffers)
        buffer->oVoice().vApply();
}

void Core::vPumpAll()
{
    for (SecondaryBuffer* buffer : m_apoBuffers)
        buffer->oVoice().vPump();
}

// Checks the description, then builds the buffer under the core's lock. *ppBuffer is written only
// on success.
HRESULT hNewSecondaryBuffer(std::shared_ptr<Core> poCore, const DSBUFFERDESC& stDesc, IDirectSoundBuffer** ppBuffer)
{
    const WAVEFORMATEX* format = stDesc.lpwfxFormat;
    if (!format)
        return DSERR_INVALIDPARAM;
    // Accepts 16-bit mono or stereo PCM whose block align agrees with the channel count, 2 or 4
    // bytes; the rounding and offset arithmetic elsewhere relies on that.
    if (format->wFormatTag != WAVE_FORMAT_PCM || format->wBitsPerSample != 16 || format->nChannels < 1 ||
        format->nChannels > 2 || format->nBlockAlign != format->nChannels * 2 ||
        format->nSamplesPerSec < DSBFREQUENCY_MIN || format->nSamplesPerSec > DSBFREQUENCY_MAX)
        return DSERR_BADFORMAT;
    // A 3D buffer is mono and has no pan control.
    if ((stDesc.dwFlags & DSBCAPS_CTRL3D) && (format->nChannels != 1 || (stDesc.dwFlags & DSBCAPS_CTRLPAN)))
        return DSERR_INVALIDPARAM;
    constexpr DWORD kMaxBytes = 0x0FFFFFFF;
    // Sizes are taken down to whole frames.
    const u32 bytes = stDesc.dwBufferBytes - stDesc.dwBufferBytes % format->nBlockAlign;
    // The minimum applies to the rounded size and the maximum to the size asked for. A stereo
    // request of 1003 bytes becomes 1000, while one of 3 bytes becomes 0 and is refused.
    if (bytes < 4 || stDesc.dwBufferBytes > kMaxBytes)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(poCore->m_oLock);
    auto* buffer = new (std::nothrow) SecondaryBuffer(poCore, stDesc, bytes);
    if (!buffer)
        return DSERR_OUTOFMEMORY;
    *ppBuffer = static_cast<IDirectSoundBuffer8*>(buffer);
    return DS_OK;
}

namespace {

// Runs action with the core's lock held, so it must not call interface methods that take the lock,
// such as Stop or Lock. A null pointer or an object of another class fails the cast and gives
// FALSE.
template <class F> BOOL bWithBuffer(IDirectSoundBuffer* pBuffer, F&& action)
{
    auto* buffer = dynamic_cast<SecondaryBuffer*>(pBuffer);
    if (!buffer)
        return FALSE;
    std::lock_guard<std::mutex> lock(buffer->oCore().m_oLock);
    return action(*buffer) ? TRUE : FALSE;
}

}  // namespace

// Exposes the voice without exposing SecondaryBuffer. False means either that the buffer was not
// one of ours or that action itself returned false.
bool bWithVoice(IDirectSoundBuffer* pBuffer, const std::function<bool(Voice&)>& action)
{
    return bWithBuffer(pBuffer, [&](SecondaryBuffer& b) { return action(b.oVoice()); }) == TRUE;
}

}  // namespace DSound

using DSound::SecondaryBuffer;

BOOL DS_fn_bFailNextLock(IDirectSoundBuffer* pBuffer, HRESULT hResult)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.vFailNextLock(hResult);
        return true;
    });
}

BOOL DS_fn_bGetBufferLevels(IDirectSoundBuffer* pBuffer, DS_st_BufferLevels* pstLevels)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        const DSound::BufferState& rState = b.roState();
        // Deferred 3D settings are reported as soon as they are set, before a commit makes them
        // take effect.
        const DSound::Source3D& rSource = rState.m_bPending ? rState.m_stPending : rState.m_stApplied;
        *pstLevels = {rState.m_lVolume, rState.m_lPan, rState.m_ulFrequency, rSource.vPosition, rSource.vVelocity,
                      rSource.fMinDistance, rSource.fMaxDistance, rSource.ulMode};
        return true;
    });
}

BOOL DS_fn_bGetTakenBytes(IDirectSoundBuffer* pBuffer, u64* pullTaken)
{
    if (!pullTaken)
        return FALSE;
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        // Brings the count up to what the device has queued by now.
        b.oVoice().vPump();
        *pullTaken = b.roState().m_ullTaken;
        return true;
    });
}

// Unlocks only if the device has not gone past ullTakenAtMost; S_FALSE tells the caller that the
// copy was dropped. It does its own cast and locking because bWithBuffer can return only a BOOL.
HRESULT DS_fn_hUnlockAheadOfDevice(IDirectSoundBuffer* pBuffer, void* pPart1, DWORD ulBytes1, void* pPart2,
                                   DWORD ulBytes2, u64 ullTakenAtMost)
{
    auto* buffer = dynamic_cast<SecondaryBuffer*>(pBuffer);
    if (!buffer)
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(buffer->oCore().m_oLock);
    return buffer->hUnlockHeld(pPart1, ulBytes1, pPart2, ulBytes2, ullTakenAtMost);
}

BOOL DS_fn_bExtendFilledTo(IDirectSoundBuffer* pBuffer, u64 ullFrom, u64 ullFilledTo)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        DSound::BufferState& rState = b.oState();
        // Checked under the same lock as the update, so the count can't move in between. A count
        // equal to ullFrom is still in time; beyond it, FALSE is returned and the old mark stays.
        if (rState.m_ullTaken > ullFrom)
            return false;
        rState.m_ullFilledTo = ullFilledTo;
        rState.m_bFilledMark = true;
        return true;
    });
}

// Sets the mark whatever the device has taken so far, unlike DS_fn_bExtendFilledTo.
BOOL DS_fn_bSetFilledTo(IDirectSoundBuffer* pBuffer, u64 ullFilledTo)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.oState().m_ullFilledTo = ullFilledTo;
        b.oState().m_bFilledMark = true;
        return true;
    });
}

// Only raises the flag and does not stop the voice. Lock and Play then fail with DSERR_BUFFERLOST,
// and GetStatus reports the loss, until Restore.
BOOL DS_fn_bLoseBuffer(IDirectSoundBuffer* pBuffer)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.vLose();
        return true;
    });
}

BOOL DS_fn_bNoVirtualizationOnNextPlay(IDirectSoundBuffer* pBuffer)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.vNoVirtualizationOnNextPlay();
        return true;
    });
}

BOOL DS_fn_bRiseOnNextPlay(IDirectSoundBuffer* pBuffer)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.vRiseOnNextPlay();
        return true;
    });
}

BOOL DS_fn_bFallIntoTheEnd(IDirectSoundBuffer* pBuffer, BOOL bFall)
{
    return DSound::bWithBuffer(pBuffer, [&](SecondaryBuffer& b) {
        b.vFallIntoTheEnd(bFall != FALSE);
        return true;
    });
}

// One output source can carry both buffers only when they mix alike.
static bool bOneSourceCarries(const DSound::BufferState& rFrom, const DSound::BufferState& rTo)
{
    return rFrom.m_stFormat.nChannels == rTo.m_stFormat.nChannels &&
           rFrom.m_stFormat.nSamplesPerSec == rTo.m_stFormat.nSamplesPerSec && rFrom.b3D() == rTo.b3D();
}

HRESULT DS_fn_hContinueOn(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFromOffset, DWORD ulToOffset,
                          DWORD ulFlags)
{
    // The all-ones limit can't be exceeded by any count, so the hand-over carries no deadline.
    return DS_fn_hContinueOnAheadOfDevice(pFrom, pTo, ulFromOffset, ulToOffset, ulFlags, ~u64{0});
}

HRESULT DS_fn_hContinueOnAheadOfDevice(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFromOffset,
                                       DWORD ulToOffset, DWORD ulFlags, u64 ullTakenAtMost)
{
    auto* from = dynamic_cast<SecondaryBuffer*>(pFrom);
    auto* to = dynamic_cast<SecondaryBuffer*>(pTo);
    // Both buffers must belong to one core, since a single lock has to cover them both. They must
    // also differ, as a buffer can't be handed over to itself.
    if (!from || !to || from == to || &from->oCore() != &to->oCore())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(from->oCore().m_oLock);
    const DSound::BufferState& rFrom = from->roState();
    const DSound::BufferState& rTo = to->roState();
    // One alignment serves both offsets: creation allows only 16-bit samples, and the channel
    // counts are required to match.
    const u32 align = rTo.ulBlockAlign();
    // The source offset may equal the ring size, meaning its very end, whereas the target offset
    // must name a byte inside its ring. With two 1000-byte rings, 1000 is valid for the source but
    // not for the target.
    if (!bOneSourceCarries(rFrom, rTo) || ulFromOffset > rFrom.ulSize() || ulToOffset >= rTo.ulSize() ||
        ulFromOffset % align || ulToOffset % align)
        return DSERR_INVALIDPARAM;
    if (to->bLost())
        return DSERR_BUFFERLOST;
    return from->oVoice().hHandOver(to->oVoice(), ulFromOffset, ulToOffset, (ulFlags & DSBPLAY_LOOPING) != 0,
                                    ullTakenAtMost);
}

// Takes no offsets, unlike DS_fn_hContinueOn, but makes the same demands on the pair: one core,
// two distinct buffers, matching formats and a target that is not lost.
HRESULT DS_fn_hFollowOn(IDirectSoundBuffer* pFrom, IDirectSoundBuffer* pTo, DWORD ulFlags)
{
    auto* from = dynamic_cast<SecondaryBuffer*>(pFrom);
    auto* to = dynamic_cast<SecondaryBuffer*>(pTo);
    if (!from || !to || from == to || &from->oCore() != &to->oCore())
        return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lock(from->oCore().m_oLock);
    if (!bOneSourceCarries(from->roState(), to->roState()))
        return DSERR_INVALIDPARAM;
    if (to->bLost())
        return DSERR_BUFFERLOST;
    return from->oVoice().hFollowOn(to->oVoice(), (ulFlags & DSBPLAY_LOOPING) != 0);
}
