/*
 * Serves a string as a decoder's input, with scripted answers and sizes. A read first settles its
 * cap (the size asked, the most per read, a queued answer, then a queued cap, the later ones
 * overriding), then copies up to that many bytes and picks its answer.
 */
#include "ExternLibs/Vusk/support/snd_scripted_source.h"

#include <cstring>

namespace snd_fake {

ScriptedSource::ScriptedSource(std::string data) : m_Data(std::move(data))
{
    m_stFormat = {SND_C_ulSampleEncoded, 1, 0};
}

void ScriptedSource::Seek(u32 ulPosition)
{
    // Clamped to the end: with 10 bytes, a seek to 50 gives position 10, and the next unscripted
    // read that delivers answers the end.
    m_Position = ulPosition < m_Data.size() ? ulPosition : m_Data.size();
}

s32 ScriptedSource::Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool*, u32)
{
    m_Requests.push_back(pRequest->m_ulSize);
    *pulDelivered = 0;
    s32 lQueued = SND_C_lToolData;
    bool bQueued = false;
    size_t cap = pRequest->m_ulSize;
    // Applies while nothing is queued. The flag starts false, so the first such read answers "not
    // ready" and the second delivers.
    if (m_bNotReadyBetween && m_Queued.empty() && m_Caps.empty()) {
        m_bLastWasNotReady = !m_bLastWasNotReady;
        if (m_bLastWasNotReady)
            return SND_C_lToolNotReady;
    }
    if (m_ulMostPerRead > 0 && cap > m_ulMostPerRead)
        cap = m_ulMostPerRead;
    if (!m_Queued.empty()) {
        lQueued = m_Queued.front();
        m_Queued.pop_front();
        bQueued = true;
        if (lQueued == SND_C_lToolNotReady || lQueued == SND_C_lToolError || lQueued == SND_C_lToolPaused ||
            lQueued == SND_C_lToolFinished)
            cap = 0;
    }
    // Takes precedence over the zero set above and over m_ulMostPerRead, but not over the size
    // asked, which bounds the caller's buffer.
    if (!m_Caps.empty()) {
        cap = m_Caps.front() < pRequest->m_ulSize ? m_Caps.front() : pRequest->m_ulSize;
        m_Caps.pop_front();
    }
    const size_t left = m_Position < m_Data.size() ? m_Data.size() - m_Position : 0;
    const u32 ulGot = static_cast<u32>(left < cap ? left : cap);
    std::memcpy(pRequest->m_pBytes, m_Data.data() + m_Position, ulGot);
    m_Position += ulGot;
    *pulDelivered = ulGot;
    // A queued answer hides the end even when this read reached it; a later read then answers the
    // end with 0 bytes.
    if (bQueued)
        return lQueued;
    m_bEndedShort = m_bEndsShort && m_Position == m_Data.size();
    return m_Position == m_Data.size() ? m_lEndAnswer : SND_C_lToolData;
}

}  // namespace snd_fake
