// The tracking-tag functions through the typed call, against a tracking
// system that records what it is sent and accepts or refuses it as the case
// says. Each case starts from the flags of program start.
#include "engine/ai/functions/ai_tracking_functions.h"

#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <string>
#include <vector>

namespace kova_test {
namespace {

// Stands in for the tracking client while it exists.
class RecordingTag : public Os::Tracking::Tag {
public:
    // The newest tag becomes the one the functions send to, and destroying any tag leaves none.
    // Two must therefore not overlap unless the newer one is destroyed last of all its uses.
    explicit RecordingTag(bool bAccept) : m_bAccept(bAccept) { s_pSingleton = this; }
    ~RecordingTag() override { s_pSingleton = nullptr; }
    bool send(const Trov::String& oName, const Trov::String& oValue, s32 lSessionId) override
    {
        // Recorded before the answer is given, so refused sends are listed too. The form is name,
        // value and session id, as in "GAME_START PLAYMODE=Solo -1".
        m_aSent.push_back(std::string(oName.Text()) + " " + oValue.Text() + " " + std::to_string(lSessionId));
        return m_bAccept;
    }
    bool m_bAccept;
    std::vector<std::string> m_aSent;
};

struct Step {
    u16 uwId;
    const char* szLevel;  // the string cell of ids 1737 and 1738
    u32 ulArgument;       // the flag or sequence cell (none for 1735)
};

struct Case {
    const char* szWhat;
    std::vector<Step> aSteps;
    std::vector<std::string> aSent;
};

const std::string kStart = "LEVEL_START Context=Single&LvlType=Campaign&LvlName=";
const std::string kStop = "LEVEL_STOP Context=Single&LvlType=Campaign&LvlName=";

class TrackingFunctions : public EngineCallTest {
protected:
    // The pairing flags live outside the fixture and outlast a test, so they are reset on the way
    // in and again on the way out.
    void SetUp() override
    {
        EngineCallTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        Reset();
        EngineCallTest::TearDown();
    }
    // The flags back to their values at program start, through the functions
    // themselves: an accepted game stop and an accepted level stop.
    void Reset()
    {
        RecordingTag tag(true);
        // The order matters. 1736 ends a started game, if there is one. 1739 then makes sure a
        // sequence is set, because 1738 sends nothing without one, and the accepted level stop
        // unsets it again.
        Run({{1736, nullptr, 0}, {1739, nullptr, 1}, {1738, "x", 0}});
    }
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& s : steps) {
            // Cells go in the order the functions take them: the level name first, if there is
            // one, then the flag or sequence. 1735 takes no cells at all.
            std::vector<u32> cells;
            if (s.szLevel)
                cells.push_back(EngineCall::Cell(Call().Literal(s.szLevel)));
            if (s.uwId != 1735)
                cells.push_back(s.ulArgument);
            Call()(s.uwId, AI_C_ucKindWord, cells);
        }
    }
};

TEST_F(TrackingFunctions, TagsAndTheirPairingFlags)
{
    // A sequence is taken only while none is set, and 255 counts as none. The first level start
    // also sends GAME_START if no game start has been accepted. Flags and sequences are cut to a
    // byte: 256 becomes 0, 0x107 becomes 7 and 0x1FF becomes 255.
    const Case cases[] = {
        {"level start before any sequence", {{1737, "a", 0}}, {}},
        {"sequence 255 leaves it unset", {{1739, nullptr, 255}, {1737, "a", 0}, {1738, "a", 1}}, {}},
        {"sequence 3 then 4 keeps 3",
         {{1739, nullptr, 3}, {1739, nullptr, 4}, {1737, "a", 1}},
         {"GAME_START PLAYMODE=Solo -1", kStart + "a&LvlSequence=3&LvlDifficulty=1&IsLoad=1 1"}},
        {"an accepted stop lets 4 be set, and a second start follows",
         {{1739, nullptr, 3}, {1738, "a", 1}, {1739, nullptr, 4}, {1737, "b", 0}, {1737, "b", 0}},
         {kStop + "a&LvlSequence=3&LvlDifficulty=1&ISCOMPLETE=1 1", "GAME_START PLAYMODE=Solo -1",
          kStart + "b&LvlSequence=4&LvlDifficulty=1&IsLoad=0 1"}},
        {"game stop without a started game", {{1736, nullptr, 1}}, {}},
        {"game start twice, then stop, then stop again",
         {{1735, nullptr, 0}, {1735, nullptr, 0}, {1736, nullptr, 1}, {1736, nullptr, 1}},
         {"GAME_START PLAYMODE=Solo -1", "GAME_START PLAYMODE=Solo -1", "GAME_STOP PLAYMODE=Solo&ISCOMPLETE=1 -1"}},
        {"flags keep their low 8 bits",
         {{1735, nullptr, 0}, {1736, nullptr, 256}, {1739, nullptr, 0x107}, {1738, "z", 0x1FF}},
         {"GAME_START PLAYMODE=Solo -1", "GAME_STOP PLAYMODE=Solo&ISCOMPLETE=0 -1",
          kStop + "z&LvlSequence=7&LvlDifficulty=1&ISCOMPLETE=255 1"}},
    };
    for (const Case& c : cases) {
        // Must come before the case's own tag is made: Reset uses a tag of its own, and its end
        // would leave no tag to send to.
        Reset();
        RecordingTag tag(true);
        Run(c.aSteps);
        EXPECT_EQ(tag.m_aSent, c.aSent) << c.szWhat;
    }
}

TEST_F(TrackingFunctions, ARefusedSendChangesNoFlag)
{
    {
        RecordingTag refusing(false);
        // The sequence 5 is stored without a send, so it survives the refusals. The game start was
        // not accepted, so 1736 finds no game to stop.
        Run({{1739, nullptr, 5}, {1737, "a", 0}, {1736, nullptr, 1}});
        EXPECT_EQ(refusing.m_aSent.size(), 2u) << "GAME_START and LEVEL_START tried, no GAME_STOP";
    }
    RecordingTag tag(true);
    // Both tags go out again because neither counted as sent, and the sequence is still 5.
    Run({{1737, "a", 0}});
    EXPECT_EQ(tag.m_aSent,
              (std::vector<std::string>{"GAME_START PLAYMODE=Solo -1",
                                        kStart + "a&LvlSequence=5&LvlDifficulty=1&IsLoad=0 1"}));
}

TEST_F(TrackingFunctions, WithoutATrackingSystemNothingChanges)
{
    // The tag used by Reset is gone by now, so the calls below have nothing to send to.
    ASSERT_EQ(Os::Tracking::Tag::getSingleton(), nullptr);
    Run({{1735, nullptr, 0}, {1739, nullptr, 2}, {1737, "a", 0}, {1738, "a", 1}, {1736, nullptr, 1}});
    // Only the sequence was kept; no start was recorded as accepted.
    RecordingTag tag(true);
    // The stop comes first and sends nothing, which shows that the earlier game start was not
    // counted. The level start then sends GAME_START along with its own tag.
    Run({{1736, nullptr, 1}, {1737, "b", 0}});
    EXPECT_EQ(tag.m_aSent, (std::vector<std::string>{"GAME_START PLAYMODE=Solo -1",
                                                      kStart + "b&LvlSequence=2&LvlDifficulty=1&IsLoad=0 1"}));
}

TEST_F(TrackingFunctions, ALongLevelNameIsCutToTheBuffer)
{
    RecordingTag tag(true);
    // The text before the name takes 40 characters, so 159 of the 300 fit in 199, and the fields
    // that would follow the name are lost.
    const std::string name(300, 'n');
    Run({{1739, nullptr, 1}, {1737, name.c_str(), 0}});
    ASSERT_EQ(tag.m_aSent.size(), 2u);
    // Drops the tag's name and the space after it, leaving the value followed by " 1", the two
    // extra characters counted below.
    const std::string value = tag.m_aSent[1].substr(std::string("LEVEL_START ").size());
    EXPECT_EQ(value.size(), 199u + 2u) << "199 characters and the session id";
    EXPECT_EQ(value.rfind("Context=Single&LvlType=Campaign&LvlName=nnn", 0), 0u);
}

}  // namespace
}  // namespace kova_test
