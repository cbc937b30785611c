/*
 * Keeps a path's text together with the cached result of resolving it. Changing the text stamps
 * the path Unresolved, so a cached device and prefix length count only while the generation stamp
 * is current.
 */
#include "trov/filesystem/trov_path.h"

#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"

#include <new>

namespace Trov {
namespace {

inline bool IsSeparator(char c) { return c == '/' || c == '\\'; }

}  // namespace

Path::Path(const char* szText)
{
    SetText(szText);
}

Path::~Path() = default;

void Path::SetText(const char* szText)
{
    // One trailing separator goes, so "data\" is kept as "data" and a lone "/" becomes empty text.
    u32 n = String::Count(szText);
    if (n && IsSeparator(szText[n - 1]))
        --n;
    m_Text.Assign(szText ? szText : "", n);
    m_bStartsWithDot = szText && szText[0] == '.';
    m_ulGeneration = Unresolved;
    m_pDevice = nullptr;
    m_ulPrefixLength = 0;
}

Path* Path::Clone() const
{
    void* p = GetDefaultAllocator()->AllocAligned(sizeof(Path), alignof(Path));
    return p ? new (p) Path(*this) : nullptr;
}

void Path::Destroy()
{
    // The memory came from AllocAligned and placement new in Clone, so the destructor is called by
    // hand before the block is freed; a path on the stack or inside another object must not come
    // here.
    this->~Path();
    GetDefaultAllocator()->Free(this);
}

u32 Path::GetText(char* szBuffer, u32 ulSize) const
{
    return StrCopy(ulSize, m_Text.Text(), szBuffer, ulSize);
}

const char* Path::GetResolvedText() const
{
    return m_ResolvedText.Text();
}

void Path::AppendText(const char* szText)
{
    m_Text.Append(szText);
    m_ulGeneration = Unresolved;
}

void Path::SetResolvedText(const char* szText)
{
    u32 n = String::Count(szText);
    if (n && IsSeparator(szText[n - 1]))
        --n;
    m_ResolvedText.Assign(szText ? szText : "", n);
}

PathIterator::~PathIterator() = default;

}  // namespace Trov
