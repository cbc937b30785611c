/*
 * Keeps the entries in an unsorted vector searched from the front, so an index is stored data and
 * not a position, and an entry pointer from the find methods must not be kept across lAdd, bRemove
 * or vClear.
 */
#include "engine/graphicdxkit/guinterface/gui_package_list.h"

s32 GUI_cl_PackageList::lAdd(BIG_Key ulKey, kelst::Package* poPackage)
{
    if (!bHasFreeIndex())
        return -1;
    s32 lIndex = 0;
    // Ends at 62 at the latest: fewer than 63 entries cannot occupy all of 0 to 62.
    while (pstFindIndex(lIndex))
        ++lIndex;
    m_aEntries.push_back({ulKey, lIndex, poPackage});
    return lIndex;
}

bool GUI_cl_PackageList::bRemove(const kelst::Package* poPackage)
{
    bool bRemoved = false;
    for (size_t i = 0; i < m_aEntries.size();) {
        if (m_aEntries[i].poPackage != poPackage) {
            ++i;
            continue;
        }
        // The last entry takes the freed place; indices stay with their
        // packages.
        m_aEntries[i] = m_aEntries.back();
        // i stays where it is, so the entry moved here is tested too.
        m_aEntries.pop_back();
        bRemoved = true;
    }
    return bRemoved;
}

const GUI_st_PackageEntry* GUI_cl_PackageList::pstFindKey(BIG_Key ulKey) const
{
    for (const GUI_st_PackageEntry& stEntry : m_aEntries)
        if (stEntry.ulKey == ulKey)
            return &stEntry;
    return nullptr;
}

const GUI_st_PackageEntry* GUI_cl_PackageList::pstFindIndex(s32 lIndex) const
{
    for (const GUI_st_PackageEntry& stEntry : m_aEntries)
        if (stEntry.lIndex == lIndex)
            return &stEntry;
    return nullptr;
}

kelst::Package* GUI_cl_PackageList::poPackageOfRef(u32 ulRef) const
{
    // 0x08000005 >> 26 gives index 2; the failed reference gives 63, which lAdd never hands out,
    // so its answer is null.
    const GUI_st_PackageEntry* pstEntry = pstFindIndex(static_cast<s32>(ulRef >> GUI_C_ulPackageRefShift));
    return pstEntry ? pstEntry->poPackage : nullptr;
}

bool GUI_cl_PackageList::bHolds(const kelst::Package* poPackage) const
{
    for (const GUI_st_PackageEntry& stEntry : m_aEntries)
        if (stEntry.poPackage == poPackage)
            return true;
    return false;
}
