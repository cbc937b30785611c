#include "engine/ai/functions/ai_xml_functions.h"

#include "engine/ai/ai_string_pool.h"
#include "engine/ai/ai_module_interface.h"
#include "engine/ai/ai_tracks.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/foundation/eng_language.h"
#include "engine/foundation/eng_xml_handle.h"
#include "engine/foundation/eng_xml_pool.h"
#include "engine/foundation/eng_xml_resource.h"
#include "trov/core/trov_number.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// Every door holds the documents from its check of the cell through its
// last read of the tree: a document released on another thread goes only
// before the check (the cell then names nothing) or after the reads.
using Hold = std::lock_guard<std::mutex>;

// The node a cell names: a loaded document stands for its document node,
// and any other cell is a number an element was answered as. A copy or a
// made-up node in memory a script reaches is never read, let alone called.
const TiXmlNode* NodeOf(const void* pNode)
{
    if (!pNode)
        return nullptr;
    // The documents looked at are as many as the game loaded: the run's work.
    u32 ulLooked = 0;
    ENG_st_XmlDocument* d = ENG_fn_pstFindXmlDocument(pNode, &ulLooked);
    if (!AI_fn_bChargeItems(ulLooked))
        return nullptr;
    if (d)
        return &d->m_oDocument;
    const uintptr_t ulCell = reinterpret_cast<uintptr_t>(pNode);
    u32 ulSlot = 0;
    const ENG_cl_XmlElement* e = ulCell >> 32 ? nullptr : ENG_fn_pXmlHandleElement(u32(ulCell), &ulSlot);
    return e && ulSlot == ENG_C_ulXmlElementItself ? e : nullptr;
}

// The number an element is answered as; 0 for none.
u32 Answer(const TiXmlElement* e)
{
    // Only the engine's elements are built into loaded documents.
    const auto* pOwn = dynamic_cast<const ENG_cl_XmlElement*>(e);
    return pOwn ? pOwn->ulHandle() : 0;
}

const TiXmlElement* ElementOf(const void* pNode)
{
    const TiXmlNode* n = NodeOf(pNode);
    return n ? n->ToElement() : nullptr;
}

// The node's element text; null when it has none.
const char* TextOf(const void* pNode)
{
    const TiXmlNode* n = NodeOf(pNode);
    const TiXmlNode* pChild = n ? n->FirstChild() : nullptr;
    return pChild && pChild->ToText() ? pChild->Value() : nullptr;
}

// Whether a is the name b of ulNameLength characters, adding to *pRead the
// characters read to tell: a's to its end, and as many again compared when
// the lengths agree; the first of each read goes with looking at the node.
bool SameName(const char* a, const char* b, size_t ulNameLength, u64* pRead)
{
    const size_t n = std::strlen(a);
    const u64 ullPast = n ? u64(n) - 1 : 0;
    *pRead += n == ulNameLength ? 2 * ullPast : ullPast;
    return n == ulNameLength && !std::memcmp(a, b, n);
}

// A walk over a loaded document's nodes and the names it compares: a node
// passed and a character read cost alike (AI_C_ulWorkNodeItems and
// AI_C_ulTextNodeCharacters are one rate). A document holds as many nodes,
// and names as long, as it was loaded with, so the walk pays as it goes and
// stops when the run cannot pay.
class PaidWalk {
public:
    bool Pay(u64 ullItems)
    {
        m_ullOwed += ullItems;
        if (m_ullOwed < kPayEvery)
            return true;
        return Settle();
    }
    bool Settle()
    {
        const u64 ullOwed = m_ullOwed;
        m_ullOwed = 0;
        return AI_fn_bChargeItems(ullOwed);
    }

private:
    static constexpr u64 kPayEvery = u64(AI_C_ulWorkNodeItems) << 12;
    u64 m_ullOwed = 0;
};
static_assert(AI_C_ulWorkNodeItems == AI_C_ulTextNodeCharacters);

// The first element from n on along its siblings, of the given name when one
// is given; null as well when the run could not pay for the walk.
const TiXmlElement* XmlElementFrom(const TiXmlNode* n, const char* szName)
{
    PaidWalk walk;
    const size_t ulNameLength = szName ? std::strlen(szName) : 0;
    const TiXmlElement* e = nullptr;
    for (; n; n = n->NextSibling()) {
        u64 ullItems = 1;
        e = n->ToElement();
        const bool bFound = e && (!szName || SameName(e->Value(), szName, ulNameLength, &ullItems));
        if (!walk.Pay(ullItems))
            return nullptr;
        if (bFound)
            break;
    }
    if (!walk.Settle())
        return nullptr;
    return n ? e : nullptr;
}

// A text of a document read as a number is read to its end: its characters
// are the run's work. Null, as for no text, when the run cannot pay them.
const char* XmlNumberText(const char* szText)
{
    return szText && AI_fn_bChargeText(std::strlen(szText)) ? szText : nullptr;
}

// The element whose attribute slot the number names, with the slot's index;
// null when it names none.
const ENG_cl_XmlElement* SlotOwner(u32 ulAttribute, u32* pulSlot)
{
    const ENG_cl_XmlElement* e = ENG_fn_pXmlHandleElement(ulAttribute, pulSlot);
    return e && *pulSlot != ENG_C_ulXmlElementItself ? e : nullptr;
}

const TiXmlAttribute* AttributeOf(u32 ulAttribute)
{
    u32 ulSlot = 0;
    const ENG_cl_XmlElement* e = SlotOwner(ulAttribute, &ulSlot);
    return e ? e->ppGetAttributeSlots()[ulSlot] : nullptr;
}

// The named attribute's value; null when the element, the name or the
// attribute is missing. Releases the name.
const char* NamedValue(const void* pNode, const char* szName)
{
    const TiXmlElement* e = ElementOf(pNode);
    const char* szValue = nullptr;
    PaidWalk walk;
    const size_t ulNameLength = szName ? std::strlen(szName) : 0;
    for (const TiXmlAttribute* a = e && szName ? e->FirstAttribute() : nullptr; a; a = a->Next()) {
        u64 ullItems = 1;
        const bool bFound = SameName(a->Name(), szName, ulNameLength, &ullItems);
        if (!walk.Pay(ullItems))
            break;
        if (bFound) {
            szValue = a->Value();
            break;
        }
    }
    if (!walk.Settle())
        szValue = nullptr;
    AI_fn_vFreeTempString(szName);
    return szValue;
}

// A new narrow string of the text, else the default (the shared empty text
// for a null default); the default is released when it is not answered.
const char* NarrowOr(const char* szText, const char* szDefault)
{
    if (const char* sz = szText ? AI_fn_szNewTempString(szText) : nullptr) {
        AI_fn_vFreeTempString(szDefault);
        return sz;
    }
    return szDefault ? szDefault : AI_C_szEmptyString;
}

// The same with the UTF-8 text decoded into a wide string. The text is first
// looked for its end no further than the pool's size, as a narrow copy is: a
// longer one could not be held in either form and falls back the same way.
const u16* WideOr(const char* szText, const u16* wszDefault)
{
    constexpr size_t kMostBytes = size_t(AI_C_ulStringUnits) * AI_C_ulStringUnitBytes;
    const void* pEnd = szText ? std::memchr(szText, 0, kMostBytes) : nullptr;
    const u64 ullBytes = pEnd ? u64(static_cast<const char*>(pEnd) - szText) : (szText ? kMostBytes : 0);
    const s32 n = pEnd ? ENG_fn_lUtf8Length(szText) : 0;
    // Looked for its end, measured, then decoded: each character read three
    // times; unpaid, the default is answered as for a text that cannot be had.
    const bool bPaid = AI_fn_bChargeText(ullBytes + 2 * u64(n > 0 ? n : 0));
    if (u16* wsz = bPaid && pEnd ? AI_fn_wszNewWideBuffer(u32(n)) : nullptr) {
        ENG_fn_lUtf8ToWide(reinterpret_cast<char16_t*>(wsz), szText, n + 1);
        AI_fn_vFreeTempString(wszDefault);
        return wsz;
    }
    return wszDefault ? wszDefault : AI_C_wszEmptyString;
}

}  // namespace

u32 AI_fn_ulXmlNextSiblingElement(const void* pNode)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlNode* n = NodeOf(pNode);
    return n ? Answer(XmlElementFrom(n->NextSibling(), nullptr)) : 0;
}

u32 AI_fn_ulXmlChildElement(const void* pNode, const char* szName)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlNode* n = NodeOf(pNode);
    const u32 ulElement = n ? Answer(XmlElementFrom(n->FirstChild(), szName)) : 0;
    AI_fn_vFreeTempString(szName);
    return ulElement;
}

u32 AI_fn_ulXmlSiblingElement(const void* pNode, const char* szName)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlNode* n = NodeOf(pNode);
    const u32 ulElement = n ? Answer(XmlElementFrom(n->NextSibling(), szName)) : 0;
    AI_fn_vFreeTempString(szName);
    return ulElement;
}

const char* AI_fn_szXmlGetValue(const void* pNode)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlNode* n = NodeOf(pNode);
    return NarrowOr(n && *n->Value() ? n->Value() : nullptr, nullptr);
}

const char* AI_fn_szXmlGetText(const void* pNode, const char* szDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    return NarrowOr(TextOf(pNode), szDefault);
}

const u16* AI_fn_wszXmlGetText(const void* pNode, const u16* wszDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    return WideOr(TextOf(pNode), wszDefault);
}

s32 AI_fn_lXmlGetTextInt(const void* pNode, s32 lDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const char* szText = XmlNumberText(TextOf(pNode));
    return szText && *szText ? Trov::TextToS32(szText) : lDefault;
}

f32 AI_fn_fXmlGetTextFloat(const void* pNode, f32 fDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const char* szText = XmlNumberText(TextOf(pNode));
    return szText && *szText ? Trov::TextToF32(szText) : fDefault;
}

u32 AI_fn_ulXmlFirstAttribute(const void* pNode)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    // Only the engine's elements list their attributes in slots a number names.
    const auto* e = dynamic_cast<const ENG_cl_XmlElement*>(ElementOf(pNode));
    return e ? e->ulHandle(0) : 0;
}

u32 AI_fn_ulXmlNextAttribute(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    u32 ulSlot = 0;
    const ENG_cl_XmlElement* e = SlotOwner(ulAttribute, &ulSlot);
    // A slot past the list has no number.
    return e ? e->ulHandle(ulSlot + 1) : 0;
}

const char* AI_fn_szXmlGetAttributeName(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlAttribute* a = AttributeOf(ulAttribute);
    return NarrowOr(a ? a->Name() : nullptr, nullptr);
}

const char* AI_fn_szXmlGetAttributeValue(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlAttribute* a = AttributeOf(ulAttribute);
    return NarrowOr(a ? a->Value() : nullptr, nullptr);
}

const u16* AI_fn_wszXmlGetAttributeValue(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlAttribute* a = AttributeOf(ulAttribute);
    return WideOr(a ? a->Value() : nullptr, nullptr);
}

s32 AI_fn_lXmlGetAttributeInt(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlAttribute* a = AttributeOf(ulAttribute);
    // A value the run cannot pay to read is read as no number.
    const char* szValue = a ? XmlNumberText(a->Value()) : nullptr;
    return szValue ? Trov::TextToS32(szValue) : 0;
}

f32 AI_fn_fXmlGetAttributeFloat(u32 ulAttribute)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const TiXmlAttribute* a = AttributeOf(ulAttribute);
    const char* szValue = a ? XmlNumberText(a->Value()) : nullptr;
    return szValue ? Trov::TextToF32(szValue) : 0.0f;
}

const char* AI_fn_szXmlGetNamedAttribute(const void* pNode, const char* szName, const char* szDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    return NarrowOr(NamedValue(pNode, szName), szDefault);
}

const u16* AI_fn_wszXmlGetNamedAttribute(const void* pNode, const char* szName, const u16* wszDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    return WideOr(NamedValue(pNode, szName), wszDefault);
}

s32 AI_fn_lXmlGetNamedAttributeInt(const void* pNode, const char* szName, s32 lDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const char* szValue = XmlNumberText(NamedValue(pNode, szName));
    return szValue ? Trov::TextToS32(szValue) : lDefault;
}

f32 AI_fn_fXmlGetNamedAttributeFloat(const void* pNode, const char* szName, f32 fDefault)
{
    const Hold oHold(ENG_fn_roXmlReadLock());
    const char* szValue = XmlNumberText(NamedValue(pNode, szName));
    return szValue ? Trov::TextToF32(szValue) : fDefault;
}

u32 AI_fn_lXmlGetDocumentKey(const void* pResource)
{
    return pResource ? BIG_fn_lGetKeyOfObject(pResource) : BIG_C_ulNoKey;
}
