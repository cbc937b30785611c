#pragma once
// The passes that finish a package after its body is read: the walk over a
// package's areas and elements they share (WidgetVisitor), the link solver
// that turns area links into pointers and checks materials and font
// families against the loaded packages, the check that cuts links to a kind
// of area their owner does not show, and the solver of page instances'
// element references once duplication has placed their pages. Each counts
// what it could not solve or had to cut.
#include <initializer_list>

#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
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
    void SolveLink(AreaLink* areaLink);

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

private:
    // Null (and counted) when no loaded package holds it.
    void CheckMaterial(Material*& material);
    // The same; answers whether it was cut.
    bool CheckFontFamily(FontFamily*& fontFamily);

    Package* m_currentPackage;
    const PackageBank& m_packageBank;
    Int32 m_unresolvedLinks = 0;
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

class PostDuplicationLinkSolverVisitor : public WidgetVisitor {
public:
    // Reports "currentPackage" without one.
    explicit PostDuplicationLinkSolverVisitor(Package* currentPackage);

    Int32 GetUnresolvedLinksCount() const { return m_unresolvedLinks; }

    void VisitElement(Element* element) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitPageInstance(PageInstance* instance) override;

private:
    Package* m_currentPackage;
    Int32 m_unresolvedLinks = 0;
};

}  // namespace kelst
