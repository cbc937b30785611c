#pragma once
// The host objects the menu library calls back: the render interface (the
// game draws the widgets itself, so only the transform push and pop do
// anything), the 8-level 2D transform stack, the font factory with the
// game's font classes, the assertion manager that hands the library's
// reports to the engine log, and the allocation hooks every library
// allocation goes through.
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/matrixstack.h"
#include "ExternLibs/kelst/Include/Common/kelst/render.h"
#include "trov/core/trov_types.h"

#include <memory>

// One transform: a 2x2 rotation, a scale and a translation in menu units.
struct GUI_st_Transform2D {
    f32 fR00, fR01, fR10, fR11;
    f32 fSx, fSy;
    f32 fTx, fTy;
};

class GUI_cl_MatrixStack : public kelst::MatrixStack {
public:
    static constexpr s32 C_lDepth = 8;

    // Entry 0 the identity, at the top.
    GUI_cl_MatrixStack();
    // The top as the library's matrix: rotation by scale, then translation.
    void GetTop(const kelst::Matrix** ppstTop) const override;
    // A ninth level is refused: the top stays where it is.
    void Push() override;
    // Nothing below level 0.
    void Pop() override;
    void Translate(f32 fX, f32 fY, f32 fZ) override;
    void Scale(f32 fX, f32 fY, f32 fZ) override;
    // Replaces the rotation (it does not compose), then translates by the
    // pivot.
    void Rotate(f32 fX, f32 fY, f32 fZ, f32 fDegrees) override;

    const GUI_st_Transform2D& stTop() const { return m_astEntries[m_lTop]; }
    s32 lTopIndex() const { return m_lTop; }

private:
    alignas(16) GUI_st_Transform2D m_astEntries[C_lDepth];
    s32 m_lTop = 0;
    mutable kelst::Matrix m_stTopMatrix{};
};

// Every slot draws nothing; a page's begin and end push and pop the
// transform stack.
class GUI_cl_Render : public kelst::Render {
public:
    void SetMaskMode(kelst::Int32) override {}
    void SetBlendMode(kelst::UInt8) override {}
    void SetTextureAddressing(kelst::UInt8, kelst::UInt8) override {}
    void Begin() override {}
    void End() override {}
    void BeginPage() override;
    void EndPage() override;
    void SetMaterial(kelst::Material*) override {}
    void EmitQuad() override {}
    void SetVertexPosition(kelst::UInt32, f32, f32, f32) override {}
    void SetVertexColor(kelst::UInt32, const kelst::UInt32*) override {}
    void SetVertexUV(kelst::UInt32, f32, f32) override {}
};

// The game's pixmap font; every live one is in the pixmap-font registry.
class GUI_cl_PixmapFont : public kelst::PixmapFont {
public:
    GUI_cl_PixmapFont();
    ~GUI_cl_PixmapFont() override;
    // During a synchronous load the library reads the file at once.
    // Otherwise the font takes its name and asks the loader for the file's
    // key; the pixmap-font loader callback reads it when it arrives. False
    // when the loader refuses the key or the key names an entry of another
    // type (its callback would take the request for its own caller data).
    bool Load(const kelst::FileKey* poFileKey, const char* szName, kelst::Package* poPackage) override;
    // One quad per glyph (two when bold) into the batch of its page, and
    // the underline in batch 0, during the menus' frame.
    void DrawString(const kelst::UInt16* pwText, kelst::Int32 lX, kelst::Int32 lY, const kelst::FontDrawStyle& stStyle,
                    kelst::Float32 fSpaceExtra, kelst::UInt32 ulCount) override;
};

// What a pixmap font's queued load hands the loader callback. The menu layer
// keeps each in a list of its own and gives the loader only its ticket: the
// loader ends some requests without the callback (a failed read, an entry it
// already holds), and a late callback must find nothing of a font that went.
struct GUI_st_FontRequest {
    GUI_cl_PixmapFont* m_poFont;
    u32 m_ulZero;  // 0 and 1 (below): the request's fixed words; the loader callback reads neither
    char m_szShortName[10];
    kelst::Package* m_poPackage;
    u32 m_ulOne;
    u32 m_ulKey;
    kelst::String m_oName;
    u32 m_ulTicket;
};

// The pending request whose ticket the loader hands back, taken out of the
// list; null when none is listed under it any more (the request ended, its
// font went, or the menus closed since).
std::unique_ptr<GUI_st_FontRequest> GUI_fn_poTakeFontRequest(const void* pData);
// A departing package is forgotten by the requests that name it: the font,
// which another package may share, is still read, without the package.
void GUI_fn_vForgetFontRequestsOf(const kelst::Package* poPackage);
// The menus' close: every pending request goes.
void GUI_fn_vFreeFontRequests();
u32 GUI_fn_ulFontRequestCount();

// A font the game would draw itself; it draws and measures nothing.
class GUI_cl_ExternalFont : public kelst::ExternalFont {};

// Pixmap and External fonts; any other type is null.
class GUI_cl_FontFactory : public kelst::FontFactory {
public:
    kelst::Font* CreateFont(const kelst::FontType& stType) override;
};

// Whether the font is a live game pixmap font.
bool GUI_fn_bIsPixmapFontRegistered(const kelst::Font* poFont);
u32 GUI_fn_ulPixmapFontCount();

// The library's assertions, which its default manager drops, go to the
// engine log as warnings; the last one is kept so that a refused package
// can say what the library last found wrong.
class GUI_cl_AssertManager : public kelst::AssertManager {
public:
    kelst::Int32 Assert(const char* szExpression, const char* szFile, kelst::Int32 lLine) override;
    // "<expression> (<file>:<line>)", or empty when nothing was reported
    // since the last vForget.
    const char* szLast() const { return m_szLast; }
    void vForget() { m_szLast[0] = 0; }

private:
    char m_szLast[256] = {};
};

// What a package load's result means, in words: "damaged", "wrong version",
// "wrong byte order", "wrong kind" and so on.
const char* GUI_fn_szPackageResult(kelst::Int32 lResult);

// The library's allocation hooks: the C heap; the tag is not used, a null
// block is ignored. The number of blocks they hold tells a leak.
void* GUI_fn_pKelstAlloc(kelst::UInt32 ulSize, kelst::UInt32 ulTag);
void GUI_fn_vKelstFree(void* pBlock);
s32 GUI_fn_lKelstBlockCount();
