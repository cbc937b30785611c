#pragma once
// A counted reference to an entry of the upper half's object table: copying,
// assigning and destroying it add and drop the entry's references under the
// short sound lock, or, on a thread holding the tool lock that finds the
// sound lock taken, put the change off (SND_fn_vTakeEntryReference).
#include "trov/core/trov_types.h"

// Object tables follow one another (a project's end destroys the table and
// the next project's load makes another, whose entries reuse the same
// indexes): the number of the current one, changed by each table's end. A
// reference belongs to the table it was taken in; once that table is gone,
// its changes are dropped, never applied to the next table's entry of the
// same index.
u32 SND_fn_ulCurrentObjectTable();
// A reference to an entry of the given table taken or given back (0 names
// no entry) from any thread, with or without the locks. A thread holding the
// tool lock alone never waits for the sound lock: when it is taken, the
// change is put off until the next change made under it or
// SND_fn_vApplyPutOffReferences. The give-back answers the count left (1
// when put off, 0 for a table that is gone).
void SND_fn_vTakeEntryReference(u32 ulEntry, u32 ulTable);
u32 SND_fn_ulGiveBackEntryReference(u32 ulEntry, u32 ulTable);
// Applies the changes put off; the caller holds the sound lock.
void SND_fn_vApplyPutOffReferences();
// Under the sound lock, by the table about to free an entry that no count
// holds any more: the references put off for it that are still to be taken
// (their net, when more were taken than given back), which the table counts
// at once instead of freeing the entry; 0 when none.
u32 SND_fn_ulClaimPutOffTakes(u32 ulEntry);
// Keys compared in looking changes put off up, since the start (for tests:
// a look-up stays near one comparison however long the list).
u64 SND_fn_ullPutOffComparisons();
// Ends the current table's references (its end, under the sound lock): what
// was put off for it is applied first, and later changes to them are dropped.
void SND_fn_vEndObjectTable();

class SNDObjectHandle {
public:
    SNDObjectHandle() = default;
    // Takes a reference on the entry of the current table (0 makes an empty
    // handle).
    explicit SNDObjectHandle(u32 ulEntry);
    SNDObjectHandle(const SNDObjectHandle& other);
    ~SNDObjectHandle();
    SNDObjectHandle& operator=(const SNDObjectHandle& other);

    // References the other handle's entry first, then releases the previous.
    void Assign(const SNDObjectHandle& other);
    // Drops this handle's reference and empties it; the count left (0 for an
    // empty handle, 1 for a drop put off).
    u32 Release();
    // A raw entry id of the current table, counts untouched.
    void SetId(u32 ulEntry)
    {
        m_ulEntry = ulEntry;
        m_ulTable = SND_fn_ulCurrentObjectTable();
    }
    u32 GetId() const { return m_ulEntry; }
    bool IsEmpty() const { return m_ulEntry == 0; }
    // The object behind the entry; null when none is loaded or its table is
    // gone.
    void* GetObject() const;
    // True for the null handle too.
    bool IsLoaded() const { return m_ulEntry == 0 || GetObject() != nullptr; }
    // Loads a fresh copy of a loaded object (the upper half's object table):
    // 1 for the null handle or an object not loaded, 0 when reloaded,
    // 0x80004005 when it cannot be.
    s32 Reload() const;

private:
    u32 m_ulEntry = 0;
    u32 m_ulTable = 0;  // the table the entry belongs to
};
