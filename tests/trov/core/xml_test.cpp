#include "trov/core/trov_xml.h"

#include "tests/common/error_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::u16string Str(const Trov::WString& s)
{
    return std::u16string(s.Text(), s.Length());
}

// Enters the top-level element, then finds its first child named `name`.
std::u16string TextOfChild(Trov::XmlReader& reader, const char16_t* name)
{
    reader.Rewind();
    if (!reader.EnterChild() || !reader.FindChild(name))
        return u"<none>";
    return Str(reader.GetText(reader.GetFound()));
}

TEST(XmlReader, WalksTwoChildrenOfTheSameName)
{
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(u"<a>\n  <b>x</b>\n  <b>y</b>\n</a>"));
    ASSERT_TRUE(reader.FindChild(u"a"));
    ASSERT_TRUE(reader.EnterChild());
    EXPECT_EQ(reader.GetDepth(), 1);
    EXPECT_EQ(Str(reader.GetName(reader.GetCurrent())), u"a");

    ASSERT_TRUE(reader.FindChild(u"b"));
    const s32 first = reader.GetFound();
    EXPECT_EQ(Str(reader.GetText(first)), u"x");
    ASSERT_TRUE(reader.FindNextChild(u"b"));
    EXPECT_NE(reader.GetFound(), first);
    EXPECT_EQ(Str(reader.GetText(reader.GetFound())), u"y");

    // No third b: the found element stays, so a loop over children ends.
    const s32 second = reader.GetFound();
    EXPECT_FALSE(reader.FindNextChild(u"b"));
    EXPECT_EQ(reader.GetFound(), second);

    // An element with children has no text of its own.
    EXPECT_EQ(Str(reader.GetText(reader.GetCurrent())), u"");
    EXPECT_EQ(reader.GetElementCount(), 4u);
}

TEST(XmlReader, FindChildMatchesWholeNamesAndEmptyNameMatchesAny)
{
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(u"<r><bb>1</bb><b>2</b><c>3</c></r>"));
    ASSERT_TRUE(reader.EnterChild());
    ASSERT_TRUE(reader.FindChild(u"b"));
    EXPECT_EQ(Str(reader.GetText(reader.GetFound())), u"2");
    ASSERT_TRUE(reader.FindChild(u""));
    EXPECT_EQ(Str(reader.GetName(reader.GetFound())), u"bb");
    ASSERT_TRUE(reader.FindNextChild(nullptr));
    EXPECT_EQ(Str(reader.GetName(reader.GetFound())), u"b");
    EXPECT_FALSE(reader.FindChild(u"d"));
    EXPECT_EQ(Str(reader.GetName(reader.GetFound())), u"b");
}

TEST(XmlReader, EnterChildWithoutFoundTakesTheFirstChild)
{
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(u"<r><p><q>deep</q></p></r>"));
    ASSERT_TRUE(reader.EnterChild());
    ASSERT_TRUE(reader.EnterChild());
    ASSERT_TRUE(reader.EnterChild());
    EXPECT_EQ(reader.GetDepth(), 3);
    EXPECT_EQ(Str(reader.GetText(reader.GetCurrent())), u"deep");
    EXPECT_FALSE(reader.EnterChild());

    reader.Rewind();
    EXPECT_EQ(reader.GetCurrent(), 0);
    EXPECT_EQ(reader.GetFound(), 0);
    EXPECT_EQ(reader.GetDepth(), 0);
}

struct TextCase {
    const char16_t* document;
    const char16_t* text;
};

class XmlReaderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(XmlReaderText, DecodesTheText)
{
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(GetParam().document));
    EXPECT_EQ(TextOfChild(reader, u"b"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderText,
    ::testing::Values(
        // The three entities for less-than, ampersand and greater-than give three characters.
        TextCase{u"<a><b>&lt;&amp;&gt;</b></a>", u"<&>"}, TextCase{u"<a><b>&apos;&quot;</b></a>", u"'\""},
        // Sequences that are none of the five entities stay as they are.
        TextCase{u"<a><b>&nbsp; &lt &am</b></a>", u"&nbsp; &lt &am"},
        // An entity cut by the end of the content is not decoded.
        TextCase{u"<a><b>x&quot</b></a>", u"x&quot"},
        // Attributes change neither the name (b is found by it) nor the text,
        // even with ">" or "/" quoted inside.
        TextCase{u"<a><b id=\"1\" k=\"x>y\" s=\"/\">v</b></a>", u"v"},
        // An empty element written with the closing slash inside its start tag.
        TextCase{u"<a><b/></a>", u""}, TextCase{u"<a><b x=\"1\" /></a>", u""},
        // Whitespace around the content is kept.
        TextCase{u"<a><b> t </b></a>", u" t "},
        // Declarations, comments (a ">" inside one does not end it) and
        // processing instructions are skipped.
        TextCase{u"<?xml version=\"1.0\"?><!DOCTYPE a><!-- x > y --><a><?pi?><b>z</b></a>", u"z"},
        // Text outside the top-level element does not count.
        TextCase{u"lead <a><b>in</b></a> trail <c/>", u"in"}));

TEST(XmlReader, ElementRecordsHoldPositions)
{
    Trov::XmlReader reader;
    //                       0123456789012345
    ASSERT_TRUE(reader.Parse(u"<a><b>xy</b></a>"));
    const Trov::XmlReader::Element* a = reader.GetElement(1);
    const Trov::XmlReader::Element* b = reader.GetElement(2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(reader.GetElement(0)->m_lFirstChild, 1);
    EXPECT_EQ(a->m_lFirstChild, 2);
    EXPECT_EQ(a->m_lDepth, 1);
    EXPECT_EQ(a->m_lAfter, 16);
    EXPECT_EQ(b->m_lOpen, 3);
    EXPECT_EQ(b->m_lOpenEnd, 5);
    EXPECT_EQ(b->m_lContentFirst, 6);
    EXPECT_EQ(b->m_lContentLast, 7);
    EXPECT_EQ(b->m_lAfter, 12);
    EXPECT_EQ(b->m_lDepth, 2);
    EXPECT_EQ(reader.GetElement(3), nullptr);
}

class XmlReaderMalformed : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(XmlReaderMalformed, ParseFailsAndLeavesTheReaderEmpty)
{
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(u"<ok><b>1</b></ok>"));
    ASSERT_TRUE(reader.EnterChild());

    EXPECT_FALSE(reader.Parse(GetParam()));
    EXPECT_EQ(reader.GetElementCount(), 0u);
    EXPECT_EQ(reader.GetCurrent(), 0);
    EXPECT_EQ(reader.GetDepth(), 0);
    EXPECT_FALSE(reader.FindChild(nullptr));
    EXPECT_FALSE(reader.EnterChild());
    EXPECT_EQ(Str(reader.GetText(1)), u"");
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlReaderMalformed,
                         ::testing::Values(u"<a><b>x</c></a>",   // mismatched end tag
                                           u"<a><b>x</b>",       // missing end tag
                                           u"</a>",              // stray end tag
                                           u"<a><b x=\"1\"",     // tag without ">"
                                           u"<a x=\"1>",         // unterminated quote
                                           u"<a></a",            // end tag without ">"
                                           u"<a><!-- x </a>",    // unterminated comment
                                           u"<>",                // no name
                                           u"no element here",   // no element at all
                                           u""));

// The documents come over the network: a refused one says why in the log,
// once, with where the reader was.
TEST(XmlReader, AMalformedDocumentIsLoggedOnceWithWhy)
{
    const struct {
        const char16_t* document;
        const char* line;
    } cases[] = {
        {u"<a><b>x</c></a>", "an end tag that does not close the open element (at character 7)"},
        {u"<a><b>x</b>", "an element has no end tag (at character 11)"},
        {u"</a>", "an end tag with no element open (at character 0)"},
        {u"<a><!-- x </a>", "a declaration or comment without its end (at character 3)"},
        {u"no element here", "it holds no element (at character 15)"},
    };
    for (const auto& c : cases) {
        kova_test::ErrorLog log(Trov::LogWarning | Trov::LogError);
        Trov::XmlReader reader;
        EXPECT_FALSE(reader.Parse(c.document)) << c.line;
        EXPECT_EQ(log.Errors(), std::vector<std::string>{std::string("XML: document refused: ") + c.line + "\n"});
    }
    kova_test::ErrorLog log(Trov::LogWarning | Trov::LogError);
    Trov::XmlReader reader;
    EXPECT_TRUE(reader.Parse(u"<a><b>x</b></a>"));
    EXPECT_TRUE(log.Errors().empty());
}

TEST(XmlReader, DeepNestingIsParsedWithoutRecursion)
{
    constexpr int kDepth = 100000;
    std::u16string doc;
    for (int i = 0; i < kDepth; ++i)
        doc += u"<e>";
    doc += u"v";
    for (int i = 0; i < kDepth; ++i)
        doc += u"</e>";
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(Trov::WString(doc.c_str(), static_cast<u32>(doc.size()))));
    EXPECT_EQ(reader.GetElementCount(), static_cast<u32>(kDepth + 1));
    EXPECT_EQ(Str(reader.GetText(kDepth)), u"v");
}

TEST(XmlReader, KeepsItsOwnCopyOfTheText)
{
    Trov::WString text(u"<a><b>x</b></a>");
    Trov::XmlReader reader;
    ASSERT_TRUE(reader.Parse(text));
    text = u"<z>changed</z>";
    EXPECT_EQ(TextOfChild(reader, u"b"), u"x");
}

}  // namespace
