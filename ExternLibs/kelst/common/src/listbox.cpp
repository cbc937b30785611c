// The list box: items built at run time shown by one item area per visible
// row between a header and a footer, scrolled by keys, the pointer or a
// slider.
#include <algorithm>
#include <cstdio>
#include <functional>

#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/timingstrategy.h"
#include "ExternLibs/kelst/common/src/pagewalk.h"
#include "ExternLibs/kelst/common/src/placement.h"
#include "ExternLibs/kelst/common/src/typedefinitions.h"

namespace kelst {

namespace {

// Items are held in m_items and shown through the area of ITEM_LINK, either that one area drawn
// again for each row or, where Duplicates() holds, a copy per item. Layout turns the item count,
// the visible rows and the first item into three rectangles, and hit testing, drawing and the
// anchor point run it before they step through the rows. Keys and pointer releases lead to
// SetCurrentItem, which moves the view, refreshes the buttons concerned and informs the slider.
// Since one area may stand for many rows, RefreshItem keeps the button's time on the item, Update
// advances it and DrawItem puts it back for whole rows. Copies belong to packages that may go
// before the list, so freeing first checks that a copy is still there.
constexpr const char* kListboxSource = "listbox";
// These numbers go straight to SetFocusState and GetTiming as button states, so their order must
// not change.
constexpr Int32 ENABLED = 0, PRESSED = 1, DISABLED = 2, SELECTED = 3, OVER = 4;

// Tries the actions in ascending order, so a key bound to two of them gives the lower one. The
// result is -1 when nothing matches or there is no key mapper.
Int32 ListAction(const KeyEvent* key)
{
    if (!KeyMapper::Exists())
        return -1;
    for (Int32 action = ListBox::ACTION_UP; action <= ListBox::ACTION_CANCEL; ++action)
        if (KeyMapper::Get()->IsListBoxAction(key, action))
            return action;
    return -1;
}

Rect MovedTo(Rect rect, Point point)
{
    rect.MoveTo(point.x, point.y);
    return rect;
}

// A link without a timing strategy counts as not owning its time.
bool OwnsTime(const AreaLink& link)
{
    const TimingStrategy* strategy = link.GetTimingStrategy();
    return strategy && strategy->OwnsTime();
}

// Shifts the narrower of the two across `vertical` (true: along x) by half
// the difference, so that their centres line up.
void CentreAcross(Rect* a, Rect* b, bool acrossX)
{
    const Int32 extentA = acrossX ? a->xMax - a->xMin : a->yMax - a->yMin;
    const Int32 extentB = acrossX ? b->xMax - b->xMin : b->yMax - b->yMin;
    Rect* smaller = extentA < extentB ? a : b;
    // Extents of 100 and 60 move the narrower one by 20. With equal extents b is picked and moved
    // by 0.
    const Int16 shift = Int16((extentA < extentB ? extentB - extentA : extentA - extentB) / 2);
    if (acrossX)
        smaller->MoveTo(Int16(smaller->xMin + shift), smaller->yMin);
    else
        smaller->MoveTo(smaller->xMin, Int16(smaller->yMin + shift));
}

}  // namespace

KELST_DEFINE_ACCEPT(ListBox)
KELST_DEFINE_TYPE(ListBox, Widget, WidgetType, WidgetType::LISTBOX)
KELST_DEFINE_POOL(ListBox)

ListItem::~ListItem() = default;

ListBox::~ListBox()
{
    // The items and their links are plain pointers owned by the list, so they have to be freed
    // here.
    FreeItems();
}

// Detaches the item from its copy and hands the copy to the caller, who must then remove it. The
// link ends up empty even when the result is false; false means that there is no copy of the
// item's own to remove.
bool ListBox::TakeCopy(ListItem* item, DuplicatedArea* copy) const
{
    if (!item->m_link)
        return false;
    // The item lets go of its copy first, so that the removal counts only
    // the links of others into it.
    Area* area = item->m_link->GetArea();
    // Area and package are read before SetTarget empties the link, as they could not be had from
    // it afterwards.
    Package* package = item->m_link->GetPackage();
    item->m_link->SetTarget(nullptr, nullptr);
    // A link still on the area of ITEM_LINK never got a copy; passing that area on would remove
    // the original every row relies on.
    if (!area || area == m_links[ITEM_LINK].GetArea() || !package || !DuplicateAreaManager::Exists())
        return false;
    *copy = DuplicatedArea{package, area};
    return true;
}

namespace {

// A package going away removes its copies before the list goes: only a
// copy its package still holds is removed here. A copy gone already may be
// freed memory, so it is looked for by address only, each package walked
// once for all the copies.
void KeepCopiesStillHeld(DuplicatedAreaList* copies)
{
    Vector<Package*> packages;
    UInt32 areas = 0;
    for (const DuplicatedArea& copy : *copies) {
        bool listed = false;
        // Searched from the back, so that a run of copies from one package finds it at the first
        // comparison.
        for (UInt32 i = packages.size(); i > 0 && !listed; --i)
            listed = packages[i - 1] == copy.m_package;
        if (!listed && packages.push_back(copy.m_package))
            areas += copy.m_package->GetAreaCount();
    }
    Vector<DuplicatedArea> held;
    // std::less orders pointers into unrelated objects, which a plain < does not promise. The sort
    // and the search below must use the same order.
    const auto byArea = [](const DuplicatedArea& a, const DuplicatedArea& b) {
        return std::less<const Area*>()(a.m_area, b.m_area);
    };
    // If the memory for this list can't be had, walked turns false and each copy is looked up in
    // its package instead: slower, with the same answer.
    bool walked = held.reserve(areas);
    for (UInt32 p = 0; walked && p < packages.size(); ++p)
        for (UInt32 i = 0; i < packages[p]->GetAreaCount(); ++i)
            walked = held.push_back(DuplicatedArea{packages[p], packages[p]->GetArea(i)});
    if (walked)
        std::sort(held.begin(), held.end(), byArea);
    UInt32 kept = 0;
    for (UInt32 c = 0; c < copies->size(); ++c) {
        // Entries that stay are moved forward in place and keep their order. Of A, B and C with B
        // gone, A stays at 0, C moves to 1, kept ends at 2 and the last entry is dropped below.
        const DuplicatedArea copy = (*copies)[c];
        bool stillHeld = false;
        if (walked) {
            const DuplicatedArea* at = std::lower_bound(held.begin(), held.end(), copy, byArea);
            // The package has to match as well as the address, since the address of a freed area
            // may by now belong to an area of another package.
            stillHeld = at != held.end() && at->m_area == copy.m_area && at->m_package == copy.m_package;
        } else {
            stillHeld = copy.m_package->GetAreaIndex(copy.m_area) >= 0;
        }
        if (stillHeld)
            (*copies)[kept++] = copy;
    }
    while (copies->size() > kept)
        copies->erase(copies->size() - 1);
}

}  // namespace

namespace {

// The item's inner copies still recorded (a copy no record names went with
// its package already, which may be freed: it is looked for by address).
void AddInnerCopies(const ListItem* item, const Vector<const Area*>& recorded, bool listed, DuplicatedAreaList* copies)
{
    for (const DuplicatedArea& copy : item->m_innerCopies) {
        // The binary search needs `recorded` sorted by address. When `listed` is false the vector
        // is not looked at, and the manager is asked about each copy.
        const bool held = listed ? std::binary_search(recorded.begin(), recorded.end(), copy.m_area,
                                                      std::less<const Area*>())
                                 : DuplicateAreaManager::Get()->IsRecordedCopy(copy.m_area);
        // A copy that doesn't fit in the list is removed at once, or the caller's joint removal
        // would miss it.
        if (held && !copies->push_back(copy))
            DuplicateAreaManager::Get()->RemoveDuplicate(copy.m_package, copy.m_area);
    }
}

}  // namespace

// Frees a single item without touching m_items, so the item must not be in that list. AddItem uses
// it to give up an item it has not yet added.
void ListBox::FreeItem(ListItem* item)
{
    DuplicatedArea copy;
    const bool own = TakeCopy(item, &copy);
    // The package may have dropped the copy already, so it is removed only if the package still
    // finds it by address.
    if (own && copy.m_package->GetAreaIndex(copy.m_area) >= 0)
        DuplicateAreaManager::Get()->RemoveDuplicate(copy.m_package, copy.m_area);
    // The inner copies are looked at only if the item still had its own copy. They live in the
    // same package, so when the copy went with the package they went too.
    if (own && !item->m_innerCopies.empty()) {
        DuplicatedAreaList inner;
        AddInnerCopies(item, Vector<const Area*>(), false, &inner);
        if (!inner.empty())
            DuplicateAreaManager::Get()->RemoveDuplicates(inner.begin(), inner.size());
    }
    delete item->m_link;
    delete item;
}

// Works in two passes: the first detaches the links and gathers the copies, the second deletes the
// items. They can't be merged, because withInner points to items that are read in between.
void ListBox::FreeItems()
{
    // The copies go together: the packages are walked once for all of them.
    DuplicatedAreaList copies;
    // Items whose copy was still theirs: the copies inside it go too.
    Vector<const ListItem*> withInner;
    for (ListItem* item : m_items) {
        DuplicatedArea copy;
        if (!TakeCopy(item, &copy))
            continue;
        if (!item->m_innerCopies.empty() && !withInner.push_back(item))
            item->m_innerCopies.clear();
        // With no room in the list, the copy is removed now, after the same check that
        // KeepCopiesStillHeld makes for the others.
        if (!copies.push_back(copy) && copy.m_package->GetAreaIndex(copy.m_area) >= 0)
            DuplicateAreaManager::Get()->RemoveDuplicate(copy.m_package, copy.m_area);
    }
    // Has to run before the inner copies are added: those are checked against the manager's
    // records and not by walking the packages.
    KeepCopiesStillHeld(&copies);
    // A non-empty list here means that TakeCopy succeeded at least once, which it does only while
    // the manager exists. The same holds for the removal below.
    if (!withInner.empty()) {
        Vector<const Area*> recorded;
        const bool listed = DuplicateAreaManager::Get()->GetRecordedCopies(&recorded);
        for (const ListItem* item : withInner)
            AddInnerCopies(item, recorded, listed, &copies);
    }
    if (!copies.empty())
        DuplicateAreaManager::Get()->RemoveDuplicates(copies.begin(), copies.size());
    for (ListItem* item : m_items) {
        delete item->m_link;
        delete item;
    }
    m_items.clear();
}

// Takes over settings only: spacing, wrapping, the slider's role, visible rows and direction.
// Items, columns and the current item are not copied here.
void ListBox::CopyFrom(const EngineObject* from)
{
    Widget::CopyFrom(from);
    if (!from)
        return;
    // The cast is unchecked, so the caller must pass a ListBox.
    const ListBox* other = static_cast<const ListBox*>(from);
    m_properties.m_spacing = other->m_properties.m_spacing;
    const UInt8 listBits = ListBoxProperties::LIST_WRAP | ListBoxProperties::LIST_SLIDER_SELECTS;
    // Only the two bits in listBits come from the other list; the remaining flags of this one are
    // kept. The direction bit in m_behaviour is merged in the same way.
    m_properties.m_listFlags = UInt8((m_properties.m_listFlags & ~listBits) | (other->m_properties.m_listFlags & listBits));
    m_properties.m_visibleRows = other->m_properties.m_visibleRows;
    m_behaviour = UInt8((m_behaviour & ~BEHAVIOUR_RIGHTWARD) | (other->m_behaviour & BEHAVIOUR_RIGHTWARD));
    m_layoutAxis = other->m_layoutAxis;
}

// Gives null for an index outside the list, negative ones included, so callers can pass
// m_currentItem without checking it first.
const ListItem* ListBox::GetItem(Int32 index) const
{
    return index >= 0 && index < GetItemCount() ? m_items[UInt32(index)] : nullptr;
}

// For an item with a link of its own the answer may be null, once the link has lost its target.
// There is no falling back to the shared area, so callers have to check.
Area* ListBox::ItemArea(Int32 index) const
{
    const ListItem* item = GetItem(index);
    if (item && item->m_link && Duplicates())
        return item->m_link->GetArea();
    return m_links[ITEM_LINK].GetArea();
}

// ---- items and columns ----

Int32 ListBox::AddItem(const WideString& label, UInt32 userValue)
{
    const bool room = GetItemCount() < MAX_ITEMS;
    if (!room) {
        // A caller filling a long list would raise this for each refused item; m_fullSaid limits
        // it to once until Clear resets it.
        if (!m_fullSaid)
            KELST_ASSERT_AS(kListboxSource, false, "m_items.size() <= KELST_MAX_INT16");
        m_fullSaid = true;
        return -1;
    }
    ListItem* item = new ListItem;
    if (!item)
        return -1;
    // Memory running out refuses the item with nothing of it kept.
    try {
        item->m_label = label;
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kListboxSource, false, "out of memory");
        delete item;
        return -1;
    }
    item->m_userValue = userValue;
    if (Duplicates()) {
        // The item's own copy of the item area, made at once.
        item->m_link = new AreaLink;
        if (item->m_link) {
            item->m_link->CopyFrom(&m_links[ITEM_LINK]);
            if (DuplicateAreaManager::Exists() && item->m_link->GetArea() && item->m_link->GetPackage()) {
                DuplicateAreaManager* manager = DuplicateAreaManager::Get();
                // The link starts out on the original area and is registered before the
                // duplication. Afterwards it is read again: its area is then the copy, or still
                // the original if none was made.
                manager->RegisterAreaLink(item->m_link);
                DuplicatedAreaList made;
                if (!manager->DuplicateAreas(item->m_link->GetPackage(), true, &made)) {
                    KELST_ASSERT_AS(kListboxSource, false, "out of memory");
                    // The item is not in m_items yet, so nothing else refers to it and it can be
                    // freed whole.
                    FreeItem(item);
                    return -1;
                }
                // The copies made inside the item's copy are recorded too, so
                // that the package removes them before its areas go, and go
                // with the item: left behind, each fill would add more, and
                // they share their originals' elements.
                // Only those of the item copy's own package are kept on the
                // item: they leave no sooner than it does, whereas one in
                // another package goes with that package's unload and its
                // address may be a new copy's by the clear.
                Area* own = item->m_link->GetArea();
                for (const DuplicatedArea& copy : made) {
                    if (copy.m_area == own)
                        continue;
                    if (copy.m_package != item->m_link->GetPackage()) {
                        manager->RecordDuplicate(copy.m_package, copy.m_area);
                        continue;
                    }
                    if (!item->m_innerCopies.push_back(copy)) {
                        KELST_ASSERT_AS(kListboxSource, false, "out of memory");
                        // Without a note on the item nobody would remove this copy when the item
                        // goes, so it is given up right away. The item itself is kept.
                        manager->RemoveDuplicate(copy.m_package, copy.m_area);
                        continue;
                    }
                    manager->RecordDuplicate(copy.m_package, copy.m_area);
                }
                // The original must not be recorded as a copy, or it would be removed like one.
                if (own != m_links[ITEM_LINK].GetArea())
                    manager->RecordDuplicate(item->m_link->GetPackage(), own);
            }
        }
    }
    m_items.push_back(item);
    if (GetItemCount() == 1) {
        // The first item becomes current by itself. If the area owns its time and the list has no
        // focus, the focus bit is set just for this call, so that ItemState can answer SELECTED
        // and the button gets that state's time. The bit is cleared again straight after.
        const bool showAsSelected = OwnsTime(m_links[ITEM_LINK]) && !HasBehaviour(BEHAVIOUR_FOCUSED);
        if (showAsSelected)
            m_behaviour |= BEHAVIOUR_FOCUSED;
        SetCurrentItem(0, false, false);
        if (showAsSelected)
            m_behaviour = UInt8(m_behaviour & ~BEHAVIOUR_FOCUSED);
        // When cells are chosen one by one, the first item also brings a current column, the
        // leftmost.
        if (!HasBehaviour(BEHAVIOUR_WHOLE_ROWS))
            m_currentColumn = 0;
    } else if (GetItemCount() == 2) {
        // With one item the current item is also the last and the footer is disabled. The second
        // item gives it somewhere to go; further items don't change that.
        RefreshEnd(FOOTER_LINK);
    }
    // Layout comes first because it works out m_drawCount, from which the scroll range is
    // computed.
    Layout();
    ResetScrollRange();
    // A fresh copy has not been given a state yet. This sets it and also fills in m_segmentEnd,
    // which Update needs.
    if (Duplicates())
        RefreshItem(GetItemCount() - 1);
    return GetItemCount() - 1;
}

// Drops the items but keeps the columns, so the list can be filled again without adding them anew.
void ListBox::Clear()
{
    DuplicateAreaManager* manager = DuplicateAreaManager::Exists() ? DuplicateAreaManager::Get() : nullptr;
    // The links counted so far are set aside and added back below, so that `cut` holds just those
    // lost in this clearing.
    const Int32 before = manager ? manager->TakeCutLinksCount() : 0;
    FreeItems();
    m_fullSaid = false;
    // Others' links into the items' copies went with them.
    const Int32 cut = manager ? manager->TakeCutLinksCount() : 0;
    if (manager)
        manager->AddCutLinksCount(before);
    if (cut > 0) {
        char text[96];
        std::snprintf(text, sizeof text, "list cleared: %d links into its items' copies cut", cut);
        KELST_ASSERT_AS(kListboxSource, false, text);
    }
    // Reset before Layout, which may call AdjustView, and that reads the current and the first
    // item.
    m_currentItem = PART_NONE;
    m_firstItem = 0;
    m_drawCount = 0;
    Layout();
    ResetScrollRange();
}

// Returns the column's index. An id already present gives its existing index instead of a second
// column; an invalid id or a full list gives -1. DrawItem matches these ids against the ids of the
// area's elements.
Int32 ListBox::AddColumn(Id elementId)
{
    KELST_ASSERT_AS(kListboxSource, elementId.IsValid(), "elementId");
    if (!elementId.IsValid())
        return -1;
    for (UInt32 i = 0; i < m_columnIds.size(); ++i)
        if (m_columnIds[i] == elementId)
            return Int32(i);
    const bool room = GetColumnCount() < MAX_COLUMNS;
    KELST_ASSERT_AS(kListboxSource, room, "m_columnIds.size() <= KELST_MAX_INT8");
    if (!room)
        return -1;
    m_columnIds.push_back(elementId);
    return GetColumnCount() - 1;
}

// A null name gives -1 without being hashed.
Int32 ListBox::AddColumnByName(const char* elementName)
{
    KELST_ASSERT(kListboxSource, elementName);
    return elementName ? AddColumn(Id::Hash(elementName)) : -1;
}

bool ListBox::SetCellText(Int32 itemIndex, Int32 columnIndex, const WideString& text)
{
    const bool itemOk = itemIndex >= 0 && itemIndex < GetItemCount();
    KELST_ASSERT_AS(kListboxSource, itemOk, "itemIndex >= 0 && itemIndex < int(m_items.size())");
    const bool columnOk = columnIndex >= 0 && columnIndex < GetColumnCount();
    KELST_ASSERT_AS(kListboxSource, columnOk, "columnIndex >= 0 && columnIndex < int(m_columnIds.size())");
    if (!itemOk || !columnOk)
        return false;
    // An item gets its cells on demand. Columns added after an earlier call are made up for here,
    // and the cells already there keep their index.
    Vector<ListCell>& cells = m_items[UInt32(itemIndex)]->m_cells;
    while (Int32(cells.size()) < GetColumnCount())
        cells.push_back(ListCell());
    // The reference is taken after the growing, because adding cells may move them in memory.
    ListCell& cell = cells[UInt32(columnIndex)];
    try {
        cell.m_text = text;
    } catch (const std::bad_alloc&) {
        KELST_ASSERT_AS(kListboxSource, false, "out of memory");
        return false;
    }
    // These values go to the display together with the text, so a new text starts with all of them
    // at -1.
    for (Int32& value : cell.m_owner)
        value = -1;
    return true;
}

// An index outside the list is ignored. Disabling the current item leaves it current;
// SetCurrentItem merely refuses to choose it from then on.
void ListBox::SetItemDisabled(Int32 itemIndex, bool disabled)
{
    if (itemIndex < 0 || itemIndex >= GetItemCount())
        return;
    m_items[UInt32(itemIndex)]->m_disabled = disabled;
    RefreshItem(itemIndex);
}

// ---- states ----

Int32 ListBox::ItemState(Int32 index) const
{
    // The checks run in order of rank: disabled, pressed, hovered, selected, enabled. A current
    // item under the pointer therefore shows OVER and not SELECTED.
    const ListItem* item = GetItem(index);
    if (item && item->m_disabled)
        return DISABLED;
    if (m_pressedPart == index)
        return PRESSED;
    if (m_hoveredPart == index)
        return OVER;
    // The selection shows while the list has the focus, or regardless of it with
    // BEHAVIOUR_SELECTED_ALWAYS. Without BEHAVIOUR_SHOW_SELECTED it doesn't show in either case.
    const bool showSelected = HasBehaviour(BEHAVIOUR_SHOW_SELECTED) &&
                              (HasBehaviour(BEHAVIOUR_SELECTED_ALWAYS) || HasBehaviour(BEHAVIOUR_FOCUSED));
    return index == m_currentItem && showSelected ? SELECTED : ENABLED;
}

// Puts the item's state on its button and reads the resulting time and playing flag back into the
// item. With a shared area the next row's refresh overwrites the button, so the item's own record
// is what counts.
void ListBox::RefreshItem(Int32 index)
{
    if (index < 0 || index >= GetItemCount())
        return;
    Area* area = ItemArea(index);
    if (!area || !area->IsKindOf(AreaType::BUTTON))
        return;
    Button* button = static_cast<Button*>(area);
    ListItem* item = m_items[UInt32(index)];
    button->SetFocusState(ItemState(index), true, OwnsTime(m_links[ITEM_LINK]));
    item->m_time = button->GetTime();
    // The start of the next state marks where this one ends. Update uses it to stop the copy from
    // running on into that state.
    if (Duplicates())
        item->m_segmentEnd = button->GetNextStateTime(item->m_time);
    item->m_playing = button->IsPlaying();
}

// The header is disabled while the first item is current, the footer while the last one is, and
// both in an empty list. With five items and item 4 current, the footer's end is 4 and it is
// disabled. LIST_WRAP makes no difference here.
void ListBox::RefreshEnd(Int32 link)
{
    Area* area = m_links[link].GetArea();
    if (!area || !area->IsKindOf(AreaType::BUTTON))
        return;
    const bool header = link == HEADER_LINK;
    const Int32 end = header ? 0 : GetItemCount() - 1;
    const Int32 part = header ? PART_HEADER : PART_FOOTER;
    Int32 state = ENABLED;
    if (m_items.empty() || m_currentItem == end)
        state = DISABLED;
    else if (m_pressedPart == part)
        state = PRESSED;
    else if (m_hoveredPart == part)
        state = OVER;
    Button* button = static_cast<Button*>(area);
    button->SetFocusState(state, true, OwnsTime(m_links[link]));
    (header ? m_properties.m_headerTime : m_properties.m_footerTime) = button->GetTime();
    (header ? m_properties.m_headerPlaying : m_properties.m_footerPlaying) = button->IsPlaying();
}

// Items are numbered from 0, so the PART_ values must be negative to be told from them. PART_NONE
// refreshes nothing.
void ListBox::RefreshPart(Int32 part)
{
    if (part >= 0)
        RefreshItem(part);
    else if (part == PART_HEADER)
        RefreshEnd(HEADER_LINK);
    else if (part == PART_FOOTER)
        RefreshEnd(FOOTER_LINK);
}

// The slot is changed before either part is refreshed, since the refreshes read m_pressedPart and
// m_hoveredPart. The other way round, the old part would be given its old look again.
void ListBox::ChangePart(Int32* slot, Int32 part)
{
    if (part == *slot)
        return;
    const Int32 old = *slot;
    *slot = part;
    RefreshPart(old);
    RefreshPart(part);
}

void ListBox::SetPressedPart(Int32 part)
{
    ChangePart(&m_pressedPart, part);
}

void ListBox::SetHoveredPart(Int32 part)
{
    ChangePart(&m_hoveredPart, part);
}

// ---- the current item and the view ----

bool ListBox::SetCurrentItem(Int32 index, bool force, bool recentre)
{
    KELST_ASSERT_AS(kListboxSource, index <= GetItemCount(), "index <= Int16(m_items.size())");
    const ListItem* item = GetItem(index);
    // Refused before anything has changed, so false means that the current item, view and slider
    // are as they were. An index equal to the item count passes the assertion but is refused here.
    if (!item || item->m_disabled)
        return false;
    const Int32 old = m_currentItem;
    m_currentItem = index;
    // With a slider and no recentring the view stays where the user scrolled it: a click selects a
    // row without making the list jump.
    if (recentre || !GetScrollSlider())
        AdjustView();
    if (old != index || force) {
        RefreshItem(old);
        RefreshItem(index);
    }
    // The ends look different only when the current item enters or leaves the first or last place,
    // so they are refreshed just for that.
    if (old == 0 || index == 0)
        RefreshEnd(HEADER_LINK);
    const Int32 last = GetItemCount() - 1;
    if (old == last || index == last)
        RefreshEnd(FOOTER_LINK);
    if ((m_properties.m_listFlags & ListBoxProperties::LIST_SLIDER_SELECTS))
        if (Slider* slider = GetSliderWidget())
            slider->SetValue(Float32(index));
    return true;
}

// Works out the first row so that the current item is in view. It is const because Layout calls
// it, though it changes the stored first item.
void ListBox::AdjustView() const
{
    const Int32 rows = m_properties.m_visibleRows;
    const Int32 count = GetItemCount();
    Int32 first = m_firstItem;
    if (HasBehaviour(BEHAVIOUR_CENTRED)) {
        // With 5 rows and 10 items, current item 7 gives 7 - 2 = 5, which fits exactly. Item 9
        // gives 7, and as 7 + 5 is past 10, the first row is held at 5.
        first = m_currentItem - rows / 2;
        if (first < 0)
            first = 0;
        else if (first + rows > count)
            first = count - rows > 0 ? count - rows : 0;
    } else if (m_currentItem < 0) {
        // With no current item the view starts at the top.
        first = 0;
    } else if (m_currentItem < first) {
        first = m_currentItem;
    } else if (m_currentItem > first + rows - 1) {
        // Moves no further than needed to make the current item the last row. With 4 rows from
        // item 2 the rows end at 5; going to item 6 gives 6 - 4 + 1 = 3.
        first = m_currentItem - rows + 1;
    }
    SetFirstItem(first);
}

// Stores the first row as given, without limiting it, and passes it to the slider unless the
// slider stands for the current item.
void ListBox::SetFirstItem(Int32 first) const
{
    m_firstItem = first;
    if (!(m_properties.m_listFlags & ListBoxProperties::LIST_SLIDER_SELECTS))
        if (Slider* slider = GetSliderWidget())
            slider->SetValue(Float32(first));
}

// Walks backwards past disabled items, which SetCurrentItem refuses. False means that there was
// nowhere to go, and OnKeyDown then moves the focus out of the list.
bool ListBox::SelectPrevious()
{
    for (Int32 i = m_currentItem - 1; i >= 0; --i)
        if (SetCurrentItem(i, false, true))
            return true;
    if (!(m_properties.m_listFlags & ListBoxProperties::LIST_WRAP))
        return false;
    // The result of SelectLast is not used: a wrapping list answers true even if the selection
    // stays put, so the up key doesn't take the focus out of it.
    SelectLast();
    return true;
}

bool ListBox::SelectNext()
{
    for (Int32 i = m_currentItem + 1; i < GetItemCount(); ++i)
        if (SetCurrentItem(i, false, true))
            return true;
    if (!(m_properties.m_listFlags & ListBoxProperties::LIST_WRAP))
        return false;
    SelectFirst();
    return true;
}

// Chooses the first item that isn't disabled. If item 0 is disabled and item 1 is current already,
// item 1 is chosen again and the answer is true; with item 0 current it is false.
bool ListBox::SelectFirst()
{
    if (m_currentItem == 0)
        return false;
    for (Int32 i = 0; i < GetItemCount(); ++i)
        if (SetCurrentItem(i, false, true))
            return true;
    return false;
}

bool ListBox::SelectLast()
{
    if (m_currentItem == GetItemCount() - 1)
        return false;
    for (Int32 i = GetItemCount() - 1; i >= 0; --i)
        if (SetCurrentItem(i, false, true))
            return true;
    return false;
}

// ---- scrolling ----

void ListBox::SetScrollSlider(Focusable* slider)
{
    IScrollable::SetScrollSlider(slider);
    // A slider attached after the list was filled knows nothing of its length yet.
    ResetScrollRange();
}

// Relies on m_drawCount, so Layout must have run since the items last changed. With 10 items and 4
// rows drawn, a selecting slider runs from 0 to 9 and a scrolling one from 0 to 6, the last first
// row that still fills the view.
void ListBox::ResetScrollRange()
{
    Slider* slider = GetSliderWidget();
    if (!slider)
        return;
    const Int32 count = GetItemCount();
    if (m_properties.m_listFlags & ListBoxProperties::LIST_SLIDER_SELECTS)
        slider->SetRange(0, count > 0 ? count - 1 : 0);
    else
        slider->SetRange(0, count > m_drawCount ? count - m_drawCount : 0);
}

void ListBox::OnScrollValue(Int32 value)
{
    const Int32 count = GetItemCount();
    // An upper limit below zero gives 0: in an empty list `high` is -1, and a value of 0 is above
    // it but still comes out as 0.
    const auto clamp = [](Int32 v, Int32 high) { return v < 0 ? 0 : v > high ? (high > 0 ? high : 0) : v; };
    // A selecting slider goes through SetCurrentItem, so a value that lands on a disabled item
    // changes nothing. Otherwise m_firstItem is written directly and not through SetFirstItem,
    // which would set the slider again from its own value.
    if (m_properties.m_listFlags & ListBoxProperties::LIST_SLIDER_SELECTS)
        SetCurrentItem(clamp(value, count - 1), true, true);
    else
        m_firstItem = clamp(value, count - m_drawCount);
}

// ---- layout ----

Int16 ListBox::ItemExtent(const Rect& rect) const
{
    return TruncateToInt16(Float32(HasBehaviour(BEHAVIOUR_RIGHTWARD) ? rect.xMax - rect.xMin : rect.yMax - rect.yMin));
}

// The distance from one row's start to the next: rows 20 high with a spacing of 4 step by {0, 24}.
// It is measured on the shared area, for copies too, so that the rows stay evenly spaced.
Point ListBox::ItemStep() const
{
    const Area* area = m_links[ITEM_LINK].GetArea();
    const Int16 step = TruncateToInt16(Float32((area ? ItemExtent(area->GetRect(false)) : 0) + m_properties.m_spacing));
    return HasBehaviour(BEHAVIOUR_RIGHTWARD) ? Point{step, 0} : Point{0, step};
}

// Places header, rows and footer one after the other from the state's position. It is const
// because the measuring and hit-testing methods call it, yet it updates the stored rectangles,
// m_drawCount and m_firstItem.
void ListBox::Layout() const
{
    Point p;
    if (const State* state = CheckedState())
        state->GetPosition(&p);
    // Moves p past the part just placed. m_layoutAxis sets how the three parts follow each other,
    // 0 downwards and 1 to the right, apart from BEHAVIOUR_RIGHTWARD, which sets how the rows run.
    const auto advance = [&](const Rect& rect) {
        if (m_layoutAxis == 0)
            p.y = TruncateToInt16(Float32(p.y + (rect.yMax - rect.yMin)));
        else if (m_layoutAxis == 1)
            p.x = TruncateToInt16(Float32(p.x + (rect.xMax - rect.xMin)));
        else
            KELST_ASSERT(kListboxSource, false);
    };
    const auto at = [&](const Area* area) { return MovedTo(area ? area->GetRect(false) : Rect(), p); };

    m_headerRect = at(m_links[HEADER_LINK].GetArea());
    if (m_links[HEADER_LINK].GetArea())
        advance(m_headerRect);

    const Area* item = m_links[ITEM_LINK].GetArea();
    if (item) {
        const Int32 rows = m_properties.m_visibleRows;
        const Int32 count = GetItemCount();
        m_drawCount = rows < count ? rows : count;
        // With a slider and no centring the first row is the slider's business and must not be
        // pulled back to the current item on each layout.
        if (HasBehaviour(BEHAVIOUR_CENTRED) || !GetScrollSlider())
            AdjustView();
        // A view reaching past the last item goes back one row per layout. From item 7 with 4 rows
        // and 10 items, 11 is past 10, so it becomes 6.
        if (m_firstItem + m_drawCount > count && m_firstItem > 0)
            --m_firstItem;
        m_itemsRect = at(item);
        // Counts the visible rows and not the drawn ones, so a list with few items keeps its full
        // size and the footer stays in place. Three rows of 20 with a spacing of 4 take 60 + 8 =
        // 68.
        const Int32 extent = ItemExtent(m_itemsRect) * rows + m_properties.m_spacing * (rows > 0 ? rows - 1 : 0);
        if (HasBehaviour(BEHAVIOUR_RIGHTWARD))
            m_itemsRect.xMax = TruncateToInt16(Float32(m_itemsRect.xMin + extent));
        else
            m_itemsRect.yMax = TruncateToInt16(Float32(m_itemsRect.yMin + extent));
        advance(m_itemsRect);
    } else {
        m_drawCount = 0;
        m_firstItem = 0;
        m_itemsRect = MovedTo(Rect(), p);
    }

    m_footerRect = at(m_links[FOOTER_LINK].GetArea());
    // Rows running down are centred along x, rows running right along y, so that the centring
    // doesn't disturb the positions along the rows.
    const bool acrossX = !HasBehaviour(BEHAVIOUR_RIGHTWARD);
    CentreAcross(&m_footerRect, &m_itemsRect, acrossX);
    CentreAcross(&m_headerRect, &m_itemsRect, acrossX);
}

void ListBox::GetRect(Rect* rect) const
{
    if (!rect)
        return;
    // The parts are united in layout coordinates and the state's transform is applied once to the
    // whole.
    Layout();
    Rect all = m_headerRect;
    all.Unite(m_itemsRect);
    all.Unite(m_footerRect);
    *rect = FromLayout(CheckedState(), all);
}

// Gives the item index, PART_HEADER, PART_FOOTER or PART_NONE for a point. The point is first
// taken back into layout coordinates, where the rectangles are upright.
Int32 ListBox::HitPart(Point point) const
{
    Layout();
    const Point local = ToLayout(CheckedState(), point);
    const Int32 count = GetItemCount();
    // The header can't be hit while the first item is current, nor the footer while the last one
    // is, in step with RefreshEnd showing them disabled.
    if (m_links[HEADER_LINK].GetArea() && m_currentItem != 0 && m_headerRect.Contains(local))
        return PART_HEADER;
    if (m_links[FOOTER_LINK].GetArea() && m_currentItem != count - 1 && m_footerRect.Contains(local))
        return PART_FOOTER;
    const Area* item = m_links[ITEM_LINK].GetArea();
    if (!item || !m_itemsRect.Contains(local))
        return PART_NONE;
    Rect button = MovedTo(item->GetRect(false), Point{m_itemsRect.xMin, m_itemsRect.yMin});
    const Point step = ItemStep();
    // The spacing between rows belongs to no item: with rows of 20 and a spacing of 4, a point 22
    // below the top gives PART_NONE.
    for (Int32 i = 0; i < m_drawCount; ++i) {
        if (button.Contains(local)) {
            KELST_ASSERT_AS(kListboxSource, m_firstItem + i < count, "m_metrics.m_firstItem + iButtonIndex < int(m_items.size())");
            return m_firstItem + i < count ? m_firstItem + i : PART_NONE;
        }
        button.MoveTo(Int16(button.xMin + step.x), Int16(button.yMin + step.y));
    }
    return PART_NONE;
}

void ListBox::GetAnchorPoint(Point* point) const
{
    if (!point)
        return;
    Layout();
    const Area* item = m_links[ITEM_LINK].GetArea();
    const Int32 button = m_currentItem - m_firstItem;
    const bool shown = item && m_currentItem >= 0 && button >= 0 && button < m_drawCount;
    KELST_ASSERT_AS(kListboxSource, !item || m_currentItem < 0 || shown, "iCurrentItemButton < m_metrics.m_drawCount");
    // With no current item, or one scrolled out of view, there is no button to point at, and the
    // widget's own anchor is used.
    if (!shown) {
        Widget::GetAnchorPoint(point);
        return;
    }
    // Stepped like the drawing, spacing included, so that it lies on the
    // current item's button.
    const Point step = ItemStep();
    Rect rect = MovedTo(item->GetRect(false), Point{m_itemsRect.xMin, m_itemsRect.yMin});
    rect.MoveTo(Int16(rect.xMin + step.x * button), Int16(rect.yMin + step.y * button));
    // The middle of the button across and a quarter of its height up from the bottom: a button
    // from 0,0 to 40,20 gives 20,15.
    point->x = Int16(rect.xMin + (rect.xMax - rect.xMin) / 2);
    point->y = Int16(rect.yMax - (rect.yMax - rect.yMin) / 4);
}

// ---- drawing and time ----

void ListBox::DrawEnd(Int32 link, const Point& origin)
{
    Area* area = m_links[link].GetArea();
    if (!area)
        return;
    const bool header = link == HEADER_LINK;
    const Rect& rect = header ? m_headerRect : m_footerRect;
    // The time kept by RefreshEnd and Update is put on the area just before it draws.
    area->SetTime(header ? m_properties.m_headerTime : m_properties.m_footerTime, false, false);
    Float32 x = Float32(rect.xMin - origin.x);
    Float32 y = Float32(rect.yMin - origin.y);
    if (!area->HasNoFixedRect()) {
        // The area draws its content at the offset of its fixed rect, so that offset is taken off
        // first. Content starting at 10 is drawn from -10 and lands at 0.
        x -= Float32(area->GetFixedRect().xMin);
        y -= Float32(area->GetFixedRect().yMin);
    }
    MatrixStack* matrices = MatrixStack::Get();
    DisplayStack* display = DisplayStack::Get();
    matrices->Push();
    matrices->Translate(x, y, 0.0f);
    const bool masked = display->PushMaskMode();
    // A push may be refused when the stack has no room, so a pop follows only a push that
    // succeeded.
    area->Draw();
    if (masked)
        display->PopMaskMode();
    matrices->Pop();
}

void ListBox::DrawItem(Int32 index, Point at)
{
    if (index < 0 || index >= GetItemCount())
        return;
    ListItem* item = m_items[UInt32(index)];
    Area* area = ItemArea(index);
    if (!area)
        return;
    // For whole rows the item's kept time drives the entire area, which is what lets one shared
    // area look different on each row. Otherwise the cells are given their times one by one below.
    if (HasBehaviour(BEHAVIOUR_WHOLE_ROWS))
        area->SetTime(item->m_time, false, false);
    MatrixStack* matrices = MatrixStack::Get();
    DisplayStack* display = DisplayStack::Get();
    matrices->Push();
    matrices->Translate(Float32(at.x), Float32(at.y), 0.0f);
    const DisplayLabel itemLabel = {&item->m_label, nullptr, item->m_owner};
    const bool labelled = display->PushLabel();
    if (labelled)
        display->SetLabel(itemLabel);
    const bool masked = display->PushMaskMode();
    if (m_columnIds.empty()) {
        area->Draw();
    } else if (area->IsVisible()) {
        KELST_ASSERT_AS(kListboxSource, m_columnIds.size() == item->m_cells.size(),
                        "m_columnIds.size() == m_items[index].m_columns.size()");
        // A cell never set shows empty.
        while (item->m_cells.size() < m_columnIds.size())
            item->m_cells.push_back(ListCell());
        const bool showSelected = HasBehaviour(BEHAVIOUR_SHOW_SELECTED) &&
                                  (HasBehaviour(BEHAVIOUR_SELECTED_ALWAYS) || HasBehaviour(BEHAVIOUR_FOCUSED));
        for (UInt32 e = 0; e < area->GetElementCount(); ++e) {
            Element* element = area->GetElement(e);
            Int32 column = -1;
            for (UInt32 j = 0; j < m_columnIds.size() && column < 0; ++j)
                if (m_columnIds[j] == element->GetId())
                    column = Int32(j);
            const ListCell* cell = column >= 0 && UInt32(column) < item->m_cells.size() ? &item->m_cells[UInt32(column)]
                                                                                       : nullptr;
            const bool cellLabelled = display->PushLabel();
            // Elements that match no column show the item's label, those that do show the cell's
            // text.
            if (cellLabelled)
                display->SetLabel(cell ? DisplayLabel{&cell->m_text, nullptr, cell->m_owner} : itemLabel);
            bool materialPushed = false;
            if (cell) {
                materialPushed = display->PushMaterial();
                if (materialPushed)
                    display->SetMaterial(cell->m_material);
                if (!HasBehaviour(BEHAVIOUR_WHOLE_ROWS) && area->IsKindOf(AreaType::BUTTON)) {
                    // Only one cell at most shows as selected, where the current item and the
                    // current column meet; the other cells of the row look enabled.
                    const bool current = index == m_currentItem && column == m_currentColumn && showSelected;
                    const Button* button = static_cast<const Button*>(area);
                    // The timing is a frame, made into a time by the frame duration: a duration of
                    // 40 and a timing of 10 give 400.
                    const UInt32 start = UInt32(button->GetFrameDuration()) * UInt32(button->GetTiming(current ? SELECTED : ENABLED));
                    element->Update(start, 0, button->GetFrameDuration(), false);
                }
            }
            element->Draw();
            if (materialPushed)
                display->PopMaterial();
            if (cellLabelled)
                display->PopLabel();
        }
    }
    if (masked)
        display->PopMaskMode();
    if (labelled)
        display->PopLabel();
    matrices->Pop();
}

void ListBox::Draw()
{
    const State* state = CheckedState();
    MatrixStack* matrices = MatrixStack::Exists() ? MatrixStack::Get() : nullptr;
    DisplayStack* display = DisplayStack::Exists() ? DisplayStack::Get() : nullptr;
    if (!state || !matrices || !display)
        return;
    // A refresh of the ends asked for by this bit is put off until the next drawing and done once.
    if (HasBehaviour(BEHAVIOUR_REFRESH_ENDS)) {
        RefreshEnd(HEADER_LINK);
        RefreshEnd(FOOTER_LINK);
        m_behaviour = UInt8(m_behaviour & ~BEHAVIOUR_REFRESH_ENDS);
    }
    Layout();
    const Placement placement = PlacementOf(*state);
    // The rectangles from Layout already contain the state's position, and the translation below
    // applies it again, so the origin is subtracted from what is drawn.
    const Point origin = {TruncateToInt16(placement.m_x), TruncateToInt16(placement.m_y)};
    matrices->Push();
    matrices->Translate(placement.m_x, placement.m_y, 0.0f);
    placement.RotateAndScale(matrices);
    const bool colored = display->PushColor();
    if (colored)
        display->MultiplyColor(placement.m_color);

    DrawEnd(HEADER_LINK, origin);
    if (const Area* item = m_links[ITEM_LINK].GetArea()) {
        Point at = {Int16(m_itemsRect.xMin - origin.x), Int16(m_itemsRect.yMin - origin.y)};
        // Uses the shared area's fixed rect for each row, copies included, as does the step
        // between the rows.
        if (!item->HasNoFixedRect()) {
            at.x = Int16(at.x - item->GetFixedRect().xMin);
            at.y = Int16(at.y - item->GetFixedRect().yMin);
        }
        const Point step = ItemStep();
        for (Int32 i = 0; i < m_drawCount; ++i) {
            DrawItem(m_firstItem + i, at);
            at = Point{Int16(at.x + step.x), Int16(at.y + step.y)};
        }
    }
    DrawEnd(FOOTER_LINK, origin);

    if (colored)
        display->PopColor();
    matrices->Pop();
}

void ListBox::Update(UInt32 time, UInt32 elapsed)
{
    TimingStrategy* header = m_links[HEADER_LINK].GetTimingStrategy();
    TimingStrategy* items = m_links[ITEM_LINK].GetTimingStrategy();
    TimingStrategy* footer = m_links[FOOTER_LINK].GetTimingStrategy();
    KELST_ASSERT_AS(kListboxSource, header != 0, "m_headerLink.GetTimingStrategy() != 0");
    KELST_ASSERT_AS(kListboxSource, items, "m_itemLink.GetTimingStrategy()");
    KELST_ASSERT_AS(kListboxSource, footer, "m_footerLink.GetTimingStrategy()");
    if (Area* area = m_links[HEADER_LINK].GetArea(); area && header)
        header->UpdateWithOwnTime(&m_properties.m_headerTime, &m_properties.m_headerPlaying, area, time, elapsed);
    // Items out of view are updated too, so that a row scrolled in shows the right moment of its
    // animation.
    for (UInt32 i = 0; items && i < m_items.size(); ++i) {
        ListItem* item = m_items[i];
        Area* area = ItemArea(Int32(i));
        if (!area)
            continue;
        // Catches the step that would reach the end of the state's segment: at 900 with the end at
        // 1000 and 150 elapsed, 1050 is past it and the copy is stopped before it is updated. The
        // sum is made in 64 bits, since in 32 it could wrap round to a small number.
        if (Duplicates() && item->m_link && item->m_playing && item->m_time < item->m_segmentEnd &&
            UInt64(item->m_segmentEnd) <= UInt64(item->m_time) + elapsed) {
            area->SetPlaying(false, false);
            item->m_playing = false;
        }
        items->UpdateWithOwnTime(&item->m_time, &item->m_playing, area, time, elapsed);
    }
    if (Area* area = m_links[FOOTER_LINK].GetArea(); area && footer)
        footer->UpdateWithOwnTime(&m_properties.m_footerTime, &m_properties.m_footerPlaying, area, time, elapsed);
}

// ---- input ----

bool ListBox::MoveFocusFrom(Element* pElement, Int32 direction)
{
    Focusable* focusable = AsFocusable(pElement);
    // True only if the focus really found somewhere to go.
    return focusable && focusable->MoveFocus(direction, nullptr) != nullptr;
}

void ListBox::Reselect(Element* pElement)
{
    if (Focusable* focusable = AsFocusable(pElement))
        focusable->SetFocus(Focusable::DIRECTION_NONE, nullptr, nullptr);
}

bool ListBox::OnKeyDown(Element* pElement, const KeyEvent* key)
{
    // The base class sees the key first, and its answer is returned when the list has no use for
    // the key.
    const bool raised = Widget::OnKeyDown(pElement, key);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return raised;
    const bool rightward = HasBehaviour(BEHAVIOUR_RIGHTWARD);
    const bool cells = !HasBehaviour(BEHAVIOUR_WHOLE_ROWS);
    bool selected = false;
    switch (ListAction(key)) {
    case ACTION_UP:
    case ACTION_DOWN: {
        const bool up = ListAction(key) == ACTION_UP;
        // In a list running right, up and down are not tried on the items at all and go straight
        // to moving the focus.
        if (rightward || !(up ? SelectPrevious() : SelectNext()))
            return MoveFocusFrom(pElement, up ? Focusable::UP : Focusable::DOWN);
        selected = true;
        break;
    }
    case ACTION_LEFT:
    case ACTION_RIGHT: {
        const bool left = ListAction(key) == ACTION_LEFT;
        const bool another = left ? m_currentColumn > 0 : m_currentColumn < GetColumnCount() - 1;
        // Columns come before items: left and right step through the cells, and only at the
        // outermost column do they move on to the item or out of the list.
        if (cells && another) {
            m_currentColumn = Int8(m_currentColumn + (left ? -1 : 1));
            Reselect(pElement);
            return true;
        }
        if (!rightward || !(left ? SelectPrevious() : SelectNext()))
            return MoveFocusFrom(pElement, left ? Focusable::LEFT : Focusable::RIGHT);
        selected = true;
        break;
    }
    case ACTION_HOME: selected = SelectFirst(); break;
    case ACTION_END: selected = SelectLast(); break;
    default: return raised;
    }
    if (selected) {
        Reselect(pElement);
        // Pressed and hovered rank above selected in ItemState, so a part left under a resting
        // pointer would hide the selection the keys just made.
        SetPressedPart(PART_NONE);
        SetHoveredPart(PART_NONE);
    }
    // Home and End count as handled even when the selection was already there.
    return true;
}

// Validate and cancel act on release, not on the press. They count as handled even if the element
// can't take the focus.
bool ListBox::OnKeyUp(Element* pElement, const KeyEvent* key)
{
    const bool raised = Widget::OnKeyUp(pElement, key);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return raised;
    Focusable* focusable = AsFocusable(pElement);
    const Int32 action = ListAction(key);
    if (action != ACTION_VALIDATE && action != ACTION_CANCEL)
        return raised;
    if (focusable)
        action == ACTION_VALIDATE ? focusable->Activate() : focusable->Escape();
    SetPressedPart(PART_NONE);
    SetHoveredPart(PART_NONE);
    return true;
}

bool ListBox::OnMouseDown(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseDown(pElement, mouse);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return true;
    if (mouse) {
        // Pressed and hovered are set together, so that once the press ends the part falls back to
        // OVER while the pointer is still on it.
        const Int32 part = HitPart(mouse->GetPoint());
        SetPressedPart(part);
        SetHoveredPart(part);
    }
    return false;
}

bool ListBox::OnMouseMove(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseMove(pElement, mouse);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return true;
    if (mouse) {
        const Int32 part = HitPart(mouse->GetPoint());
        SetHoveredPart(part);
        // Leaving the pressed part gives up the press, and coming back doesn't restore it, so
        // releasing there chooses nothing.
        if (part != m_pressedPart)
            SetPressedPart(PART_NONE);
    }
    return false;
}

bool ListBox::OnMouseLeave(Element* pElement)
{
    Widget::OnMouseLeave(pElement);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return true;
    SetPressedPart(PART_NONE);
    SetHoveredPart(PART_NONE);
    return false;
}

bool ListBox::OnMouseUp(Element* pElement, const MouseEvent* mouse)
{
    Widget::OnMouseUp(pElement, mouse);
    if (!HasBehaviour(BEHAVIOUR_INPUT))
        return true;
    if (!mouse)
        return false;
    Focusable* focusable = AsFocusable(pElement);
    const Point local = ToLayout(CheckedState(), mouse->GetPoint());
    if (m_pressedPart == PART_HEADER || m_pressedPart == PART_FOOTER) {
        const bool header = m_pressedPart == PART_HEADER;
        Layout();
        // An end acts only if the pointer is released inside its rectangle. Layout has just been
        // run because the rectangles may be out of date.
        if ((header ? m_headerRect : m_footerRect).Contains(local) && (header ? SelectPrevious() : SelectNext()))
            Reselect(pElement);
    } else {
        const Int32 hit = HitPart(mouse->GetPoint());
        // The release must be on the item that was pressed. SetCurrentItem refuses a disabled
        // item, which therefore isn't activated either, and the last argument keeps a list with a
        // slider from scrolling.
        if (hit >= 0 && hit == m_pressedPart && SetCurrentItem(hit, false, false)) {
            Reselect(pElement);
            if (focusable)
                focusable->Activate();
        }
    }
    // The hovered part is left alone, as the pointer is still over it.
    SetPressedPart(PART_NONE);
    return false;
}

void ListBox::OnFocusableChanged(Focusable* focusable)
{
    KELST_ASSERT(kListboxSource, focusable != 0);
    if (!focusable)
        return;
    const bool was = HasBehaviour(BEHAVIOUR_FOCUSED);
    m_behaviour = UInt8(focusable->IsSelected() ? (m_behaviour | BEHAVIOUR_FOCUSED) : (m_behaviour & ~BEHAVIOUR_FOCUSED));
    // Of the items, only the current one looks different with the focus, so refreshing it is
    // enough, and only when the focus really changed.
    if (was != HasBehaviour(BEHAVIOUR_FOCUSED))
        RefreshItem(m_currentItem);
}

}  // namespace kelst
