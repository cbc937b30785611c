// Outlines built from object lists: the vertices are the positions of the
// list's objects, and the object-list code is told which lists have outlines.
#include <vector>

#include "engine/world/col_volume.h"
#include "engine/world/gao_object.h"
#include "engine/world/gao_identity.h"
#include "engine/world/gao_store.h"

namespace {

// Decides whether the object-list code hears of a new outline; WhenMasked tells it only if an
// entry used shares a flag bit with the mask.
enum class Notify { Never, WhenMasked, Always };

// The entries lFirst ... (lCount of them, wrapping round), or the whole list.
void AddListOutline(COL_st_VolumeSet* pstSet, u32 ulArray, const COL_st_ObjectList* pstList, u32 ulMask, s32 lFirst,
                    s32 lCount, Notify notify, bool bKeepMask)
{
    const u32 n = pstList->m_uwCount;
    u32 first = 0, count = n;
    // A negative lFirst or lCount leaves the whole list selected. With n = 5, lFirst = 7 and
    // lCount = 9 become first = 2 and count = 5, giving entries 2, 3, 4, 0, 1. An empty list keeps
    // count at 0, so the modulo in the loop never divides by zero.
    if (lFirst >= 0 && lCount >= 0 && n > 0) {
        first = static_cast<u32>(lFirst) % n;
        count = static_cast<u32>(lCount) < n ? static_cast<u32>(lCount) : n;
    }
    std::vector<MTH_st_Vector3> points(count);
    std::vector<u16> flags(count);
    bool shares = false;
    for (u32 i = 0; i < count; ++i) {
        const COL_st_ObjectListEntry& e = pstList->m_pstEntries[(first + i) % n];
        const MTH_st_Vector3* pos = e.m_pstObject ? GAO_fn_pstGetPosition(e.m_pstObject) : nullptr;
        // An entry without a position still yields a vertex, so vertices, edge flags and entries
        // stay in step.
        points[i] = pos ? *pos : MTH_st_Vector3{0.0f, 0.0f, 0.0f};  // no placement: the origin
        flags[i] = e.m_uwFlags;
        shares |= (e.m_uwFlags & ulMask) != 0;
    }
    // The mask is kept whole or not at all: entry flags 0x2 against mask 0x6 store 0x6, not 0x2.
    const u32 stored = bKeepMask && shares ? ulMask : 0;
    if (!COL_fn_pstAddOutlinePoints(pstSet, ulArray, points.data(), flags.data(), count, pstList, stored)) return;
    // Passes the caller's mask, not the stored one, so an open outline stored with mask 0 still
    // reports the mask it was asked for.
    if (notify == Notify::Always || (notify == Notify::WhenMasked && shares)) GAO_fn_vObjectListOutlineAdded(pstList, ulMask, pstSet);
}

}  // namespace

void COL_fn_vAddClosedOutline(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulMask)
{
    AddListOutline(pstSet, 0, pstList, ulMask, -1, -1, Notify::WhenMasked, true);
}

void COL_fn_vAddOpenOutline(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList, u32 ulMask)
{
    AddListOutline(pstSet, 1, pstList, ulMask, -1, -1, Notify::Always, false);
}

void COL_fn_vAddClosedOutline2(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList)
{
    AddListOutline(pstSet, 2, pstList, 0, -1, -1, Notify::Never, false);
}

void COL_fn_vAddOpenOutline2(COL_st_VolumeSet* pstSet, const COL_st_ObjectList* pstList)
{
    AddListOutline(pstSet, 3, pstList, 0, -1, -1, Notify::Never, false);
}

void COL_fn_vAddOutlineRange(COL_st_VolumeSet* pstSet, u32 ulArray, const COL_st_ObjectList* pstList, u32 ulMask,
                             s32 lFirst, s32 lCount)
{
    // Only array 0 can keep its mask here, and the object-list code is not told of ranges.
    AddListOutline(pstSet, ulArray, pstList, ulMask, lFirst, lCount, Notify::Never, ulArray == 0);
}

void COL_fn_vRemoveWorldOutlines(const COL_st_ObjectList* pstList)
{
    // The callback is a plain function pointer, so its lambda cannot capture; the list travels
    // through the context pointer.
    struct Ctx {
        const COL_st_ObjectList* list;
    } ctx{pstList};
    COL_fn_vForEachVolumeSet(
        [](u32, COL_st_VolumeSet* pstSet, void* p) {
            const COL_st_ObjectList* list = static_cast<Ctx*>(p)->list;
            // The list's closed bit, as it stands at removal, picks arrays 0 and 2 or arrays 1 and
            // 3.
            const bool closed = (list->m_uwFlags & 1u) != 0;
            bool removed = COL_fn_bRemoveOutlinesOf(pstSet, list, closed ? 0 : 1);
            // The |= makes this second removal run even when the first succeeded; a
            // short-circuiting || would skip it.
            removed |= COL_fn_bRemoveOutlinesOf(pstSet, list, closed ? 2 : 3);
            // Sent at most once per set, even when both arrays lost outlines.
            if (removed) GAO_fn_vObjectListOutlinesRemoved(list);
        },
        &ctx);
}
