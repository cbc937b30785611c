#pragma once
// The game's menu object: the library engine with two more display stacks
// and three input stacks, the packages it loaded by big-file key, the
// drawing settings scripts change, and the host objects the library calls
// back. There is one, from the graphics start-up to the graphics close.
//
// Packages arrive three ways: with a world (its preload list, read one
// after another through the loader), on request, or at once when a script
// names one its world did not list. The loader callbacks of the menu types
// build them from the bytes of their big-file entries.
#include "ExternLibs/kelst/Include/Common/kelst/engine.h"
#include "ExternLibs/kelst/Include/Common/kelst/handler.h"
#include "ExternLibs/kelst/Include/Common/kelst/pagehandler.h"
#include "engine/foundation/big_key_manager.h"
#include "engine/graphicdxkit/guinterface/gui_factories.h"
#include "engine/graphicdxkit/guinterface/gui_host.h"
#include "engine/graphicdxkit/guinterface/gui_keymapper.h"
#include "engine/graphicdxkit/guinterface/gui_package_list.h"

class GUI_cl_MenuEngine : public kelst::Engine {
public:
    static constexpr u32 C_ulDisplayStackCount = 3;
    static constexpr u32 C_ulInputStackCount = 3;
    static constexpr s32 C_lReferenceWidth = 1280;
    static constexpr u16 C_uwShakeAmplitude = 2;

    // Makes the creator factories, the interpolation tables, the font server
    // and installs the host objects as the library's singletons.
    GUI_cl_MenuEngine();
    // Closes every page, then takes every host object back.
    ~GUI_cl_MenuEngine() override;
    GUI_cl_MenuEngine(const GUI_cl_MenuEngine&) = delete;
    GUI_cl_MenuEngine& operator=(const GUI_cl_MenuEngine&) = delete;

    // The package of the key, listed under its index; -1 when the library
    // cannot load it or 63 packages are listed. A key no world preloaded is
    // read at once, every pending load finished before and after. A refusal
    // is logged once as an error with the key, the result in words and the
    // library's last report.
    s32 lLoadPackageByKey(BIG_Key ulKey, bool bPreloaded);
    // Only a listed package is unloaded (its entries go with it).
    void UnloadPackage(kelst::Package*& poPackage) override;
    // Empties every stack, and with bUnload unloads every package.
    s32 lCloseAll(bool bUnload);

    // Display stack 0 is the library's main stack.
    kelst::PageStack* poGetDisplayStack(u32 ulStack);
    kelst::PageStack* poGetInputStack(u32 ulStack);
    GUI_cl_PackageList& roGetPackages() { return m_oPackages; }
    const GUI_cl_PackageList& roGetPackages() const { return m_oPackages; }
    // Width then height, written by the renderer before the menus draw.
    u16* puwGetScreenSize() { return m_auwScreenSize; }

    s32 m_lShakeX = 0;
    s32 m_lShakeY = 0;
    s32 m_lScreenOffsetX = 0;
    s32 m_lSecondOffset = 0;
    s32 m_lReferenceWidth = C_lReferenceWidth;
    u8 m_bShakeOn = 0;
    u16 m_uwShakeAmplitude = C_uwShakeAmplitude;
    u8 m_bDoNotDraw = 0;

    // The event recorders scripts attach, made at first use; this is the
    // reference that keeps each while no page holds it.
    kelst::RefPtr<kelst::EventHandler> m_poEventRecorder;
    kelst::RefPtr<kelst::DrawHandler> m_poDrawRecorder;
    kelst::RefPtr<kelst::PageHandler> m_poPageRecorder;

private:
    kelst::PageStack m_aoDisplayStacks[C_ulDisplayStackCount - 1] = {{true, true}, {true, true}};
    kelst::PageStack m_aoInputStacks[C_ulInputStackCount] = {{true, true}, {true, true}, {true, true}};
    GUI_cl_PackageList m_oPackages;
    u16 m_auwScreenSize[2] = {0, 0};

    GUI_cl_AssertManager m_oAssertManager;
    GUI_cl_FileFactory m_oFileFactory;
    GUI_cl_Render m_oRender;
    GUI_cl_MatrixStack m_oMatrixStack;
    GUI_KeymapperKOVA m_oKeyMapper;
};

// The menu object, null outside the graphics' life.
GUI_cl_MenuEngine* GUI_fn_poGetMenuEngine();

// The package part of an element reference (index << 26) for the key,
// loading the package first when it is not listed; a failed load gives
// GUI_C_ulFailedPackageRef.
u32 GUI_fn_ulGetPackageRef(BIG_Key ulKey, bool bPreloaded);
kelst::Package* GUI_fn_poGetPackageOfId(u32 ulRef);

// An asynchronous load of the key, unless it is listed.
void GUI_fn_vRequestPackage(BIG_Key ulKey);
// The keys one after another through the loader, from the first one not
// listed; each completion requests the next.
void GUI_fn_vPreloadPackages(u32 ulCount, const BIG_Key* pulKeys);

// The loader callbacks of the menu package types and of the pixmap fonts.
void* GUI_fn_pLoadPackageCallback(s32 lIndex, void* pData, u32, u32);
void* GUI_fn_pLoadFontCallback(s32 lIndex, void* pData, u32, u32);
