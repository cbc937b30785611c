/*
 * Turns the configuration reply into typed values. load chooses the RESPONSE element to read and
 * sets m_bLoaded. Each getter then calls findFirstValue, which walks from that element to the
 * named property's first VALUE, and converts the text it finds there. They share one reader, and
 * each search starts again from its top, so properties can be asked for in any order.
 */
#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_property_set.h"

#include "ExternLibs/OnlineServices/Modules/Core/Src/Generic/os_logger.h"

namespace Os {

namespace {
constexpr char16_t kResponse[] = u"RESPONSE";
constexpr char16_t kValue[] = u"VALUE";
}  // namespace

bool PravixPropertySet::load(const Trov::WString& oText)
{
    m_bLoaded = false;
    if (!m_oReader.Parse(oText) || !m_oReader.FindChild(kResponse))
        return false;
    // A second top-level RESPONSE after the first is the one read: walk the
    // top-level elements that follow, each parsed on its own.
    const u32 ulLength = oText.Length();
    u32 ulPos = static_cast<u32>(m_oReader.GetElement(m_oReader.GetFound())->m_lAfter);
    Trov::XmlReader oNext;
    while (ulPos < ulLength) {
        const Trov::WString oTail = oText.Mid(ulPos, ulLength - ulPos);
        if (!oNext.Parse(oTail) || !oNext.FindChild(nullptr))
            break;
        if (oNext.GetName(oNext.GetFound()) == kResponse) {
            // The later RESPONSE replaces the first for good: if the tail does not parse, the
            // whole load fails rather than falling back to the first.
            const bool bParsed = m_oReader.Parse(oTail);
            m_bLoaded = bParsed && m_oReader.FindChild(kResponse);
            return m_bLoaded;
        }
        // m_lAfter counts from the start of oTail, not of oText, so it is added: a tail at 100
        // whose element ends at 40 puts the next one at 140.
        ulPos += static_cast<u32>(oNext.GetElement(oNext.GetFound())->m_lAfter);
    }
    m_oReader.Parse(oText);
    m_bLoaded = m_oReader.FindChild(kResponse);
    return m_bLoaded;
}

bool PravixPropertySet::findFirstValue(const char16_t* szName)
{
    if (!m_bLoaded) {
        OS_CORE_LOG(LOG_ERROR, "Failed reading pravix property set not initialized");
        return false;
    }
    m_oReader.Rewind();
    // The chain stops at the first step that fails. On success the reader stays on the VALUE,
    // which the getters rely on when they call GetFound.
    return m_oReader.FindChild(kResponse) && m_oReader.EnterChild() && m_oReader.FindChild(szName) &&
           m_oReader.EnterChild() && m_oReader.FindChild(kValue);
}

bool PravixPropertySet::getStringProperty(const char16_t* szName, Trov::WString* pValue)
{
    if (!findFirstValue(szName))
        return false;
    *pValue = m_oReader.GetText(m_oReader.GetFound());
    return true;
}

// Skips spaces only, so a leading tab or '+' gives 0. The sum is unsigned, so too many digits wrap
// instead of overflowing a signed integer: "4294967297" gives 1.
s32 PravixPropertySet::readInteger(const Trov::WString& oText)
{
    const char16_t* p = oText.Text();
    while (*p == u' ')
        ++p;
    const bool bNegative = *p == u'-';
    if (bNegative)
        ++p;
    u32 value = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p)
        value = value * 10u + static_cast<u32>(*p - u'0');
    return static_cast<s32>(bNegative ? 0u - value : value);
}

bool PravixPropertySet::getIntegerProperty(const char16_t* szName, s32* plValue)
{
    if (!findFirstValue(szName))
        return false;
    *plValue = readInteger(m_oReader.GetText(m_oReader.GetFound()));
    return true;
}

bool PravixPropertySet::getBooleanProperty(const char16_t* szName, bool* pbValue)
{
    // Only the exact text "true" sets true. "True" or "1" sets false, and the method still answers
    // true because the property was found.
    if (!findFirstValue(szName))
        return false;
    *pbValue = m_oReader.GetText(m_oReader.GetFound()) == u"true";
    return true;
}

bool PravixPropertySet::getStringVectorProperty(const char16_t* szName, Trov::Array<Trov::WString>* paValues)
{
    if (!findFirstValue(szName))
        return false;
    // findFirstValue already stands on the first VALUE, so its text is taken before the search
    // moves on. Entries already in the array stay.
    do
        paValues->Append(m_oReader.GetText(m_oReader.GetFound()));
    while (m_oReader.FindNextChild(kValue));
    return true;
}

}  // namespace Os
