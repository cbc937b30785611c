#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filekey.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {
constexpr const char* kSource = "linksolvervisitor";
}

LinkSolverVisitor::LinkSolverVisitor(Package* currentPackage, const PackageBank& packageBank)
    : m_currentPackage(currentPackage), m_packageBank(packageBank)
{
    KELST_ASSERT(kSource, currentPackage);
}

void LinkSolverVisitor::SolveLink(AreaLink* areaLink)
{
    KELST_ASSERT(kSource, areaLink && areaLink->GetLinkTags());
    if (!areaLink || !areaLink->GetLinkTags())
        return;
    const AreaLinkTags* tags = areaLink->GetLinkTags();
    const FileKey* fileName = tags->GetPackageFileName();
    const String name = fileName ? fileName->GetName() : String();
    // An empty name leads nowhere: the owner's record carried no link.
    Package* package = nullptr;
    if (!name.empty()) {
        const FileKey* currentFile = m_currentPackage ? m_currentPackage->GetFileName() : nullptr;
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
    areaLink->SetTarget(package, area);
    areaLink->DeleteLinkTags();
}

void LinkSolverVisitor::CheckMaterial(Material*& material)
{
    if (material && !FindPackageOfMaterial(m_packageBank, m_currentPackage, material)) {
        material = nullptr;
        ++m_unresolvedLinks;
    }
}

bool LinkSolverVisitor::CheckFontFamily(FontFamily*& fontFamily)
{
    if (!fontFamily || FindPackageOfFontFamily(m_packageBank, m_currentPackage, fontFamily))
        return false;
    fontFamily = nullptr;
    ++m_unresolvedLinks;
    return true;
}

void LinkSolverVisitor::VisitElement(Element* element)
{
    VisitWidgetAndKeyframes(element, kSource);
}

void LinkSolverVisitor::VisitFocusable(Focusable* focusable)
{
    for (UInt32 i = 0; i < focusable->GetEventHandlerCount(); ++i)
        focusable->GetEventHandler(Int32(i))->Accept(*this);
    VisitElement(focusable);
}

void LinkSolverVisitor::VisitKeyframe(Keyframe* keyframe)
{
    KELST_ASSERT(kSource, keyframe);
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
    KELST_ASSERT(kSource, action != 0);
    if (action)
        SolveLink(&action->GetAreaLink());
}

void LinkSolverVisitor::VisitActionGotoFrame(ActionGotoFrame* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionContinue(ActionContinue* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionStop(ActionStop* action) { VisitActionArea(action); }
void LinkSolverVisitor::VisitActionPushPage(ActionPushPage* action) { VisitActionArea(action); }

void LinkSolverVisitor::VisitAreaInstance(AreaInstance* instance)
{
    SolveLink(&instance->GetAreaLink());
    CheckMaterial(instance->m_material);
}

void LinkSolverVisitor::VisitListBox(ListBox* listBox)
{
    for (Int32 i = 0; i < ListBox::NB_LINKS; ++i)
        SolveLink(&listBox->GetAreaLink(i));
}

void LinkSolverVisitor::VisitEditBox(EditBox* editBox)
{
    SolveLink(&editBox->GetAreaLink(EditBox::FIELD_LINK));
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
    KELST_ASSERT(kSource, image);
    if (image)
        CheckMaterial(image->GetProperties().m_material);
}

void LinkSolverVisitor::VisitText(Text* text)
{
    KELST_ASSERT(kSource, text);
    if (text && CheckFontFamily(text->m_fontFamily))
        for (Int16& value : text->m_fontValues)
            value = -1;
}

void LinkSolverVisitor::VisitRichText(RichText* richText)
{
    KELST_ASSERT(kSource, richText);
    if (!richText)
        return;
    KELST_ASSERT_AS(kSource, richText->GetCurrentState() != 0, "m_state != 0");
    if (State* state = richText->GetCurrentState())
        state->Accept(*this);
}

void LinkSolverVisitor::VisitRichTextState(RichTextState* state)
{
    KELST_ASSERT(kSource, state);
    if (!state)
        return;
    for (UInt32 i = 0; i < state->GetCommandCount(); ++i)
        state->GetCommand(i)->Accept(*this);
}

void LinkSolverVisitor::VisitFontTextCommand(FontTextCommand* command)
{
    KELST_ASSERT(kSource, command);
    if (command)
        CheckFontFamily(command->m_fontFamily);
}

void LinkSolverVisitor::VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command)
{
    SolveLink(&command->GetAreaLink());
}

}  // namespace kelst
