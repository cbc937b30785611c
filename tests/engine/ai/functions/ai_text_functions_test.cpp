// Localized texts, the text settings, text objects, the time stamp in local
// time and the quit request through the typed call, with a grid font and an
// English text table in the big file.
#include "engine/ai/functions/ai_text_functions.h"

#include "engine/ai/functions/ai_app_functions.h"
#include "engine/foundation/eng_datetime.h"
#include "engine/foundation/eng_language.h"
#include "engine/graphicdxkit/gao_visual.h"
#include "engine/graphicdxkit/gdrv_geometry.h"
#include "engine/graphicdxkit/gdrv_mesh.h"
#include "engine/world/gao_store.h"
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/graphicdxkit/font_fixture.h"
#include "tools/lib/text_writer.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace kova_test {
namespace {

using E = EngineCall;
constexpr u8 W = AI_C_ucKindWord;

// Runs text calls on the real function table, with FontTest's big file and grid font underneath.
// SetUp changes process-wide state (locale, cached language id, font slots, text settings, string
// pool, context), so TearDown has to put each of these back, or later tests in the same process
// would inherit it.
class TextFunctions : public FontTest {
protected:
    void SetUp() override
    {
        ::setenv("LC_ALL", "de_DE", 1);
        // The language id is remembered once found, so it is dropped after LC_ALL changes;
        // otherwise an id from an earlier test could hide the German locale. TearDown drops it
        // again for the same reason.
        ENG_fn_vForgetLanguageId();
        FontTest::SetUp();
        GAO_fn_vInitStore();
        // Font value 5 names the grid font.
        GDRV_st_FontSlots* pstSlots = GDRV_fn_pstGetFontSlots();
        // Copied by value, because the slots are shared and the next line overwrites style 0.
        m_stSavedSlots = *pstSlots;
        pstSlots->m_astStyles[0] = {5, kFont};
        ASSERT_NE(Font(kFont), nullptr);
        m_stSavedSettings = AI_g_stTextSettings;
        ASSERT_TRUE(AI_fn_bCreateStringPool());
        m_Functions = EngineFunctionList();
        // The list is handed over as a bare pointer and count, so it lives in a member and stays
        // valid until TearDown registers an empty one.
        AI_fn_vRegisterEngineFunctions(m_Functions.data(), u32(m_Functions.size()));
        m_pContext = AI_fn_pstCreateContext();
        ASSERT_NE(m_pContext, nullptr);
        AI_fn_vBuildFunctionTable(m_pContext);
        m_pCall = std::make_unique<EngineCall>(m_pContext);
    }
    void TearDown() override
    {
        // Teardown runs from user to provider: the caller goes before the context it was built on,
        // and the made objects are released before their store is freed.
        m_pCall.reset();
        AI_fn_vDestroyContext();
        AI_fn_vRegisterEngineFunctions(nullptr, 0);
        AI_fn_vFreeStringPool();
        for (GAO_st_GameObject* p : m_apMade)
            GAO_fn_lRelease(p, 0);
        AI_g_stTextSettings = m_stSavedSettings;
        *GDRV_fn_pstGetFontSlots() = m_stSavedSlots;
        GAO_fn_vFreeStore();
        ENG_fn_vFreeStringTable();
        FontTest::TearDown();
        ::unsetenv("LC_ALL");
        ENG_fn_vForgetLanguageId();
    }
    void AddEntries(KovaTools::BigFileWriter& w) override
    {
        // The table's type registers, as at engine start, before the file opens.
        ENG_fn_vInitStringTable();
        // Only an English table is added although the locale is German, so the texts found by the
        // tests come from the English entries. Id 0xFFFF is the largest that 16 bits can hold.
        w.Add(ENG_C_ulEnglishTextKey, ENG_C_uwStringTableType,
              KovaTools::MakeEntry(KovaTools::MakeStringTable({{1, u"one"}, {0xFFFF, u"last"}}, 12)));
    }
    EngineCall& Call() { return *m_pCall; }
    static u32 WidePool(const char16_t* wsz)
    {
        return Trov::PointerToCell(AI_fn_wszNewTempWideString(reinterpret_cast<const u16*>(wsz)));
    }
    static std::u16string Wide(u32 ulCell) { return static_cast<const char16_t*>(Trov::CellToPointer(ulCell)); }
    // A negative unit means the pointer is no live pool string. That proves a release only for a
    // cell that came from the pool, since a pointer from elsewhere would pass too.
    static bool Released(u32 ulCell) { return AI_fn_lPoolStringUnit(Trov::CellToPointer(ulCell)) < 0; }
    // Each glyph is a quad of 4 vertices, so "ab" gives 8 / 4 = 2. Reads the first submesh of the
    // first element only, and needs an object that already has its visual and geometry.
    static u32 Glyphs(const GAO_st_GameObject* p)
    {
        return p->m_pstVisual->m_pGeometry->m_astElements[0].m_pstMesh->m_astSubMeshes[0].m_uwVertexCount / 4;
    }
    // Notes the object for release in TearDown. A null result is passed through unrecorded, so the
    // caller can assert on it.
    GAO_st_GameObject* Made(u32 ulCell)
    {
        auto* p = static_cast<GAO_st_GameObject*>(Trov::CellToPointer(ulCell));
        if (p)
            m_apMade.push_back(p);
        return p;
    }

    std::vector<AI_st_EngineFunctionPair> m_Functions;
    AI_st_Context* m_pContext = nullptr;
    std::unique_ptr<EngineCall> m_pCall;
    std::vector<GAO_st_GameObject*> m_apMade;
    GDRV_st_FontSlots m_stSavedSlots{};
    AI_st_TextSettings m_stSavedSettings{};
};

TEST_F(TextFunctions, LanguageAndLocalizedTextsByTheirLow16Bits)
{
    EXPECT_EQ(Call()(1371, W, {1}).Word(), E::Cell(AI_C_wszEmptyString)) << "no table loaded";
    ENG_fn_vLoadLocalizedText();
    EXPECT_EQ(Call()(1370, W, {}).Int(), s32(ENG_e_LangGerman));
    struct Case {
        s32 lId;
        std::u16string expected;
    } cases[] = {{1, u"one"}, {-65535, u"one"}, {-1, u"last"}, {2, u""}, {0, u""}};
    // -65535 is 0xFFFF0001, whose low half is 1, and -1 gives 0xFFFF. Ids 2 and 0 have no entry
    // and yield an empty text that takes no pool unit, hence the -1 below.
    for (const Case& c : cases) {
        const u32 ulCell = Call()(1371, W, {E::Int(c.lId)}).Word();
        EXPECT_EQ(Wide(ulCell), c.expected) << c.lId;
        EXPECT_EQ(AI_fn_lPoolStringUnits(Trov::CellToPointer(ulCell)), c.expected.empty() ? -1 : 1) << c.lId;
    }
}

TEST_F(TextFunctions, ResetKeepsTheColourPairAndObjectsTakeTheSettings)
{
    // Values other than the defaults go in first, so that the checks after 1372 can tell a reset
    // field from an untouched one.
    Call()(1380, W, {1, 0x11, 0x22});
    Call()(1378, W, {7, 9, E::Float(3)});
    EXPECT_FALSE(Call()(1372, AI_C_ucKindBool, {}).Bool());
    // A reference, so the check after 1373 reads the live settings, not a snapshot.
    const AI_st_TextSettings& s = AI_g_stTextSettings;
    EXPECT_EQ(s.m_ucEnabled, 1);
    EXPECT_EQ(s.m_lFontKey, -1);
    EXPECT_EQ(s.m_ucStateA, 0);
    EXPECT_EQ(s.m_fStateB, 0.0f);
    EXPECT_EQ(s.m_ucColourMode, 0);
    EXPECT_EQ(s.m_aulColours[0], 0x11u);
    EXPECT_EQ(s.m_aulColours[1], 0x22u);
    Call()(1373, W, {});
    EXPECT_EQ(s.m_ucEnabled, 0);

    // Font value 5 matches the slot filled in SetUp. 0x103 shows the narrowing to a byte: the
    // state arrives as 3.
    Call()(1378, W, {5, 0x103, E::Float(1.5f)});
    Call()(1379, W, {E::Float(0), E::Float(0)});
    Call()(1380, W, {1, 0x33, 0x44});
    const u32 ulText = E::PoolString("ab");
    GAO_st_GameObject* p = Made(Call()(1374, W, {ulText}).Word());
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(Released(ulText));
    EXPECT_EQ(Glyphs(p), 2u);
    const GDRV_st_TextState& state = GDRV_g_pstTextContext->m_stState;
    EXPECT_EQ(state.m_ucState, 3);
    EXPECT_EQ(state.m_fState, 1.5f);
    EXPECT_EQ(state.m_ucColourMode, 1);
    EXPECT_EQ(state.m_aulColours[0], 0x33u);
    EXPECT_EQ(state.m_aulColours[1], 0x44u);

    // The current object's text changes, narrow or wide.
    Call()(1376, W, {E::PoolString("abcd")}, p);
    // Four glyphs, not six: the new text replaces "ab" and is not appended to it.
    EXPECT_EQ(Glyphs(p), 4u);
    const u32 ulWide = WidePool(u"xyz");
    Call()(1377, W, {ulWide}, p);
    EXPECT_EQ(Glyphs(p), 3u);
    EXPECT_TRUE(Released(ulWide));
    GAO_st_GameObject* q = Made(Call()(1375, W, {WidePool(u"w")}).Word());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(Glyphs(q), 1u);
}

// Writes the fields, so that the test sees exactly which local moment came.
bool FieldsFormatter(const Trov::CalendarTime* t, char16_t* pwszDate, char16_t* pwszTime, u32)
{
    char sz[32];
    std::snprintf(sz, sizeof sz, "%04u/%02u/%02u", t->m_uwYear, t->m_uwMonth, t->m_uwDay);
    // The assignment is the loop condition, so the terminating zero is copied before the loop
    // ends.
    for (u32 i = 0; (pwszDate[i] = char16_t(sz[i])) != 0; ++i) {
    }
    std::snprintf(sz, sizeof sz, "%02u:%02u:%02u", t->m_uwHour, t->m_uwMinute, t->m_uwSecond);
    for (u32 i = 0; (pwszTime[i] = char16_t(sz[i])) != 0; ++i) {
    }
    return true;
}

TEST_F(TextFunctions, TimeStampsInTheLocalZoneAndTheLocalesForms)
{
    const char* szOldTz = std::getenv("TZ");
    // Copied because later setenv calls may invalidate the pointer from getenv; the pointer itself
    // is afterwards only tested for null, to tell an unset TZ from an empty one.
    const std::string oldTz = szOldTz ? szOldTz : "";
    ::setenv("TZ", "XYZ-2", 1);  // two hours ahead of UTC
    ::tzset();
    ENG_fn_vSetLocaleDateTimeFormatter(&FieldsFormatter);
    struct Case {
        const char16_t* stamp;
        std::u16string expected;
    } cases[] = {
        {u"2008-06-01T12:00:00Z", u"2008/06/01 14:00:00"},
        {u"2008-12-31T23:30:05Z", u"2009/01/01 01:30:05"},
        // Read as the C library's scan reads the format: the "Z" after the
        // sixth field does not count.
        {u"2008-06-01T12:00:00", u"2008/06/01 14:00:00"},
        {u"2008-06-01 12:00:00", u"???"},
        {u"2008-06-01T12:00", u"???"},
        {u"2008-02-30T12:00:00Z", u"???"},
        {u"2008-06-01T24:00:00Z", u"???"},
    };
    for (const Case& c : cases) {
        const u32 ulStamp = WidePool(c.stamp);
        const u32 ulCell = Call()(3145, W, {ulStamp}).Word();
        EXPECT_EQ(Wide(ulCell), c.expected) << std::string(c.stamp, c.stamp + std::char_traits<char16_t>::length(c.stamp));
        // The stamp is released for refused texts as well as for valid ones.
        EXPECT_TRUE(Released(ulStamp));
    }
    EXPECT_EQ(Wide(Call()(3145, W, {0}).Word()), u"???");
    // The default formatter: the C library's forms of the environment's locale.
    ENG_fn_vSetLocaleDateTimeFormatter(nullptr);
    ::setenv("LC_ALL", "C", 1);
    // Must run before TZ is restored, as the expected 14:00 still depends on the two-hour offset.
    EXPECT_EQ(Wide(Call()(3145, W, {WidePool(u"2008-06-01T12:00:00Z")}).Word()), u"06/01/08 14:00:00");
    if (szOldTz)
        ::setenv("TZ", oldTz.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(TextFunctions, AQuitRequestLetsTheCallFinish)
{
    u8 ucQuit = 0;
    AI_fn_vSetAppQuitFlag(&ucQuit);
    const CallResult r = Call()(3146, AI_C_ucKindWord, {});
    // The flag is a local variable, so its address is withdrawn before the test returns.
    AI_fn_vSetAppQuitFlag(nullptr);
    EXPECT_EQ(ucQuit, 1);
    EXPECT_EQ(r.m_aulStack.size(), 1u) << "the call returns to AI code, which finishes its frame";
}

}  // namespace
}  // namespace kova_test
