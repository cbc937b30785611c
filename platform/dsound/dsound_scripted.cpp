// The scripted device: no OpenAL; each buffer's cursors move only when the
// test steps its script, and every copy through a lock is recorded.
#include "platform/dsound/dsound_internal.h"

#include <utility>

namespace DSound {

namespace {

// Plays the part of an output device whose progress is decided by a list of play and write cursor
// pairs. The DS_fn functions reach a buffer's ScriptedVoice through bWithScripted, load pairs with
// vScript and use up one pair per bStep, called directly or from the pump, lock and unlock hooks
// once those are switched on. A step also adds the write cursor's advance to the buffer's
// m_ullTaken. Separately, vCopied collects copied bytes until astTake hands them out and empties
// the list.
class ScriptedVoice final : public Voice {
public:
    explicit ScriptedVoice(BufferState& oBuffer) : m_oBuffer(oBuffer) {}

    HRESULT hPlay(bool bLooping) override
    {
        m_bPlaying = true;
        m_bLooping = bLooping;
        return DS_OK;
    }
    void vStop() override { m_bPlaying = false; }
    bool bPlaying() override { return m_bPlaying; }
    bool bLooping() const override { return m_bLooping; }
    // A look at the count brings it up to what the device has queued: a
    // device mixing on a clock of its own may have queued more at every look.
    void vPump() override
    {
        if (m_bStepAtPumps)
            bStep();
    }
    void vStepAtPumps(bool bOn) { m_bStepAtPumps = bOn; }
    void vCursors(DWORD& ulPlay, DWORD& ulWrite) override
    {
        ulPlay = m_ulPlay;
        ulWrite = m_ulWrite;
    }
    void vSetPosition(DWORD) override {}
    void vApply() override {}
    void vCopied(DWORD ulOffset, DWORD ulBytes) override
    {
        // The bytes are taken out of the ring now, since later writes may replace them. They are
        // read as one straight run, so the range must not pass the ring's end.
        const u8* from = m_oBuffer.m_aucRing.data() + ulOffset;
        m_astCopies.push_back({ulOffset, std::vector<u8>(from, from + ulBytes)});
    }

    void vLocked() override
    {
        if (m_bStepAtLocks)
            bStep();
    }
    void vStepAtLocks(bool bOn) { m_bStepAtLocks = bOn; }
    void vUnlocking() override
    {
        if (m_bStepAtUnlocks)
            bStep();
    }
    void vStepAtUnlocks(bool bOn) { m_bStepAtUnlocks = bOn; }

    void vScript(const DWORD* pulPairs, u32 ulSteps)
    {
        // The pairs are copied, so the caller's array need not outlive the call. Loading restarts
        // at the first pair but leaves the cursors where they are until the next step.
        m_aulScript.assign(pulPairs, pulPairs + 2 * static_cast<size_t>(ulSteps));
        m_ulNext = 0;
    }
    bool bStep()
    {
        // A step needs a whole pair; once the script has run out, the cursors stay put.
        if (m_ulNext + 1 >= m_aulScript.size())
            return false;
        const u32 size = m_oBuffer.ulSize();
        const DWORD write = m_aulScript[m_ulNext + 1] % size;
        // This needs the old write cursor, so it has to come before the assignment below. In a
        // ring of 100 bytes, going from 80 to 20 adds 20 + 100 - 80 = 40; an unchanged cursor adds
        // 0, not a full lap.
        m_oBuffer.m_ullTaken += write >= m_ulWrite ? write - m_ulWrite : write + size - m_ulWrite;
        m_ulPlay = m_aulScript[m_ulNext] % size;
        m_ulWrite = write;
        m_ulNext += 2;
        return true;
    }
    std::vector<DS_st_Copy> astTake() { return std::exchange(m_astCopies, {}); }

private:
    // Held by reference, so the buffer state has to outlive its voice.
    BufferState& m_oBuffer;
    bool m_bPlaying = false;
    bool m_bLooping = false;
    DWORD m_ulPlay = 0;
    DWORD m_ulWrite = 0;
    bool m_bStepAtLocks = false;
    bool m_bStepAtUnlocks = false;
    bool m_bStepAtPumps = false;
    std::vector<DWORD> m_aulScript;
    size_t m_ulNext = 0;
    std::vector<DS_st_Copy> m_astCopies;
};

class ScriptedOutput final : public Output {
public:
    std::unique_ptr<Voice> poVoice(BufferState& oBuffer) override { return std::make_unique<ScriptedVoice>(oBuffer); }
    bool bEfx() const override { return false; }
};

template <class F> BOOL bWithScripted(IDirectSoundBuffer* pBuffer, F&& action)
{
    return bWithVoice(pBuffer, [&](Voice& voice) {
               // Null for a voice of another kind; the action is then not run and the caller gets
               // FALSE.
               auto* scripted = dynamic_cast<ScriptedVoice*>(&voice);
               return scripted && action(*scripted);
           })
               ? TRUE
               : FALSE;
}

}  // namespace

std::unique_ptr<Output> poOpenScriptedOutput()
{
    return std::make_unique<ScriptedOutput>();
}

}  // namespace DSound

BOOL DS_fn_bScriptCursors(IDirectSoundBuffer* pBuffer, const DWORD* pulPairs, u32 ulSteps)
{
    // A null list is accepted with zero steps, which leaves an empty script.
    if (!pulPairs && ulSteps)
        return FALSE;
    return DSound::bWithScripted(pBuffer, [&](DSound::ScriptedVoice& v) {
        v.vScript(pulPairs, ulSteps);
        return true;
    });
}

BOOL DS_fn_bStepScript(IDirectSoundBuffer* pBuffer)
{
    // FALSE can mean that there is no scripted voice or that the script has run out.
    return DSound::bWithScripted(pBuffer, [](DSound::ScriptedVoice& v) { return v.bStep(); });
}

BOOL DS_fn_bStepScriptAtLocks(IDirectSoundBuffer* pBuffer, BOOL bOn)
{
    return DSound::bWithScripted(pBuffer, [&](DSound::ScriptedVoice& v) {
        v.vStepAtLocks(bOn != FALSE);
        return true;
    });
}

BOOL DS_fn_bStepScriptAtUnlocks(IDirectSoundBuffer* pBuffer, BOOL bOn)
{
    return DSound::bWithScripted(pBuffer, [&](DSound::ScriptedVoice& v) {
        v.vStepAtUnlocks(bOn != FALSE);
        return true;
    });
}

BOOL DS_fn_bStepScriptAtCountLooks(IDirectSoundBuffer* pBuffer, BOOL bOn)
{
    return DSound::bWithScripted(pBuffer, [&](DSound::ScriptedVoice& v) {
        v.vStepAtPumps(bOn != FALSE);
        return true;
    });
}

std::vector<DS_st_Copy> DS_fn_astTakeCopies(IDirectSoundBuffer* pBuffer)
{
    std::vector<DS_st_Copy> copies;
    DSound::bWithScripted(pBuffer, [&](DSound::ScriptedVoice& v) {
        copies = v.astTake();
        return true;
    });
    return copies;
}
