/*
 * Stores elements contiguously and reports failed growth through a bool instead of an exception.
 * Append goes through Insert, which asks Reserve for room; Reserve picks the new capacity and
 * Reallocate moves the elements over. Growth moves the storage, so pointers, references and
 * iterators into an array end with it. ArraySignal holds one such array per event, checks the
 * event number and leaves matching and calling of the listeners to FindEntry and EmitEntries.
 */
#pragma once
// Growable arrays on a Trov::Allocator, and the signal variant whose events
// keep their listeners in such arrays.
#include <new>
#include <type_traits>
#include <utility>

#include "trov/core/trov_memory.h"
#include "trov/core/trov_signal.h"
#include "trov/core/trov_types.h"

namespace Trov {

// How a reserve beyond the capacity grows: to max(needed, capacity * 1.5) or
// to exactly the needed count.
enum class ArrayGrowth { Geometric, Exact };

// Only the first m_ulCount slots hold constructed elements; the slots from there to m_ulCapacity
// are raw memory. Methods therefore construct in place when they pass the count and destroy what
// falls behind it.
template <typename T, ArrayGrowth Growth = ArrayGrowth::Geometric>
class Array {
public:
    explicit Array(Allocator* pAllocator = nullptr) : m_pAllocator(pAllocator) {}
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;
    Array(Array&& o) noexcept
        : m_pAllocator(o.m_pAllocator), m_ulCapacity(o.m_ulCapacity), m_ulCount(o.m_ulCount), m_pData(o.m_pData)
    {
        // The source keeps its allocator and is left empty, so it can be filled again.
        o.m_ulCapacity = o.m_ulCount = 0;
        o.m_pData = nullptr;
    }
    Array& operator=(Array&& o) noexcept
    {
        // Without this test a self-assignment would free the very elements it is about to take
        // over.
        if (this != &o) {
            Free();
            m_pAllocator = o.m_pAllocator;
            m_ulCapacity = o.m_ulCapacity;
            m_ulCount = o.m_ulCount;
            m_pData = o.m_pData;
            o.m_ulCapacity = o.m_ulCount = 0;
            o.m_pData = nullptr;
        }
        return *this;
    }
    ~Array() { Free(); }

    // Affects later allocations only: existing storage is given back through Trov::Free, which
    // needs just the pointer.
    void SetAllocator(Allocator* pAllocator) { m_pAllocator = pAllocator; }
    Allocator* GetAllocator() const { return m_pAllocator ? m_pAllocator : GetDefaultAllocator(); }

    u32 Count() const { return m_ulCount; }
    u32 Capacity() const { return m_ulCapacity; }
    bool IsEmpty() const { return m_ulCount == 0; }
    T* Data() { return m_pData; }
    const T* Data() const { return m_pData; }
    // The index is not checked; it must be below the count.
    T& operator[](u32 i) { return m_pData[i]; }
    const T& operator[](u32 i) const { return m_pData[i]; }
    T* begin() { return m_pData; }
    T* end() { return m_pData + m_ulCount; }
    const T* begin() const { return m_pData; }
    const T* end() const { return m_pData + m_ulCount; }

    // Makes room for `needed` elements; false when the storage cannot be had
    // (the array is unchanged).
    bool Reserve(u32 needed)
    {
        if (needed <= m_ulCapacity)
            return true;
        u32 capacity = needed;
        if constexpr (Growth == ArrayGrowth::Geometric) {
            // From a capacity of 8 a need for 9 gives 12, while a need for 20 gives 20. From 1 the
            // half rounds down to 0, so the needed count decides. The sum is 64-bit because one
            // and a half times a large capacity can pass 32 bits.
            const u64 grown = u64(m_ulCapacity) + m_ulCapacity / 2;
            if (grown > capacity)
                capacity = grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(grown);
        }
        return Reallocate(capacity);
    }

    // New elements are value-initialised (zero for plain data).
    bool Resize(u32 count)
    {
        if (count > m_ulCount) {
            if (!Reserve(count))
                return false;
            for (u32 i = m_ulCount; i < count; ++i)
                new (m_pData + i) T();
        } else {
            // Shrinking destroys the tail but keeps the capacity, so growing back to it needs no
            // allocation.
            for (u32 i = count; i < m_ulCount; ++i)
                m_pData[i].~T();
        }
        m_ulCount = count;
        return true;
    }

    // Insert takes its value by value, so appending an element of this same array works: the copy
    // is made before the storage can move.
    bool Append(const T& value) { return Insert(m_ulCount, value); }
    bool Append(T&& value) { return Insert(m_ulCount, std::move(value)); }

    // Later elements move up by one.
    bool Insert(u32 pos, T value)
    {
        if (pos > m_ulCount || (m_ulCount == m_ulCapacity && !Reserve(m_ulCount + 1)))
            return false;
        if (pos == m_ulCount) {
            new (m_pData + m_ulCount) T(std::move(value));
        } else {
            // The slot past the end is raw and must be constructed, while the others are assigned.
            // Inserting V at 1 into A B C constructs C in slot 3, moves B to slot 2 and assigns V
            // to slot 1.
            new (m_pData + m_ulCount) T(std::move(m_pData[m_ulCount - 1]));
            for (u32 i = m_ulCount - 1; i > pos; --i)
                m_pData[i] = std::move(m_pData[i - 1]);
            m_pData[pos] = std::move(value);
        }
        ++m_ulCount;
        return true;
    }

    // Later elements move down by one.
    void Erase(u32 pos)
    {
        if (pos >= m_ulCount)
            return;
        // Erasing position 1 of A B C D shifts C and D down, then destroys the moved-from last
        // slot. The order of the rest is kept; a position past the end does nothing.
        for (u32 i = pos + 1; i < m_ulCount; ++i)
            m_pData[i - 1] = std::move(m_pData[i]);
        m_pData[--m_ulCount].~T();
    }

    // Elements released, storage kept.
    void Clear()
    {
        for (u32 i = 0; i < m_ulCount; ++i)
            m_pData[i].~T();
        m_ulCount = 0;
    }

    // Storage released; capacity and count 0.
    void Free()
    {
        Clear();
        if (m_pData)
            Trov::Free(m_pData);
        m_pData = nullptr;
        m_ulCapacity = 0;
    }

private:
    bool Reallocate(u32 capacity)
    {
        const u64 bytes = u64(capacity) * sizeof(T);
        // The allocator takes a 32-bit size: 0x10000000 elements of 16 bytes would need
        // 0x100000000 and are refused.
        if (bytes > 0xFFFFFFFFu)
            return false;
        constexpr u32 kAlign = alignof(T) < 4 ? 4 : alignof(T);
        T* pData = static_cast<T*>(GetAllocator()->AllocAligned(static_cast<u32>(bytes), kAlign));
        if (!pData)
            return false;
        // The old storage is touched only once the new block exists, which is what leaves the
        // array unchanged on failure.
        for (u32 i = 0; i < m_ulCount; ++i) {
            new (pData + i) T(std::move(m_pData[i]));
            m_pData[i].~T();
        }
        if (m_pData)
            Trov::Free(m_pData);
        m_pData = pData;
        m_ulCapacity = capacity;
        return true;
    }

    Allocator* m_pAllocator = nullptr;
    u32 m_ulCapacity = 0;
    u32 m_ulCount = 0;
    T* m_pData = nullptr;
};

// The variant whose events keep their listeners in growable arrays.
template <u32 Events>
class ArraySignal {
public:
    static constexpr u32 EventCount = Events;

    explicit ArraySignal(Allocator* pAllocator = nullptr)
    {
        // The arrays start with a null allocator and no storage, so it can be set before anything
        // is allocated.
        for (auto& a : m_aEvents)
            a.SetAllocator(pAllocator);
    }

    bool Connect(u32 ulEvent, const SignalEntry& entry)
    {
        // Equal entries are not looked for: connecting the same listener twice stores two entries,
        // and each Disconnect removes one.
        return ulEvent < Events && m_aEvents[ulEvent].Append(entry);
    }
    bool Connect(u32 ulEvent, SignalListener* pListener) { return Connect(ulEvent, SignalEntry::Of(pListener)); }
    bool Connect(u32 ulEvent, SignalFunction pfn, void* pContext = nullptr)
    {
        return Connect(ulEvent, SignalEntry::Of(pfn, pContext));
    }

    bool Disconnect(u32 ulEvent, const SignalEntry& entry)
    {
        if (ulEvent >= Events)
            return false;
        auto& a = m_aEvents[ulEvent];
        const u32 i = FindEntry(a.Data(), a.Count(), entry);
        // FindEntry answers the count when there is no match.
        if (i == a.Count())
            return false;
        a.Erase(i);
        return true;
    }

    u32 Emit(u32 ulEvent, void* pArgument) const
    {
        if (ulEvent >= Events)
            return 0;
        return EmitEntries(m_aEvents[ulEvent].Data(), m_aEvents[ulEvent].Count(), ulEvent, pArgument);
    }

    u32 ListenerCount(u32 ulEvent) const { return ulEvent < Events ? m_aEvents[ulEvent].Count() : 0; }

    // Frees every event's listener storage.
    void Release()
    {
        for (auto& a : m_aEvents)
            a.Free();
    }

private:
    Array<SignalEntry> m_aEvents[Events];
};

}  // namespace Trov
