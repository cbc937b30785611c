// The base of walks over a package's widgets: each kind of area hands itself
// to the visit of the kind it derives from, so a walk names only what it needs.
#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"

namespace kelst {

namespace {
constexpr const char* kWidgetvisitorSource = "widgetvisitor";
}

// A null package trips the assert, and the check after it then ends the visit before the loop
// reads the pointer.
void WidgetVisitor::VisitPackage(Package* package)
{
    KELST_ASSERT(kWidgetvisitorSource, package != 0);
    if (!package)
        return;
    for (UInt32 i = 0; i < package->GetAreaCount(); ++i)
        package->GetArea(i)->Accept(*this);
}

void WidgetVisitor::VisitArea(Area* area)
{
    KELST_ASSERT(kWidgetvisitorSource, area != 0);
    if (!area)
        return;
    // The count is read again on each pass, so an Accept that changes the element list also
    // changes how far this loop runs.
    for (UInt32 i = 0; i < area->GetElementCount(); ++i)
        area->GetElement(i)->Accept(*this);
}

// The caller passes its own source name, so a failed assert reports that walk instead of this
// helper.
void WidgetVisitor::VisitWidgetAndKeyframes(Element* element, const char* source)
{
    KELST_ASSERT(source, element);
    if (!element)
        return;
    // An element may have no widget; its keyframes are still visited, after the widget when there
    // is one.
    if (Widget* widget = element->GetWidget())
        widget->Accept(*this);
    for (UInt32 i = 0; i < element->GetKeyframeCount(); ++i)
        element->GetKeyframe(i)->Accept(*this);
}

void WidgetVisitor::VisitPage(Page* page) { VisitArea(page); }
void WidgetVisitor::VisitButton(Button* button) { VisitArea(button); }
// Goes through VisitButton rather than straight to VisitArea, so a walk that handles buttons gets
// check boxes too.
void WidgetVisitor::VisitCheckBox(CheckBox* checkBox) { VisitButton(checkBox); }
void WidgetVisitor::VisitCursor(Cursor* cursor) { VisitArea(cursor); }
void WidgetVisitor::VisitPageFocusable(PageFocusable* focusable) { VisitFocusable(focusable); }
void WidgetVisitor::VisitCheckable(Checkable* focusable) { VisitFocusable(focusable); }
void WidgetVisitor::VisitRadioable(Radioable* focusable) { VisitCheckable(focusable); }

void WidgetVisitor::VisitAutonomousAreaInstance(AutonomousAreaInstance* instance) { VisitAreaInstance(instance); }
void WidgetVisitor::VisitButtonInstance(ButtonInstance* instance) { VisitAutonomousAreaInstance(instance); }
void WidgetVisitor::VisitCheckBoxInstance(CheckBoxInstance* instance) { VisitButtonInstance(instance); }
// The longest chain here: radio button, check box, button, autonomous area, then
// VisitAreaInstance, four hand-offs in all. An override along it that doesn't call its base
// version cuts off the later steps.
void WidgetVisitor::VisitRadioButtonInstance(RadioButtonInstance* instance) { VisitCheckBoxInstance(instance); }
void WidgetVisitor::VisitPageInstance(PageInstance* instance) { VisitAutonomousAreaInstance(instance); }

}  // namespace kelst
