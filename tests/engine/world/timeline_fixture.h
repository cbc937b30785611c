#pragma once
// Fixture of the timeline tests: key and container types of the tests' own
// that record what the evaluation asks of them, timelines read from payloads
// made by the timeline writer, a fresh game-object store and evaluator pool.
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"
#include "engine/world/seq_evaluator.h"
#include "engine/world/seq_named_objects.h"
#include "engine/world/seq_registry.h"
#include "engine/world/seq_sequence.h"
#include "engine/world/seq_sound_key.h"
#include "engine/world/seq_timeline.h"
#include "engine/world/seq_timeline_types.h"
#include "tools/lib/timeline_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace kova_test {

// Key types of the tests.
constexpr u8 kRecordingKey = 0;     // 4 bytes of state
constexpr u8 kStatelessKey = 3;     // no state
// Container types of the tests.
constexpr u8 kPlainContainer = 0;   // no state
constexpr u8 kStateContainer = 1;   // 16 bytes of state

// What a recording key was asked to do.
struct KeyCall {
    char m_cOp;  // 'E' entered, 'I' inside, 'L' left, 'C' crossed, 'R' refresh, 'X' state released
    u32 m_ulTag;
    u8 m_ucCode;
    GAO_st_GameObject* m_pstTarget;

    bool operator==(const KeyCall&) const = default;
};
inline std::vector<KeyCall>& Calls()
{
    static std::vector<KeyCall> s;
    return s;
}
inline std::string Ops()
{
    std::string s;
    for (const KeyCall& c : Calls())
        s += std::string(1, c.m_cOp) + std::to_string(c.m_ulTag) + ":" + std::to_string(c.m_ucCode) + " ";
    return s;
}

// A key whose one field is a tag naming it in the calls it records; its
// state, when it has one, is set to 0xC0DE0000 + tag.
template <bool kHasState>
struct RecordingKey final : SEQ_st_Key {
    u32 m_ulTag = 0;

    void vDestroy() override { SEQ_fn_vDelete(this); }
    void vRead(LOA_st_LoadBuffer* pBuffer) override
    {
        SEQ_fn_vReadKeyCommon(this, pBuffer);
        m_ulTag = LOA_fn_ulReadInt(pBuffer);
    }
    void vRefresh() override { Calls().push_back({'R', m_ulTag, 0, nullptr}); }
    void vInitState(void* pState) override
    {
        if constexpr (kHasState)
            *static_cast<u32*>(pState) = 0xC0DE0000u + m_ulTag;
    }
    void vReleaseState(void*) override
    {
        if constexpr (kHasState)
            Calls().push_back({'X', m_ulTag, 0, nullptr});
    }
    void vEntered(SEQ_st_Evaluator* e) override { Record('E', e); }
    void vInside(SEQ_st_Evaluator* e) override { Record('I', e); }
    void vLeft(SEQ_st_Evaluator* e) override { Record('L', e); }
    void vCrossed(SEQ_st_Evaluator* e) override { Record('C', e); }

    void Record(char cOp, SEQ_st_Evaluator* e)
    {
        Calls().push_back({cOp, m_ulTag, SEQ_fn_ucMovementCode(e), e->m_pstTarget});
    }
};
using StateKey = RecordingKey<true>;
using PlainKey = RecordingKey<false>;

template <class State>
struct TestContainer final : SEQ_st_Container {
    void vDestroy() override
    {
        SEQ_fn_vFreeContainerKeys(this);
        SEQ_fn_vDelete(this);
    }
    void vRead(LOA_st_LoadBuffer* pBuffer) override { SEQ_fn_vReadContainerBase(this, pBuffer); }
};
struct ContainerState {
    u8 m_aucBytes[16];
};
using PlainContainer = TestContainer<void>;
using StateContainer = TestContainer<ContainerState>;

inline SEQ_tl_Descriptor<StateKey, u32> g_oStateKeyType;
inline SEQ_tl_Descriptor<PlainKey> g_oPlainKeyType;
inline SEQ_tl_Descriptor<PlainContainer> g_oPlainContainerType;
inline SEQ_tl_Descriptor<StateContainer, ContainerState> g_oStateContainerType;

// ---- writing

inline KovaTools::TimelineKey Key(u8 type, float start, float end, u32 tag, u16 mask = 0xFFFF)
{
    KovaTools::TimelineKey k;
    k.type = type;
    k.start = start;
    k.end = end;
    k.triggerMask = mask;
    k.fields = KovaTools::ByteWriter().U32(tag).Take();
    return k;
}

inline KovaTools::TimelineContainer Container(u8 type, std::vector<KovaTools::TimelineKey> keys, u32 flags = 0)
{
    KovaTools::TimelineContainer c;
    c.type = type;
    c.keys = std::move(keys);
    c.flags = flags;
    return c;
}

// A sound container whose sound is a slot of the target's sound component
// (bSlot) or its own resource.
inline KovaTools::TimelineContainer SoundContainerOf(std::vector<KovaTools::TimelineKey> keys, bool bSlot, s32 slot = 0)
{
    return KovaTools::MakeSoundContainer(std::move(keys), bSlot ? slot : -1);
}

inline KovaTools::TimelineTrack Track(std::vector<KovaTools::TimelineContainer> containers)
{
    KovaTools::TimelineTrack t;
    t.containers = std::move(containers);
    return t;
}

// A timeline read from the payload as the loader reads an entry.
inline SEQ_st_Timeline* ReadTimeline(const KovaTools::Bytes& entry, bool* pbOverrun = nullptr)
{
    KovaTools::Bytes bytes = entry;
    LOA_st_EntryHeader header;
    if (!LOA_fn_bParseEntryHeader(bytes.data(), 0, u32(bytes.size()), &header))
        return nullptr;
    LOA_st_LoadBuffer buffer;
    buffer.vAttach(&header);
    SEQ_st_Timeline* pTimeline = SEQ_fn_pstReadTimeline(&buffer);
    if (pbOverrun)
        *pbOverrun = LOA_fn_bIsOverrun(&buffer);
    return pTimeline;
}
inline SEQ_st_Timeline* ReadTimeline(const KovaTools::Timeline& timeline)
{
    return ReadTimeline(KovaTools::MakeTimeline(timeline));
}

// Tags of a timeline's events, in order, as "time:tag/container".
inline std::vector<std::string> EventList(const SEQ_st_Timeline* pTimeline)
{
    std::vector<std::string> out;
    for (u32 i = 0; i < pTimeline->m_stEvents.m_ulCount; ++i) {
        const SEQ_st_Event& e = SEQ_fn_pstEvents(pTimeline)[i];
        const auto* pKey = static_cast<const SEQ_st_Key*>(SEQ_fn_pstKeyEntries(pTimeline)[e.m_uwKey].m_pstKey);
        const u32 tag = pKey->m_ucType == kRecordingKey ? static_cast<const StateKey*>(pKey)->m_ulTag
                        : pKey->m_ucType == kStatelessKey ? static_cast<const PlainKey*>(pKey)->m_ulTag
                                                          : 0;
        char text[64];
        std::snprintf(text, sizeof(text), "%.2f:%u/%u", double(e.m_fTime), tag, e.m_uwContainer);
        out.emplace_back(text);
    }
    return out;
}

class TimelineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GAO_fn_vInitStore();
        SEQ_fn_bRegisterKeyType(kRecordingKey, &g_oStateKeyType);
        SEQ_fn_bRegisterKeyType(kStatelessKey, &g_oPlainKeyType);
        SEQ_fn_vRegisterSoundKey();
        SEQ_fn_bRegisterContainerType(kPlainContainer, &g_oPlainContainerType);
        SEQ_fn_bRegisterContainerType(kStateContainer, &g_oStateContainerType);
        SEQ_fn_vRegisterContainerType3();
        SEQ_fn_vInitEvaluatorPool();
        Calls().clear();
    }
    void TearDown() override
    {
        for (SEQ_st_Sequence* s : m_Sequences) {
            SEQ_fn_vFreeSequence(s);
            delete s;
        }
        SEQ_fn_vFreeEvaluatorPool();
        SEQ_fn_vFreeTimelineReferenceTable();
        SEQ_fn_vClearTypeRegistries();
        SEQ_fn_vSetSoundSeam(nullptr);
        GAO_fn_vFreeStore();
        GAO_fn_vFreeExtendedPool();
        Calls().clear();
    }

    // A sequence of the timeline for the owner, freed by the fixture (with
    // the timeline, when it holds the last reference).
    SEQ_st_Sequence* Start(SEQ_st_Timeline* pTimeline, GAO_st_GameObject* pOwner)
    {
        auto* s = new SEQ_st_Sequence();
        SEQ_fn_bHoldTimeline(pTimeline);
        SEQ_fn_vInitSequence(s, pOwner, pTimeline);
        m_Sequences.push_back(s);
        return s;
    }
    SEQ_st_Sequence* Start(const KovaTools::Timeline& timeline, GAO_st_GameObject* pOwner)
    {
        SEQ_st_Timeline* pTimeline = ReadTimeline(timeline);
        EXPECT_NE(pTimeline, nullptr);
        return Start(pTimeline, pOwner);
    }

    std::vector<SEQ_st_Sequence*> m_Sequences;
};

}  // namespace kova_test
