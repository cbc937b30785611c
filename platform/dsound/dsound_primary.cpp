// The primary buffer: the device's format and, with 3D control, the listener.
#include "platform/dsound/dsound_internal.h"

#include <new>

namespace DSound {

namespace {

// Stands in for the primary buffer without holding any samples: cursor, status and playback calls
// get fixed answers, while the listener calls do real work. Those go through hSet, which edits two
// listener copies in the shared Core, one in force and one pending, and CommitDeferredSettings has
// the Core commit under the same lock. The object deletes itself when its last reference is
// dropped, and its shared_ptr holds on to the Core until then.
class PrimaryBuffer final : public IDirectSoundBuffer, public IDirectSound3DListener8 {
public:
    PrimaryBuffer(std::shared_ptr<Core> poCore, DWORD ulFlags) : m_poCore(std::move(poCore)), m_ulFlags(ulFlags) {}

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        // IUnknown is answered with the IDirectSoundBuffer base whichever interface was asked,
        // because the class inherits IUnknown twice and COM compares objects by that pointer.
        if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IDirectSoundBuffer))
            *object = static_cast<IDirectSoundBuffer*>(this);
        else if (IsEqualGUID(riid, IID_IDirectSound3DListener8) && (m_ulFlags & DSBCAPS_CTRL3D))
            *object = static_cast<IDirectSound3DListener8*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_oRefs.ulAdd(); }
    ULONG Release() override
    {
        // The count is kept in a local because m_oRefs is gone once the object deletes itself.
        const ULONG left = m_oRefs.ulDrop();
        if (left == 0)
            delete this;
        return left;
    }

    // The device mixes on its own; the primary buffer only looks like one.
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override
    {
        if (playCursor)
            *playCursor = 0;
        if (writeCursor)
            *writeCursor = 0;
        return DS_OK;
    }
    HRESULT GetStatus(DWORD* status) override
    {
        if (!status)
            return DSERR_INVALIDPARAM;
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    HRESULT Lock(DWORD, DWORD, void**, DWORD*, void**, DWORD*, DWORD) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT Unlock(void*, DWORD, void*, DWORD) override { return DSERR_INVALIDCALL; }
    HRESULT Play(DWORD, DWORD, DWORD flags) override
    {
        // A one-shot play is refused, in line with GetStatus, which reports looping playback
        // whether or not Play or Stop was called.
        return (flags & DSBPLAY_LOOPING) ? DS_OK : DSERR_INVALIDPARAM;
    }
    HRESULT Stop() override { return DS_OK; }
    HRESULT SetCurrentPosition(DWORD) override { return DSERR_INVALIDCALL; }
    // The output mixes at its own rate; the format is checked and kept.
    HRESULT SetFormat(const WAVEFORMATEX* format) override
    {
        if (!format)
            return DSERR_INVALIDPARAM;
        // 16-bit stereo PCM passes; 24-bit samples or six channels give DSERR_BADFORMAT and leave
        // the stored format as it was.
        if (format->wFormatTag != WAVE_FORMAT_PCM || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) ||
            format->nChannels < 1 || format->nChannels > 2)
            return DSERR_BADFORMAT;
        m_stFormat = *format;
        return DS_OK;
    }
    HRESULT SetVolume(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetPan(LONG) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT SetFrequency(DWORD) override { return DSERR_CONTROLUNAVAIL; }
    HRESULT Restore() override { return DS_OK; }

    HRESULT SetAllParameters(const DS3DLISTENER* listener, DWORD apply) override
    {
        // The checks come before hSet, so a refused listener changes neither copy. Writing the
        // distance test as a negation turns away NaN along with zero and negative values.
        if (!listener || listener->dwSize != sizeof(DS3DLISTENER) || !(listener->flDistanceFactor > 0.0f) ||
            listener->flRolloffFactor < 0.0f || listener->flRolloffFactor > 10.0f ||
            listener->flDopplerFactor < DS3D_MINDOPPLERFACTOR || listener->flDopplerFactor > DS3D_MAXDOPPLERFACTOR)
            return DSERR_INVALIDPARAM;
        return hSet(apply, [&](DS3DLISTENER& l) { l = *listener; });
    }
    HRESULT SetDopplerFactor(D3DVALUE factor, DWORD apply) override
    {
        if (factor < DS3D_MINDOPPLERFACTOR || factor > DS3D_MAXDOPPLERFACTOR)
            return DSERR_INVALIDPARAM;
        return hSet(apply, [&](DS3DLISTENER& l) { l.flDopplerFactor = factor; });
    }
    HRESULT CommitDeferredSettings() override
    {
        std::lock_guard<std::mutex> lock(m_poCore->m_oLock);
        m_poCore->vCommit();
        return DS_OK;
    }

private:
    ~PrimaryBuffer() = default;

    // As for a buffer's 3D settings: an immediate change also lands in the
    // pending listener.
    template <class F> HRESULT hSet(DWORD apply, F&& set)
    {
        if (apply != DS3D_IMMEDIATE && apply != DS3D_DEFERRED)
            return DSERR_INVALIDPARAM;
        Core& core = *m_poCore;
        std::lock_guard<std::mutex> lock(core.m_oLock);
        // With nothing pending, the pending copy may be out of date, so it starts from the
        // listener in force; otherwise earlier deferred changes are kept. If a rolloff of 2 is
        // pending and a Doppler factor of 3 is then set at once, the pending copy holds both,
        // while the one in force gains only the 3.
        if (!core.m_bListenerPending)
            core.m_stPendingListener = core.m_stListener;
        set(core.m_stPendingListener);
        if (apply == DS3D_DEFERRED) {
            core.m_bListenerPending = true;
            return DS_OK;
        }
        set(core.m_stListener);
        core.vApplyListener();
        return DS_OK;
    }

    RefCount m_oRefs;
    std::shared_ptr<Core> m_poCore;
    DWORD m_ulFlags;
    WAVEFORMATEX m_stFormat = {};
};

}  // namespace

IDirectSoundBuffer* poNewPrimaryBuffer(std::shared_ptr<Core> poCore, DWORD ulFlags)
{
    // Gives null when the allocation fails, so the caller has to check.
    return new (std::nothrow) PrimaryBuffer(std::move(poCore), ulFlags);
}

}  // namespace DSound
