/*
 * Exercises the registry calls against a database kept below a home folder: keys and their
 * parents, typed values, access rights, and what comes back when the database cannot be used.
 * Tests that need a writable key get it from hCreate, pass the handle to the set and query calls,
 * and close it themselves. The two failure tests point KOVA_HOME elsewhere before their first
 * registry call, because that variable decides where the database is looked for. The last test
 * checks the documents folder, which lies under the same home.
 */
#include "platform/win32/win32_registry.h"

#include "win32_test_support.h"
#include "platform/win32/win32_folders.h"
#include "tests/common/plt_said.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Five levels deep, so a single create call has to make four parents as well.
constexpr const char* kKey = "Software\\Morvane\\Varn Pelmora\\1.0\\Game\\";

// The registry calls return a signed LONG, so the code is cast to compare like with like.
bool bOk(LONG l)
{
    return l == static_cast<LONG>(ERROR_SUCCESS);
}

class Registry : public W32_cl_Home {
protected:
    // A failed create is recorded without stopping the test, and the handle is returned either
    // way. The caller closes it.
    HKEY hCreate(const char* szKey = kKey, REGSAM sam = KEY_ALL_ACCESS, DWORD* pDisposition = nullptr)
    {
        HKEY h = nullptr;
        EXPECT_TRUE(bOk(RegCreateKeyEx(HKEY_CURRENT_USER, szKey, 0, nullptr, REG_OPTION_NON_VOLATILE, sam, nullptr,
                                       &h, pDisposition)));
        return h;
    }
};

TEST_F(Registry, KeysAreMadeWithTheirParentsAndOpenAgainWithoutCase)
{
    HKEY h = nullptr;
    // Opening must not create: the key is still absent here, and the create call below relies on
    // that to report a new key.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(h, nullptr);

    DWORD ulDisposition = 0;
    HKEY hNew = hCreate(kKey, KEY_ALL_ACCESS, &ulDisposition);
    EXPECT_EQ(ulDisposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(bOk(RegCloseKey(hNew)));
    // ulDisposition still holds REG_CREATED_NEW_KEY from the first call, so the next check also
    // proves that it is written again.
    HKEY hAgain = hCreate(kKey, KEY_ALL_ACCESS, &ulDisposition);
    EXPECT_EQ(ulDisposition, REG_OPENED_EXISTING_KEY);
    EXPECT_TRUE(bOk(RegCloseKey(hAgain)));

    // The parents exist, names compare without case, and the trailing
    // backslash changes nothing.
    EXPECT_TRUE(bOk(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\MORVANE", 0, KEY_READ, &h)));
    EXPECT_TRUE(bOk(RegCloseKey(h)));
    EXPECT_TRUE(bOk(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Morvane\\Varn Pelmora\\1.0\\game", 0, KEY_READ, &h)));
    EXPECT_TRUE(bOk(RegCloseKey(h)));
    // A closed handle is refused.
    EXPECT_EQ(RegCloseKey(h), static_cast<LONG>(ERROR_INVALID_HANDLE));
    DWORD ulSize = 0;
    // RegCloseKey takes the handle by value, so h still holds the closed one and can be tried
    // again here.
    EXPECT_EQ(RegQueryValueEx(h, "x", nullptr, nullptr, nullptr, &ulSize), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(Registry, TypedValuesReadBackWithTheirTypeAndSize)
{
    HKEY h = hCreate();
    // The leading zero would cut the data short if it were handled as text.
    const BYTE aucBlob[] = {0, 1, 2, 3, 250};
    const DWORD ulDword = 0x12345678;
    const char szText[] = "twelve";
    ASSERT_TRUE(bOk(RegSetValueEx(h, "7", 0, REG_BINARY, aucBlob, sizeof aucBlob)));
    ASSERT_TRUE(bOk(RegSetValueEx(h, "Volume", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ulDword), 4)));
    // sizeof counts the terminating zero, so "twelve" is stored as 7 bytes.
    ASSERT_TRUE(bOk(RegSetValueEx(h, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(szText), sizeof szText)));

    DWORD ulType = 0;
    DWORD ulSize = 0;
    // With no data buffer the call only reports type and size, here REG_BINARY and 5, which lets a
    // caller size its buffer first.
    ASSERT_TRUE(bOk(RegQueryValueEx(h, "7", nullptr, &ulType, nullptr, &ulSize)));
    EXPECT_EQ(ulType, REG_BINARY);
    EXPECT_EQ(ulSize, sizeof aucBlob);
    BYTE aucOut[8] = {};
    // The size goes in as the buffer's capacity and comes out as the value's length: 8 in, 5 out.
    // It has to be set again before each read into a buffer.
    ulSize = sizeof aucOut;
    ASSERT_TRUE(bOk(RegQueryValueEx(h, "7", nullptr, &ulType, aucOut, &ulSize)));
    EXPECT_EQ(ulSize, sizeof aucBlob);
    EXPECT_EQ(std::memcmp(aucOut, aucBlob, sizeof aucBlob), 0);

    // Too small a buffer: the size needed, and nothing more.
    ulSize = 2;
    EXPECT_EQ(RegQueryValueEx(h, "7", nullptr, &ulType, aucOut, &ulSize), static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(ulSize, sizeof aucBlob);

    DWORD ulRead = 0;
    ulSize = 4;
    // Stored as "Volume": value names, like key names, compare without case.
    ASSERT_TRUE(bOk(RegQueryValueEx(h, "VOLUME", nullptr, &ulType, reinterpret_cast<BYTE*>(&ulRead), &ulSize)));
    EXPECT_EQ(ulType, REG_DWORD);
    EXPECT_EQ(ulRead, ulDword);
    ASSERT_TRUE(bOk(RegQueryValueEx(h, "Name", nullptr, &ulType, nullptr, &ulSize)));
    EXPECT_EQ(ulType, REG_SZ);

    EXPECT_EQ(RegQueryValueEx(h, "missing", nullptr, &ulType, nullptr, &ulSize),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A DWORD is 4 bytes.
    EXPECT_EQ(RegSetValueEx(h, "Bad", 0, REG_DWORD, aucBlob, 3), static_cast<LONG>(ERROR_INVALID_PARAMETER));
    RegCloseKey(h);
}

TEST_F(Registry, ValuesOutliveTheProcessAndAccessRightsHold)
{
    // A child process writes; the value is there for us afterwards.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        HKEY h = nullptr;
        const DWORD ul = 42;
        // The && keeps the write from running on a handle that was never opened. The key is not
        // closed, so the value has to last without RegCloseKey.
        const bool bWritten =
            bOk(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr)) &&
            bOk(RegSetValueEx(h, "Lives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ul), 4));
        // _exit skips exit handlers and static destructors, so the child neither runs the test
        // program's cleanup nor flushes output buffers copied from the parent.
        _exit(bWritten ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is tested first.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    HKEY h = nullptr;
    ASSERT_TRUE(bOk(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h)));
    DWORD ulValue = 0;
    DWORD ulSize = 4;
    ASSERT_TRUE(bOk(RegQueryValueEx(h, "Lives", nullptr, nullptr, reinterpret_cast<BYTE*>(&ulValue), &ulSize)));
    EXPECT_EQ(ulValue, 42u);
    // Opened for reading only: no writes.
    EXPECT_EQ(RegSetValueEx(h, "Lives", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ulValue), 4),
              static_cast<LONG>(ERROR_ACCESS_DENIED));
    RegCloseKey(h);
}

TEST_F(Registry, AnUnreachableDatabaseFailsInsteadOfPretending)
{
    // The config folder cannot be made where a file stands.
    const std::string oBlocked = m_oHome + "/blocked";
    FILE* pFile = std::fopen(oBlocked.c_str(), "w");
    ASSERT_NE(pFile, nullptr);
    std::fclose(pFile);
    setenv("KOVA_HOME", oBlocked.c_str(), 1);
    HKEY h = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h), static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
              static_cast<LONG>(ERROR_REGISTRY_IO_FAILED));
    // Neither failed call may leave a handle behind.
    EXPECT_EQ(h, nullptr);
}

// A folder or a pipe where the database goes: every call fails, and why is
// said (once), rather than the settings going quietly unkept. The pipe has
// no writer; a read of it would hold the call for ever.
TEST_F(Registry, SomethingElseInTheDatabasesPlaceIsSaidAndFails)
{
    kova_test::PltSaid oSaid;
    std::vector<std::string>& aSaid = kova_test::PltSaid::Lines();
    struct Case {
        const char* m_szHome;
        const char* m_szKind;
    };
    for (const Case& c : {Case{"/folder", "is a folder"}, Case{"/pipe", "is a named pipe"}}) {
        const std::string oHome = m_oHome + c.m_szHome;
        setenv("KOVA_HOME", oHome.c_str(), 1);
        char szConfig[4096];
        // Asked after KOVA_HOME changes, so the path lies under this case's home. The config
        // folder must exist by now, as mkdir and mkfifo make only the last part of a path.
        ASSERT_TRUE(W32_fn_bGetFolder(W32_eFolder_Config, szConfig, sizeof szConfig));
        const std::string oDb = std::string(szConfig) + "/registry.sqlite3";
        if (std::strcmp(c.m_szHome, "/folder") == 0)
            ASSERT_EQ(mkdir(oDb.c_str(), 0700), 0);
        else
            ASSERT_EQ(mkfifo(oDb.c_str(), 0600), 0);
        // The list is shared by both cases; without clearing, the first case's line would be
        // counted in the second.
        aSaid.clear();
        // Run on another thread so that a call that blocks on the pipe becomes a failure after one
        // second instead of hanging the test.
        auto result = std::async(std::launch::async, [&] {
            HKEY h = nullptr;
            const LONG l1 = RegCreateKeyEx(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr);
            const LONG l2 = RegOpenKeyEx(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &h);
            return std::make_pair(l1, l2);
        });
        if (result.wait_for(std::chrono::seconds(1)) != std::future_status::ready) {
            ADD_FAILURE() << oDb << " held the call";
            // Opening the pipe for reading and writing gives it a writer, which releases a call
            // stuck opening it for reading. Otherwise the wait below would not return, nor would
            // the destructor of the future, which waits for its thread.
            const int fd = ::open(oDb.c_str(), O_RDWR | O_NONBLOCK);
            result.wait();
            ::close(fd);
        }
        const auto [l1, l2] = result.get();
        EXPECT_EQ(l1, static_cast<LONG>(ERROR_REGISTRY_IO_FAILED)) << c.m_szHome;
        EXPECT_EQ(l2, static_cast<LONG>(ERROR_REGISTRY_IO_FAILED)) << c.m_szHome;
        // Two failed calls, one line. The assertion also guards the aSaid[0] below.
        ASSERT_EQ(aSaid.size(), 1u) << c.m_szHome;
        // The line must quote the full path and then name the kind, as in
        // "<path>/registry.sqlite3" is a named pipe.
        EXPECT_NE(aSaid[0].find("\"" + oDb + "\" " + c.m_szKind), std::string::npos) << aSaid[0];
    }
}

TEST_F(Registry, DocumentsFolderLiesUnderKovaHomeAndIsMadeWhenAsked)
{
    char szPath[MAX_PATH];
    // Without CSIDL_FLAG_CREATE a folder that does not exist yet is a failure, so this has to come
    // before the call that makes it.
    EXPECT_EQ(SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, szPath), E_FAIL);
    ASSERT_EQ(SHGetFolderPath(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, szPath), S_OK);
    EXPECT_EQ(std::string(szPath), m_oHome + "/Documents");
    struct stat st;
    EXPECT_EQ(stat(szPath, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // An unsupported folder number gets E_INVALIDARG, distinct from the E_FAIL of a folder that is
    // merely absent.
    EXPECT_EQ(SHGetFolderPath(nullptr, 0x1C, nullptr, SHGFP_TYPE_CURRENT, szPath), E_INVALIDARG);
}

}  // namespace
