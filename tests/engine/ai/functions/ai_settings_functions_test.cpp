// The game-setting functions through the typed call, on an engine state
// holding a small settings list: the first entry of a key decides its kind,
// columns above 3 read column 3, half floats widen, the script table keeps
// its words and refuses indices outside it.
#include "engine/ai/functions/ai_settings_functions.h"

#include "engine/world/eng_settings.h"
#include "tests/engine/ai/functions/ai_engine_call.h"

#include <cstring>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

// Half floats: 1.0 is 0x3C00, 2.0 0x4000, -0.5 0xB800, 0.25 0x3400.
class SettingFunctions : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_pState = ENG_fn_pstDefaultEngineState();
        ASSERT_NE(m_pState, nullptr);
        ENG_fn_vSetEngineState(m_pState);

        m_stBytes.m_stHead = {7, ENG_C_ucSettingBytes, 0};
        std::memcpy(m_stBytes.m_aucBytes, "\x01\x02\x03\x04\x05", 5);
        m_stShadowed.m_stHead = {7, ENG_C_ucSettingValue, 0};
        m_stShadowed.m_afFloatsA[0] = 9.0f;
        m_stValue.m_stHead = {8, ENG_C_ucSettingValue, 0};
        m_stValue.m_afFloatsA[0] = 2.5f;
        m_stValue.m_afFloatsA[1] = -1.0f;
        m_stValue.m_auwHalvesA[0] = 0x3C00;
        m_stValue.m_auwHalvesA[1] = 0x4000;
        m_stValue.m_afFloatsB[0] = 3.0f;
        m_stValue.m_afFloatsB[1] = 4.0f;
        m_stValue.m_auwHalvesB[0] = 0xB800;
        m_stValue.m_auwHalvesB[1] = 0x3400;
        for (u32 i = 0; i < 8; ++i)
            m_stValue.m_aulWords[i] = 0xA0000000u + i;
        m_stTable.m_stHead = {9, 5, 0};
        for (u32 i = 0; i < 4; ++i) {
            m_stTable.m_afFloats[i] = 0.5f + f32(i);
            m_stTable.m_alInts[i] = -10 - s32(i);
            m_stTable.m_auwShorts[i] = u16(100 + i);
            m_stTable.m_aucBytes[i] = u8(20 + i);
        }
        m_stTable.m_ulMask = 0x80000004u;
        m_apList[0] = nullptr;
        m_apList[1] = &m_stBytes.m_stHead;
        m_apList[2] = &m_stShadowed.m_stHead;
        m_apList[3] = &m_stValue.m_stHead;
        m_apList[4] = &m_stTable.m_stHead;
        m_pState->m_ppstSettings = m_apList;
        m_pState->m_uwSettingCount = 5;
    }
    void TearDown() override
    {
        ENG_fn_vSetEngineState(nullptr);
        ENG_fn_vReleaseEngineState(m_pState);
        EngineCallTest::TearDown();
    }

    ENG_st_EngineState* m_pState = nullptr;
    ENG_st_SettingBytes m_stBytes{};
    ENG_st_SettingValue m_stShadowed{};
    ENG_st_SettingValue m_stValue{};
    ENG_st_SettingTable m_stTable{};
    ENG_st_Setting* m_apList[5] = {};
};

TEST_F(SettingFunctions, TheFirstEntryOfAKeyDecidesAndColumnsStopAtThree)
{
    Call().ExpectAnswers({
        // Key 7's first entry is of kind 2: the kind-0 entry behind it is not read.
        {853, W, {7}, E::Float(0.0f)},
        {854, W, {7}, E::Float(0.0f)},
        {854, W, {8}, E::Float(2.5f)},
        {854, W, {0x10008}, E::Float(2.5f)},  // the key's low 16 bits
        {853, W, {8}, E::Float(1.0f)},
        {854, W, {9}, E::Float(0.0f)},
        {853, W, {99}, E::Float(0.0f)},
        {857, W, {9, 9}, E::Float(3.5f)},  // column 9 reads column 3
        {857, W, {9, 1}, E::Float(1.5f)},
        {856, W, {9, 2}, E::Int(-12)},
        {852, W, {9, 0}, 100},
        {851, W, {9, 3}, 23},
        {855, W, {9}, 0x80000004u},
        {851, W, {8, 0}, 0},  // a kind-0 setting is no table
        {856, W, {99, 0}, 0},
        {850, W, {9, 2}, 1},
        {850, W, {9, 3}, 0},
        {850, W, {9, 40}, 1},  // bit 40 tests bit 31
        {850, W, {8, 2}, 0},
        {850, W, {99, 2}, 0},
    });
}

TEST_F(SettingFunctions, RecordsComeWholeOrNotAtAll)
{
    u32* pRecord = Call().Block(std::vector<u32>(16, 0xEEEEEEEEu));
    EXPECT_EQ(Call()(869, W, {8, E::Cell(pRecord)}).Word(), 1u);
    const f32 afExpected[8] = {2.5f, -1.0f, 1.0f, 2.0f, 3.0f, 4.0f, -0.5f, 0.25f};
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<f32>(pRecord[i]), afExpected[i]) << i;
    for (u32 i = 0; i < 8; ++i)
        EXPECT_EQ(pRecord[8 + i], 0xA0000000u + i) << i;

    u32* pUntouched = Call().Block(std::vector<u32>(16, 0xEEEEEEEEu));
    EXPECT_EQ(Call()(869, W, {7, E::Cell(pUntouched)}).Word(), 0u);
    EXPECT_EQ(Call()(869, W, {99, E::Cell(pUntouched)}).Word(), 0u);
    EXPECT_EQ(pUntouched[0], 0xEEEEEEEEu);

    u8* pBytes = Call().Block(std::vector<u8>(8, 0xEE));
    EXPECT_EQ(Call()(870, W, {7, E::Cell(pBytes)}).Word(), 1u);
    EXPECT_EQ(std::memcmp(pBytes, "\x01\x02\x03\x04\x05\xEE", 6), 0);
    EXPECT_EQ(Call()(870, W, {8, E::Cell(pBytes)}).Word(), 0u);
}

TEST_F(SettingFunctions, TheLoadMaskAndTheKeyList)
{
    Call()(859, W, {0x30});
    EXPECT_EQ(m_pState->m_ulConfigurationMask, 0x30u);
    // Without a key list, and past its 64 entries, no world is known.
    Call().ExpectAnswers({{871, W, {0}, 0}, {871, W, {64}, 0}});
}

TEST_F(SettingFunctions, TheScriptTableKeepsWordsInsideItsCellsOnly)
{
    Call()(862, W, {5, 0x3F800000u});
    Call()(862, W, {767, 77});
    EXPECT_EQ(Call()(863, W, {6, E::Float(-2.0f)}).Int(), 6);
    Call().ExpectAnswers({
        {865, W, {5}, E::Float(1.0f)},
        {864, W, {767}, 77},
        {864, W, {6}, E::Float(-2.0f)},
    });
    // Outside the table: nothing is written, 0 is read.
    Call()(862, W, {768, 55});
    Call()(862, W, {E::Int(-1), 55});
    EXPECT_EQ(Call()(863, W, {1000, E::Float(3.0f)}).Int(), 1000);
    Call().ExpectAnswers({
        {864, W, {768}, 0},
        {864, W, {E::Int(-1)}, 0},
        {865, W, {1000}, E::Float(0.0f)},
        {864, W, {767}, 77},
    });
}

}  // namespace
}  // namespace kova_test
