// The defaults of the interfaces the host implements for the library.
#include "ExternLibs/kelst/Include/Common/kelst/keymapper.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"

namespace kelst {

// Defaulted here and not in the class, so the destructor is compiled once in the library and a
// derived host class links to it.
Render::~Render() = default;
// These empty bodies make the begin and end calls optional: a renderer overrides just the ones it
// needs.
void Render::BeginPageStack() {}
void Render::EndPageStack() {}
void Render::BeginPage() {}
void Render::EndPage() {}
void Render::BeginWidget(const WidgetType*) {}

MatrixStack::~MatrixStack() = default;

KeyMapper::~KeyMapper() = default;

// The defaults do nothing and answer false, so a host overrides only the notifications it uses.
bool PageHandler::OnActivated(Page*) { return false; }
bool PageHandler::OnDeactivated(Page*) { return false; }
bool PageHandler::OnCovered(Page*, Page*) { return false; }
bool PageHandler::OnUncovered(Page*, Page*) { return false; }
bool PageHandler::OnUpdate(Page*, UInt32) { return false; }
bool PageHandler::OnBeforeDraw(Page*) { return false; }
bool PageHandler::OnAfterDraw(Page*) { return false; }
bool PageHandler::OnKeyDown(Page*, const KeyEvent*) { return false; }
bool PageHandler::OnKeyUp(Page*, const KeyEvent*) { return false; }
bool PageHandler::OnMouseDown(Page*, const MouseEvent*) { return false; }
bool PageHandler::OnMouseUp(Page*, const MouseEvent*) { return false; }
// Receives the whole MouseEvent, unlike EventHandler::OnMouseDblClick, which gets a plain UInt32.
bool PageHandler::OnMouseDblClick(Page*, const MouseEvent*) { return false; }
bool PageHandler::OnMouseMove(Page*, const MouseEvent*) { return false; }
bool PageHandler::OnMouseEnter(Page*) { return false; }
bool PageHandler::OnMouseLeave(Page*) { return false; }

}  // namespace kelst
