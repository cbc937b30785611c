#pragma once
// The passes that finish a package after its body is read: the walk over a
// package's areas and elements they share (WidgetVisitor), the link solver
// that turns area links into pointers and checks materials and font
// families against the loaded packages, the check that cuts links to a kind
// of area their owner does not show, and the solver of page instances'
// element references once duplication has placed their pages. Each counts
// what it could not solve or had to cut.
#include <initializer_list>

#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/vector.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

namespace kelst {

class AreaLink;

class WidgetVisitor : public Visitor {
public:
    // Every area of the package, in order.
    void VisitPackage(Package* package) override;
    // Every element of the area, in order.
    void VisitArea(Area* area) override;
    void VisitPage(Page* page) override;
    void VisitButton(Button* button) override;
    void VisitCheckBox(CheckBox* checkBox) override;
    void VisitCursor(Cursor* cursor) override;
    void VisitPageFocusable(PageFocusable* focusable) override;
    void VisitCheckable(Checkable* focusable) override;
    void VisitRadioable(Radioable* focusable) override;
    void VisitAutonomousAreaInstance(AutonomousAreaInstance* instance) override;
    void VisitButtonInstance(ButtonInstance* instance) override;
    void VisitCheckBoxInstance(CheckBoxInstance* instance) override;
    void VisitRadioButtonInstance(RadioButtonInstance* instance) override;
    void VisitPageInstance(PageInstance* instance) override;

protected:
    // The element's widget, then its keyframes, accept the visitor;
    // reports "element" (from `source`) without one.
    void VisitWidgetAndKeyframes(Element* element, const char* source);
};

class LinkSolverVisitor : public WidgetVisitor {
public:
    // Reports "currentPackage" without one; neither is owned.
    LinkSolverVisitor(Package* currentPackage, const PackageBank& packageBank);

    Int32 GetUnresolvedLinksCount() const { return m_unresolvedLinks; }
    // Points the link at the area its tags name (counting it when it cannot)
    // and deletes the tags.
    virtual void SolveLink(AreaLink* areaLink);

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitKeyframe(Keyframe* keyframe) override;
    void VisitActionEventHandler(ActionEventHandler* handler) override;
    void VisitActionArea(ActionArea* action) override;
    void VisitActionGotoFrame(ActionGotoFrame* action) override;
    void VisitActionContinue(ActionContinue* action) override;
    void VisitActionStop(ActionStop* action) override;
    void VisitActionPushPage(ActionPushPage* action) override;
    void VisitAreaInstance(AreaInstance* instance) override;
    void VisitListBox(ListBox* listBox) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitSlider(Slider* slider) override;
    void VisitImage(Image* image) override;
    void VisitText(Text* text) override;
    void VisitRichText(RichText* richText) override;
    void VisitRichTextState(RichTextState* state) override;
    void VisitFontTextCommand(FontTextCommand* command) override;
    void VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command) override;

protected:
    void CountUnresolved() { ++m_unresolvedLinks; }
    const PackageBank& GetPackageBank() const { return m_packageBank; }
    // The name a material cut by CheckMaterial keeps for a later load of its
    // package; none here.
    virtual KeptNamePtr KeepMaterialName(const Material*) { return nullptr; }
    // The same for a font family cut by CheckFontFamily.
    virtual KeptNamePtr KeepFontFamilyName(const FontFamily*) { return nullptr; }

private:
    // Null (and counted) when no loaded package holds it; `kept` then
    // receives KeepMaterialName's answer.
    void CheckMaterial(Material*& material, KeptNamePtr& kept);
    // The same, `kept` receiving KeepFontFamilyName's answer; answers
    // whether it was cut.
    bool CheckFontFamily(FontFamily*& fontFamily, KeptNamePtr& kept);

    Package* m_currentPackage;
    const PackageBank& m_packageBank;
    Int32 m_unresolvedLinks = 0;
};

// What an owner is about to free: a package leaving the bank (its areas,
// its fonts, everything it holds) and/or single areas leaving a package (a
// copy removed by its maker's unload or by a list's clear).
class Departure {
public:
    // Nothing yet, or a whole package with every area it holds now.
    explicit Departure(const Package* package = nullptr);
    // The area goes too. False when memory ran out: the area is then
    // looked for one by one, so nothing is missed, only slower.
    bool AddArea(const Area* area);
    // Each of `areas` (sorted by address, none twice) goes too, merged in
    // one pass. False when memory ran out: none of them was added then.
    bool AddSortedAreas(const Vector<const Area*>& areas);

    const Package* GetPackage() const { return m_package; }
    bool IsEmpty() const { return !m_package && m_areas.empty() && m_unsorted.empty() && !m_single; }
    bool HoldsArea(const Area* area) const;
    // An element of an area it holds.
    bool HoldsElement(const Element* element) const;
    // A font the package deletes, or one of the font server's that no
    // package of the bank holds a reference to any more.
    bool HoldsFont(const Font* font, const PackageBank& remaining) const;

private:
    const Package* m_package;
    // Sorted by address.
    Vector<const Area*> m_areas;
    // Those that found no room in m_areas.
    Vector<const Area*> m_unsorted;
    // The one area that found no room in either.
    const Area* m_single = nullptr;
    bool m_lost = false;
};

// While one is alive, nothing may take a new hold of what its departure
// holds: a page stack refuses to push such a page (a page told of the
// departure may try, through an action, onto any stack). Alive from before
// the holders are told until the memory is freed; they nest.
class DepartureInForce {
public:
    explicit DepartureInForce(const Departure& departure);
    ~DepartureInForce();
    DepartureInForce(const DepartureInForce&) = delete;
    DepartureInForce& operator=(const DepartureInForce&) = delete;

    // Whether a departure in force holds the area.
    static bool Holds(const Area* area);

private:
    const Departure& m_departure;
    DepartureInForce* m_outer;
    static DepartureInForce* s_innermost;
};

// The one way a reference into freed memory is let go: run over every
// package of `bank` (the departing package already out of it) before the
// memory is freed, it lets go of everything they hold into what departs and
// answers how many references it cut:
// - area links (widgets', list items' copies, rich texts' area commands,
//   actions'): detached, their tags keeping the names so that a later load
//   of the file solves them again; a registration for a copy is dropped;
// - page instances' element references through a cut link: dropped;
// - pages' cursors: one of the departing package keeps its place by name
//   (found again at the file's next load), a copy's place is taken off
//   (one the departing package holds too);
// - page stacks' entries of departing pages (a copy of a page, or any page
//   of a package the library engine unloads): taken off (PageStack);
// - font families' fonts and edit boxes' measuring fonts: dropped;
// - materials and font families no package left holds: dropped as at a load;
// - last, the host's own holders: through its departure hook
//   (SetDepartureHook).
Int32 ReleaseHoldersOf(const PackageBank& bank, const Departure& departure);

// What the host keeps of the library's areas, elements and pages past a
// call lets go here, at the same door and while what departs is still
// whole: a copy may go while its package stays, so a host that drops
// things only at a package's unload would keep them past their memory.
using DepartureHook = void (*)(const Departure& departure);
// Null: none. Answers the hook it replaces.
DepartureHook SetDepartureHook(DepartureHook hook);

// The visitor behind ReleaseHoldersOf, run over one package.
class UnloadLinkCutVisitor : public LinkSolverVisitor {
public:
    UnloadLinkCutVisitor(Package* currentPackage, const PackageBank& packageBank, const Departure& departure);

    void SolveLink(AreaLink* areaLink) override;
    void VisitPackage(Package* package) override;
    void VisitPage(Page* page) override;
    void VisitListBox(ListBox* listBox) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitPageInstance(PageInstance* instance) override;

protected:
    // A material of the departing package keeps its identifier and the
    // package's file.
    KeptNamePtr KeepMaterialName(const Material* material) override;
    // A family of the departing package keeps its name and the file.
    KeptNamePtr KeepFontFamilyName(const FontFamily* fontFamily) override;

private:
    bool Departs(const AreaLink* areaLink) const;

    const Departure& m_departure;
};

// Run over every package already in the bank when another is loaded: the
// links an unload detached that name the new package are solved again, and
// so are the materials of images and area instances and the fonts of font
// families, and the font families of texts and of rich texts' font
// commands, that kept their names (the name stays kept when the new load
// holds no such material, font or family).
class RelinkVisitor : public LinkSolverVisitor {
public:
    RelinkVisitor(Package* currentPackage, const PackageBank& packageBank, Package* loaded);

    // Area links solved again.
    Int32 GetRelinkedCount() const { return m_relinked; }
    // Materials and fonts found again.
    Int32 GetRegainedCount() const { return m_regained; }
    void SolveLink(AreaLink* areaLink) override;
    void VisitPackage(Package* package) override;
    // Kept cursor places of the loaded file take its cursors back.
    void VisitPage(Page* page) override;
    void VisitAreaInstance(AreaInstance* instance) override;
    void VisitImage(Image* image) override;
    void VisitText(Text* text) override;
    void VisitFontTextCommand(FontTextCommand* command) override;

private:
    void Regain(Material*& material, KeptNamePtr& kept);
    void Regain(FontFamily*& fontFamily, KeptNamePtr& kept);

    Package* m_loaded;
    Int32 m_relinked = 0;
    Int32 m_regained = 0;
};

class InvalidLinkSolverVisitor : public WidgetVisitor {
public:
    Int32 GetInvalidLinksCount() const { return m_invalidLinks; }
    // Cuts (and counts) a link to an area of a kind not accepted now.
    void CheckLink(AreaLink* areaLink);

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitAreaInstance(AreaInstance* instance) override;
    void VisitButtonInstance(ButtonInstance* instance) override;
    void VisitCheckBoxInstance(CheckBoxInstance* instance) override;
    void VisitPageInstance(PageInstance* instance) override;
    void VisitListBox(ListBox* listBox) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitSlider(Slider* slider) override;

private:
    void Accept(std::initializer_list<AreaType::Enum> kinds);

    bool m_accepted[AreaType::GetNbTypes()] = {};
    Int32 m_invalidLinks = 0;
};

// Follows the solved links of the package's widgets (instances, list
// boxes, edit boxes, sliders, and the area commands of rich-text states, in
// the current state and in every keyframe's) from area to area, into other
// packages too,
// before any copy is made. A link that closes a loop is cut, reported with
// the identifiers of the areas on the loop; then, areas shown inside others
// first, a link is cut (and reported) when it would make one walk of its
// owner's area, through every link below it, visit more than
// MAX_WALKED_PER_ELEMENT times as many elements as all the areas reached
// hold (a list box's item area is walked once for each row it may show, and
// those rows bring nothing to the budget). So what one page draws per
// frame grows with the packages, never exponentially with their nesting.
// Areas that nest deeper than
// Area::MAX_NESTING are reported once and kept: the walks stop there. Only
// links of the package's own areas are cut: a loop closed by another
// package's link (one a re-solve made whole again) is cut at every link of
// this package's that lies on a loop, so nothing it shows comes back to it.
// Cuts of one kind are told once for each area whose link they cut, for
// MAX_REPORTS areas at most; what is not told one by one is counted in one
// line at the end.
class LinkNestingCheck {
public:
    static constexpr UInt32 MAX_WALKED_PER_ELEMENT = 64;
    static constexpr UInt32 MAX_REPORTS = 64;

    // Reports "currentPackage" without one; not owned.
    explicit LinkNestingCheck(Package* currentPackage);

    // False when memory ran out on the way: what was cut stays cut.
    bool Run();
    Int32 GetCutLinksCount() const { return m_cutLinks; }
    // The elements one walk of the area visits once the cuts are made, its
    // own included; 0 for an area the check did not reach.
    UInt64 GetWalkedElements(const Area* area) const;
    // The most levels of areas below one another, counting the outermost.
    UInt32 GetDeepestNesting() const { return m_deepest; }

private:
    enum : UInt8 { NODE_ON_PATH = 1, NODE_DONE = 2, NODE_BOUNDED = 3 };
    static constexpr UInt32 NO_NODE = 0xFFFFFFFFu;

    struct Node {
        Area* m_area;
        UInt64 m_walked;
        UInt32 m_depth;
        UInt8 m_state;
        // An area of the package being checked: only its links are cut.
        bool m_own;
        // The first node found of those this one reaches that are still
        // open, and the group of areas that all reach one another (the
        // node that opened it; NO_NODE while open).
        UInt32 m_low;
        UInt32 m_group;
    };
    enum ReportKind : UInt32 { REPORT_LOOP, REPORT_BUDGET, NB_REPORT_KINDS };
    // Where the walk stands in an area: the element and that element's
    // next link (the part of the element it lies in, the index there).
    struct Frame {
        UInt32 m_node;
        UInt32 m_element;
        UInt32 m_part;
        UInt32 m_link;
    };

    UInt32 FindNode(const Area* area) const;
    UInt32 AddNode(Area* area, bool own);
    bool Walk(Area* root);
    // The next link with an area from where the frame stands, or null.
    static AreaLink* NextLink(const Area* area, Frame& frame);
    void ReportLoop(UInt32 firstFrame, const Area* closing);
    // Says the text of a cut of the area's link unless one of its kind was
    // said for the area just before, or MAX_REPORTS of its kind were; Run
    // tells how many were not.
    void Report(ReportKind kind, const Area* area, const char* text);
    // The node's walk ended: its group is closed when it opened one.
    bool Finish(UInt32 node);
    // Cuts the package's links that stay inside a group: each lies on a
    // loop that another package's link closes.
    void CutGroups();
    void Bound();
    void Cut(AreaLink* areaLink);

    Package* m_currentPackage;
    Vector<Node> m_nodes;
    // Open addressing over the nodes by area; a power of two long.
    Vector<UInt32> m_slots;
    Vector<Frame> m_frames;
    // The nodes as the walk finished them: every area after those it shows.
    Vector<UInt32> m_finished;
    // The nodes whose group is still open, in the order found.
    Vector<UInt32> m_open;
    UInt32 m_said[NB_REPORT_KINDS] = {};
    UInt32 m_unsaid[NB_REPORT_KINDS] = {};
    const Area* m_lastSaid[NB_REPORT_KINDS] = {};
    Int32 m_cutLinks = 0;
    UInt32 m_deepest = 0;
};

// Whether a walk from the package's areas through every link a page can
// draw through (those the check above follows) reaches an area of one of
// the packages. Memory running out answers true: the caller checks the
// package rather than leave it unchecked.
bool PackageReaches(const Package* package, const Vector<Package*>& targets);
// The same walk, telling for each of the packages whether it is reached
// (`reached` as long as `targets`). False when memory ran out: all are
// then said reached, or `reached` is left empty when it could not be made.
bool PackagesReached(const Package* package, const Vector<Package*>& targets, Vector<bool>* reached);

class PostDuplicationLinkSolverVisitor : public WidgetVisitor {
public:
    // Reports "currentPackage" without one.
    explicit PostDuplicationLinkSolverVisitor(Package* currentPackage);

    Int32 GetUnresolvedLinksCount() const { return m_unresolvedLinks; }

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitPageInstance(PageInstance* instance) override;

private:
    Int32 m_unresolvedLinks = 0;
};

}  // namespace kelst
