/*
 * Insert, Find and Remove walk the chain of a single bucket; ForEach and Clear walk them all.
 * Until the first insertion there is no bucket array, and the other operations treat that as an
 * empty table. The table owns its nodes and array, takes both from its allocator and gives them
 * back through Trov::Free. It does no locking of its own.
 */
#pragma once
// Chained hash table from a u32 key to a value. The bucket array (bucket
// count fixed at construction) is made on the first insertion; bucket = key
// modulo bucket count; a new key goes to the front of its bucket.
#include <new>
#include <utility>

#include "trov/core/trov_memory.h"
#include "trov/core/trov_types.h"

namespace Trov {

// Nodes never move, so a pointer from Find holds until its entry is removed or cleared. The table
// never grows its array, so chains lengthen with the count.
template <typename V>
class HashTable {
public:
    struct Node {
        u32 m_ulKey;
        V m_oValue;
        Node* m_pNext;
    };

    // A bucket count of 0 becomes 1, since the key is divided by it.
    explicit HashTable(u32 ulBucketCount, Allocator* pAllocator = nullptr)
        : m_pAllocator(pAllocator), m_ulBucketCount(ulBucketCount ? ulBucketCount : 1)
    {
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    ~HashTable()
    {
        Clear();
        if (m_ppBuckets)
            Trov::Free(m_ppBuckets);
    }

    Allocator* GetAllocator() const { return m_pAllocator ? m_pAllocator : GetDefaultAllocator(); }
    u32 Count() const { return m_ulCount; }
    u32 BucketCount() const { return m_ulBucketCount; }
    bool HasBuckets() const { return m_ppBuckets != nullptr; }

    // Inserts or replaces; false when memory runs out (the table is unchanged).
    bool Insert(u32 key, V value)
    {
        if (!m_ppBuckets) {
            // The product is 64-bit so the limit check sees the true size: 536870912 buckets of
            // 8-byte pointers are 2^32 bytes and are refused.
            const u64 bytes = u64(m_ulBucketCount) * sizeof(Node*);
            if (bytes > 0xFFFFFFFFu)
                return false;
            m_ppBuckets = static_cast<Node**>(GetAllocator()->AllocAligned(static_cast<u32>(bytes), alignof(Node*)));
            if (!m_ppBuckets)
                return false;
            for (u32 i = 0; i < m_ulBucketCount; ++i)
                m_ppBuckets[i] = nullptr;
        }
        Node*& bucket = m_ppBuckets[key % m_ulBucketCount];
        for (Node* n = bucket; n; n = n->m_pNext) {
            if (n->m_ulKey == key) {
                // Replacing keeps the node, its place in the chain and the count.
                n->m_oValue = std::move(value);
                return true;
            }
        }
        void* p = GetAllocator()->AllocAligned(sizeof(Node), alignof(Node) < 4 ? 4 : alignof(Node));
        if (!p)
            return false;
        // The old head is read into m_pNext before the assignment makes the new node the head.
        bucket = new (p) Node{key, std::move(value), bucket};
        ++m_ulCount;
        return true;
    }

    V* Find(u32 key) const
    {
        if (!m_ppBuckets)
            return nullptr;
        for (Node* n = m_ppBuckets[key % m_ulBucketCount]; n; n = n->m_pNext)
            if (n->m_ulKey == key)
                return &n->m_oValue;
        return nullptr;
    }

    bool Remove(u32 key)
    {
        if (!m_ppBuckets)
            return false;
        // The link is the pointer that leads to the node, either the bucket head or the previous
        // m_pNext, so unlinking is the same for both.
        for (Node** link = &m_ppBuckets[key % m_ulBucketCount]; *link; link = &(*link)->m_pNext) {
            if ((*link)->m_ulKey == key) {
                Node* n = *link;
                *link = n->m_pNext;
                Destroy(n);
                --m_ulCount;
                return true;
            }
        }
        return false;
    }

    // fn(key, value&) for every entry, bucket by bucket.
    template <typename F>
    void ForEach(F&& fn)
    {
        if (!m_ppBuckets)
            return;
        // The next pointer is read after fn returns, so fn must not remove the entry it was given.
        for (u32 i = 0; i < m_ulBucketCount; ++i)
            for (Node* n = m_ppBuckets[i]; n; n = n->m_pNext)
                fn(n->m_ulKey, n->m_oValue);
    }

    // Frees every node; the bucket array stays.
    void Clear()
    {
        if (!m_ppBuckets)
            return;
        for (u32 i = 0; i < m_ulBucketCount; ++i) {
            Node* n = m_ppBuckets[i];
            while (n) {
                // Saved first, because Destroy frees the node that holds it.
                Node* next = n->m_pNext;
                Destroy(n);
                n = next;
            }
            m_ppBuckets[i] = nullptr;
        }
        m_ulCount = 0;
    }

private:
    static void Destroy(Node* n)
    {
        // Nodes are built by placement new in raw memory, so the destructor runs explicitly before
        // the memory is freed.
        n->~Node();
        Trov::Free(n);
    }

    Allocator* m_pAllocator;
    u32 m_ulCount = 0;
    u32 m_ulBucketCount;
    Node** m_ppBuckets = nullptr;
};

}  // namespace Trov
