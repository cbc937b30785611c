#pragma once
// Shared copy-on-write text values of the core library: a handle holds an
// allocator and a pointer to one reference-counted buffer that copies share;
// a writer copies the buffer first when someone else still holds it.
#include "trov/core/trov_types.h"

#include <atomic>

namespace Trov {

class Allocator;

// One allocation: this header, then the characters and a terminator.
template <typename C>
struct StringBuffer {
    std::atomic<s32> m_lRefCount;
    u32 m_ulLength;    // characters, without the terminator
    u32 m_ulCapacity;  // characters, terminator included
    C* m_pChars;       // points just past this header
};

template <typename C>
class BasicString {
public:
    using Buffer = StringBuffer<C>;

    // Allocator null means the library's default allocator, looked up when a
    // buffer is first needed.
    BasicString() noexcept = default;
    explicit BasicString(Allocator* allocator) noexcept : m_pAllocator(allocator) {}
    BasicString(const C* text, Allocator* allocator = nullptr);
    BasicString(const C* text, u32 count, Allocator* allocator = nullptr);
    BasicString(const BasicString& other) noexcept;
    BasicString(BasicString&& other) noexcept : m_pAllocator(other.m_pAllocator), m_pBuffer(other.m_pBuffer)
    {
        other.m_pBuffer = nullptr;
    }
    ~BasicString() { Release(); }

    BasicString& operator=(const BasicString& other) noexcept;
    BasicString& operator=(BasicString&& other) noexcept;
    BasicString& operator=(const C* text)
    {
        Assign(text, Count(text));
        return *this;
    }

    // Replaces the text with count characters of text.
    void Assign(const C* text, u32 count);

    // The terminated characters; makes the (empty) buffer when there is none.
    const C* GetBuffer();
    // The terminated characters without allocating (an empty text when there
    // is no buffer).
    const C* Text() const;
    // Address of character `index` (0 .. length) in a private buffer, made
    // first when the buffer is shared or missing; null beyond the length or
    // when no buffer can be made.
    C* GetWritable(u32 index);

    u32 Length() const { return m_pBuffer ? m_pBuffer->m_ulLength : 0; }
    bool IsEmpty() const { return Length() == 0; }
    Allocator* GetAllocator() const;

    void Append(const C* text) { Append(text, Count(text)); }
    void Append(const BasicString& other);
    // Appending part of this string itself is allowed.
    void Append(const C* text, u32 count);

    // count characters from start, cut at the end of the string.
    BasicString Mid(u32 start, u32 count) const;
    // 0 releases the buffer; a longer length pads with fill; a shorter one cuts.
    void Resize(u32 length, C fill = C(' '));
    void MakeUpper();
    // Drops this handle's reference; the handle becomes buffer-less.
    void Release();

    bool operator==(const C* text) const;
    bool operator==(const BasicString& other) const { return Compare(other) == 0; }
    // -1, 0 or 1, by character values.
    s32 Compare(const BasicString& other) const;

    // Length of a terminated text (0 for null).
    static u32 Count(const C* text);

private:
    Allocator* Owner() const;
    // A new unshared buffer of the given capacity holding the first `keep`
    // characters of the current one (terminated); null when allocation fails.
    Buffer* NewBuffer(u32 capacity, u32 keep) const;
    static void Drop(Buffer* buffer);
    // Makes the buffer unshared with room for `length` characters and a
    // terminator, keeping `keep` characters. False when allocation fails.
    bool MakePrivate(u32 length, u32 keep);

    Allocator* m_pAllocator = nullptr;
    Buffer* m_pBuffer = nullptr;
};

using String = BasicString<char>;
using WString = BasicString<char16_t>;

extern template class BasicString<char>;
extern template class BasicString<char16_t>;

}  // namespace Trov
