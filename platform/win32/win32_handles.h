#pragma once
// Handle tables of the stand-in: a handle is (slot + 1) in its low 16 bits and
// the slot's generation above them, so a handle that outlived its object (or a
// made-up value) is refused instead of reaching freed memory.
#include "platform/base/plt_types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

template <typename T>
class W32_cl_HandleTable {
public:
    // Stores the object and answers its handle value (never 0); 0 when full.
    std::uintptr_t ulAdd(std::unique_ptr<T> object)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        u32 slot;
        if (!m_oFree.empty()) {
            slot = m_oFree.back();
            m_oFree.pop_back();
        } else {
            if (m_oSlots.size() >= 0xFFFF)
                return 0;
            slot = static_cast<u32>(m_oSlots.size());
            m_oSlots.push_back({});
        }
        Slot& s = m_oSlots[slot];
        s.m_poObject = std::move(object);
        return (slot + 1) | (static_cast<std::uintptr_t>(s.m_ulGeneration) << 16);
    }

    // The object of a live handle, or null. The object stays valid until it is
    // removed; removal happens only on the thread that owns the object.
    T* pFind(std::uintptr_t handle)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        Slot* s = pSlot(handle);
        return s ? s->m_poObject.get() : nullptr;
    }

    // Takes the object out of the table (null for a dead handle).
    std::unique_ptr<T> poRemove(std::uintptr_t handle)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        Slot* s = pSlot(handle);
        if (!s)
            return nullptr;
        std::unique_ptr<T> object = std::move(s->m_poObject);
        s->m_ulGeneration = (s->m_ulGeneration + 1) & 0xFFFF;
        m_oFree.push_back(static_cast<u32>((handle & 0xFFFF) - 1));
        return object;
    }

    // Calls fn(handle, object) for each live object under the table lock; fn
    // returns true to stop. Answers the handle it stopped at, or 0.
    template <typename F>
    std::uintptr_t ulFindIf(F fn)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        for (u32 i = 0; i < m_oSlots.size(); ++i) {
            Slot& s = m_oSlots[i];
            if (!s.m_poObject)
                continue;
            const std::uintptr_t handle = (i + 1) | (static_cast<std::uintptr_t>(s.m_ulGeneration) << 16);
            if (fn(handle, *s.m_poObject))
                return handle;
        }
        return 0;
    }

    std::mutex& oLock() { return m_oLock; }

private:
    struct Slot {
        std::unique_ptr<T> m_poObject;
        u32 m_ulGeneration = 1;
    };

    Slot* pSlot(std::uintptr_t handle)
    {
        const std::uintptr_t index = handle & 0xFFFF;
        if (index == 0 || index > m_oSlots.size() || (handle >> 32) != 0)
            return nullptr;
        Slot& s = m_oSlots[index - 1];
        if (!s.m_poObject || s.m_ulGeneration != ((handle >> 16) & 0xFFFF))
            return nullptr;
        return &s;
    }

    std::mutex m_oLock;
    std::vector<Slot> m_oSlots;
    std::vector<u32> m_oFree;
};
