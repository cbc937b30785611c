#pragma once
// A counted reference to an entry of the upper half's object table: copying,
// assigning and destroying it add and drop the entry's references under the
// short sound lock, or, on a thread holding the tool lock that finds the
// sound lock taken, put the change off (SND_fn_vTakeEntryReference).
#include "trov/core/trov_types.h"

// A reference to an entry taken or given back (0 names no entry) from any
// thread, with or without the locks. A thread holding the tool lock alone
// never waits for the sound lock: when it is taken, the change is put off
// until the next change made under it or SND_fn_vApplyPutOffReferences.
// The give-back answers the count left (1 when put off).
void SND_fn_vTakeEntryReference(u32 ulEntry);
u32 SND_fn_ulGiveBackEntryReference(u32 ulEntry);
// Applies the changes put off; the caller holds the sound lock.
void SND_fn_vApplyPutOffReferences();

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
    // empty handle, 1 for a drop put off).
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
