// The screenshot hook: KOVA_SCREENSHOT=<file.png>:<frame> counts the frames
// of the program's main loop, not presents; a comma-separated list takes
// several; <file.png>:last the main loop's last frame, when the device ends.
#include "d3d9_fixture.h"
#include "tests/common/plt_said.h"
#include "platform/d3d9/d3d9_device.h"
#include "platform/base/plt_switches.h"

#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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
    void Present(D3DCOLOR ulColour = 0xFF336699u)
    {
        ASSERT_EQ(m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, ulColour, 1.0f, 0), D3D_OK);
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

// The written picture's top-left pixel as 0xRRGGBB; 0xFFFFFFFF when it
// cannot be read.
u32 FirstPixel(const std::string& sPath)
{
    png_image st = {};
    st.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&st, sPath.c_str()))
        return 0xFFFFFFFFu;
    st.format = PNG_FORMAT_RGB;
    std::vector<png_byte> auc(PNG_IMAGE_SIZE(st));
    if (!png_image_finish_read(&st, nullptr, auc.data(), 0, nullptr))
        return 0xFFFFFFFFu;
    return (u32(auc[0]) << 16) | (u32(auc[1]) << 8) | auc[2];
}

TEST_F(D3D9_Screenshot, TheLastEntryKeepsTheMainLoopsLastFrameTillTheDeviceEnds)
{
    // Another entry in the list still takes its frame; the loading-screen
    // presents before the main loop and the frames before the last are not
    // what the last entry writes.
    const std::string sNext = m_sPath + ".next.png";
    setenv("KOVA_SCREENSHOT", (sNext + ":1," + m_sPath + ":last").c_str(), 1);
    Present(0xFF00FF00u);
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 1);
    Present(0xFF112233u);
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 2);
    Present(0xFF445566u);
    EXPECT_TRUE(std::filesystem::exists(sNext));
    EXPECT_FALSE(Written());
    m_pDevice->Release();
    m_pDevice = nullptr;
    ASSERT_TRUE(Written());
    EXPECT_EQ(FirstPixel(m_sPath), 0x445566u);
    EXPECT_EQ(FirstPixel(sNext), 0x112233u);
}

TEST_F(D3D9_Screenshot, TheLastEntryWritesNothingWithoutAMainLoopFrame)
{
    setenv("KOVA_SCREENSHOT", (m_sPath + ":last").c_str(), 1);
    Present();
    m_pDevice->Release();
    m_pDevice = nullptr;
    EXPECT_FALSE(Written());
}

// A value of tens of thousands of bad entries, read at every present: taken
// apart once, each distinct entry said once, and what is remembered of the
// sayings bounded however many distinct entries there are.
TEST_F(D3D9_Screenshot, AHugeListIsReadOnceAndItsSayingsAreBounded)
{
    PLT_fn_vForgetSaidSwitchesForTest();
    struct Forget {
        ~Forget() { PLT_fn_vForgetSaidSwitchesForTest(); }
    } oForget;
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    const auto Sayings = [&] {
        std::vector<std::string> a;
        for (const std::string& s : aSaid)
            if (s.rfind("KOVA_SCREENSHOT entry ", 0) == 0 || s.find("the rest are not said") != std::string::npos)
                a.push_back(s);
        return a;
    };
    // Three bad entries again and again, then the good one.
    std::string sValue;
    for (int i = 0; i < 20000; ++i)
        sValue += "a.png,:5,b.png:0,";
    sValue += m_sPath + ":2";
    setenv("KOVA_SCREENSHOT", sValue.c_str(), 1);
    const u64 ullBefore = D3D9::ScreenshotParses();
    for (u32 ulFrame = 1; ulFrame <= 3; ++ulFrame) {
        D3D9_fn_vSetMainLoopFrame(m_pDevice, ulFrame);
        Present();
        Present();
    }
    std::printf("parses over 6 presents: %llu\n", static_cast<unsigned long long>(D3D9::ScreenshotParses() - ullBefore));
    EXPECT_EQ(D3D9::ScreenshotParses() - ullBefore, 1u);
    EXPECT_TRUE(Written());
    ASSERT_EQ(Sayings().size(), 3u);
    EXPECT_EQ(Sayings()[0].rfind("KOVA_SCREENSHOT entry \"a.png\" ", 0), 0u) << Sayings()[0];

    // 60,000 distinct bad entries: the sayings kept stop at their bound.
    sValue.clear();
    for (int i = 0; i < 60000; ++i)
        sValue += "bad" + std::to_string(i) + ",";
    setenv("KOVA_SCREENSHOT", sValue.c_str(), 1);
    aSaid.clear();
    Present();
    Present();
    const std::vector<std::string> aLater = Sayings();
    std::printf("sayings kept: %u, lines said: %zu\n", PLT_fn_ulSayingsKeptForTest(), aLater.size());
    EXPECT_EQ(D3D9::ScreenshotParses() - ullBefore, 2u);
    EXPECT_LE(PLT_fn_ulSayingsKeptForTest(), PLT_C_ulSayingsKept);
    ASSERT_EQ(aLater.size(), PLT_C_ulSayingsKept - 3u + 1u);
    EXPECT_NE(aLater.back().find("the rest are not said"), std::string::npos) << aLater.back();
}

// A picture that cannot be written whole (here the file-size limit, its
// signal ignored as the game ignores it) is said with the system's reason
// and leaves nothing under its name: what stood there stays.
TEST_F(D3D9_Screenshot, AFailedPictureLeavesTheOldFileAndNoPart)
{
    {
        std::FILE* f = std::fopen(m_sPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("the old picture", f);
        std::fclose(f);
    }
    kova_test::PltSaid oSaid;
    setenv("KOVA_SCREENSHOT", (m_sPath + ":1").c_str(), 1);
    rlimit stOld = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &stOld), 0);
    void (*pfnOld)(int) = std::signal(SIGXFSZ, SIG_IGN);
    rlimit stLimit = stOld;
    stLimit.rlim_cur = 200;  // past the signature and the header, short of the pixels
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &stLimit), 0);
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 1);
    Present();
    setrlimit(RLIMIT_FSIZE, &stOld);
    std::signal(SIGXFSZ, pfnOld);

    std::ifstream in(m_sPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "the old picture");
    const std::filesystem::path path(m_sPath);
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(path.filename().string() + ".", 0), 0u) << entry.path();
    const std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    ASSERT_EQ(aSaid.size(), 1u);
    EXPECT_EQ(aSaid[0], "Direct3D: cannot write the screenshot " + m_sPath + ": File too large\n");
}

// A name as long as a folder entry may be is written: the picture's
// temporary name must not be what makes it too long.
TEST_F(D3D9_Screenshot, APictureWithTheLongestNameIsWritten)
{
    const std::filesystem::path folder = std::filesystem::path(m_sPath).parent_path();
    const std::string sLong = (folder / (std::string(251, 'n') + ".png")).string();
    std::filesystem::remove(sLong);
    kova_test::PltSaid oSaid;
    setenv("KOVA_SCREENSHOT", (sLong + ":1").c_str(), 1);
    D3D9_fn_vSetMainLoopFrame(m_pDevice, 1);
    Present();
    const bool bWritten = std::filesystem::exists(sLong);
    std::filesystem::remove(sLong);
    EXPECT_TRUE(bWritten);
    const std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    EXPECT_TRUE(aSaid.empty() || aSaid[0].find("written to") != std::string::npos) << aSaid[0];
}

}  // namespace

// Each entry of KOVA_SCREENSHOT is taken whole or said (once) and left out:
// an entry without a frame, with no file before its frame, whose frame is
// no number from 1 up, or whose picture would replace an earlier entry's (a
// second :last, a file named twice), never becomes a picture of some other
// name or frame.
TEST(D3D9_ScreenshotSwitch, EachBadEntryIsSaidOnceAndLeftOut)
{
    struct Case {
        const char* m_szValue;
        std::vector<std::pair<std::string, u32>> m_aTaken;  // frame 0: last
        std::vector<std::string> m_aSaid;                   // the entries said
    };
    const Case aCases[] = {
        {"a.png:5", {{"a.png", 5}}, {}},
        {"a.png:last,b.png:1", {{"a.png", 0}, {"b.png", 1}}, {}},
        {"C:/shots/a.png:7", {{"C:/shots/a.png", 7}}, {}},
        {"a.png", {}, {"a.png"}},
        {"::5", {}, {"::5"}},
        {":5", {}, {":5"}},
        {"a.png:", {}, {"a.png:"}},
        {"a.png:0", {}, {"a.png:0"}},
        {"a.png:-1", {}, {"a.png:-1"}},
        {"a.png:5x", {}, {"a.png:5x"}},
        {"a.png:99999999999999999999", {}, {"a.png:99999999999999999999"}},
        {"a.png:2,,b.png:3", {{"a.png", 2}, {"b.png", 3}}, {""}},
        // A picture that would replace an earlier entry's.
        {"a.png:last,b.png:last", {{"a.png", 0}}, {"b.png:last"}},
        {"a.png:2,a.png:3", {{"a.png", 2}}, {"a.png:3"}},
        {"a.png:last,b.png:1,a.png:1", {{"a.png", 0}, {"b.png", 1}}, {"a.png:1"}},
        // The same file spelled another way.
        {"a.png:2,./a.png:3", {{"a.png", 2}}, {"./a.png:3"}},
        {"shots/a.png:last,shots//a.png:4", {{"shots/a.png", 0}}, {"shots//a.png:4"}},
        {"shots/a.png:2,shots/../shots/a.png:3", {{"shots/a.png", 2}}, {"shots/../shots/a.png:3"}},
    };
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    for (const Case& c : aCases) {
        aSaid.clear();
        std::vector<std::pair<std::string, u32>> aTaken;
        for (int i = 0; i < 2; ++i) {  // read every frame: said once
            aTaken.clear();
            for (const D3D9::ShotEntry& e : D3D9::ParseScreenshots(c.m_szValue))
                aTaken.emplace_back(e.m_sPath, e.m_ulFrame);
        }
        EXPECT_EQ(aTaken, c.m_aTaken) << c.m_szValue;
        ASSERT_EQ(aSaid.size(), c.m_aSaid.size()) << c.m_szValue;
        for (size_t i = 0; i < aSaid.size(); ++i)
            EXPECT_EQ(aSaid[i].rfind("KOVA_SCREENSHOT entry \"" + c.m_aSaid[i] + "\" ", 0), 0u) << aSaid[i];
    }
}

// Two entries naming one file through the folders on disk are one file: an
// absolute spelling of a relative name, and a link followed by "..", which
// leads where the link's target lies, not where its text points.
TEST(D3D9_ScreenshotSwitch, AnEntryNamingAnEarlierOnesFileThroughTheDiskIsSaid)
{
    const std::filesystem::path oRoot = std::filesystem::temp_directory_path() / ("kova_shot_names_" + std::to_string(::getpid()));
    std::filesystem::remove_all(oRoot);
    std::filesystem::create_directories(oRoot / "deep" / "sub");
    std::filesystem::create_directory_symlink(oRoot / "deep" / "sub", oRoot / "link");
    const std::string sRoot = oRoot.string();
    const std::string sHere = std::filesystem::current_path().string();
    struct Case {
        std::string m_sValue;
        std::vector<std::string> m_aTaken;
        std::vector<std::string> m_aSaid;
    };
    const Case aCases[] = {
        {"a.png:1," + sHere + "/a.png:2", {"a.png"}, {sHere + "/a.png:2"}},
        {sRoot + "/deep/a.png:1," + sRoot + "/link/../a.png:2," + sRoot + "/a.png:3",
         {sRoot + "/deep/a.png", sRoot + "/a.png"},
         {sRoot + "/link/../a.png:2"}},
        {sRoot + "/link/a.png:last," + sRoot + "/deep/sub/a.png:4", {sRoot + "/link/a.png"}, {sRoot + "/deep/sub/a.png:4"}},
    };
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    for (const Case& c : aCases) {
        aSaid.clear();
        std::vector<std::string> aTaken;
        for (const D3D9::ShotEntry& e : D3D9::ParseScreenshots(c.m_sValue))
            aTaken.push_back(e.m_sPath);
        EXPECT_EQ(aTaken, c.m_aTaken) << c.m_sValue;
        ASSERT_EQ(aSaid.size(), c.m_aSaid.size()) << c.m_sValue;
        for (size_t i = 0; i < aSaid.size(); ++i)
            EXPECT_EQ(aSaid[i].rfind("KOVA_SCREENSHOT entry \"" + c.m_aSaid[i] + "\" ", 0), 0u) << aSaid[i];
    }
    std::filesystem::remove_all(oRoot);
}
