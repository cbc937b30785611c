/*
 * Checks the copy-on-write string and the plain text helpers on small fixed inputs. The string
 * cases follow a buffer from allocation through sharing to the private copy made by the first
 * change, and judge it by comparing addresses, contents and the sizes a recording allocator was
 * asked for. The helper cases are mostly tables of inputs and expected answers covering
 * comparison, parsing, copying, splitting and option lookup. Each case builds its own strings and
 * buffers, so none depends on another having run.
 */
#include "trov/core/trov_memory.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Hands out blocks of the default allocator (strings free by address, which
// reaches the default allocator) and records the sizes asked for.
class CountingAllocator final : public Trov::Allocator {
public:
    // One entry for each Alloc or AllocAligned call, in order. Reallocations go straight to the
    // default allocator and leave no entry, so a size check sees fresh blocks only.
    std::vector<u32> sizes;
    // Goes through AllocAligned so that both ways of asking for a block are recorded in one place.
    void* Alloc(u32 size) override { return AllocAligned(size, 4); }
    void* AllocAligned(u32 size, u32 alignment) override
    {
        sizes.push_back(size);
        return Trov::GetDefaultAllocator()->AllocAligned(size, alignment);
    }
    void* Realloc(void* p, u32 size) override { return Trov::GetDefaultAllocator()->Realloc(p, size); }
    void* ReallocAligned(void* p, u32 size, u32 a) override
    {
        return Trov::GetDefaultAllocator()->ReallocAligned(p, size, a);
    }
    // Must end in the same allocator that AllocAligned took the block from, since a string may
    // free its buffer without coming through this object.
    void Free(void* p) override { Trov::GetDefaultAllocator()->Free(p); }
    u32 MaxSize() override { return 0x3FFFFF0; }
    u32 MSize(void* p, u32* out) override { return Trov::GetDefaultAllocator()->MSize(p, out); }
    u32 GetAlignment() override { return 4; }
    const char* Name() override { return "Counting"; }
    const char* Version() override { return "1"; }
};

// On the 32-bit layout the header is 16 bytes; here it holds a 64-bit pointer.
constexpr u32 kHeader = sizeof(Trov::StringBuffer<char>);

TEST(String, CopySharesUntilChanged)
{
    Trov::String a("hello");
    // EXPECT_EQ on two char pointers compares addresses, not characters, so the next check proves
    // that one buffer serves both strings. GetWritable then has to give b a buffer of its own
    // before the 'j' is stored, or a would read "jello" too.
    Trov::String b(a);
    EXPECT_EQ(a.Text(), b.Text()) << "a copy shares the buffer";
    *b.GetWritable(0) = 'j';
    EXPECT_TRUE(a == "hello");
    EXPECT_TRUE(b == "jello");
    EXPECT_NE(a.Text(), b.Text());

    Trov::String c;
    c = a;
    c.Append("!");
    EXPECT_TRUE(a == "hello");
    EXPECT_TRUE(c == "hello!");
    c.MakeUpper();
    EXPECT_TRUE(a == "hello");
    EXPECT_TRUE(c == "HELLO!");
}

TEST(String, AssignOverSharedBufferLeavesOriginal)
{
    Trov::String a("abcdef");
    Trov::String b = a;
    // The new text is shorter and would fit the old buffer, but a still uses that buffer, so b has
    // to let go of it rather than write over it.
    b = "xy";
    EXPECT_TRUE(a == "abcdef");
    EXPECT_TRUE(b == "xy");
    Trov::String& same = a;
    // An assignment that released its old buffer before taking the source's would lose the text
    // here, because both are the same buffer.
    a = same;  // assigning itself changes nothing
    EXPECT_TRUE(a == "abcdef");
}

TEST(String, GetBufferOfNeverWrittenStringAllocatesEmptyBuffer)
{
    CountingAllocator alloc;
    Trov::String s(&alloc);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_TRUE(alloc.sizes.empty()) << "a never-written string has no buffer";
    // Asking for the buffer is what forces the allocation: the caller gets a real, terminated
    // empty text instead of null, at the cost of exactly one block.
    const char* text = s.GetBuffer();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "");
    ASSERT_EQ(alloc.sizes.size(), 1u);
    // 18 bytes with the 16-byte header of the 32-bit layout: capacity 2.
    EXPECT_EQ(alloc.sizes[0], kHeader + 2);
}

TEST(String, NewBufferHoldsExactlyTheText)
{
    CountingAllocator alloc;
    Trov::String s("abc", &alloc);
    ASSERT_EQ(alloc.sizes.size(), 1u);
    // Three characters and the terminator, with no spare room. The wide string below needs 2 * (3
    // + 1) = 8 bytes after its own header, as the count is in characters and the request in bytes.
    EXPECT_EQ(alloc.sizes[0], kHeader + 3 + 1);
    Trov::WString w(u"abc", &alloc);
    ASSERT_EQ(alloc.sizes.size(), 2u);
    EXPECT_EQ(alloc.sizes[1], sizeof(Trov::StringBuffer<char16_t>) + 2 * (3 + 1));
    Trov::String empty("", &alloc);
    EXPECT_EQ(alloc.sizes.size(), 2u) << "an empty text gives the buffer-less string";
}

TEST(String, AppendToItselfDoubles)
{
    Trov::String s("abc");
    // The source is the string's own buffer, which growing may replace. The old text has to stay
    // readable until it is copied, and the length to add must be the 3 from before the append.
    s.Append(s);
    EXPECT_TRUE(s == "abcabc");
    EXPECT_EQ(s.Length(), 6u);
    // Part of itself, with room already there (after a cut).
    s.Resize(2);
    // After the cut s is "ab", so the source is the single "b" inside the destination, and the
    // result is "abb". A source pointer into the same buffer must work without a reallocation as
    // well.
    s.Append(s.Text() + 1, 1);
    EXPECT_TRUE(s == "abb");
    Trov::WString w(u"xy");
    w.Append(w);
    EXPECT_TRUE(w == u"xyxy");
}

TEST(String, AppendToSharedCopyLeavesOriginal)
{
    Trov::String a("ab");
    Trov::String b = a;
    // Source and destination are two strings over one buffer. b must move to a new buffer while a
    // keeps the old one unchanged.
    b.Append(a);
    EXPECT_TRUE(a == "ab");
    EXPECT_TRUE(b == "abab");
}

TEST(String, MidCutsAtTheEnd)
{
    Trov::String s("abcdef");
    EXPECT_TRUE(s.Mid(2, 3) == "cde");
    // Only two characters remain from position 4, so the count of 100 is cut to 2. A start at the
    // length (6) or far past it (60) gives an empty string, not an error.
    EXPECT_TRUE(s.Mid(4, 100) == "ef");
    EXPECT_TRUE(s.Mid(6, 1) == "");
    EXPECT_TRUE(s.Mid(60, 1) == "");
}

TEST(String, Resize)
{
    Trov::String s("abc");
    Trov::String keep = s;
    // Growing fills the new places with the given character: 3 letters and 2 dots. keep shares the
    // buffer at this point, so the resize must not touch it.
    s.Resize(5, '.');
    EXPECT_TRUE(s == "abc..");
    s.Resize(2);
    EXPECT_TRUE(s == "ab");
    EXPECT_TRUE(keep == "abc");
    s.Resize(0);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_STREQ(s.Text(), "");
}

TEST(String, EqualityAndCompare)
{
    Trov::String none;
    EXPECT_TRUE(none == "");
    // A null text counts as empty in a comparison, so callers need no null check before it.
    EXPECT_TRUE(none == static_cast<const char*>(nullptr));
    EXPECT_FALSE(none == "a");
    Trov::String ab("ab");
    EXPECT_FALSE(ab == "a");
    EXPECT_FALSE(ab == "abc");
    EXPECT_TRUE(ab == "ab");
    struct Case {
        const char* a;
        const char* b;
        s32 expected;
    } cases[] = {{"ab", "ab", 0}, {"ab", "abc", -1}, {"abc", "ab", 1}, {"a\xE9", "az", 1}, {"", "a", -1}};
    // The answer is exactly -1, 0 or 1, and a prefix sorts before the longer text. Bytes compare
    // as unsigned: 0xE9 (233) comes after 'z' (122), where a signed char would make it negative
    // and turn the answer round.
    for (const Case& c : cases)
        EXPECT_EQ(Trov::String(c.a).Compare(Trov::String(c.b)), c.expected) << c.a << " vs " << c.b;
}

TEST(String, UpperCaseUsesLatin1Table)
{
    // 0xE9 has an upper-case partner, 0xC9, but 0xF0 stays as it is: the table does not pair it
    // with 0xD0.
    Trov::String s("ab\xE9\xF0z");
    s.MakeUpper();
    EXPECT_TRUE(s == "AB\xC9\xF0Z");
}

TEST(String, CopiesOnManyThreads)
{
    // Four threads take and drop 8000 references to one buffer, and about a third of the copies
    // split off by appending. A reference count that lost an update could free the buffer early or
    // let an append write into it.
    Trov::String shared("shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared, t] {
            for (int i = 0; i < 2000; ++i) {
                Trov::String copy = shared;
                if (i % 3 == t % 3)
                    copy.Append("x");
            }
        });
    }
    // The threads hold shared by reference, so all must have ended before it is read below or
    // destroyed.
    for (std::thread& th : threads)
        th.join();
    EXPECT_TRUE(shared == "shared text");
}

// Text utilities -------------------------------------------------------------

TEST(Text, CaseInsensitiveCompareUsesLatin1Pairs)
{
    EXPECT_EQ(Trov::StrICmp("\xC9", "\xE9"), 0);
    EXPECT_EQ(Trov::StrICmp("ABC", "abc"), 0);
    EXPECT_NE(Trov::StrICmp("\xD0", "\xF0"), 0);
    // Starts at 1 because a zero byte would end the text and compare an empty string. 0xD0 may
    // equal nothing but itself.
    for (u32 c = 1; c < 256; ++c) {
        const char a[2] = {'\xD0', 0};
        const char b[2] = {static_cast<char>(c), 0};
        EXPECT_EQ(Trov::StrICmp(a, b) == 0, c == 0xD0) << "0xD0 against " << c;
    }
    EXPECT_TRUE(Trov::HasClass(0xD0, Trov::CharLetter));
    EXPECT_EQ(Trov::StrCmp("a", "b"), -1);
    EXPECT_EQ(Trov::StrCmp("b", "a"), 1);
    EXPECT_EQ(Trov::StrCmp("ABC", "abc"), -1);
    EXPECT_EQ(Trov::StrNICmp("abcX", "ABCy", 3), 0);
}

TEST(Text, ClassTable)
{
    // Flags are compared whole, so an extra bit fails as surely as a missing one.
    struct Case {
        u8 c;
        u8 flags;
    } cases[] = {{'0', 0x01 | 0x02 | 0x04 | 0x80}, {'7', 0x02 | 0x04 | 0x80}, {'f', 0x04 | 0x08 | 0x20 | 0x80},
                 {'G', 0x08 | 0x40 | 0x80},      {' ', 0x10 | 0x80},       {'\t', 0x10},
                 {0xD7, 0x80},                   {0xFF, 0x08 | 0x20 | 0x80}, {0x91, 0x80},
                 {0x7F, 0},                      {0xDE, 0x80},            {0xF0, 0x80}};
    for (const Case& c : cases)
        EXPECT_EQ(Trov::g_aucCharClass[c.c], c.flags) << "byte " << int(c.c);
}

TEST(Text, PathCompare)
{
    EXPECT_EQ(Trov::PathICmp("a/b", "A\\b"), 0);
    EXPECT_NE(Trov::PathCmp("a/b", "A\\b"), 0);
    EXPECT_EQ(Trov::PathCmp("a/b", "a\\b"), 0);
    // The limit of 7 takes in "C:\Dir\" and stops before the differing x and y. The same call with
    // case kept gives -1, as 'C' (67) is below 'c' (99).
    EXPECT_EQ(Trov::PathNICmp("C:\\Dir\\x", "c:/dir/y", 7), 0);
    EXPECT_EQ(Trov::PathNCmp("C:\\Dir\\x", "c:/dir/y", 7), -1);
    EXPECT_EQ(Trov::PathICmp("a/b", "a/c"), -1);
}

TEST(Text, WildcardMatch)
{
    // The pattern must cover the whole text: "a*b" fails on "abba" because of the last a. A star
    // may stand for nothing, and "*a*b" on "xaaab" matches only if a star can take in further
    // characters after a first try.
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {{"a*c", "abc", true},      {"a*c", "ac", true},    {"a*c", "ab", false},
                 {"a?c", "abc", true},      {"a?c", "ac", false},   {"*", "", true},
                 {"a**", "a", true},        {"*.bin", "x.y.bin", true}, {"*a*b", "xaaab", true},
                 {"a*b*c", "axbxxc", true}, {"a*b", "abba", false}};
    for (const Case& c : cases)
        EXPECT_EQ(Trov::WildcardMatch(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Text, HexDigitValue)
{
    // 16 means not a hexadecimal digit. 0x141 is 'A' plus 0x100: cutting the character to a byte
    // before the lookup would wrongly give 10.
    struct Case {
        u32 c;
        u32 value;
    } cases[] = {{'A', 10}, {'a', 10}, {'9', 9}, {'0', 0}, {'F', 15}, {'f', 15},
                 {'g', 16}, {' ', 16}, {0xC1, 16}, {'G', 16}, {0x141, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(Trov::HexDigitValue(c.c), c.value) << "character " << c.c;
}

TEST(Text, NumberParsers)
{
    const char* end = nullptr;
    EXPECT_EQ(Trov::ParseHex(" 0x1aF", &end), 431u);
    EXPECT_EQ(*end, 0);
    // The end pointer stops at the first character that is no digit: "10" gives 16 and the g is
    // left for the caller.
    EXPECT_EQ(Trov::ParseHex("0X10g5", &end), 16u);
    EXPECT_EQ(*end, 'g');
    EXPECT_EQ(Trov::ParseHex("ff"), 255u);
    u32 v = 1;
    const char* rest = Trov::ParseDecimal("1234x", &v);
    EXPECT_EQ(v, 1234u);
    EXPECT_EQ(*rest, 'x');
}

TEST(Text, ParseNumberReadsHexadecimalAfter0xElseDecimal)
{
    // A leading zero alone does not mean octal, so "010" is 10. Blanks in front are skipped here,
    // unlike in ParseDecimal, and a prefix without digits gives 0.
    const struct {
        const char* text;
        u32 value;
    } cases[] = {{"  0x1234name", 0x1234u}, {"0XfF", 255u}, {"\t4660", 4660u}, {"010", 10u},
                 {"12ab", 12u},           {"x12", 0u},     {"", 0u},         {"0x", 0u}};
    for (const auto& c : cases)
        EXPECT_EQ(Trov::ParseNumber(c.text), c.value) << c.text;
    EXPECT_EQ(Trov::ParseNumber(nullptr), 0u);
}

// Numbers past 32 bits (a port, a menu entry, a repeat interval, a path's
// time-out) are held at the largest, never cut to their low bits: read as
// 80, "host:4294967376" would reach another port.
TEST(Text, NumbersPast32BitsAreHeldAtTheLargest)
{
    const struct {
        const char* text;
        u32 value;
        size_t read;  // characters ParseDecimal takes
    } cases[] = {{"4294967295", 0xFFFFFFFFu, 10},      {"4294967296", 0xFFFFFFFFu, 10},
                 {"4294967376", 0xFFFFFFFFu, 10},      {"4294967297x", 0xFFFFFFFFu, 10},
                 {"99999999999999999999999", 0xFFFFFFFFu, 23}, {"65535", 65535u, 5},
                 {"-1", 0u, 0},                        {" 7", 0u, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starts at 1 so that the rows with no digits show that ParseDecimal stores 0 even when it
        // takes no characters.
        u32 v = 1;
        // Digits past the limit are still consumed: all 23 of the long row are taken, so the rest
        // of a number is never left to be read as the next field.
        EXPECT_EQ(Trov::ParseDecimal(c.text, &v), c.text + c.read);
        EXPECT_EQ(v, c.value);
    }
    EXPECT_EQ(Trov::ParseNumber("4294967297"), 0xFFFFFFFFu);
    const char* end = nullptr;
    EXPECT_EQ(Trov::ParseHex("0x1FFFFFFFF;", &end), 0xFFFFFFFFu);
    EXPECT_EQ(*end, ';');
    EXPECT_EQ(Trov::ParseHex("0xFFFFFFFF"), 0xFFFFFFFFu);
    EXPECT_EQ(Trov::ParseNumber("0x100000000"), 0xFFFFFFFFu);
    static const char* const seps[] = {"=", ",", nullptr};
    u32 timeout = 0;
    ASSERT_TRUE(Trov::GetPathTimeout("a:<timeout=4294967297>b", Trov::PathOptionSyntax{'<', '>', seps}, &timeout));
    EXPECT_EQ(timeout, 0xFFFFFFFFu);
}

TEST(Text, StrCopy)
{
    char buffer[4];
    // Copies up to the smaller of the limit and the buffer size less one, and answers the
    // characters copied without the terminator: 3 of "abcdef" in 4 bytes, although 100 were
    // allowed.
    EXPECT_EQ(Trov::StrCopy(sizeof buffer, "abcdef", buffer, 100), 3u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(Trov::StrCopy(sizeof buffer, "abcdef", buffer, 2), 2u);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(Trov::StrCopy(sizeof buffer, "x", buffer, 100), 1u);
    EXPECT_STREQ(buffer, "x");
    char path[300];
    std::string longText(400, 'p');
    // The path copy stops at 254 characters by its own limit, even though this buffer has room for
    // 299.
    EXPECT_EQ(Trov::StrCopyPath(path, longText.c_str()), 254u);
    EXPECT_EQ(std::strlen(path), 254u);
    char small[6] = "ab";
    // The answer is the whole length after appending, not the part added: 2 there, 3 more fit, and
    // the sixth byte holds the terminator.
    EXPECT_EQ(Trov::StrAppend(small, sizeof small, "cdefg"), 5u);
    EXPECT_STREQ(small, "abcde");
}

TEST(Text, Tokenizer)
{
    // Two separators in a row give no empty part between them.
    Trov::Tokenizer t("\\", "trov\\\\core\\x");
    std::vector<std::string> parts;
    while (const char* p = t.Next())
        parts.emplace_back(p);
    EXPECT_EQ(parts, (std::vector<std::string>{"trov", "core", "x"}));

    Trov::Tokenizer blanks(",;", " a , b;;c ");
    blanks.SetSkipBlanks(true);
    parts.clear();
    while (const char* p = blanks.Next())
        parts.emplace_back(p);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "b", "c"}));

    Trov::Tokenizer none("\\", nullptr);
    EXPECT_EQ(none.Next(), nullptr);
}

TEST(Text, NextTokenWithSeparatorTexts)
{
    // Each entry is a whole separator text, so "==" splits as one unit, and the null pointer ends
    // the list. Blanks around each token are dropped.
    static const char* const seps[] = {"==", ",", nullptr};
    char text[] = " a == 1 ,b,  c ";
    char* cursor = text;
    std::vector<std::string> parts;
    while (char* p = Trov::NextToken(&cursor, seps))
        parts.emplace_back(p);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "1", "b", "c"}));
}

TEST(Text, PathOptions)
{
    static const char* const seps[] = {"=", ",", nullptr};
    const Trov::PathOptionSyntax block{'<', '>', seps};
    char value[8];
    EXPECT_TRUE(Trov::GetPathOption("remote:<mode=SHARED, retries=3>x.bin", block, "retries", value, sizeof value));
    EXPECT_STREQ(value, "3");
    // A size of 4 leaves room for three characters and the terminator. The option still counts as
    // found, so the return value does not tell that the value was cut.
    EXPECT_TRUE(Trov::GetPathOption("remote:<mode=SHARED>x", block, "mode", value, 4));
    EXPECT_STREQ(value, "SHA") << "the value is cut to the buffer";
    EXPECT_FALSE(Trov::GetPathOption("remote:<mode=SHARED>x", block, "Mode", value, sizeof value));
    EXPECT_FALSE(Trov::GetPathOption("remote:mode=SHARED", block, "mode", value, sizeof value))
        << "no opening delimiter";
    EXPECT_FALSE(Trov::GetPathOption("remote:<mode=SHARED", block, "mode", value, sizeof value))
        << "no closing delimiter";
    // An option without "=" is found with an empty value, which differs from a missing option,
    // where the call answers false.
    EXPECT_TRUE(Trov::GetPathOption("x<last>", block, "last", value, sizeof value));
    EXPECT_STREQ(value, "");
    u32 timeout = 0;
    EXPECT_TRUE(Trov::GetPathTimeout("a:<timeout=250>b", block, &timeout));
    EXPECT_EQ(timeout, 250u);
    // Zero delimiters mean there is no enclosing block, and the options are read from the bare
    // text.
    const Trov::PathOptionSyntax open{0, 0, seps};
    EXPECT_TRUE(Trov::GetPathTimeout("timeout=7", open, &timeout));
    EXPECT_EQ(timeout, 7u);
}

}  // namespace
