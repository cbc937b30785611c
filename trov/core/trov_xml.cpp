/*
 * Parse copies the document, then one forward pass over its tokens appends a record per element
 * and links it to its parent or previous sibling by index. Records hold positions, not strings, so
 * names and text are cut from the kept copy, and entities decoded, only when asked for. Index 0 is
 * the root and doubles as "none" in the links and in the found element. A failed parse leaves an
 * empty reader, in which even the root cannot be looked up.
 */
#include "trov/core/trov_xml.h"

#include "trov/core/trov_log.h"

namespace Trov {

namespace {

constexpr u32 kInitialRecords = 50;

// Entities decoded in element text, tried in this order.
struct Entity {
    const char16_t* m_pBody;  // what follows the "&"
    s32 m_lLength;
    char16_t m_cValue;
};
constexpr Entity kEntities[] = {
    {u"lt;", 3, u'<'}, {u"amp;", 4, u'&'}, {u"gt;", 3, u'>'}, {u"apos;", 5, u'\''}, {u"quot;", 5, u'"'},
};

bool InSet(const WString& set, char16_t c)
{
    for (const char16_t* p = set.Text(); *p; ++p)
        if (*p == c)
            return true;
    return false;
}

}  // namespace

XmlReader::XmlReader(Allocator* pAllocator)
    : m_pAllocator(pAllocator),
      m_oText(pAllocator),
      m_oElements(pAllocator),
      m_oWhitespace(u" \t\n\r", pAllocator),
      m_oSeparators(u"<>=/?!", pAllocator)
{
}

bool XmlReader::IsWhitespace(char16_t c) const
{
    return InSet(m_oWhitespace, c);
}

bool XmlReader::IsSeparator(char16_t c) const
{
    return InSet(m_oSeparators, c);
}

// A token is a quoted string, a single separator, or a run up to the next separator or whitespace.
// After the "<" of <a b="x y"> the tokens are a, b, =, x y and >. A quote opens a string only at
// the start of a token.
bool XmlReader::NextToken(s32 lPos, Token& token) const
{
    while (lPos < m_lLength && IsWhitespace(m_pText[lPos]))
        ++lPos;
    if (lPos >= m_lLength)
        return false;
    if (m_pText[lPos] == u'"') {
        s32 lClose = lPos + 1;
        while (lClose < m_lLength && m_pText[lClose] != u'"')
            ++lClose;
        // An unterminated quote runs off the end: there is no token.
        if (lClose >= m_lLength)
            return false;
        // The bounds leave the quotes out while the scan goes on after the closing one; an empty
        // string gives a last position one below the first.
        token = {lPos + 1, lClose - 1, lClose + 1, 1};
        return true;
    }
    if (IsSeparator(m_pText[lPos])) {
        token = {lPos, lPos, lPos + 1, 0};
        return true;
    }
    s32 lEnd = lPos + 1;
    while (lEnd < m_lLength && !IsSeparator(m_pText[lEnd]) && !IsWhitespace(m_pText[lEnd]))
        ++lEnd;
    token = {lPos, lEnd - 1, lEnd, 0};
    return true;
}

bool XmlReader::TokenIs(const Token& token, char16_t c) const
{
    // The quoted flag keeps an attribute value from being taken for markup: in b=">" the token is
    // one character long and still does not match.
    return !token.m_bQuoted && token.m_lFirst == token.m_lLast && m_pText[token.m_lFirst] == c;
}

bool XmlReader::SameName(const Token& a, const Token& b) const
{
    const s32 lLength = a.m_lLast - a.m_lFirst;
    if (a.m_bQuoted != b.m_bQuoted || lLength != b.m_lLast - b.m_lFirst)
        return false;
    for (s32 i = 0; i <= lLength; ++i)
        if (m_pText[a.m_lFirst + i] != m_pText[b.m_lFirst + i])
            return false;
    return true;
}

bool XmlReader::ReadStartTag(const Token& name, s32& lEnd, bool& bEmpty) const
{
    Token previous = name;
    Token token;
    s32 lPos = name.m_lNext;
    while (NextToken(lPos, token)) {
        if (TokenIs(token, u'>')) {
            lEnd = token.m_lFirst;
            bEmpty = TokenIs(previous, u'/');
            return true;
        }
        previous = token;
        lPos = token.m_lNext;
    }
    return false;
}

s32 XmlReader::SkipMarkup(const Token& mark) const
{
    // The hyphens are read from the raw text because a hyphen is no separator: as a token, "--"
    // would run together with the word after it.
    s32 lPos = mark.m_lNext;
    const bool bComment = TokenIs(mark, u'!') && lPos + 1 < m_lLength && m_pText[lPos] == u'-' &&
                          m_pText[lPos + 1] == u'-';
    if (bComment) {
        // A ">" inside the comment does not end it; "-->" does.
        for (lPos += 2; lPos + 2 < m_lLength; ++lPos)
            if (m_pText[lPos] == u'-' && m_pText[lPos + 1] == u'-' && m_pText[lPos + 2] == u'>')
                return lPos + 3;
        return -1;
    }
    for (; lPos < m_lLength; ++lPos)
        if (m_pText[lPos] == u'>')
            return lPos + 1;
    return -1;
}

// Elements that are open, innermost last, are kept on a stack of our own
// rather than the machine stack, so that a deeply nested document (this reads
// replies that come over the network) cannot exhaust it.
namespace {

// A refused document says why in the log: the reader only answers false, and
// what it reads comes over the network.
bool Malformed(const char* szWhy, s32 lAt)
{
    LogF(LogWarning, "XML: document refused: %s (at character %d)\n", szWhy, int(lAt));
    return false;
}

}  // namespace

bool XmlReader::ParseElement()
{
    // m_lLastChild lets a new element be linked behind its previous sibling without walking the
    // chain; m_oName is kept to compare with the end tag.
    struct Open {
        s32 m_lElement;
        s32 m_lLastChild;
        Token m_oName;
    };
    Array<Open> oOpen(m_pAllocator);
    s32 lRootLastChild = 0;
    s32 lPos = 0;
    // Each turn handles one "<" and moves lPos past that markup; character data in between is only
    // stepped over, since the content bounds cover it. The loop returns as soon as the top-level
    // element closes, so whatever follows it is not read.
    for (;;) {
        s32 lOpen = lPos;
        while (lOpen < m_lLength && m_pText[lOpen] != u'<')
            ++lOpen;
        // The text ends: with an open element its end tag is missing; at the
        // top there is no element.
        if (lOpen >= m_lLength)
            return Malformed(oOpen.IsEmpty() ? "it holds no element" : "an element has no end tag", lOpen);

        Token first;
        if (!NextToken(lOpen + 1, first))
            return Malformed("the text ends in a tag", lOpen);

        if (TokenIs(first, u'/')) {
            // An end tag where an element was expected closes the innermost
            // open element, or is stray at the top.
            if (oOpen.IsEmpty())
                return Malformed("an end tag with no element open", lOpen);
            const Open& top = oOpen[oOpen.Count() - 1];
            Token name;
            Token close;
            // The order of these tests matters: each NextToken fills the token that the next test
            // reads.
            if (!NextToken(first.m_lNext, name) || !SameName(name, top.m_oName) || !NextToken(name.m_lNext, close) ||
                !TokenIs(close, u'>'))
                return Malformed("an end tag that does not close the open element", lOpen);
            Element& e = m_oElements[static_cast<u32>(top.m_lElement)];
            // For <a>hi</a> the start tag set the content to [3, 2], which is empty; the end tag
            // at 5 makes it [3, 4] and m_lAfter 9.
            e.m_lContentLast = lOpen - 1;
            e.m_lAfter = close.m_lNext;
            // Popped only now, because top refers into this stack.
            oOpen.Resize(oOpen.Count() - 1);
            if (oOpen.IsEmpty())
                return true;
            lPos = close.m_lNext;
            continue;
        }

        if (TokenIs(first, u'?') || TokenIs(first, u'!')) {
            lPos = SkipMarkup(first);
            if (lPos < 0)
                return Malformed("a declaration or comment without its end", lOpen);
            continue;
        }

        // A start tag needs a name.
        if (first.m_bQuoted || IsSeparator(m_pText[first.m_lFirst]))
            return Malformed("a start tag without a name", lOpen);
        s32 lEnd = 0;
        bool bEmpty = false;
        if (!ReadStartTag(first, lEnd, bEmpty))
            return Malformed("a start tag without its \">\"", lOpen);

        const s32 lIndex = static_cast<s32>(m_oElements.Count());
        const s32 lParent = oOpen.IsEmpty() ? 0 : oOpen[oOpen.Count() - 1].m_lElement;
        // This reference may point into the stack, so it has to be used before the Append to oOpen
        // below, which can move the stack's storage.
        s32& lLastChild = oOpen.IsEmpty() ? lRootLastChild : oOpen[oOpen.Count() - 1].m_lLastChild;
        // In <a><b/><c/></a> the records are 1, 2 and 3: a gets first child 2 and b gets next
        // sibling 3. The link is set before the record is appended; if appending fails, Parse
        // drops the whole table.
        if (lLastChild)
            m_oElements[static_cast<u32>(lLastChild)].m_lNextSibling = lIndex;
        else
            m_oElements[static_cast<u32>(lParent)].m_lFirstChild = lIndex;
        lLastChild = lIndex;

        Element e = {};
        e.m_lOpen = lOpen;
        e.m_lOpenEnd = lEnd;
        e.m_lContentFirst = lEnd + 1;
        e.m_lContentLast = lEnd;
        e.m_lAfter = lEnd + 1;
        e.m_lDepth = static_cast<s32>(oOpen.Count()) + 1;
        if (!m_oElements.Append(e))
            return Malformed("no memory for its elements", lOpen);
        lPos = lEnd + 1;
        if (bEmpty) {
            if (oOpen.IsEmpty())
                return true;
            continue;
        }
        if (!oOpen.Append(Open{lIndex, 0, first}))
            return Malformed("no memory for its open elements", lOpen);
    }
}

void XmlReader::MakeEmpty()
{
    m_oText.Release();
    m_pText = nullptr;
    m_lLength = 0;
    m_oElements.Clear();
}

bool XmlReader::Parse(const WString& text)
{
    MakeEmpty();
    bool bOk = m_oElements.Reserve(kInitialRecords) && m_oElements.Resize(1);
    if (!bOk)
        Malformed("no memory for its elements", 0);
    if (bOk) {
        m_oText = text;
        m_pText = m_oText.Text();
        // Positions are signed 32-bit numbers, so a longer text could not be indexed. Malformed
        // answers false, so the right-hand side both logs and fails the parse.
        bOk = m_oText.Length() <= 0x7FFFFFFFu || Malformed("longer than 2^31 - 1 characters", 0);
        m_lLength = bOk ? static_cast<s32>(m_oText.Length()) : 0;
        bOk = bOk && ParseElement();
    }
    if (!bOk)
        MakeEmpty();
    // Needed after success and failure alike, because the old indices refer to the previous table.
    Rewind();
    return bOk;
}

void XmlReader::Rewind()
{
    m_lCurrent = 0;
    m_lFound = 0;
    m_lDepth = 0;
}

const XmlReader::Element* XmlReader::GetElement(s32 lElement) const
{
    if (lElement < 0 || static_cast<u32>(lElement) >= m_oElements.Count())
        return nullptr;
    return &m_oElements[static_cast<u32>(lElement)];
}

bool XmlReader::NameEquals(s32 lElement, const char16_t* name) const
{
    if (!name || !*name)
        return true;
    Token token;
    if (!NextToken(m_oElements[static_cast<u32>(lElement)].m_lOpen + 1, token))
        return false;
    // Both names must end together: "ab" against an element abc fails in the loop at the c, "abc"
    // against ab fails at the final test. Case counts, and a prefix such as x: is part of the
    // name.
    s32 i = token.m_lFirst;
    for (; i <= token.m_lLast; ++i, ++name)
        if (!*name || *name != m_pText[i])
            return false;
    return *name == 0;
}

s32 XmlReader::FindNext(s32 lElement, const char16_t* name) const
{
    for (; lElement; lElement = m_oElements[static_cast<u32>(lElement)].m_lNextSibling)
        if (NameEquals(lElement, name))
            return lElement;
    return 0;
}

bool XmlReader::FindChild(const char16_t* name)
{
    const Element* current = GetElement(m_lCurrent);
    if (!current)
        return false;
    // The search starts at the first child, whatever was found before; a miss leaves the earlier
    // found element in place.
    const s32 lFound = FindNext(current->m_lFirstChild, name);
    if (!lFound)
        return false;
    m_lFound = lFound;
    return true;
}

bool XmlReader::FindNextChild(const char16_t* name)
{
    if (!m_lFound)
        return FindChild(name);
    // A miss leaves the found element where it was, so that a loop over the
    // children ends instead of starting again from the first.
    const s32 lFound = FindNext(m_oElements[static_cast<u32>(m_lFound)].m_lNextSibling, name);
    if (!lFound)
        return false;
    m_lFound = lFound;
    return true;
}

bool XmlReader::EnterChild()
{
    if (!m_lFound && !FindChild(nullptr))
        return false;
    m_lCurrent = m_lFound;
    // With nothing found, the next FindNextChild starts at the first child of the element just
    // entered. There is no step back up; Rewind returns to the root.
    m_lFound = 0;
    ++m_lDepth;
    return true;
}

WString XmlReader::GetName(s32 lElement) const
{
    const Element* e = GetElement(lElement);
    Token token;
    if (!e || lElement == 0 || !NextToken(e->m_lOpen + 1, token))
        return WString(m_pAllocator);
    return WString(m_pText + token.m_lFirst, static_cast<u32>(token.m_lLast - token.m_lFirst + 1), m_pAllocator);
}

WString XmlReader::GetText(s32 lElement) const
{
    const Element* e = GetElement(lElement);
    // Text mixed with child elements is not returned; whitespace around plain text is kept.
    if (!e || lElement == 0 || e->m_lFirstChild || e->m_lContentLast < e->m_lContentFirst)
        return WString(m_pAllocator);
    return DecodeText(e->m_lContentFirst, e->m_lContentLast);
}

WString XmlReader::DecodeText(s32 lFirst, s32 lLast) const
{
    WString out(m_pAllocator);
    // Decoding only shortens the text: write it in place, then cut.
    out.Resize(static_cast<u32>(lLast - lFirst + 1));
    char16_t* w = out.GetWritable(0);
    if (!w)
        return WString(m_pAllocator);
    u32 ulWritten = 0;
    // For a&lt;b the "&" is written first and then overwritten by "<", i skips the 3 characters of
    // "lt;" and the next turn copies b, so 3 characters remain. Decoded output is not looked at
    // again: &amp;lt; becomes &lt;. An "&" that starts none of the five entities stays as written.
    for (s32 i = lFirst; i <= lLast; ++i) {
        const char16_t c = m_pText[i];
        w[ulWritten++] = c;
        if (c != u'&')
            continue;
        const s32 lRest = lLast - i;
        for (const Entity& entity : kEntities) {
            // Keeps the comparison inside the content: an "&lt" at its very end lacks the ";" and
            // stays as it is.
            if (lRest < entity.m_lLength)
                continue;
            s32 k = 0;
            while (k < entity.m_lLength && m_pText[i + 1 + k] == entity.m_pBody[k])
                ++k;
            if (k == entity.m_lLength) {
                w[ulWritten - 1] = entity.m_cValue;
                i += entity.m_lLength;
                break;
            }
        }
    }
    out.Resize(ulWritten);
    return out;
}

}  // namespace Trov
