#pragma once
// A source for the decoders' tests: it serves its bytes in the sizes asked,
// answers 4 with the read that reaches the end (or what the test sets), and
// takes answers the test queues for the next reads.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_tool.h"

#include <deque>
#include <string>
#include <vector>

namespace snd_fake {

class ScriptedSource : public CTool {
public:
    explicit ScriptedSource(std::string data = {});

    s32 Connect(CTool*) override { return -1; }
    s32 Reconnect(CTool*, s32) override { return 0; }
    s32 Disconnect(s32) override { return 0; }
    bool IsInputFormatCompatible(const SToolFormat&) override { return false; }
    void Seek(u32 ulPosition) override;
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override;

    std::string m_Data;
    size_t m_Position = 0;
    // Answered by the read that reaches the end.
    s32 m_lEndAnswer = SND_C_lToolEnd;
    // That end comes before the bytes the data states (a file cut short).
    bool m_bEndsShort = false;
    // Answers of the next reads: 6, -1, 1 and 2 deliver nothing, others
    // deliver as usual...
    std::deque<s32> m_Queued;
    // ...unless a cap is queued for the read: it delivers at most that many.
    std::deque<u32> m_Caps;
    // The size of every read asked, in order.
    std::vector<u32> m_Requests;
    // A stream that hands over what has arrived: at most this many bytes a
    // read (0: as many as asked), and, when set, "not ready" with nothing
    // between two reads that deliver.
    u32 m_ulMostPerRead = 0;
    bool m_bNotReadyBetween = false;
    bool m_bLastWasNotReady = false;
};

// The one read that reaches byte m_Cut stops there, answering m_lCutAnswer
// (data: more to come at once; not ready: at a later pull).
class CutSource : public ScriptedSource {
public:
    using ScriptedSource::ScriptedSource;
    s32 Read(SToolReadRequest* pRequest, u32* pulDelivered, CTool* pReader, u32 ulSelector) override
    {
        if (m_Position < m_Cut && m_Position + pRequest->m_ulSize > m_Cut) {
            m_Caps.push_front(static_cast<u32>(m_Cut - m_Position));
            if (m_lCutAnswer != SND_C_lToolData)
                m_Queued.push_front(m_lCutAnswer);
        }
        return ScriptedSource::Read(pRequest, pulDelivered, pReader, ulSelector);
    }
    size_t m_Cut = 0;
    s32 m_lCutAnswer = SND_C_lToolData;
};

// Pulls a decoder to its end, the source holding a queued near-end notice:
// once the notice is read it must go with the next frames, or the end come
// instead; frames answered as plain data in between have lost it.
struct NearEndOutcome {
    s32 m_lLast = SND_C_lToolData;
    bool m_bPassed = false;
    bool m_bLost = false;
};

template <class PullFn>
NearEndOutcome PullPastANearEndNotice(const ScriptedSource& source, PullFn&& pull)
{
    NearEndOutcome o;
    bool bNoticeRead = false;
    for (int guard = 0; guard < 100000 && (o.m_lLast == SND_C_lToolData || o.m_lLast == SND_C_lToolEndNear ||
                                           o.m_lLast == SND_C_lToolNotReady);
         ++guard) {
        o.m_lLast = pull();
        bNoticeRead = bNoticeRead || source.m_Queued.empty();
        if (bNoticeRead && !o.m_bPassed) {
            o.m_bLost = o.m_bLost || o.m_lLast == SND_C_lToolData;
            o.m_bPassed = o.m_lLast == SND_C_lToolEndNear || o.m_lLast == SND_C_lToolEnd;
        }
    }
    return o;
}

}  // namespace snd_fake
