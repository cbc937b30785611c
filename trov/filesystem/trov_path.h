#pragma once
// Path objects of the file system's path operations. A path caches its
// resolution (device, prefix length, expanded text) and stamps it with the
// file system's generation, so it resolves again only after a device or an
// alias was registered or removed.
#include "trov/core/trov_string.h"
#include "trov/core/trov_types.h"

namespace Trov {

class Device;

class Path {
public:
    static constexpr u32 Unresolved = 0x80000000u;

    Path() = default;
    // Drops one trailing '/' or '\'.
    explicit Path(const char* szText);
    Path(const Path& other) = default;
    Path& operator=(const Path& other) = default;
    virtual ~Path();

    // A copy allocated from the default allocator; null when out of memory.
    virtual Path* Clone() const;
    // Destructor and free through the default allocator (for clones).
    virtual void Destroy();
    // Copies the text into a buffer of the given size (always terminated);
    // answers the number of characters copied.
    virtual u32 GetText(char* szBuffer, u32 ulSize) const;
    // The text after alias expansion, with its prefix, empty until resolved.
    virtual const char* GetResolvedText() const;
    // Appends to the text and marks the path unresolved.
    virtual void AppendText(const char* szText);
    // Stores the resolved text without a trailing separator.
    virtual void SetResolvedText(const char* szText);

    const char* GetTextPtr() const { return m_Text.Text(); }
    void SetText(const char* szText);

    u32 m_ulGeneration = Unresolved;
    Device* m_pDevice = nullptr;
    u32 m_ulPrefixLength = 0;
    bool m_bStartsWithDot = false;
    String m_Text;
    String m_ResolvedText;
};

// A directory listing made by a device: each entry's path is the
// directory's text, a '\' unless it ends in '\' or ':', and the entry's name.
class PathIterator {
public:
    virtual ~PathIterator();
    // The current entry's path, or null when there is none.
    virtual Path* Current() = 0;
    // Moves to the next entry; false at the end.
    virtual bool Advance() = 0;
    virtual bool HasCurrent() const = 0;
    virtual Path* CurrentPath() { return Current(); }
};

}  // namespace Trov
