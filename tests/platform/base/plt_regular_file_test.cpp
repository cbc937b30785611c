// The program's own files open only when they are regular files: a named
// pipe, a folder or a device in a file's place is refused at once, said, and
// never waited on. The pipes have no writer, so a blocking open of one would
// hold the test until ctest's time-out; each case runs on its own thread and
// the test gives it far more than a non-blocking open needs.
#include "platform/base/plt_regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <string>
#include <vector>

#include "tests/common/plt_said.h"

namespace {

// The stand-ins' lines kept while a test runs.
std::vector<std::string>& Said()
{
    return kova_test::PltSaid::Lines();
}

class PLT_RegularFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova_regular_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_Folder = pattern;
        ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir(Path("folder").c_str(), 0700), 0);
        std::FILE* f = std::fopen(Path("file").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("bytes", f);
        std::fclose(f);
    }
    void TearDown() override
    {
        for (const char* szName : {"pipe", "folder", "file", "new"})
            ::remove(Path(szName).c_str());
        ::rmdir(m_Folder.c_str());
    }
    std::string Path(const char* szName) const { return m_Folder + "/" + szName; }

    std::string m_Folder;
    kova_test::PltSaid m_oSaid;
};

struct Case {
    const char* m_szName;
    int m_iFlags;
    int m_lError;        // 0: opens
    const char* m_szSaid;  // the refusal's words, or null
};

TEST_F(PLT_RegularFile, OnlyARegularFileOpensAndNothingWaits)
{
    const Case aCases[] = {
        {"pipe", O_RDONLY, ENXIO, "is a named pipe, not a file: refused"},
        {"pipe", O_RDWR, ENXIO, "is a named pipe, not a file: refused"},
        {"pipe", O_WRONLY | O_CREAT | O_TRUNC, ENXIO, "is a named pipe, not a file: refused"},
        {"folder", O_RDONLY, EISDIR, "is a folder, not a file: refused"},
        {"folder", O_WRONLY | O_CREAT, EISDIR, "is a folder, not a file: refused"},
        {"file", O_RDONLY, 0, nullptr},
        {"new", O_WRONLY | O_CREAT | O_TRUNC, 0, nullptr},
        {"missing", O_RDONLY, ENOENT, nullptr},
    };
    u32 ulOpens = 0;
    for (const Case& c : aCases) {
        Said().clear();
        const std::string path = Path(c.m_szName);
        auto result = std::async(std::launch::async, [&] {
            const int fd = PLT_fn_iOpenRegularFile(path.c_str(), c.m_iFlags);
            const int lError = fd < 0 ? errno : 0;
            bool bBlocking = false;
            if (fd >= 0) {
                bBlocking = (::fcntl(fd, F_GETFL) & O_NONBLOCK) == 0;
                ::close(fd);
            }
            return std::make_pair(lError, bBlocking);
        });
        ++ulOpens;
        if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << c.m_szName << " " << c.m_iFlags << " held the open";
            // Both ends at once release the held open, so the test ends.
            const int fd = ::open(Path("pipe").c_str(), O_RDWR | O_NONBLOCK);
            result.wait();
            ::close(fd);
            continue;
        }
        const auto [lError, bBlocking] = result.get();
        EXPECT_EQ(lError, c.m_lError) << c.m_szName << " " << c.m_iFlags;
        if (c.m_lError == 0) {
            EXPECT_TRUE(bBlocking) << c.m_szName << ": the descriptor is left non-blocking";
        }
        if (c.m_szSaid) {
            ASSERT_EQ(Said().size(), 1u) << c.m_szName;
            EXPECT_NE(Said()[0].find(path + "\" " + c.m_szSaid), std::string::npos) << Said()[0];
        } else {
            EXPECT_TRUE(Said().empty()) << c.m_szName;
        }
    }
    std::printf("opens tried: %u\n", ulOpens);
}

TEST_F(PLT_RegularFile, AStreamIsRefusedAsTheDescriptorIs)
{
    auto result = std::async(std::launch::async, [&] { return PLT_fn_pOpenRegularStream(Path("pipe").c_str(), "rb"); });
    if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
        ADD_FAILURE() << "the pipe held the open";
        const int fd = ::open(Path("pipe").c_str(), O_RDWR | O_NONBLOCK);
        result.wait();
        ::close(fd);
    }
    std::FILE* pPipe = result.get();
    EXPECT_EQ(pPipe, nullptr);
    if (pPipe)
        std::fclose(pPipe);
    std::FILE* f = PLT_fn_pOpenRegularStream(Path("file").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char acBytes[8] = {};
    EXPECT_EQ(std::fread(acBytes, 1, sizeof acBytes, f), 5u);
    std::fclose(f);
    EXPECT_STREQ(PLT_fn_szNotRegularKind(Path("folder").c_str()), "a folder");
    EXPECT_STREQ(PLT_fn_szNotRegularKind(Path("pipe").c_str()), "a named pipe");
    EXPECT_STREQ(PLT_fn_szNotRegularKind("/dev/null"), "a device");
    EXPECT_EQ(PLT_fn_szNotRegularKind(Path("file").c_str()), nullptr);
}

}  // namespace
