// The screenshot hook: KOVA_SCREENSHOT=<file.png>:<frame> counts the frames
// of the program's main loop, not presents; a comma-separated list takes
// several.
#include "d3d9_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class D3D9_Screenshot : public D3D9_Test {
protected:
    void SetUp() override
    {
        D3D9_Test::SetUp();
        CreateDefault();
        m_sPath = (std::filesystem::temp_directory_path() /
                   ("kova-shot-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".png"))
                      .string();
        std::filesystem::remove(m_sPath);
        setenv("KOVA_SCREENSHOT", (m_sPath + ":2").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KOVA_SCREENSHOT");
        std::filesystem::remove(m_sPath);
        std::filesystem::remove(m_sPath + ".next.png");
        D3D9_Test::TearDown();
    }
    void Present()
    {
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0), D3D_OK);
        ASSERT_EQ(m_pDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    }
    bool Written() const { return std::filesystem::exists(m_sPath); }
    std::string m_sPath;
};

TEST_F(D3D9_Screenshot, TheNamedFrameOfTheMainLoopIsTakenWhateverPresentsCameBefore)
{
    // Loading-screen presents before the main loop: none is taken, though
    // the second present is among them.
    for (int i = 0; i < 3; ++i)
        Present();
    EXPECT_FALSE(Written());
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 1);
    Present();
    Present();
    EXPECT_FALSE(Written());
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 2);
    Present();
    ASSERT_TRUE(Written());
    EXPECT_GT(std::filesystem::file_size(m_sPath), 0u);
}

TEST_F(D3D9_Screenshot, EachEntryOfAListTakesItsOwnFrame)
{
    // An entry without a frame is passed over; the others still count.
    const std::string sNext = m_sPath + ".next.png";
    setenv("KOVA_SCREENSHOT", ("nowhere.png," + m_sPath + ":2," + sNext + ":3").c_str(), 1);
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 1);
    Present();
    EXPECT_FALSE(Written());
    EXPECT_FALSE(std::filesystem::exists(sNext));
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 2);
    Present();
    EXPECT_TRUE(Written());
    EXPECT_FALSE(std::filesystem::exists(sNext));
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 3);
    Present();
    EXPECT_TRUE(std::filesystem::exists(sNext));
    EXPECT_FALSE(std::filesystem::exists("nowhere.png"));
}

}  // namespace
