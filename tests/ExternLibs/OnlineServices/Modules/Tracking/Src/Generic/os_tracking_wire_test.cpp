// The texts of the tracking wire protocol.
#include "ExternLibs/OnlineServices/Modules/Tracking/Src/Generic/os_tracking_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Built from the length and not up to a terminator, so a zero byte inside the text would show in a
// comparison.
std::string S(const Trov::String& o)
{
    return std::string(o.Text(), o.Length());
}
Trov::String T(const char* sz)
{
    return Trov::String(sz);
}

TEST(OsTrackingWire, FormEncodingBothWays)
{
    const struct {
        const char* szPlain;
        const char* szEncoded;
    } cases[] = {
        {"3.0.0", "3%2e0%2e0"}, {"a b", "a%20b"}, {"+", "%2b"}, {"AZaz09", "AZaz09"}, {"=&/\xff", "%3d%26%2f%ff"},
    };
    // Each pair has to hold in both directions, so encoding has one exact form: escapes in
    // lower-case hex, with dot and space escaped too. The byte 0xff must give %ff, so it may not
    // be widened as a negative char.
    for (const auto& c : cases) {
        EXPECT_EQ(S(Os::Tracking::UrlEncoder::encode(T(c.szPlain))), c.szEncoded);
        EXPECT_EQ(S(Os::Tracking::UrlEncoder::decode(T(c.szEncoded))), c.szPlain);
    }
    // Decoding leaves a plus as a plus instead of making it a space, and takes upper-case hex. The
    // last %2 lacks its second digit and is copied as it stands.
    EXPECT_EQ(S(Os::Tracking::UrlEncoder::decode(T("a+b%2B%2"))), "a+b+%2") << "a cut escape stays as it is";
}

TEST(OsTrackingWire, SessionKeysNeedAllThreeFields)
{
    Os::Tracking::SessionKeys keys;
    ASSERT_TRUE(Os::Tracking::readSessionKeys(T("sct=ab%2e&iv=AA%3d%3d&key=Kk%2b"), &keys));
    EXPECT_EQ(S(keys.m_oServiceId), "ab%2e") << "the service id is not decoded";
    EXPECT_EQ(S(keys.m_oIv), "AA==");
    EXPECT_EQ(S(keys.m_oKey), "Kk+");
    // A field that is present but empty counts as missing, for each of the three.
    const char* const bad[] = {"sct=ab", "sct=ab&iv=AA", "sct=ab&iv=AA&key=", "sct=&iv=AA&key=K", "iv=AA&key=K",
                               "sct=ab&iv=&key=K"};
    for (const char* text : bad)
        EXPECT_FALSE(Os::Tracking::readSessionKeys(T(text), &keys)) << text;
}

TEST(OsTrackingWire, SetCookieFieldsAreReadInOrder)
{
    // The header name matches in either case. The space after the colon is dropped, while
    // attributes such as path stay in the value.
    const auto fields = Os::Tracking::readSetCookieFields(
        T("HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nContent-Length: 0\r\nSet-Cookie: b=2\r\n\r\n"));
    ASSERT_EQ(fields.Count(), 2u);
    EXPECT_EQ(S(fields[0]), "a=1; path=/");
    EXPECT_EQ(S(fields[1]), "b=2");
    // A header without a value, here also without a line end, adds no entry.
    EXPECT_EQ(Os::Tracking::readSetCookieFields(T("Set-Cookie:")).Count(), 0u);
}

TEST(OsTrackingWire, PlainTexts)
{
    // The type and the id are joined by a dot, which is then escaped with the rest. An empty tuid
    // keeps its place here, unlike in the tag text below.
    EXPECT_EQ(S(Os::Tracking::buildPhase2Text(T("c h"), T("type"), T("id.1"), T("0200AB"), T(""))),
              "chg=c%20h&plf=PC&tag=type%2eid%2e1&mid=0200AB&tuid=&ver=3%2e0%2e0");
    // The tuid is added only for an update with a sequence number above zero and a user that is
    // not empty. Each of the first three rows breaks one of these conditions, the last meets them
    // all.
    const struct {
        s32 lSequence;
        bool bUpdate;
        const char* szUser;
        const char* szExpected;
    } tags[] = {
        {0, true, "u", "tag=N&value=a%3d1&seqno=0&dt=40"},
        {2, true, "", "tag=N&value=a%3d1&seqno=2&dt=40"},
        {2, false, "u", "tag=N&value=a%3d1&seqno=2&dt=40"},
        {2, true, "u 1", "tag=N&value=a%3d1&seqno=2&dt=40&tuid=u%201"},
    };
    for (const auto& c : tags)
        EXPECT_EQ(S(Os::Tracking::buildTagText(T("N"), T("a=1"), c.lSequence, 40, c.bUpdate, T(c.szUser))),
                  c.szExpected);
    EXPECT_EQ(S(Os::Tracking::buildForm(T("c"), T("b+/="), T("s="))), "svcid=c&body=b%2b%2f%3d&sig=s%3d");
}

TEST(OsTrackingWire, PostsCarryLengthAndCookieAndRefuseAnOversizedHeader)
{
    Trov::String request;
    const Trov::String cookie("a=1");
    ASSERT_TRUE(Os::Tracking::buildPost("/stats.ashx?system=prd", T("uts"), &cookie, T("svcid=x"), &request));
    EXPECT_EQ(S(request), "POST /stats.ashx?system=prd HTTP/1.1\r\nHost: uts\r\nContent-Type: "
                          "application/x-www-form-urlencoded; charset=ISO-8859-1\r\nCookie: a=1\r\n"
                          "Content-Length: 7\r\n\r\nsvcid=x");
    // The request still holds the first post, so finding no Cookie also shows that the old text is
    // replaced and not added to.
    ASSERT_TRUE(Os::Tracking::buildPost("/session.ashx", T("sts"), nullptr, T(""), &request));
    EXPECT_EQ(S(request).find("Cookie"), std::string::npos);
    // As long as the whole work buffer: refused both as a cookie, where it swells the header, and
    // as a body.
    const Trov::String huge(std::string(Os::Tracking::WorkBufferSize, 'x').c_str());
    EXPECT_FALSE(Os::Tracking::buildPost("/session.ashx", T("sts"), &huge, T(""), &request));
    EXPECT_FALSE(Os::Tracking::buildPost("/session.ashx", T("sts"), nullptr, huge, &request));
    // One byte less is accepted as a body even though the header comes on top, so the body's limit
    // is counted apart from the header.
    const Trov::String fits(std::string(Os::Tracking::WorkBufferSize - 1, 'x').c_str());
    EXPECT_TRUE(Os::Tracking::buildPost("/session.ashx", T("sts"), nullptr, fits, &request));
}

}  // namespace
