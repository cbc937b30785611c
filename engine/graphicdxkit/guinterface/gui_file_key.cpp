/*
 * Names a menu resource by its big-file key and converts between key and text. Setting a name
 * keeps the text as given and parses the key from it, setting a key rewrites the text, and the
 * kind depends on the key alone.
 */
#include "engine/graphicdxkit/guinterface/gui_file_key.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ExternLibs/kelst/Include/Common/kelst/util.h"
#include "trov/core/trov_number.h"

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

}  // namespace

kelst::Int32 GUI_fn_lFileKindOfType(LOA_TypeId uwType)
{
    switch (uwType) {
    case GUI_C_uwTypeMenuPackageOld: return 1;
    case GUI_C_uwTypeMenuPackage: return 2;
    case GUI_C_uwTypeMenuFont: return 6;
    default: return 0;
    }
}

void GUI_cl_FileKey::SetFromRoot(const kelst::FileKey*, const char* szName)
{
    SetFromName(szName);
}

void GUI_cl_FileKey::SetFromName(const char* szName)
{
    m_oName = szName ? szName : "";
    const char* szText = m_oName.c_str();
    // Passes over the blanks that vSetKey pads short keys with.
    while (*szText == ' ' || *szText == '\t')
        ++szText;
    // The name is already replaced at this point; only the key keeps its old value.
    if (!std::isxdigit(static_cast<unsigned char>(*szText)))
        return;
    m_ulKey = static_cast<BIG_Key>(Trov::TextToU32(szText, nullptr, 16));
}

void GUI_cl_FileKey::GetName(kelst::String* poName) const
{
    if (poName)
        *poName = m_oName;
}

kelst::Int32 GUI_cl_FileKey::GetKind() const
{
    if (m_ulKey == C_ulNoKey)
        return 0;
    return GUI_fn_lFileKindOfType(BIG_fn_uwGetKeyType(m_ulKey));
}

bool GUI_cl_FileKey::IsSameFile(const char* szName) const
{
    // Equal lengths let the loop below index both names with the same i.
    if (!szName || std::strlen(szName) != m_oName.size())
        return false;
    if (kelst::EqualsIgnoringCase(szName, m_oName.c_str()))
        return true;
    for (size_t i = 0; i < m_oName.size(); ++i)
        if (szName[i] != m_oName[i] && !(IsSeparator(szName[i]) && IsSeparator(m_oName[i])))
            return false;
    return true;
}

void GUI_cl_FileKey::vSetKey(BIG_Key ulKey)
{
    m_ulKey = ulKey;
    if (ulKey == C_ulNoKey) {
        m_oName.clear();
        return;
    }
    // Key 0x1a2b becomes four blanks followed by 1a2b, which SetFromName parses back to the same
    // key.
    char szName[16];
    std::snprintf(szName, sizeof szName, "%8lx", static_cast<unsigned long>(ulKey));
    m_oName = szName;
}
