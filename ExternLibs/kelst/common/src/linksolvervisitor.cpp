/*
 * Turns the file names and ids that area links carry into pointers, takes the pointers away when a
 * package or area departs, and restores them when the package comes back. LinkSolverVisitor holds
 * the common walk; UnloadLinkCutVisitor and RelinkVisitor override its steps, so that the same
 * walk cuts what a Departure holds or regains what was kept by name. LinkNestingCheck works on
 * links already solved: it finds and cuts loops first and bounds the drawing cost second, since an
 * area's cost is built from the finished costs of the areas it shows.
 */
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <new>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/font.h"
#include "ExternLibs/kelst/Include/Common/kelst/keyframe.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagestack.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"
#include "ExternLibs/kelst/Include/Common/kelst/widget.h"

namespace kelst {

namespace {
constexpr const char* kLinksolvervisitorSource = "linksolvervisitor";
}

LinkSolverVisitor::LinkSolverVisitor(Package* currentPackage, const PackageBank& packageBank)
    : m_currentPackage(currentPackage), m_packageBank(packageBank)
{
    KELST_ASSERT(kLinksolvervisitorSource, currentPackage);
}

// Looks up the package by file name, then the area by id. A link with neither name nor valid id
// gets a null target and is not counted; a name without a loaded package, or a valid id without an
// area, counts as unresolved.
void LinkSolverVisitor::SolveLink(AreaLink* areaLink)
{
    KELST_ASSERT(kLinksolvervisitorSource, areaLink && areaLink->GetLinkTags());
    if (!areaLink || !areaLink->GetLinkTags())
        return;
    const AreaLinkTags* tags = areaLink->GetLinkTags();
    const FileKey* fileName = tags->GetPackageFileName();
    const String name = fileName ? fileName->GetName() : String();
    // An empty name leads nowhere: the owner's record carried no link.
    Package* package = nullptr;
    if (!name.empty()) {
        const FileKey* currentFile = m_currentPackage ? m_currentPackage->GetFileName() : nullptr;
        // The current package is compared first, so a link into it is solved whether or not the
        // bank holds it.
        if (currentFile && fileName->IsSameFile(currentFile->GetName().c_str()))
            package = m_currentPackage;
        else
            package = FindPackageByFileName(m_packageBank, fileName);
    }
    bool unresolved = !name.empty() && !package;
    Area* area = nullptr;
    if (!unresolved && tags->GetAreaId().IsValid()) {
        area = package ? package->GetAreaById(tags->GetAreaId()) : nullptr;
        unresolved = !area;
    }
    if (unresolved)
        ++m_unresolvedLinks;
    // A package named but not loaded: the link keeps its names, so that the
    // package's load solves it (RelinkVisitor) as it does the links an
    // unload detached. A link asking for a copy keeps none, as at a detach.
    if (unresolved && !package && !(areaLink->GetFlags() & AreaLink::FLAG_DUPLICATE))
        return;
    // Also reached when the package is loaded but lacks the area: the link then gets the package
    // with a null area and, its tags gone, is not tried again by a relink.
    areaLink->SetTarget(package, area);
    // A link without tags counts as solved, which is what UnloadLinkCutVisitor::Departs goes by.
    areaLink->DeleteLinkTags();
}

// Drops a material that no package in reach holds. The name is taken before the pointer is
// cleared, because it is read through that pointer.
void LinkSolverVisitor::CheckMaterial(Material*& material, KeptNamePtr& kept)
{
    if (material && !FindPackageOfMaterial(m_packageBank, m_currentPackage, material)) {
        kept = KeepMaterialName(material);
        material = nullptr;
        ++m_unresolvedLinks;
    }
}

// True only when the family was dropped here, so that VisitText knows when to reset the values
// that went with it. A null family and one still held both give false.
bool LinkSolverVisitor::CheckFontFamily(FontFamily*& fontFamily, KeptNamePtr& kept)
{
    if (!fontFamily || FindPackageOfFontFamily(m_packageBank, m_currentPackage, fontFamily))
        return false;
    kept = KeepFontFamilyName(fontFamily);
    fontFamily = nullptr;
    ++m_unresolvedLinks;
    return true;
}

void LinkSolverVisitor::VisitElement(Element* element)
{
    VisitWidgetAndKeyframes(element, kLinksolvervisitorSource);
}

// A focusable can carry links in the actions of its event handlers as well as in its widget and
// keyframes.
void LinkSolverVisitor::VisitFocusable(Focusable* focusable)
{
    for (UInt32 i = 0; i < focusable->GetEventHandlerCount(); ++i)
        focusable->GetEventHandler(Int32(i))->Accept(*this);
    VisitElement(focusable);
}

void LinkSolverVisitor::VisitKeyframe(Keyframe* keyframe)
{
    KELST_ASSERT(kLinksolvervisitorSource, keyframe);
    if (!keyframe)
        return;
    keyframe->GetState()->Accept(*this);
    for (UInt32 i = 0; i < keyframe->GetActionCount(); ++i)
        keyframe->GetAction(i)->Accept(*this);
}

void LinkSolverVisitor::VisitActionEventHandler(ActionEventHandler* handler)
{
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS; ++event)
        for (UInt32 i = 0; i < handler->GetActionCount(event); ++i)
            handler->GetAction(Int32(i), event)->Accept(*this);
}

void LinkSolverVisitor::VisitActionArea(ActionArea* action)
{
    KELST_ASSERT(kLinksolvervisitorSource, action != 0);
    if (action)
        SolveLink(&action->GetAreaLink());
}

// These actions are solved through the area link they share with ActionArea.
void LinkSolverVisitor::VisitActionGotoFrame(ActionGotoFrame* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionContinue(ActionContinue* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionStop(ActionStop* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionPushPage(ActionPushPage* action) { VisitActionArea(action); }

void LinkSolverVisitor::VisitAreaInstance(AreaInstance* instance)
{
    SolveLink(&instance->GetAreaLink());
    CheckMaterial(instance->m_material, instance->m_keptMaterial);
}

void LinkSolverVisitor::VisitListBox(ListBox* listBox)
{
    for (Int32 i = 0; i < ListBox::NB_LINKS; ++i)
        SolveLink(&listBox->GetAreaLink(i));
}

void LinkSolverVisitor::VisitEditBox(EditBox* editBox)
{
    SolveLink(&editBox->GetAreaLink(EditBox::FIELD_LINK));
    // Solved before the area is fetched below, since an unsolved link has no area to hide.
    SolveLink(&editBox->GetAreaLink(EditBox::CURSOR_LINK));
    // The cursor area is drawn by the edit box only.
    if (Area* cursor = editBox->GetAreaLink(EditBox::CURSOR_LINK).GetArea())
        cursor->SetVisible(false, false);
}

void LinkSolverVisitor::VisitSlider(Slider* slider)
{
    for (Int32 i = 0; i < Slider::NB_LINKS; ++i)
        SolveLink(&slider->GetAreaLink(i));
}

void LinkSolverVisitor::VisitImage(Image* image)
{
    KELST_ASSERT(kLinksolvervisitorSource, image);
    if (image)
        CheckMaterial(image->GetProperties().m_material, image->GetKeptMaterial());
}

void LinkSolverVisitor::VisitText(Text* text)
{
    KELST_ASSERT(kLinksolvervisitorSource, text);
    // The values are reset only when the family was dropped just now; a family that was found
    // keeps them.
    if (text && CheckFontFamily(text->m_fontFamily, text->m_keptFontFamily))
        for (Int16& value : text->m_fontValues)
            value = -1;
}

void LinkSolverVisitor::VisitRichText(RichText* richText)
{
    KELST_ASSERT(kLinksolvervisitorSource, richText);
    if (!richText)
        return;
    KELST_ASSERT_AS(kLinksolvervisitorSource, richText->GetCurrentState() != 0, "m_state != 0");
    // Covers the current state only; the states of keyframes are reached through VisitKeyframe.
    if (State* state = richText->GetCurrentState())
        state->Accept(*this);
}

void LinkSolverVisitor::VisitRichTextState(RichTextState* state)
{
    KELST_ASSERT(kLinksolvervisitorSource, state);
    if (!state)
        return;
    for (UInt32 i = 0; i < state->GetCommandCount(); ++i)
        state->GetCommand(i)->Accept(*this);
}

void LinkSolverVisitor::VisitFontTextCommand(FontTextCommand* command)
{
    KELST_ASSERT(kLinksolvervisitorSource, command);
    if (command)
        CheckFontFamily(command->m_fontFamily, command->m_keptFontFamily);
}

void LinkSolverVisitor::VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command)
{
    SolveLink(&command->GetAreaLink());
}

// Lists the package's areas sorted by address, so that HoldsArea can search by halves. If the
// memory for the list cannot be had, m_lost is set, the list stays empty and HoldsArea asks the
// package instead.
Departure::Departure(const Package* package) : m_package(package)
{
    if (package && !m_areas.reserve(package->GetAreaCount()))
        m_lost = true;
    for (UInt32 i = 0; package && !m_lost && i < package->GetAreaCount(); ++i)
        m_areas.push_back(package->GetArea(i));
    // std::less gives a total order even for pointers to unrelated objects, which a plain < does
    // not promise. The searches below have to use the same order.
    if (!m_lost)
        std::sort(m_areas.begin(), m_areas.end(), std::less<const Area*>());
}

// Inserts at the sorted place and adds no area twice to m_areas. If the insert fails the area goes
// to m_unsorted, and if that fails too into m_single, which needs no memory. The result is false
// only when that one slot is already taken; a null area counts as done.
bool Departure::AddArea(const Area* area)
{
    if (!area)
        return true;
    const Area** at = std::lower_bound(m_areas.begin(), m_areas.end(), area, std::less<const Area*>());
    if (at != m_areas.end() && *at == area)
        return true;
    if (m_areas.insert(UInt32(at - m_areas.begin()), area) || m_unsorted.push_back(area))
        return true;
    if (m_single)
        return false;
    m_single = area;
    return true;
}

// The input has to be sorted by std::less, as m_areas is. The merge goes into a new vector that is
// swapped in only when complete, so a failed reservation returns false and leaves m_areas as it
// was.
bool Departure::AddSortedAreas(const Vector<const Area*>& areas)
{
    if (areas.empty())
        return true;
    if (m_areas.empty()) {
        if (!m_areas.reserve(areas.size()))
            return false;
        for (const Area* area : areas)
            m_areas.push_back(area);
        return true;
    }
    Vector<const Area*> merged;
    if (!merged.reserve(m_areas.size() + areas.size()))
        return false;
    const Area* const* mine = m_areas.begin();
    const Area* const* theirs = areas.begin();
    // An area in both lists is written once, with both positions moving on: {1, 3} merged with {3,
    // 4} gives {1, 3, 4}.
    while (mine != m_areas.end() || theirs != areas.end()) {
        if (theirs == areas.end() || (mine != m_areas.end() && std::less<const Area*>()(*mine, *theirs)))
            merged.push_back(*mine++);
        else if (mine != m_areas.end() && *mine == *theirs)
            merged.push_back((++theirs, *mine++));
        else
            merged.push_back(*theirs++);
    }
    m_areas.swap(merged);
    return true;
}

bool Departure::HoldsArea(const Area* area) const
{
    if (!area)
        return false;
    if (area == m_single)
        return true;
    if (std::binary_search(m_areas.begin(), m_areas.end(), area, std::less<const Area*>()))
        return true;
    for (const Area* held : m_unsorted)
        if (held == area)
            return true;
    // Reached with m_lost set when the package's areas could not be listed, so the package itself
    // has to answer and must still have its areas.
    return m_lost && m_package && m_package->GetAreaIndex(area) >= 0;
}

bool Departure::HoldsElement(const Element* element) const
{
    if (!element)
        return false;
    const auto holds = [element](const Area* area) { return area && area->GetElementIndex(element) >= 0; };
    if (holds(m_single))
        return true;
    for (const Area* area : m_areas)
        if (holds(area))
            return true;
    for (const Area* area : m_unsorted)
        if (holds(area))
            return true;
    // The package's own areas are asked as well as the lists, which lack them when the constructor
    // ran out of memory.
    for (UInt32 i = 0; m_package && i < m_package->GetAreaCount(); ++i)
        if (holds(m_package->GetArea(i)))
            return true;
    return false;
}

// A font departs if the package owns it, or if the package holds it as an external font and no
// other package in `remaining` does. When two packages hold the same external font, the departure
// of one gives false, because the other still needs it.
bool Departure::HoldsFont(const Font* font, const PackageBank& remaining) const
{
    if (!font || !m_package)
        return false;
    if (m_package->OwnsFont(font))
        return true;
    if (!m_package->HoldsExternalFont(font))
        return false;
    for (const Package* package : remaining)
        if (package && package != m_package && package->HoldsExternalFont(font))
            return false;
    return true;
}

// Head of the chain of scopes in force, linked outward through m_outer; null when nothing is
// departing.
DepartureInForce* DepartureInForce::s_innermost = nullptr;

DepartureInForce::DepartureInForce(const Departure& departure) : m_departure(departure), m_outer(s_innermost)
{
    s_innermost = this;
}

DepartureInForce::~DepartureInForce()
{
    // Puts back the scope found at construction, so scopes have to end in the reverse order of
    // their start, as locals do.
    s_innermost = m_outer;
}

// Asks each departure in force, not just the innermost, as one release may start inside another.
bool DepartureInForce::Holds(const Area* area)
{
    for (const DepartureInForce* scope = s_innermost; scope; scope = scope->m_outer)
        if (scope->m_departure.HoldsArea(area))
            return true;
    return false;
}

namespace {
DepartureHook s_departureHook = nullptr;
}  // namespace

// Hands back the hook it replaces, so that a caller can restore it later. A null hook turns the
// call off.
DepartureHook SetDepartureHook(DepartureHook hook)
{
    const DepartureHook previous = s_departureHook;
    s_departureHook = hook;
    return previous;
}

// Has to run while the departing areas and package still exist, because the walk reads ids and
// names from them to keep. The result counts what was cut in the other packages; pages taken off
// stacks and the work of the hook are not in it.
Int32 ReleaseHoldersOf(const PackageBank& bank, const Departure& departure)
{
    if (departure.IsEmpty())
        return 0;
    // Stays in force until the return, so DepartureInForce::Holds answers for these areas during
    // the walk, the page stack release and the hook.
    const DepartureInForce inForce(departure);
    // A page whose handler started this touches nothing of itself after.
    Page::Watch::Departing(departure);
    Int32 cut = 0;
    for (UInt32 i = 0; i < bank.size(); ++i) {
        // The departing package is not walked. A departure of areas alone names no package, so
        // every package in the bank is walked.
        if (!bank[i] || bank[i] == departure.GetPackage())
            continue;
        UnloadLinkCutVisitor cutter(bank[i], bank, departure);
        bank[i]->Accept(cutter);
        cut += cutter.GetUnresolvedLinksCount();
    }
    // Said page by page, not counted among the links of other packages:
    // a package's own page may stand on a stack too.
    PageStack::ReleasePagesOf(departure);
    if (s_departureHook)
        s_departureHook(departure);
    return cut;
}

UnloadLinkCutVisitor::UnloadLinkCutVisitor(Package* currentPackage, const PackageBank& packageBank,
                                           const Departure& departure)
    : LinkSolverVisitor(currentPackage, packageBank), m_departure(departure)
{
}

// A solved link departs in two ways: it names the departing package, even with no area set, or its
// area is in the departure, as when areas leave without their package.
bool UnloadLinkCutVisitor::Departs(const AreaLink* areaLink) const
{
    // Links still carrying tags were never solved: nothing points anywhere.
    if (!areaLink || areaLink->GetLinkTags())
        return false;
    const Package* package = areaLink->GetPackage();
    return (package && package == m_departure.GetPackage()) || m_departure.HoldsArea(areaLink->GetArea());
}

// Here the base walk's solving step does the reverse: each area link the walk meets is cut if it
// departs and left alone if not.
void UnloadLinkCutVisitor::SolveLink(AreaLink* areaLink)
{
    if (!Departs(areaLink))
        return;
    // A registration for a copy would make one of a freed area.
    if (DuplicateAreaManager::Exists())
        DuplicateAreaManager::Get()->UnregisterAreaLink(areaLink);
    // Detaching leaves the link its names, unless it asks for a copy, and RelinkVisitor solves it
    // from them at the next load.
    areaLink->Detach();
    CountUnresolved();
}

void UnloadLinkCutVisitor::VisitPackage(Package* package)
{
    if (!package)
        return;
    for (Int32 i = 0; i < package->GetFontFamilyCount(); ++i) {
        FontFamily* family = package->GetFontFamily(i);
        if (family && m_departure.HoldsFont(family->GetFont(), GetPackageBank())) {
            // Not null here, as HoldsFont is false for a departure without a package.
            const Package* owner = m_departure.GetPackage();
            // Looked up before the font is cleared, since the font is the key. Without a name the
            // family is left with no font and nothing to find it by.
            const String* name = owner->FindFontName(family->GetFont());
            family->SetFont(nullptr);
            // The family finds the font again when its package comes back.
            if (name)
                family->GetKeptFont().reset(new KeptName(owner, Id(), name->c_str()));
            CountUnresolved();
        }
    }
    LinkSolverVisitor::VisitPackage(package);
}

// Null when the departing package does not contain the material; CheckMaterial then still clears
// the pointer, but there is no name to regain it by.
KeptNamePtr UnloadLinkCutVisitor::KeepMaterialName(const Material* material)
{
    const Package* owner = m_departure.GetPackage();
    if (!owner || !owner->ContainsMaterial(material))
        return nullptr;
    return KeptNamePtr(new KeptName(owner, material->GetId(), nullptr));
}

// Unlike a material, a family is kept with its name, because RelinkVisitor looks it up by name and
// not by id.
KeptNamePtr UnloadLinkCutVisitor::KeepFontFamilyName(const FontFamily* fontFamily)
{
    const Package* owner = m_departure.GetPackage();
    if (!owner || !owner->ContainsFontFamily(fontFamily))
        return nullptr;
    return KeptNamePtr(new KeptName(owner, fontFamily->GetId(), fontFamily->GetName().c_str()));
}

void UnloadLinkCutVisitor::VisitPage(Page* page)
{
    // A cursor of the departing package keeps its place by name, to be
    // found again at the package's next load; a copy's place goes, the
    // copies the departing package holds too (a load or a list made them,
    // and a later one of their name may be another link's own copy).
    const Package* owner = m_departure.GetPackage();
    const DuplicateAreaManager* copies = DuplicateAreaManager::Exists() ? DuplicateAreaManager::Get() : nullptr;
    // Runs from the last cursor down, so that removing one does not shift those still to come:
    // with three cursors the places visited are 2, 1, 0.
    for (UInt32 i = page->GetCursorCount(); i > 0; --i) {
        const Cursor* cursor = page->GetCursor(i - 1);
        // HoldsArea is false for null, so a place without a cursor is passed over.
        if (!m_departure.HoldsArea(cursor))
            continue;
        if (owner && owner->HoldsArea(cursor) && cursor->GetId().IsValid() &&
            !(copies && copies->IsRecordedCopy(cursor)))
            page->KeepCursorAt(i - 1, KeptNamePtr(new KeptName(owner, cursor->GetId(), nullptr)));
        else
            page->RemoveCursorAt(i - 1);
        CountUnresolved();
    }
    LinkSolverVisitor::VisitPage(page);
}

void UnloadLinkCutVisitor::VisitListBox(ListBox* listBox)
{
    LinkSolverVisitor::VisitListBox(listBox);
    // The items' copies live in the package of the item area and go with
    // it; the list's own clear lets go of them before they are removed.
    for (Int32 i = 0; i < listBox->GetItemCount(); ++i) {
        const ListItem* item = listBox->GetItem(i);
        if (item && item->m_link && Departs(item->m_link)) {
            // Cleared and not detached, so no names stay behind for a relink to solve.
            item->m_link->SetTarget(nullptr, nullptr);
            CountUnresolved();
        }
    }
}

// Goes through the two links itself instead of calling the base visit, which would also hide a
// cursor area that is staying.
void UnloadLinkCutVisitor::VisitEditBox(EditBox* editBox)
{
    SolveLink(&editBox->GetAreaLink(EditBox::FIELD_LINK));
    SolveLink(&editBox->GetAreaLink(EditBox::CURSOR_LINK));
    // The measuring font is set again at the next refresh.
    if (m_departure.HoldsFont(editBox->GetExtract().GetFont(), GetPackageBank()))
        editBox->ForgetExtractFont();
}

void UnloadLinkCutVisitor::VisitPageInstance(PageInstance* instance)
{
    // Has to be asked before the base visit: once the link is cut it no longer tells where it led.
    // The element pointers are cleared only if it led into what departs.
    const bool into = Departs(&instance->GetAreaLink());
    LinkSolverVisitor::VisitPageInstance(instance);
    if (into)
        for (Element*& element : instance->m_elements)
            element = nullptr;
}

RelinkVisitor::RelinkVisitor(Package* currentPackage, const PackageBank& packageBank, Package* loaded)
    : LinkSolverVisitor(currentPackage, packageBank), m_loaded(loaded)
{
}

// Tries only links that name the loaded package's file. A link already solved has no tags and is
// passed over, and one that names another file keeps its tags for that file's load.
void RelinkVisitor::SolveLink(AreaLink* areaLink)
{
    const AreaLinkTags* tags = areaLink ? areaLink->GetLinkTags() : nullptr;
    const FileKey* fileName = tags ? tags->GetPackageFileName() : nullptr;
    const FileKey* loadedFile = m_loaded ? m_loaded->GetFileName() : nullptr;
    if (!fileName || !loadedFile || loadedFile->GetName().empty() ||
        !fileName->IsSameFile(loadedFile->GetName().c_str()))
        return;
    // The base step returns nothing, so success is read from its count: 2 before and 2 after means
    // the link was solved, while 3 after means the area is missing.
    const Int32 before = GetUnresolvedLinksCount();
    LinkSolverVisitor::SolveLink(areaLink);
    if (GetUnresolvedLinksCount() == before)
        ++m_relinked;
}

// Fills an empty place only, so a material set since the unload is not replaced. If the loaded
// package lacks the id, the kept name stays for a later load.
void RelinkVisitor::Regain(Material*& material, KeptNamePtr& kept)
{
    // IsFrom is false for a null package, so m_loaded can be used below without a test of its own.
    if (material || !kept || !kept->IsFrom(m_loaded))
        return;
    if (Material* found = m_loaded->FindMaterial(kept->GetId())) {
        material = found;
        kept.reset();
        ++m_regained;
    }
}

// Works as for materials, but finds the family by its name, so the id may differ in the loaded
// package.
void RelinkVisitor::Regain(FontFamily*& fontFamily, KeptNamePtr& kept)
{
    if (fontFamily || !kept || !kept->IsFrom(m_loaded))
        return;
    if (FontFamily* found = m_loaded->FindFontFamily(kept->GetName().c_str())) {
        fontFamily = found;
        kept.reset();
        ++m_regained;
    }
}

void RelinkVisitor::VisitPackage(Package* package)
{
    for (Int32 i = 0; package && i < package->GetFontFamilyCount(); ++i) {
        FontFamily* family = package->GetFontFamily(i);
        const KeptName* kept = family ? family->GetKeptFont().get() : nullptr;
        // A family that has been given a font in the meantime keeps it.
        if (!kept || family->GetFont() || !kept->IsFrom(m_loaded))
            continue;
        if (Font* font = m_loaded->FindFont(kept->GetName().c_str())) {
            family->SetFont(font);
            ++m_regained;
        }
    }
    LinkSolverVisitor::VisitPackage(package);
}

void RelinkVisitor::VisitPage(Page* page)
{
    for (UInt32 i = 0; page && i < page->GetCursorCount(); ++i) {
        const KeptName* kept = page->GetKeptCursor(i);
        if (!kept || !kept->IsFrom(m_loaded))
            continue;
        Area* found = m_loaded->GetAreaById(kept->GetId());
        // The kind is tested before the cast, since the kept id alone does not prove that the area
        // now found under it is a cursor.
        if (found && found->IsKindOf(AreaType::CURSOR)) {
            page->RegainCursorAt(i, static_cast<Cursor*>(found));
            ++m_regained;
        }
    }
    LinkSolverVisitor::VisitPage(page);
}

void RelinkVisitor::VisitAreaInstance(AreaInstance* instance)
{
    // The base visit comes first: it may solve the link and drop a material that is no longer
    // held, and Regain fills only a place left empty.
    LinkSolverVisitor::VisitAreaInstance(instance);
    Regain(instance->m_material, instance->m_keptMaterial);
}

void RelinkVisitor::VisitImage(Image* image)
{
    LinkSolverVisitor::VisitImage(image);
    if (image)
        Regain(image->GetProperties().m_material, image->GetKeptMaterial());
}

void RelinkVisitor::VisitText(Text* text)
{
    LinkSolverVisitor::VisitText(text);
    if (text)
        Regain(text->m_fontFamily, text->m_keptFontFamily);
}

void RelinkVisitor::VisitFontTextCommand(FontTextCommand* command)
{
    LinkSolverVisitor::VisitFontTextCommand(command);
    if (command)
        Regain(command->m_fontFamily, command->m_keptFontFamily);
}

}  // namespace kelst

namespace kelst {

namespace {

// The area links an element's widget walks into when it draws.
AreaLink* WidgetLink(Element* element, UInt32 i)
{
    // The index counts the links of this one widget from 0. Null tells NextElementLink that there
    // are no more and that it can go on to the rich-text states.
    Widget* widget = element ? element->GetWidget() : nullptr;
    if (!widget)
        return nullptr;
    if (widget->IsKindOf(WidgetType::AREA_INSTANCE))
        return i == 0 ? &static_cast<AreaInstance*>(widget)->GetAreaLink() : nullptr;
    if (widget->IsKindOf(WidgetType::LISTBOX))
        return i < UInt32(ListBox::NB_LINKS) ? &static_cast<ListBox*>(widget)->GetAreaLink(Int32(i)) : nullptr;
    if (widget->IsKindOf(WidgetType::EDITBOX))
        return i < UInt32(EditBox::NB_LINKS) ? &static_cast<EditBox*>(widget)->GetAreaLink(Int32(i)) : nullptr;
    if (widget->IsKindOf(WidgetType::SLIDER))
        return i < UInt32(Slider::NB_LINKS) ? &static_cast<Slider*>(widget)->GetAreaLink(Int32(i)) : nullptr;
    return nullptr;
}

// The next area command of a rich-text state from `index` on, or null.
AreaLink* CommandLink(const State* state, UInt32& index)
{
    if (!state || !state->IsKindOf(StateType::RICHTEXT_STATE))
        return nullptr;
    const RichTextState* rich = static_cast<const RichTextState*>(state);
    while (index < rich->GetCommandCount()) {
        // The index moves past the command before its link is returned, so the next call goes on
        // behind it.
        TextCommand* command = rich->GetCommand(index++);
        if (command && command->IsKindOf(TextCommandType::AREA_INSTANCE))
            return &static_cast<AreaInstanceTextCommand*>(command)->GetAreaLink();
    }
    return nullptr;
}

// Every link the element can draw through, one at a time: its widget's own
// links, then the area commands of its current rich-text state, then those
// of every keyframe's state, which an animation copies into the current one.
// `part` and `index` say where the walk stands; both start at 0.
AreaLink* NextElementLink(Element* element, UInt32& part, UInt32& index)
{
    if (!element)
        return nullptr;
    if (part == 0) {
        if (AreaLink* link = WidgetLink(element, index)) {
            ++index;
            return link;
        }
        part = 1;
        index = 0;
    }
    if (part == 1) {
        Widget* widget = element->GetWidget();
        if (widget && widget->IsKindOf(WidgetType::RICHTEXT))
            if (AreaLink* link = CommandLink(widget->GetCurrentState(), index))
                return link;
        part = 2;
        index = 0;
    }
    // Part 2 stands for keyframe 0 and part 5 for keyframe 3, and the index starts again at 0 for
    // each. The place does not depend on a link's target, so a caller may cut the link it was
    // given and carry on.
    for (; part - 2 < element->GetKeyframeCount(); ++part, index = 0) {
        Keyframe* keyframe = element->GetKeyframe(part - 2);
        if (AreaLink* link = keyframe ? CommandLink(keyframe->GetState(), index) : nullptr)
            return link;
    }
    return nullptr;
}

// How many times one draw of the element walks the link: a list box draws
// its item area once a row.
UInt64 TimesDrawn(Element* element, const AreaLink* link)
{
    Widget* widget = element ? element->GetWidget() : nullptr;
    if (!widget || !widget->IsKindOf(WidgetType::LISTBOX))
        return 1;
    ListBox* listBox = static_cast<ListBox*>(widget);
    if (link != &listBox->GetAreaLink(ListBox::ITEM_LINK))
        return 1;
    // With 12 visible rows, an item area that walks 5 elements is charged as 60. Zero rows count
    // as one, so the item area is not left out of the cost.
    const UInt64 rows = listBox->GetProperties().m_visibleRows;
    return rows > 0 ? rows : 1;
}

// What the area brings to the budget: its elements. A list box's rows are
// charged (its item area walked once a row) and bring nothing: a page of
// lists of many rows would otherwise pay for itself.
UInt64 ElementsOf(const Area* area)
{
    return area->GetElementCount();
}

// Hashes the address, dropping the low four bits, which tend to be alike in aligned objects, and
// taking the upper half of the product, which is better mixed. The mask has to be a power of two
// less one: with 64 slots it is 63, and the result lies in 0 to 63.
UInt32 SlotOf(const Area* area, UInt32 mask)
{
    const UInt64 bits = UInt64(reinterpret_cast<std::uintptr_t>(area));
    return UInt32(((bits >> 4) * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

// Tests before adding: a is greater than the largest value less b exactly when the sum would wrap.
// The sum then stays at the largest value, so a huge cost cannot turn into a small one.
UInt64 SaturatedSum(UInt64 a, UInt64 b)
{
    return a > ~UInt64(0) - b ? ~UInt64(0) : a + b;
}

// The test for zero comes first, as it guards the division.
UInt64 SaturatedProduct(UInt64 a, UInt64 b)
{
    return b != 0 && a > ~UInt64(0) / b ? ~UInt64(0) : a * b;
}

}  // namespace

LinkNestingCheck::LinkNestingCheck(Package* currentPackage) : m_currentPackage(currentPackage)
{
    KELST_ASSERT(kLinksolvervisitorSource, currentPackage);
}

// Probes slot by slot from the hashed place. Nodes are not taken out one by one, so a free slot
// proves that the area is not listed.
UInt32 LinkNestingCheck::FindNode(const Area* area) const
{
    if (m_slots.empty())
        return NO_NODE;
    const UInt32 mask = m_slots.size() - 1;
    for (UInt32 slot = SlotOf(area, mask);; slot = (slot + 1) & mask) {
        const UInt32 node = m_slots[slot];
        if (node == NO_NODE || m_nodes[node].m_area == area)
            return node;
    }
}

// The caller must have asked FindNode first, as a second entry for the same area is not detected.
// Nodes are numbered in the order they are found, and m_low relies on that: a smaller index means
// an area met earlier. NO_NODE means that memory ran out.
UInt32 LinkNestingCheck::AddNode(Area* area, bool own)
{
    // At most half the slots in use, so that every probe ends on a free one.
    if ((m_nodes.size() + 1) * 2 > m_slots.size()) {
        // With 64 slots the 32nd node still fits; the 33rd asks for 66 and doubles the table to
        // 128.
        const UInt32 count = m_slots.empty() ? 64 : m_slots.size() * 2;
        // A doubling that wraps round gives a smaller count and is treated as a failure.
        if (count < m_slots.size())
            return NO_NODE;
        // The nodes tell every area again: the slots are laid anew.
        m_slots.clear();
        if (!m_slots.reserve(count))
            return NO_NODE;
        for (UInt32 i = 0; i < count; ++i)
            m_slots.push_back(NO_NODE);
        for (UInt32 node = 0; node < m_nodes.size(); ++node) {
            UInt32 slot = SlotOf(m_nodes[node].m_area, count - 1);
            while (m_slots[slot] != NO_NODE)
                slot = (slot + 1) & (count - 1);
            m_slots[slot] = node;
        }
    }
    const UInt32 node = m_nodes.size();
    if (!m_open.push_back(node))
        return NO_NODE;
    if (!m_nodes.push_back(Node{area, 0, 0, NODE_ON_PATH, own, node, NO_NODE})) {
        // Undone so that m_open does not name a node that was not made.
        m_open.erase(m_open.size() - 1);
        return NO_NODE;
    }
    UInt32 slot = SlotOf(area, m_slots.size() - 1);
    while (m_slots[slot] != NO_NODE)
        slot = (slot + 1) & (m_slots.size() - 1);
    m_slots[slot] = node;
    return node;
}

// The frame holds the place in the area, so each call goes on behind the link returned last. Links
// without an area, those just cut among them, are passed over.
AreaLink* LinkNestingCheck::NextLink(const Area* area, Frame& frame)
{
    for (; frame.m_element < area->GetElementCount(); ++frame.m_element, frame.m_part = 0, frame.m_link = 0) {
        Element* element = area->GetElement(frame.m_element);
        while (AreaLink* link = NextElementLink(element, frame.m_part, frame.m_link))
            if (link->GetArea())
                return link;
    }
    return nullptr;
}

void LinkNestingCheck::Cut(AreaLink* areaLink)
{
    // A cut link asks for no copy: the cut is its one report.
    if (DuplicateAreaManager::Exists())
        DuplicateAreaManager::Get()->UnregisterAreaLink(areaLink);
    // Cleared and not detached: names left on the link would let a later relink close the loop
    // again.
    areaLink->SetTarget(nullptr, nullptr);
    ++m_cutLinks;
}

// The frames from firstFrame to the last are the loop, and `closing` is repeated at the end, so
// the text reads like 0x00000001 -> 0x00000002 -> 0x00000001.
void LinkNestingCheck::ReportLoop(UInt32 firstFrame, const Area* closing)
{
    char text[192];
    Int32 used = std::snprintf(text, sizeof text, "link loop cut: areas");
    // snprintf returns the length it wanted to write, so `used` can pass the size of the buffer.
    // The test before each call stops there, as the size left would otherwise wrap round.
    for (UInt32 i = firstFrame; i < m_frames.size() && used > 0 && used < Int32(sizeof text); ++i)
        used += std::snprintf(text + used, sizeof text - UInt32(used), " 0x%08x ->",
                              m_nodes[m_frames[i].m_node].m_area->GetId().GetValue());
    if (used > 0 && used < Int32(sizeof text))
        std::snprintf(text + used, sizeof text - UInt32(used), " 0x%08x", closing->GetId().GetValue());
    Report(REPORT_LOOP, m_nodes[m_frames.back().m_node].m_area, text);
}

// A second report in a row for the same area, or one past MAX_REPORTS, is only counted, and Run
// states the count at the end. The cutting itself does not depend on this.
void LinkNestingCheck::Report(ReportKind kind, const Area* area, const char* text)
{
    if (area == m_lastSaid[kind] || m_said[kind] >= MAX_REPORTS) {
        ++m_unsaid[kind];
        return;
    }
    m_lastSaid[kind] = area;
    ++m_said[kind];
    KELST_ASSERT_AS(kLinksolvervisitorSource, false, text);
}

// Closes an area in the manner of Tarjan's algorithm for strongly connected components. If m_low
// is still the area's own index, nothing below it leads back to an earlier open area, so it and
// everything opened since form one group.
bool LinkNestingCheck::Finish(UInt32 index)
{
    m_nodes[index].m_state = NODE_DONE;
    // An area finishes after the areas it shows, apart from links that lead back, so m_finished
    // lists the shown ones first. Bound needs that order.
    if (!m_finished.push_back(index))
        return false;
    if (m_nodes[index].m_low != index)
        return true;
    // With 0, 1 and 2 open and 2 leading back to 1, finishing 1 takes 2 and 1 off into group 1 and
    // leaves 0 open.
    while (!m_open.empty()) {
        const UInt32 member = m_open.back();
        m_open.erase(m_open.size() - 1);
        m_nodes[member].m_group = index;
        if (member == index)
            break;
    }
    return true;
}

// A link whose two ends share a group leads back to where it starts. Links of this package's areas
// are cut; those of other packages are only followed. The groups are not worked out again after a
// cut, so one loop may lose more than one link.
void LinkNestingCheck::CutGroups()
{
    for (UInt32 index = 0; index < m_nodes.size(); ++index) {
        const Node& node = m_nodes[index];
        if (!node.m_own)
            continue;
        Frame frame{index, 0, 0, 0};
        while (AreaLink* link = NextLink(node.m_area, frame)) {
            const UInt32 target = FindNode(link->GetArea());
            if (target == NO_NODE || m_nodes[target].m_group != node.m_group)
                continue;
            char text[160];
            std::snprintf(text, sizeof text,
                          "link loop cut: area 0x%08x shows 0x%08x, which shows it again through another package",
                          node.m_area->GetId().GetValue(), link->GetArea()->GetId().GetValue());
            Report(REPORT_LOOP, node.m_area, text);
            Cut(link);
        }
    }
}

// Walks depth first with its own stack, m_frames, so that a long chain of areas does not use up
// the call stack. False means that memory ran out.
bool LinkNestingCheck::Walk(Area* root)
{
    const UInt32 rootNode = AddNode(root, true);
    if (rootNode == NO_NODE || !m_frames.push_back(Frame{rootNode, 0, 0, 0}))
        return false;
    while (!m_frames.empty()) {
        Frame& frame = m_frames.back();
        // Copied because the erase below ends the frame it is read from.
        const UInt32 current = frame.m_node;
        AreaLink* link = NextLink(m_nodes[current].m_area, frame);
        if (!link) {
            m_frames.erase(m_frames.size() - 1);
            if (!Finish(current))
                return false;
            if (!m_frames.empty()) {
                // Passes the earliest area reached from below up to the parent, so that a whole
                // loop ends in one group.
                Node& parent = m_nodes[m_frames.back().m_node];
                parent.m_low = std::min(parent.m_low, m_nodes[current].m_low);
            }
            continue;
        }
        const bool own = m_nodes[current].m_own;
        Area* target = link->GetArea();
        const UInt32 targetNode = FindNode(target);
        if (targetNode == NO_NODE) {
            // An area counts as this package's own when the link that first reaches it names this
            // package; only the links of own areas may be cut.
            const UInt32 added = AddNode(target, link->GetPackage() == m_currentPackage);
            if (added == NO_NODE || !m_frames.push_back(Frame{added, 0, 0, 0}))
                return false;
            continue;
        }
        // A closed group shows nothing that comes back here.
        if (m_nodes[targetNode].m_group != NO_NODE)
            continue;
        // Another package's link back into the walk (or a link into a
        // group still open) closes a loop this package may lie on: the
        // groups tell which of its links to cut once the walk is over.
        if (m_nodes[targetNode].m_state != NODE_ON_PATH || !own) {
            // The target's index is the age of the area, so m_low ends as the earliest open area
            // that can be reached from here.
            m_nodes[current].m_low = std::min(m_nodes[current].m_low, targetNode);
            continue;
        }
        // An own link to an area still on the path closes a loop for certain and is cut at once.
        // With areas 0, 1 and 2 on the path and a link from 2 to 1, `first` goes from 2 to 1 and
        // the loop is 1, 2, 1.
        UInt32 first = m_frames.size() - 1;
        while (first > 0 && m_frames[first].m_node != targetNode)
            --first;
        ReportLoop(first, target);
        Cut(link);
    }
    return true;
}

// Works out how many elements one draw of each area walks, and cuts own links that would take an
// area past the budget. It needs the order and the groups left by Walk, after the loops are cut.
void LinkNestingCheck::Bound()
{
    UInt64 reached = 0;
    for (const Node& node : m_nodes)
        reached = SaturatedSum(reached, ElementsOf(node.m_area));
    // The budget grows with the number of elements found, so a larger set of areas may walk more
    // in all.
    const UInt64 budget = SaturatedProduct(reached, MAX_WALKED_PER_ELEMENT);
    const Node* deepest = nullptr;
    // The shown areas come first, so their costs are ready when an area that shows them is
    // reached. One that is not yet bounded lies on a loop outside this package's reach and is left
    // out below.
    for (UInt32 index : m_finished) {
        Node& node = m_nodes[index];
        UInt64 walked = 0;
        UInt32 depth = 0;
        for (UInt32 e = 0; e < node.m_area->GetElementCount(); ++e) {
            walked += 1;
            Element* element = node.m_area->GetElement(e);
            // The widget's links are all drawn; of the rich-text states only
            // one at a time (the current one, a copy or blend of keyframes'),
            // so the element costs its widget's links plus its dearest state.
            UInt64 widgetWalked = walked;
            UInt64 mostWalked = walked;
            UInt32 part = 0;
            UInt32 linkIndex = 0;
            UInt32 linkPart = 0;
            while (AreaLink* link = NextElementLink(element, part, linkIndex)) {
                // A change of part means a new state begins. On leaving the widget's links their
                // sum becomes the base, and each state starts from it again: an element with 10
                // for its links and states of 4 and 7 costs 1 + 10 + 7 = 18, not 22.
                if (part != linkPart) {
                    if (linkPart == 0)
                        widgetWalked = mostWalked = walked;
                    linkPart = part;
                    walked = widgetWalked;
                }
                const UInt32 target = link->GetArea() ? FindNode(link->GetArea()) : NO_NODE;
                // A link into another package's loop counts as its first
                // level only.
                if (target == NO_NODE || m_nodes[target].m_state != NODE_BOUNDED)
                    continue;
                const Node& shown = m_nodes[target];
                const UInt64 charged = SaturatedProduct(shown.m_walked, TimesDrawn(element, link));
                // Tested before the charge is added, so a link that is cut costs nothing and the
                // cheaper ones after it can still stay. An area of another package is charged but
                // keeps its links.
                if (node.m_own && SaturatedSum(walked, charged) > budget) {
                    char text[128];
                    std::snprintf(text, sizeof text, "link cut: area 0x%08x would walk over %llu elements",
                                  node.m_area->GetId().GetValue(), static_cast<unsigned long long>(budget));
                    Report(REPORT_BUDGET, node.m_area, text);
                    Cut(link);
                    continue;
                }
                walked = SaturatedSum(walked, charged);
                if (linkPart != 0 && walked > mostWalked)
                    mostWalked = walked;
                depth = shown.m_depth > depth ? shown.m_depth : depth;
            }
            // Takes the dearest state and not the one walked last.
            if (linkPart != 0)
                walked = mostWalked;
        }
        node.m_walked = walked;
        // An area that shows no other has depth 1, and each level above adds one.
        node.m_depth = depth + 1;
        node.m_state = NODE_BOUNDED;
        if (node.m_own && node.m_depth > m_deepest) {
            m_deepest = node.m_depth;
            deepest = &node;
        }
    }
    // Depth is only reported, and for the deepest own area alone; no link is cut for it.
    if (deepest && m_deepest > UInt32(Area::MAX_NESTING)) {
        char text[128];
        std::snprintf(text, sizeof text, "area 0x%08x nests %u deep: past %d levels nothing is walked",
                      deepest->m_area->GetId().GetValue(), m_deepest, Area::MAX_NESTING);
        KELST_ASSERT_AS(kLinksolvervisitorSource, false, text);
    }
}

// The order is fixed: every area is walked before the groups are cut, and the costs are worked out
// last on what is left. False means that memory ran out during a walk; loops cut until then stay
// cut, but neither the groups nor the budget have been dealt with.
bool LinkNestingCheck::Run()
{
    if (!m_currentPackage)
        return true;
    for (UInt32 i = 0; i < m_currentPackage->GetAreaCount(); ++i) {
        Area* area = m_currentPackage->GetArea(i);
        // An area already reached from an earlier one has its node and is not walked again.
        if (area && FindNode(area) == NO_NODE && !Walk(area)) {
            m_frames.clear();
            return false;
        }
    }
    CutGroups();
    Bound();
    // Indexed by ReportKind, so the order has to follow that of the kinds.
    static constexpr const char* kUnsaid[NB_REPORT_KINDS] = {"link loop cut", "link cut"};
    for (UInt32 kind = 0; kind < NB_REPORT_KINDS; ++kind)
        if (m_unsaid[kind] != 0) {
            char text[96];
            std::snprintf(text, sizeof text, "%s: %u more of this package's links", kUnsaid[kind], m_unsaid[kind]);
            KELST_ASSERT_AS(kLinksolvervisitorSource, false, text);
        }
    return true;
}

// The definition further down has internal linkage through this declaration, although it does not
// repeat `static`.
static void MarkReached(const Package* package, const Vector<Package*>& targets, Vector<bool>* reached);

// Answers true when memory runs out, so a caller is not told that a package is out of reach when
// that could not be found out.
bool PackageReaches(const Package* package, const Vector<Package*>& targets)
{
    Vector<bool> reached;
    if (!PackagesReached(package, targets, &reached))
        return true;
    for (bool one : reached)
        if (one)
            return true;
    return false;
}

// Gives one flag for each target, in the order of the targets. A null package reaches none. On
// false the list is either empty, when even the flags could not be reserved, or all true.
bool PackagesReached(const Package* package, const Vector<Package*>& targets, Vector<bool>* reached)
{
    reached->clear();
    if (!reached->reserve(targets.size()))
        return false;
    for (UInt32 i = 0; i < targets.size(); ++i)
        reached->push_back(false);
    if (!package)
        return true;
    try {
        MarkReached(package, targets, reached);
        return true;
    } catch (const std::bad_alloc&) {
        // The walk stopped half way, so a flag still false would prove nothing.
        for (bool& one : *reached)
            one = true;
        return false;
    }
}

// Follows links through the areas of every package they lead into, so targets reached indirectly
// are marked too. A failed push is thrown as bad_alloc, the form in which PackagesReached catches
// a lack of memory.
void MarkReached(const Package* package, const Vector<Package*>& targets, Vector<bool>* reached)
{
    // Keeps an area from being queued twice, which also ends the walk where links form a loop.
    Map<const Area*, bool> seen;
    Vector<Area*> pending;
    for (UInt32 i = 0; i < package->GetAreaCount(); ++i)
        if (Area* area = package->GetArea(i); area && seen.emplace(area, true).second && !pending.push_back(area))
            throw std::bad_alloc();
    while (!pending.empty()) {
        Area* area = pending[pending.size() - 1];
        pending.erase(pending.size() - 1);
        for (UInt32 e = 0; e < area->GetElementCount(); ++e) {
            Element* element = area->GetElement(e);
            UInt32 part = 0;
            UInt32 index = 0;
            while (AreaLink* link = NextElementLink(element, part, index)) {
                Area* shown = link->GetArea();
                if (!shown)
                    continue;
                // Marked before the area is looked up in `seen`, as a link may name a target
                // package while its area has been met through another link.
                for (UInt32 t = 0; t < targets.size(); ++t)
                    if (link->GetPackage() == targets[t])
                        (*reached)[t] = true;
                if (seen.emplace(shown, true).second && !pending.push_back(shown))
                    throw std::bad_alloc();
            }
        }
    }
}

// The figure is set by Bound, so it holds once Run has returned true. Zero is also the answer for
// an area the walk did not reach.
UInt64 LinkNestingCheck::GetWalkedElements(const Area* area) const
{
    const UInt32 node = FindNode(area);
    return node == NO_NODE ? 0 : m_nodes[node].m_walked;
}

}  // namespace kelst
