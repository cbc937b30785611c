#pragma once
// Fixture of the sequence manager tests: the timeline fixture with a live
// manager, a key type whose entry runs a test's action and whose reset is
// recorded, and timelines held by the test for its length.
#include "engine/world/seq_manager.h"
#include "tests/engine/world/timeline_fixture.h"

#include <functional>
#include <map>

namespace kova_test {

// Key type whose entry (or crossing) calls the action registered for its tag.
constexpr u8 kActionKey = 5;

inline std::map<u32, std::function<void(SEQ_st_Evaluator*)>>& Actions()
{
    static std::map<u32, std::function<void(SEQ_st_Evaluator*)>> s;
    return s;
}

struct ActionKey final : SEQ_st_Key {
    u32 m_ulTag = 0;

    void vDestroy() override { SEQ_fn_vDelete(this); }
    void vRead(LOA_st_LoadBuffer* pBuffer) override
    {
        SEQ_fn_vReadKeyCommon(this, pBuffer);
        m_ulTag = LOA_fn_ulReadInt(pBuffer);
    }
    void vReset() override { Calls().push_back({'Z', m_ulTag, 0, nullptr}); }
    void vEntered(SEQ_st_Evaluator* e) override { Run(e); }
    void vCrossed(SEQ_st_Evaluator* e) override { Run(e); }
    void Run(SEQ_st_Evaluator* e)
    {
        const auto it = Actions().find(m_ulTag);
        if (it != Actions().end())
            it->second(e);
    }
};
inline SEQ_tl_Descriptor<ActionKey> g_oActionKeyType;

class SequenceManagerTest : public TimelineTest {
protected:
    void SetUp() override
    {
        TimelineTest::SetUp();
        SEQ_fn_bRegisterKeyType(kActionKey, &g_oActionKeyType);
        ASSERT_NE(SEQ_fn_pstCreateSequenceManager(), nullptr);
        Actions().clear();
    }
    void TearDown() override
    {
        SEQ_fn_vDeleteSequenceManager();
        for (SEQ_st_Timeline* p : m_Held)
            SEQ_fn_vReleaseTimeline(p);
        Actions().clear();
        TimelineTest::TearDown();
    }

    // A timeline with one owner track holding one container of the keys,
    // counted once by the test so that it outlives its sequences.
    SEQ_st_Timeline* Held(std::vector<KovaTools::TimelineKey> keys, float duration = 1.0f)
    {
        KovaTools::Timeline t;
        t.duration = duration;
        t.tracks.push_back(Track({Container(kPlainContainer, std::move(keys))}));
        SEQ_st_Timeline* p = ReadTimeline(t);
        EXPECT_NE(p, nullptr);
        SEQ_fn_bHoldTimeline(p);
        m_Held.push_back(p);
        return p;
    }

    // Calls recorded for one target.
    static int CallsFor(const GAO_st_GameObject* pTarget)
    {
        int n = 0;
        for (const KeyCall& c : Calls())
            n += c.m_pstTarget == pTarget;
        return n;
    }

    std::vector<SEQ_st_Timeline*> m_Held;
};

}  // namespace kova_test
