#pragma once
// The packages the menu engine loaded by big-file key, each with the index
// that becomes bits 26 to 31 of an element reference. 63 marks a failed
// load, so at most 63 packages are listed at once; an unloaded package's
// index is free again (the lowest free one is given first), so loading and
// unloading for a whole game never runs out of indices.
#include <vector>

#include "engine/foundation/big_key_manager.h"

namespace kelst {
class Package;
}

struct GUI_st_PackageEntry {
    BIG_Key ulKey;
    s32 lIndex;
    kelst::Package* poPackage;
};

constexpr u32 GUI_C_ulPackageRefShift = 26;
constexpr s32 GUI_C_lFailedPackageIndex = 63;
// The reference of a failed load: package index 63, no area, no element.
constexpr u32 GUI_C_ulFailedPackageRef = static_cast<u32>(GUI_C_lFailedPackageIndex) << GUI_C_ulPackageRefShift;

class GUI_cl_PackageList {
public:
    // Whether another package can be listed.
    bool bHasFreeIndex() const { return m_aEntries.size() < static_cast<size_t>(GUI_C_lFailedPackageIndex); }
    // Lists the package under the lowest free index; -1 when 63 are listed.
    s32 lAdd(BIG_Key ulKey, kelst::Package* poPackage);
    // Drops every entry of the package; whether there was one.
    bool bRemove(const kelst::Package* poPackage);
    void vClear() { m_aEntries.clear(); }

    const GUI_st_PackageEntry* pstFindKey(BIG_Key ulKey) const;
    bool bHolds(const kelst::Package* poPackage) const;
    const GUI_st_PackageEntry* pstFindIndex(s32 lIndex) const;
    // The package of an element reference's top six bits, null when none.
    kelst::Package* poPackageOfRef(u32 ulRef) const;
    u32 ulCount() const { return static_cast<u32>(m_aEntries.size()); }

private:
    std::vector<GUI_st_PackageEntry> m_aEntries;
};
