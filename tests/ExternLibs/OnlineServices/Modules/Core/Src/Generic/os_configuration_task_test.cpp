// The configuration request: its text, the reply loaded into the property
// set and read through the getters, and the request's end without a service.
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_configuration_task.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_memory.h"
#include "tests/ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_test_support.h"

namespace os_test {
namespace {

// Casts each UTF-16 unit to a char and so keeps only its low byte. That is exact for ASCII text;
// the accented value further down is compared as UTF-16 units instead.
std::string Narrow(const Trov::WString& w)
{
    std::string s;
    for (u32 i = 0; i < w.Length(); ++i)
        s += static_cast<char>(w.Text()[i]);
    return s;
}

class OsConfiguration : public OsTest {
protected:
    // Every call within a test loads into the same m_pSet, so a later load meets whatever the
    // earlier one left there.
    Os::Result Load(const char* szBody) { return Os::loadConfigurationReply(Trov::String(szBody), m_pSet.get()); }
    Os::SharedPointer<Os::PravixPropertySet> m_pSet{Os::New<Os::PravixPropertySet>()};
};

// The expected text shows the order of the arguments: the application id goes in as gid, the
// locale follows, and the third argument appears only in the Host header. The blank line at the
// end closes the request.
TEST_F(OsConfiguration, RequestTextNamesTheGameAndLocaleUnencoded)
{
    EXPECT_STREQ(Os::buildConfigurationRequest(Trov::String(kApplicationId), Trov::String("en-US"),
                                               Trov::String("config.example"))
                     .Text(),
                 "GET /MatchMakingConfig.aspx?action=g_mmc&gid=0123456789abcdef0123456789abcdef&locale=en-US"
                 "&format=xml HTTP/1.1\r\nHost: config.example\r\nConnection: close\r\n\r\n");
}

TEST_F(OsConfiguration, GettersReadTheRepliedProperties)
{
    // Each property covers one reading rule: Name has several values, Port leading blanks, Big
    // trailing letters, None no digits at all, and Bare no VALUE element.
    ASSERT_EQ(Load("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<RESPONSE>"
                   "<Name><VALUE>first</VALUE><VALUE>second</VALUE><VALUE>third</VALUE></Name>"
                   "<Port><VALUE>  -1</VALUE></Port><Big><VALUE>12ab</VALUE></Big><None><VALUE>x</VALUE></None>"
                   "<Flag><VALUE>True</VALUE></Flag><On><VALUE>true</VALUE></On><Bare></Bare>"
                   "<Wide><VALUE>caf\xC3\xA9</VALUE></Wide></RESPONSE>"),
              kSuccess);
    Trov::WString text;
    ASSERT_TRUE(m_pSet->getStringProperty(u"Name", &text));
    EXPECT_EQ(Narrow(text), "first");
    Trov::Array<Trov::WString> values;
    ASSERT_TRUE(m_pSet->getStringVectorProperty(u"Name", &values));
    ASSERT_EQ(values.Count(), 3u);
    EXPECT_EQ(Narrow(values[0]) + Narrow(values[1]) + Narrow(values[2]), "firstsecondthird");
    ASSERT_TRUE(m_pSet->getStringProperty(u"Wide", &text));
    // The five bytes of the value decode to four units, because C3 A9 is the UTF-8 form of the
    // single character U+00E9.
    EXPECT_EQ(text.Length(), 4u);
    EXPECT_EQ(text.Text()[3], u'\u00E9');

    const struct {
        const char16_t* szKey;
        s32 lExpected;
    } integers[] = {{u"Port", -1}, {u"Big", 12}, {u"None", 0}};
    for (const auto& c : integers) {
        // Starts at a value none of the cases expects, so the 0 for "x" proves that the getter
        // wrote it. Text without digits still counts as a successful read: "12ab" stops at 12, and
        // "x" gives 0.
        s32 value = 7;
        EXPECT_TRUE(m_pSet->getIntegerProperty(c.szKey, &value));
        EXPECT_EQ(value, c.lExpected);
    }

    // Starts true so that the false read from "True" must have come from the getter.
    bool flag = true;
    ASSERT_TRUE(m_pSet->getBooleanProperty(u"Flag", &flag));
    EXPECT_FALSE(flag) << "only \"true\" is true";
    ASSERT_TRUE(m_pSet->getBooleanProperty(u"On", &flag));
    EXPECT_TRUE(flag);

    // Missing property, or one without a VALUE: false, the out value kept.
    s32 kept = 5;
    EXPECT_FALSE(m_pSet->getIntegerProperty(u"Missing", &kept));
    EXPECT_FALSE(m_pSet->getIntegerProperty(u"Bare", &kept));
    EXPECT_FALSE(m_pSet->getIntegerProperty(u"name", &kept)) << "names compare case-sensitively";
    EXPECT_EQ(kept, 5);
}

TEST_F(OsConfiguration, TheSecondOfTwoResponsesIsRead)
{
    // Both responses define A, with 1 and then 2, so the value read tells which one was loaded.
    // The blank and the X element between them must not disturb the search.
    ASSERT_EQ(Load("<RESPONSE><A><VALUE>1</VALUE></A></RESPONSE> <X/><RESPONSE><A><VALUE>2</VALUE></A></RESPONSE>"),
              kSuccess);
    s32 value = 0;
    ASSERT_TRUE(m_pSet->getIntegerProperty(u"A", &value));
    EXPECT_EQ(value, 2);
}

// A reply without "<RESPONSE", or not UTF-8, never reaches the set, which
// keeps what it held; one that fails to load leaves it empty.
TEST_F(OsConfiguration, BadRepliesAreInvalidData)
{
    const struct {
        const char* szBody;
        // The last entry is true because "<RESPONSEX" contains "<RESPONSE": it passes that first
        // check and fails only in loading.
        bool bEmptiesTheSet;
    } bad[] = {
        {"", false},
        {"<html>no configuration</html>", false},
        {"<RESPONSE><A><VALUE>1</VALUE></A>", true},  // never closed
        {"<RESPONSE><A>\xC3</A></RESPONSE>", false},      // cut UTF-8 sequence
        {"<RESPONSE><A>\xC0\x80</A></RESPONSE>", false},  // overlong
        {"<RESPONSEX></RESPONSEX>", true},
    };
    for (const auto& c : bad) {
        // Refills the set in each round, since the round before may have emptied it and would
        // otherwise decide this one's outcome.
        ASSERT_EQ(Load("<RESPONSE><A><VALUE>1</VALUE></A></RESPONSE>"), kSuccess);
        EXPECT_EQ(Load(c.szBody), Os::CoreResult::PRAVIX_INVALID_DATA) << c.szBody;
        s32 value = 0;
        // The getter succeeds only while A from the good reply is still held, so its answer is the
        // opposite of bEmptiesTheSet.
        EXPECT_EQ(m_pSet->getIntegerProperty(u"A", &value), !c.bEmptiesTheSet) << c.szBody;
    }
    EXPECT_TRUE(Logged("Failed reading pravix property set not initialized", Os::LOG_ERROR));
    EXPECT_TRUE(Logged("Pravix invalid data: <html>no configuration</html>", Os::LOG_ERROR));
}

struct SettingsListener : Os::CoreListener {
    void onPravixSettingsReceived(s32 lTaskId, Os::Result result) override
    {
        m_lTaskId = lTaskId;
        m_ulResult = result;
    }
    s32 m_lTaskId = 0;
    Os::Result m_ulResult = 0;
};

TEST_F(OsConfiguration, WithoutAHostNameTheRequestEndsUnreachableAtOnce)
{
    SettingsListener listener;
    Core()->addListener(&listener);
    const s32 id = Core()->requestPravixSettings();
    // Both passes report 0 ms, so the request cannot be ending through elapsed update time.
    Core()->update(0);
    Core()->update(0);
    EXPECT_EQ(listener.m_lTaskId, id);
    // Also catches a listener that was never called, whose result would still be 0.
    EXPECT_EQ(listener.m_ulResult, Os::CoreResult::PRAVIX_UNREACHABLE);
    EXPECT_FALSE(Logged("Connecting to Pravix"));
    // The listener is a local and is gone before the fixture's TearDown runs, so it has to leave
    // the core's list here.
    Core()->removeListener(&listener);
}

}  // namespace
}  // namespace os_test
