#pragma once
// The save functions' tests: the harness's context in the save tests' fresh
// home (KOVA_HOME and the current folder), a small world behind the save
// code, and UTF-16 pool strings into cells and texts out of them.
#include "tests/engine/ai/functions/ai_engine_call.h"
#include "tests/engine/foundation/sav_test_support.h"

#include <string>

namespace kova_test {

class SaveFunctionsTest : public EngineCallTest {
protected:
    void SetUp() override
    {
        EngineCallTest::SetUp();
        m_oHome.Up();
        SAV_fn_vSetWorldAccess(&m_oWorld);
    }
    void TearDown() override
    {
        m_oHome.Down();
        EngineCallTest::TearDown();
    }
    const std::string& HomePath() const { return m_oHome.Path(); }
    static u32 Wide(const char16_t* pwsz)
    {
        return EngineCall::Cell(AI_fn_wszNewTempWideString(reinterpret_cast<const u16*>(pwsz)));
    }
    static std::u16string Text(u32 ulCell)
    {
        const auto* p = static_cast<const char16_t*>(Trov::CellToPointer(ulCell));
        return p ? std::u16string(p) : u"(null)";
    }

    sav_test::FakeWorld m_oWorld;

private:
    struct Home final : sav_test::SaveHome {
        void TestBody() override {}
        void Up() { SetUp(); }
        void Down() { TearDown(); }
        const std::string& Path() const { return m_oHome; }
    };
    Home m_oHome;
};

}  // namespace kova_test
