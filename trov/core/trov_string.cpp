/*
 * Implements the string operations for both character types around one buffer pointer per handle,
 * where a null pointer stands for an empty text. New buffers come from NewBuffer and references
 * are given up through Drop. GetWritable, Resize and MakeUpper call MakePrivate before they write.
 * Assign and Append make the same test themselves, because their source may lie in the old buffer,
 * which must then live until the copy is done. When no buffer can be had, the old text stays, and
 * the void methods do not report it.
 */
#include "trov/core/trov_string.h"

#include "trov/core/trov_memory.h"
#include "trov/core/trov_text.h"

#include <cstring>
#include <new>

namespace Trov {
namespace {

// One static zero per character type is the text of a handle without a buffer, so readers get a
// terminated pointer and need no null check.
template <typename C>
constexpr C kEmptyText[1] = {0};

// The cast to u8 comes first because a plain char may be signed: 0xE9 would otherwise become -23
// and index before the table.
inline u8 UpperOf(char c) { return g_aucUpperCase[static_cast<u8>(c)]; }
inline char16_t UpperOf(char16_t c) { return c < 256 ? g_aucUpperCase[c] : c; }

inline u32 Unit(char c) { return static_cast<u8>(c); }
inline u32 Unit(char16_t c) { return c; }

}  // namespace

template <typename C>
u32 BasicString<C>::Count(const C* text)
{
    if (!text)
        return 0;
    const C* p = text;
    while (*p)
        ++p;
    return static_cast<u32>(p - text);
}

template <typename C>
Allocator* BasicString<C>::Owner() const
{
    return m_pAllocator ? m_pAllocator : GetDefaultAllocator();
}

template <typename C>
Allocator* BasicString<C>::GetAllocator() const
{
    return Owner();
}

// The caller keeps `keep` below `capacity`, which leaves room for the terminator, and passes a
// nonzero `keep` only when there is a current buffer. The handle itself is not changed; callers
// swap the result in.
template <typename C>
typename BasicString<C>::Buffer* BasicString<C>::NewBuffer(u32 capacity, u32 keep) const
{
    // Computed in 64 bits because 32 would wrap: 0x80000000 char16_t units take 0x100000000 bytes,
    // whose low 32 bits are 0, leaving only the header's size.
    const u64 size = sizeof(Buffer) + static_cast<u64>(capacity) * sizeof(C);
    if (size > 0xFFFFFFFFu)
        return nullptr;
    void* memory = Owner()->AllocAligned(static_cast<u32>(size), alignof(Buffer));
    if (!memory)
        return nullptr;
    Buffer* b = new (memory) Buffer;
    b->m_lRefCount.store(1, std::memory_order_relaxed);
    b->m_ulLength = keep;
    b->m_ulCapacity = capacity;
    b->m_pChars = reinterpret_cast<C*>(b + 1);
    if (keep)
        std::memcpy(b->m_pChars, m_pBuffer->m_pChars, keep * sizeof(C));
    b->m_pChars[keep] = 0;
    return b;
}

template <typename C>
void BasicString<C>::Drop(Buffer* buffer)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last holder. The
    // acquire-release order makes the other holders' earlier accesses finish before the buffer is
    // destroyed.
    if (buffer && buffer->m_lRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        buffer->~Buffer();
        // Freed by address: the memory manager finds the owning allocator.
        Free(buffer);
    }
}

template <typename C>
bool BasicString<C>::MakePrivate(u32 length, u32 keep)
{
    // length + 1 would wrap to 0 here and pass the capacity test below.
    if (length == 0xFFFFFFFFu)
        return false;
    const bool shared = m_pBuffer && m_pBuffer->m_lRefCount.load(std::memory_order_acquire) > 1;
    if (m_pBuffer && !shared && m_pBuffer->m_ulCapacity >= length + 1)
        return true;
    u32 capacity = length + 1;
    // A copy made only because of sharing keeps the larger capacity, so room gained earlier is not
    // lost.
    if (shared && m_pBuffer->m_ulCapacity > capacity)
        capacity = m_pBuffer->m_ulCapacity;
    Buffer* b = NewBuffer(capacity, keep);
    if (!b)
        return false;
    Drop(m_pBuffer);
    m_pBuffer = b;
    return true;
}

template <typename C>
BasicString<C>::BasicString(const C* text, Allocator* allocator) : m_pAllocator(allocator)
{
    Assign(text, Count(text));
}

template <typename C>
BasicString<C>::BasicString(const C* text, u32 count, Allocator* allocator) : m_pAllocator(allocator)
{
    Assign(text, count);
}

template <typename C>
BasicString<C>::BasicString(const BasicString& other) noexcept
    : m_pAllocator(other.m_pAllocator), m_pBuffer(other.m_pBuffer)
{
    // Relaxed order is enough: the other handle holds a reference, so the buffer cannot vanish
    // during the increment.
    if (m_pBuffer)
        m_pBuffer->m_lRefCount.fetch_add(1, std::memory_order_relaxed);
}

template <typename C>
BasicString<C>& BasicString<C>::operator=(const BasicString& other) noexcept
{
    // Handles that already share a buffer, self-assignment included, need no change of the count.
    // The allocator is not taken over, so later buffers still come from this handle's own.
    if (other.m_pBuffer != m_pBuffer) {
        if (other.m_pBuffer)
            other.m_pBuffer->m_lRefCount.fetch_add(1, std::memory_order_relaxed);
        Drop(m_pBuffer);
        m_pBuffer = other.m_pBuffer;
    }
    return *this;
}

template <typename C>
BasicString<C>& BasicString<C>::operator=(BasicString&& other) noexcept
{
    // Without this test a self-move would drop the buffer and then clear the only pointer to it.
    if (this != &other) {
        Drop(m_pBuffer);
        m_pBuffer = other.m_pBuffer;
        other.m_pBuffer = nullptr;
    }
    return *this;
}

template <typename C>
void BasicString<C>::Assign(const C* text, u32 count)
{
    if (!text || !count) {
        // A buffer held by this handle alone is emptied in place and keeps its capacity for the
        // next text; a shared one is let go, since the other holders still read it.
        if (m_pBuffer && m_pBuffer->m_lRefCount.load(std::memory_order_acquire) == 1) {
            m_pBuffer->m_ulLength = 0;
            m_pBuffer->m_pChars[0] = 0;
        } else {
            Release();
        }
        return;
    }
    if (count == 0xFFFFFFFFu)
        return;
    const bool shared = m_pBuffer && m_pBuffer->m_lRefCount.load(std::memory_order_acquire) > 1;
    if (m_pBuffer && !shared && m_pBuffer->m_ulCapacity >= count + 1) {
        // The text may lie inside this very buffer.
        std::memmove(m_pBuffer->m_pChars, text, count * sizeof(C));
    } else {
        u32 capacity = count + 1;
        if (shared && m_pBuffer->m_ulCapacity > capacity)
            capacity = m_pBuffer->m_ulCapacity;
        Buffer* b = NewBuffer(capacity, 0);
        if (!b)
            return;
        // Copied before the old buffer goes: the text may lie inside it.
        std::memcpy(b->m_pChars, text, count * sizeof(C));
        Drop(m_pBuffer);
        m_pBuffer = b;
    }
    m_pBuffer->m_ulLength = count;
    m_pBuffer->m_pChars[count] = 0;
}

template <typename C>
const C* BasicString<C>::GetBuffer()
{
    // Unlike Text, this gives the handle a real buffer. If that fails, the static empty text is
    // returned, so the result is not null.
    if (!m_pBuffer) {
        // Room for an empty text and one more character.
        m_pBuffer = NewBuffer(2, 0);
        if (!m_pBuffer)
            return kEmptyText<C>;
    }
    return m_pBuffer->m_pChars;
}

template <typename C>
const C* BasicString<C>::Text() const
{
    return m_pBuffer ? m_pBuffer->m_pChars : kEmptyText<C>;
}

template <typename C>
C* BasicString<C>::GetWritable(u32 index)
{
    const u32 length = Length();
    if (index > length)
        return nullptr;
    if (!m_pBuffer) {
        // GetBuffer falls back to a static text that must not be written, so m_pBuffer decides
        // whether there is a buffer. Only index 0 gets this far, as the length is 0.
        if (!GetBuffer() || !m_pBuffer)
            return nullptr;
        return m_pBuffer->m_pChars;
    }
    if (!MakePrivate(length, length))
        return nullptr;
    return m_pBuffer->m_pChars + index;
}

template <typename C>
void BasicString<C>::Append(const BasicString& other)
{
    // Read the other's buffer before anything changes: it may be ours.
    Append(other.Text(), other.Length());
}

template <typename C>
void BasicString<C>::Append(const C* text, u32 count)
{
    if (!text || !count)
        return;
    const u32 length = Length();
    // Keeps total + 1 within 32 bits: with length 10, the largest count let through is 0xFFFFFFF4,
    // giving a total of 0xFFFFFFFE.
    if (count >= 0xFFFFFFFFu - length)
        return;
    const u32 total = length + count;
    const bool shared = m_pBuffer && m_pBuffer->m_lRefCount.load(std::memory_order_acquire) > 1;
    if (m_pBuffer && !shared && m_pBuffer->m_ulCapacity >= total + 1) {
        std::memmove(m_pBuffer->m_pChars + length, text, count * sizeof(C));
    } else {
        // Exactly the new length: strings are built once and rarely grow.
        Buffer* b = NewBuffer(total + 1, length);
        if (!b)
            return;
        // The source may be part of the old buffer, which is still alive here.
        std::memcpy(b->m_pChars + length, text, count * sizeof(C));
        Drop(m_pBuffer);
        m_pBuffer = b;
    }
    m_pBuffer->m_ulLength = total;
    m_pBuffer->m_pChars[total] = 0;
}

template <typename C>
BasicString<C> BasicString<C>::Mid(u32 start, u32 count) const
{
    const u32 length = Length();
    if (start >= length)
        return BasicString(m_pAllocator);
    // Comparing with the remainder avoids the overflow that start + count could have. For length
    // 5, start 3 and count 10, the count becomes 2.
    if (count > length - start)
        count = length - start;
    return BasicString(m_pBuffer->m_pChars + start, count, m_pAllocator);
}

template <typename C>
void BasicString<C>::Resize(u32 length, C fill)
{
    if (!length) {
        Release();
        return;
    }
    const u32 old = Length();
    if (length == old)
        return;
    const u32 keep = length < old ? length : old;
    if (!MakePrivate(length, keep))
        return;
    // Runs only when growing: "abc" resized to 5 gets fill at 3 and 4 and its terminator at 5.
    // When shrinking, i starts past the length and only the terminator moves.
    for (u32 i = old; i < length; ++i)
        m_pBuffer->m_pChars[i] = fill;
    m_pBuffer->m_ulLength = length;
    m_pBuffer->m_pChars[length] = 0;
}

template <typename C>
void BasicString<C>::MakeUpper()
{
    const u32 length = Length();
    if (!length || !MakePrivate(length, length))
        return;
    C* p = m_pBuffer->m_pChars;
    for (u32 i = 0; i < length; ++i)
        p[i] = static_cast<C>(UpperOf(p[i]));
}

template <typename C>
void BasicString<C>::Release()
{
    Drop(m_pBuffer);
    m_pBuffer = nullptr;
}

template <typename C>
bool BasicString<C>::operator==(const C* text) const
{
    if (!text)
        text = kEmptyText<C>;
    const u32 length = Length();
    const C* p = Text();
    for (u32 i = 0; i < length; ++i) {
        if (text[i] != p[i])
            return false;
    }
    // The loop has matched this string's characters, so a longer text shows here: for "ab" against
    // "abc", text[2] is 'c' and not the terminator.
    return text[length] == 0;
}

template <typename C>
s32 BasicString<C>::Compare(const BasicString& other) const
{
    const u32 la = Length();
    const u32 lb = other.Length();
    const C* a = Text();
    const C* b = other.Text();
    const u32 n = la < lb ? la : lb;
    for (u32 i = 0; i < n; ++i) {
        // Unit widens without a sign, so the byte 0xE9 sorts after 'z' whether or not char is
        // signed.
        const u32 ca = Unit(a[i]);
        const u32 cb = Unit(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

// The header declares these two as extern templates, so other files link to the code made here;
// another character type would need its own line in both places.
template class BasicString<char>;
template class BasicString<char16_t>;

}  // namespace Trov
