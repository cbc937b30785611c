#pragma once
// A small reader for XML held as wide (UTF-16) text. It parses a whole
// document into a flat table of element records (attributes are skipped) and
// lets the caller walk it: find a child by name, enter it, read its text with
// the five standard entities decoded.
#include "trov/core/trov_array.h"
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Trov {

class Allocator;

class XmlReader {
public:
    // One record per element; positions index the document text. Record 0 is
    // the root, which holds no text and whose only child is the document's
    // top-level element.
    struct Element {
        s32 m_lOpen;          // its "<"
        s32 m_lOpenEnd;       // the ">" that ends its start tag
        s32 m_lContentFirst;  // the content is [first, last]; empty when last < first
        s32 m_lContentLast;
        s32 m_lAfter;         // just after the element (after its end tag)
        s32 m_lDepth;
        s32 m_lFirstChild;    // 0 none
        s32 m_lNextSibling;   // 0 none
    };

    // Null: the library's default allocator. The reader starts empty.
    explicit XmlReader(Allocator* pAllocator = nullptr);
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Parses the first top-level element of the text (with all it holds).
    // False for a malformed document or one without an element: the reader is
    // then empty. Either way the walk starts again at the root.
    bool Parse(const WString& text);

    // Current element = root, nothing found, depth 0.
    void Rewind();
    // The first child of the current element named `name` (any child when
    // the name is null or empty) becomes the found element.
    bool FindChild(const char16_t* name);
    // The next such child after the found one (the first when none is found).
    bool FindNextChild(const char16_t* name);
    // The found element (the first child when none is found) becomes the
    // current one; the depth grows by one and nothing is found.
    bool EnterChild();

    // Empty for an element with children or without content; otherwise its
    // content with entities decoded.
    WString GetText(s32 lElement) const;
    // The first token after the element's "<".
    WString GetName(s32 lElement) const;

    s32 GetCurrent() const { return m_lCurrent; }
    s32 GetFound() const { return m_lFound; }  // 0 none
    s32 GetDepth() const { return m_lDepth; }
    u32 GetElementCount() const { return m_oElements.Count(); }  // records in use, the root included; 0 when empty
    const Element* GetElement(s32 lElement) const;

private:
    struct Token {
        s32 m_lFirst;
        s32 m_lLast;  // inclusive
        s32 m_lNext;  // where the scan goes on
        u8 m_bQuoted;
    };

    // False at the end of the text.
    bool NextToken(s32 lPos, Token& token) const;
    bool IsWhitespace(char16_t c) const;
    bool IsSeparator(char16_t c) const;
    bool TokenIs(const Token& token, char16_t c) const;
    bool SameName(const Token& a, const Token& b) const;
    bool NameEquals(s32 lElement, const char16_t* name) const;
    // The tokens of a start tag from its name on; lEnd gets the ">" and
    // bEmpty tells a "/" just before it. False when no ">" follows.
    bool ReadStartTag(const Token& name, s32& lEnd, bool& bEmpty) const;
    // Past a processing instruction, declaration or comment that starts with
    // the token `mark`; -1 when it has no end.
    s32 SkipMarkup(const Token& mark) const;
    // Parses the first top-level element as the root's child; false when the
    // document is malformed or holds no element.
    bool ParseElement();
    s32 FindNext(s32 lElement, const char16_t* name) const;
    WString DecodeText(s32 lFirst, s32 lLast) const;
    void MakeEmpty();

    Allocator* m_pAllocator;
    WString m_oText;
    Array<Element> m_oElements;
    WString m_oWhitespace;
    WString m_oSeparators;
    s32 m_lCurrent = 0;
    s32 m_lFound = 0;
    s32 m_lDepth = 0;
    // Cached view of m_oText while a document is held.
    const char16_t* m_pText = nullptr;
    s32 m_lLength = 0;
};

}  // namespace Trov
