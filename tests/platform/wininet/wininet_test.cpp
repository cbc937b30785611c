// The cookie store: cookies per URL in a file of the config folder that only
// the user can read, replaced by name, answered as "n1=v1; n2=v2".
#include "platform/wininet/wininet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/win32/win32_folders.h"
#include "platform/win32/win32_process.h"

namespace {

// Each test gets its own KOVA_HOME, so the store starts empty and no cookie reaches the next test.
class WinInetCookies : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kova-wininet-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_sHome = pattern;
        ::setenv("KOVA_HOME", m_sHome.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("KOVA_HOME");
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(m_sHome, ec);
    }
    // The URL's cookies, or "(none)".
    static std::u16string Get(const char16_t* szUrl)
    {
        DWORD size = 0;
        // The null buffer only asks for the size; failure is taken to mean that the URL has no
        // cookies.
        if (!InternetGetCookieW(szUrl, nullptr, nullptr, &size))
            return u"(none)";
        std::u16string text(size, u'\0');
        EXPECT_TRUE(InternetGetCookieW(szUrl, nullptr, text.data(), &size));
        // On success size is the length without the terminator, 3 for "n=v". Without the resize
        // the string would keep trailing nulls and compare unequal.
        text.resize(size);
        return text;
    }
    std::string m_sHome;
};

TEST_F(WinInetCookies, SetCookiesAreKeptPerUrlAndReplacedByName)
{
    const char16_t* url = u"http://a.test/";
    EXPECT_EQ(Get(url), u"(none)");
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    // With a null name the data carries "name=value" itself. What follows the first semicolon is
    // attributes, which do not come back from Get.
    ASSERT_TRUE(InternetSetCookieW(url, nullptr, u"n1=v1; path=/; HttpOnly"));
    // A space, a backslash and a non-ASCII letter have to survive the trip through the store.
    ASSERT_TRUE(InternetSetCookieW(url, nullptr, u"n2=a b\\\u00e9"));
    ASSERT_TRUE(InternetSetCookieW(u"http://b.test/", u"other", u"x"));
    EXPECT_EQ(Get(url), u"n1=v1; n2=a b\\\u00e9");
    // The new value takes the old one's place, so n1 is still answered before n2.
    ASSERT_TRUE(InternetSetCookieW(url, nullptr, u"n1=new"));
    EXPECT_EQ(Get(url), u"n1=new; n2=a b\\\u00e9");
    EXPECT_EQ(Get(u"http://b.test/"), u"other=x");

    char folder[1024];
    ASSERT_TRUE(W32_fn_bGetFolder(W32_eFolder_Config, folder, sizeof folder));
    struct stat st {};
    ASSERT_EQ(::stat((std::string(folder) + "/cookies").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by the user only";
}

TEST_F(WinInetCookies, ASmallBufferAsksForTheSizeAndBadCookiesAreRefused)
{
    const char16_t* url = u"http://a.test/";
    ASSERT_TRUE(InternetSetCookieW(url, nullptr, u"n=v"));
    char16_t small[3] = {u'#', u'#', u'#'};
    DWORD size = 3;
    // "n=v" fills all three characters and leaves no room for the terminator, so the call fails
    // and size becomes 4.
    EXPECT_FALSE(InternetGetCookieW(url, nullptr, small, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 4u) << "three characters and the terminator";
    EXPECT_FALSE(InternetGetCookieW(url, nullptr, small, nullptr));

    EXPECT_FALSE(InternetSetCookieW(u"", nullptr, u"n=v"));
    EXPECT_FALSE(InternetSetCookieW(url, nullptr, u"novalue"));
    EXPECT_FALSE(InternetSetCookieW(url, nullptr, u"=v"));
    // The refused cookies, one without "=" and one with an empty name, have left the stored one as
    // it was.
    EXPECT_EQ(Get(url), u"n=v");
}

}  // namespace
