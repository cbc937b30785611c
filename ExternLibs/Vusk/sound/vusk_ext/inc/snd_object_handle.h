#pragma once
// A counted reference to an entry of the upper half's object table: copying,
// assigning and destroying it add and drop the entry's references under the
// short sound lock.
#include "trov/core/trov_types.h"

class SNDObjectHandle {
public:
    SNDObjectHandle() = default;
    // Takes a reference on the entry (0 makes an empty handle).
    explicit SNDObjectHandle(u32 ulEntry);
    SNDObjectHandle(const SNDObjectHandle& other);
    ~SNDObjectHandle();
    SNDObjectHandle& operator=(const SNDObjectHandle& other);

    // References the other handle's entry first, then releases the previous.
    void Assign(const SNDObjectHandle& other);
    // Drops this handle's reference and empties it; the count left (0 for an
    // empty handle).
    u32 Release();
    // A raw entry id, counts untouched.
    void SetId(u32 ulEntry) { m_ulEntry = ulEntry; }
    u32 GetId() const { return m_ulEntry; }
    bool IsEmpty() const { return m_ulEntry == 0; }
    // The object behind the entry; null when none is loaded.
    void* GetObject() const;
    // True for the null handle too.
    bool IsLoaded() const { return m_ulEntry == 0 || GetObject() != nullptr; }
    // Loads a fresh copy of a loaded object (the upper half's object table):
    // 1 for the null handle or an object not loaded, 0 when reloaded,
    // 0x80004005 when it cannot be.
    s32 Reload() const;

private:
    u32 m_ulEntry = 0;
};
