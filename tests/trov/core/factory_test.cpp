/*
 * Tests the library's hashes against known values and an independent reference, then the class
 * factory that creates objects by name. The factory fixture routes log output into a global list,
 * which the tests read to check warnings and dumps. Creators return addresses from a small global
 * array, so a returned pointer tells which creator ran and whether it received an argument. The
 * table of static classes is process-wide and stays filled after its test.
 */
#include "trov/core/trov_factory.h"
#include "trov/core/trov_hashes.h"
#include "trov/core/trov_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// lookup2 as the 1996 definition states it, written independently of the
// library: the key is consumed in 12-byte blocks of three little-endian words;
// the last block is zero-padded, its third word shifted up one byte to make
// room for the length in the low byte.
u32 ReferenceLookup2(const u8* key, u32 length, u32 initval)
{
    u32 v[3] = {0x9e3779b9u, 0x9e3779b9u, initval};
    // Each round takes three shifts from the table, right, left, right; the second round uses 12,
    // 16 and 5. Every line reads the words just updated above it, so their order matters.
    auto mix = [&v] {
        u32& a = v[0];
        u32& b = v[1];
        u32& c = v[2];
        const int shifts[9] = {13, 8, 13, 12, 16, 5, 3, 10, 15};
        for (int round = 0; round < 3; ++round) {
            a = (a - b - c) ^ (c >> shifts[round * 3 + 0]);
            b = (b - c - a) ^ (a << shifts[round * 3 + 1]);
            c = (c - a - b) ^ (b >> shifts[round * 3 + 2]);
        }
    };
    u32 pos = 0;
    // pos never passes length, so the unsigned difference cannot wrap. A length of 25 runs two
    // blocks and leaves one byte.
    while (length - pos >= 12) {
        for (u32 i = 0; i < 12; ++i)
            v[i / 4] += static_cast<u32>(key[pos + i]) << (8 * (i % 4));
        mix();
        pos += 12;
    }
    v[2] += length;
    // With length 0 nothing is read, which is why a null key is acceptable for an empty input.
    for (u32 i = 0; pos + i < length; ++i) {
        const u32 word = i / 4;
        // Tail bytes 8, 9 and 10 are shifted by 8, 16 and 24 and so stay clear of the length in
        // the low byte.
        const u32 shift = word == 2 ? 8 * (i % 4 + 1) : 8 * (i % 4);
        v[word] += static_cast<u32>(key[pos + i]) << shift;
    }
    // Runs even when no tail is left, so a 12-byte key is mixed twice.
    mix();
    return v[2];
}

TEST(Hashes, CrcOfText)
{
    EXPECT_EQ(Trov::CrcString("abc"), 0x352441C2u);
    // The standard check value of CRC-32.
    EXPECT_EQ(Trov::CrcString("123456789"), 0xCBF43926u);
    EXPECT_EQ(Trov::CrcString(""), 0u);
    EXPECT_EQ(Trov::CrcString("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
    // Whatever the alignment of the text, the answer is the same.
    char buffer[40];
    for (int offset = 0; offset < 4; ++offset) {
        std::strcpy(buffer + offset, "123456789");
        EXPECT_EQ(Trov::CrcString(buffer + offset), 0xCBF43926u) << offset;
    }
}

TEST(Hashes, Lookup2MatchesDefinition)
{
    u8 bytes[32];
    // The values begin 0xA5, 0xCA, 0xEF and then wrap to 0x14; a read through signed char would
    // extend the high ones and change the sums.
    for (u32 i = 0; i < sizeof bytes; ++i)
        bytes[i] = static_cast<u8>(i * 37 + 0xA5);  // high bytes included
    // The lengths sit around the block size: tail only, the longest tail of 11, one block without
    // a tail, and one or two blocks with a single byte left.
    for (u32 length : {0u, 1u, 11u, 12u, 13u, 25u}) {
        for (u32 initval : {0u, 0x12345678u})
            EXPECT_EQ(Trov::Hash(bytes, length, initval), ReferenceLookup2(bytes, length, initval))
                << "length " << length << " initval " << initval;
    }
    EXPECT_EQ(Trov::Hash("", 0), ReferenceLookup2(nullptr, 0, 0));
    EXPECT_NE(Trov::Hash("Foo", 3), Trov::Hash("foo", 3));
}

TEST(Hashes, SuperFastHash)
{
    EXPECT_EQ(Trov::FastHash("", 0), 0u);
    EXPECT_EQ(Trov::FastHash(nullptr, 5), 0u);
    // The one-byte tail is read as a signed char: 1 + (-1) leaves 0, which the
    // shifts and adds keep at 0 (an unsigned read would give 256 first).
    EXPECT_EQ(Trov::FastHash("\xFF", 1), 0u);
    // Each tail length takes its own path; all differ and are stable.
    const char* text = "abcdefgh";
    u32 seen[9];
    for (u32 n = 1; n <= 8; ++n) {
        seen[n] = Trov::FastHash(text, n);
        // The copy ends after n bytes while the original goes on, so equal results show that
        // nothing past the length counts.
        EXPECT_EQ(seen[n], Trov::FastHash(std::string(text, n).c_str(), n));
        for (u32 m = 1; m < n; ++m)
            EXPECT_NE(seen[n], seen[m]);
    }
}

// Class factory ---------------------------------------------------------------

struct Logged {
    u32 level;
    std::string text;
};
// Global because the sink is a plain function with no context to carry a list.
std::vector<Logged> g_logged;
// A null text is stored as an empty string, since std::string must not be built from null.
void CaptureLog(u32 level, const char* text) { g_logged.push_back({level, text ? text : ""}); }

class ClassFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Entries of an earlier test would upset the counts, so the list is emptied before the
        // sink goes in.
        g_logged.clear();
        ASSERT_TRUE(Trov::AddLogSink(sink));
    }
    void TearDown() override { Trov::RemoveLogSink(sink); }
    std::string Logs() const
    {
        std::string all;
        for (const Logged& l : g_logged)
            all += l.text;
        return all;
    }
    // Kept as a member so that the teardown removes the same delegate that was added.
    Trov::Delegate sink = Trov::Delegate::FromFunction(&CaptureLog);
    Trov::ClassFactory factory;
};

// Only the addresses matter; the contents are never read.
int g_aObjects[4];
// Passing the argument straight back lets a test see that it reached the creator.
void* MakeFirst(void* arg) { return arg ? arg : &g_aObjects[0]; }
void* MakeSecond(void*) { return &g_aObjects[1]; }

// Formats a creator address as upper-case hex without a prefix, as the warning prints it.
std::string Hex(Trov::ClassCreator pfn)
{
    char text[32];
    std::snprintf(text, sizeof text, "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pfn)));
    return text;
}

TEST_F(ClassFactoryTest, SecondRegistrationWithSameCreatorIsSilent)
{
    EXPECT_TRUE(factory.RegisterClass(&MakeFirst, "Widget"));
    EXPECT_FALSE(factory.RegisterClass(&MakeFirst, "Widget"));
    EXPECT_TRUE(g_logged.empty());
    EXPECT_EQ(factory.m_Classes.Count(), 1u);
}

TEST_F(ClassFactoryTest, SecondRegistrationWithOtherCreatorWarns)
{
    EXPECT_TRUE(factory.RegisterClass(&MakeFirst, "Widget"));
    EXPECT_FALSE(factory.RegisterClass(&MakeSecond, "Widget"));
    ASSERT_EQ(g_logged.size(), 1u);
    EXPECT_EQ(g_logged[0].level, Trov::LogWarning);
    EXPECT_EQ(g_logged[0].text, "ClassFactory : WARNING! Class [Widget, creator=" + Hex(&MakeSecond) +
                                    "] is allready registered with creator=" + Hex(&MakeFirst) +
                                    "\n. If you are restarting Trov ignore this message.");
    EXPECT_EQ(factory.CreateInstance("Widget"), &g_aObjects[0]) << "the first registration stays";
}

TEST_F(ClassFactoryTest, CreateByName)
{
    ASSERT_TRUE(factory.RegisterClass(&MakeFirst, "Widget"));
    EXPECT_EQ(factory.CreateInstance("Widget"), &g_aObjects[0]);
    EXPECT_EQ(factory.CreateInstance("Widget", &g_aObjects[2]), &g_aObjects[2]);
    EXPECT_EQ(factory.CreateInstance("widget"), nullptr) << "names are case-sensitive";
    EXPECT_EQ(factory.CreateInstance(nullptr), nullptr);
    // An explicit null argument is refused before the creator runs: MakeFirst would have answered
    // the first object for it.
    EXPECT_EQ(factory.CreateInstance("Widget", nullptr), nullptr);
    EXPECT_EQ(factory.CreateInstance(nullptr, &g_aObjects[2]), nullptr);
    EXPECT_FALSE(factory.RegisterClass(nullptr, "Nothing"));
    EXPECT_FALSE(factory.RegisterClass(&MakeFirst, nullptr));
}

// The name is copied, so the record does not rely on the event's pointer after the call.
struct Seen {
    u32 event;
    std::string name;
    void* value;
};
u32 RecordEvent(u32 event, void* argument, void* context)
{
    auto* e = static_cast<Trov::ClassFactoryEvent*>(argument);
    static_cast<std::vector<Seen>*>(context)->push_back({event, e->m_pName, e->m_pValue});
    return 0;
}

TEST_F(ClassFactoryTest, SignalsRegistrationAndCreation)
{
    std::vector<Seen> seen;
    // Connects to every event, so an unexpected one would raise the count checked below.
    for (u32 e = 0; e < Trov::ClassFactorySignalCount; ++e)
        ASSERT_TRUE(factory.m_Signal.Connect(e, &RecordEvent, &seen));
    factory.RegisterClass(&MakeFirst, "Widget");
    factory.RegisterClass(&MakeFirst, "Widget");  // refused: no event
    factory.CreateInstance("Widget");
    factory.CreateInstance("Widget", &g_aObjects[3]);
    factory.CreateInstance("Missing");
    // Five calls after connecting give three events: the refused registration and the missing
    // class raise none.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].event, Trov::ClassRegistered);
    EXPECT_EQ(seen[0].value, reinterpret_cast<void*>(&MakeFirst));
    EXPECT_EQ(seen[1].event, Trov::ClassCreated);
    EXPECT_EQ(seen[1].value, &g_aObjects[0]);
    EXPECT_EQ(seen[2].event, Trov::ClassCreatedWithArgument);
    EXPECT_EQ(seen[2].value, &g_aObjects[3]);
    EXPECT_EQ(seen[2].name, "Widget");
}

TEST_F(ClassFactoryTest, DumpOfEmptyFactoryIsTheHeading)
{
    EXPECT_EQ(Trov::ClassFactory::ConsoleDump(&factory, Trov::LogConsole, 0, nullptr), -1);
    EXPECT_EQ(Logs(), "ClassFactory :   Dumping registered classes in the class factory\n");
    g_logged.clear();
    // The return value is the same although nothing is written.
    EXPECT_EQ(Trov::ClassFactory::ConsoleDump(&factory, 0x2, 0, nullptr), -1);
    EXPECT_TRUE(g_logged.empty()) << "level 2 has no bit of the output mask";
}

TEST_F(ClassFactoryTest, DumpListsByUnsignedHash)
{
    // Enough names that both halves of the 32-bit range are used.
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i)
        names.push_back("Class" + std::to_string(i));
    for (const std::string& n : names)
        ASSERT_TRUE(factory.RegisterClass(&MakeFirst, n.c_str()));
    // From here the list holds only the dump: the heading at index 0 and one line per class after
    // it.
    g_logged.clear();
    Trov::ClassFactory::ConsoleDump(&factory, Trov::LogConsole, 0, nullptr);
    ASSERT_EQ(g_logged.size(), names.size() + 1);
    u32 previous = 0;
    bool sawHigh = false;
    for (size_t i = 1; i < g_logged.size(); ++i) {
        unsigned hash = 0;
        char name[32] = {};
        // Both fields must parse; the width of 31 leaves room for the terminator in name.
        ASSERT_EQ(std::sscanf(g_logged[i].text.c_str(), "%u '%31[^']'", &hash, name), 2) << g_logged[i].text;
        EXPECT_EQ(hash, Trov::ClassNameHash(name));
        // The order is by unsigned value: a signed sort would put hashes from 0x80000000 up before
        // the small ones.
        EXPECT_GE(hash, previous);
        previous = hash;
        sawHigh |= hash >= 0x80000000u;
        char expected[64];
        std::snprintf(expected, sizeof expected, "%-12u '%s'\n", hash, name);
        EXPECT_EQ(g_logged[i].text, expected);
    }
    // Without a hash in the upper half the order check could not tell signed from unsigned
    // sorting.
    EXPECT_TRUE(sawHigh);
}

TEST_F(ClassFactoryTest, StaticTableIsRegisteredAtBuild)
{
    // The table is process-wide and only grows: a repeated run finds the
    // entry of the first one.
    static const bool added = Trov::AddStaticClass("StaticThing", &MakeSecond);
    ASSERT_TRUE(added);
    // Fills the table until it refuses. This has to follow the entry above, which would find no
    // room otherwise.
    while (Trov::AddStaticClass("Filler", &MakeSecond)) {
    }
    EXPECT_EQ(Trov::GetStaticClassCount(), Trov::kMaxStaticClasses);
    Trov::ClassFactory fresh;
    fresh.RegisterStaticClasses();
    EXPECT_EQ(fresh.CreateInstance("StaticThing"), &g_aObjects[1]);
    // Registering the full table leaves two classes, because repeated names are refused.
    EXPECT_EQ(fresh.m_Classes.Count(), 2u) << "the fillers share one name";
}

}  // namespace
