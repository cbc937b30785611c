#pragma once
// The library's growable array: storage from the allocation hooks, and a
// failed growth leaves the array as it was (the call answers false).
#include <new>
#include <utility>

#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

template <class T>
class Vector {
    KELST_LIBRARY_ALLOCATED
public:
    constexpr Vector() = default;
    Vector(const Vector&) = delete;
    Vector& operator=(const Vector&) = delete;
    ~Vector()
    {
        clear();
        Free(m_data);
    }

    UInt32 size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    UInt32 capacity() const { return m_capacity; }
    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    T& operator[](UInt32 i) { return m_data[i]; }
    const T& operator[](UInt32 i) const { return m_data[i]; }
    T& back() { return m_data[m_size - 1]; }

    bool reserve(UInt32 count)
    {
        if (count <= m_capacity)
            return true;
        if (ByteCount(count) > 0xFFFFFFFFull)
            return false;
        T* data = static_cast<T*>(Alloc(UInt32(ByteCount(count))));
        if (!data)
            return false;
        for (UInt32 i = 0; i < m_size; ++i) {
            new (data + i) T(std::move(m_data[i]));
            m_data[i].~T();
        }
        Free(m_data);
        m_data = data;
        m_capacity = count;
        return true;
    }

    bool push_back(T value) { return insert(m_size, std::move(value)); }

    // Later elements move up by one; a position past the end appends.
    bool insert(UInt32 pos, T value)
    {
        if (pos > m_size)
            pos = m_size;
        if (m_size == m_capacity && !reserve(m_capacity ? m_capacity * 2 : 4))
            return false;
        new (m_data + m_size) T(std::move(value));
        for (UInt32 i = m_size; i > pos; --i)
            std::swap(m_data[i], m_data[i - 1]);
        ++m_size;
        return true;
    }

    // Later elements move down by one.
    void erase(UInt32 pos)
    {
        if (pos >= m_size)
            return;
        for (UInt32 i = pos + 1; i < m_size; ++i)
            std::swap(m_data[i - 1], m_data[i]);
        m_data[--m_size].~T();
    }

    void swap(Vector& other)
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

    // Elements destroyed from the last; storage kept.
    void clear()
    {
        while (m_size)
            m_data[--m_size].~T();
    }

    // Only an empty array gives its storage back.
    void shrink_to_fit()
    {
        if (m_size != 0)
            return;
        Free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }

private:
    static unsigned long long ByteCount(UInt32 count) { return (unsigned long long)count * sizeof(T); }

    T* m_data = nullptr;
    UInt32 m_size = 0;
    UInt32 m_capacity = 0;
};

}  // namespace kelst
