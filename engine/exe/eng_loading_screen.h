#pragma once
// The loading screen: while start-up finishes, a thread of its own keeps a
// small animation of eight built-in 64 x 64 images on screen, centred
// horizontally at 80 % of the screen height, redrawn about every 16 ms.
#include <atomic>

#include "trov/core/trov_thread.h"
#include "trov/core/trov_types.h"

struct TEX_st_Texture;

constexpr u32 ENG_C_ulLoadingImageCount = 8;
constexpr u32 ENG_C_ulLoadingImageSide = 64;
// An 18-byte TGA header, then 64 x 64 grey pixels.
constexpr u32 ENG_C_ulLoadingTgaSize = 18 + ENG_C_ulLoadingImageSide * ENG_C_ulLoadingImageSide;
constexpr f64 ENG_C_dLoadingImagePeriod = 0.5;  // seconds per image
constexpr u32 ENG_C_ulLoadingFrameSleep = 16;   // milliseconds between frames
// Texture flag the loading images carry.
constexpr u32 ENG_C_ulLoadingTextureFlag = 0x2;

// What the loading thread reaches outside itself: time, sleep, the screen,
// the loading frame and the image textures. The engine's own are the frame
// clock's counter and the graphics layer; tests put in their own.
struct ENG_st_LoadingScreenSeam {
    s64 (*m_pfnReadCounter)();
    f64 (*m_pfnSecondsPerTick)();
    void (*m_pfnSleep)(u32 ulMilliseconds);
    bool (*m_pfnGetScreenSize)(u32* pulWidth, u32* pulHeight);
    void (*m_pfnDrawLoadingFrame)(TEX_st_Texture* pstTexture, f32 fX, f32 fY);
    // One texture made from a built-in TGA (with its reference), or null.
    TEX_st_Texture* (*m_pfnTextureFromTga)(const u8* pTga, u32 ulSize);
    void (*m_pfnReleaseTexture)(TEX_st_Texture* pstTexture);
};

// Replaces the services of loading screens started from now on; null
// restores the engine's own.
void ENG_fn_vSetLoadingScreenSeam(const ENG_st_LoadingScreenSeam* pstServices);

class ENG_cl_LoadingScreen : public Trov::Thread {
public:
    ENG_cl_LoadingScreen();
    // Releases every texture it holds; the thread must have ended.
    ~ENG_cl_LoadingScreen() override;

    void Run() override;
    // One frame of the thread body at counter reading llNow: the next image
    // once half a second has passed since the last change, then the frame.
    void vDrawStep(s64 llNow);

    s32 lGetImageIndex() const { return m_lImageIndex; }
    TEX_st_Texture* pGetTexture(u32 ulSlot) const { return ulSlot < ENG_C_ulLoadingImageCount ? m_apstTextures[ulSlot] : nullptr; }
    bool bFirstImageDrawn() const { return m_bFirstImageDrawn.load(std::memory_order_acquire) != 0; }
    void vSetRunning(bool bRunning) { m_bRunning.store(bRunning ? 1 : 0, std::memory_order_release); }
    void vSetPaused(bool bPaused) { m_bPaused.store(bPaused ? 1 : 0, std::memory_order_release); }

private:
    friend void ENG_fn_vLoadLoadingImages(ENG_cl_LoadingScreen* poScreen);

    s32 m_lImageIndex = 0;
    TEX_st_Texture* m_apstTextures[ENG_C_ulLoadingImageCount] = {};
    // Written by one thread and read by the other.
    std::atomic<u8> m_bRunning{1};
    std::atomic<u8> m_bPaused{0};
    std::atomic<u8> m_bFirstImageDrawn{0};
    ENG_st_LoadingScreenSeam m_stServices;
    f64 m_dSecondsPerTick;
    s64 m_llLastChange = 0;  // counter reading of the last image change
};

// Stops a running loading screen, makes a new one, loads its images and
// starts its thread; answers whether the thread started.
bool ENG_fn_vStartLoadingScreen();
// True when a loading screen exists and has presented its first image.
bool ENG_fn_bLoadingScreenReady();
// Stops and deletes the loading screen, then releases the start-up shaders
// (also when none runs).
void ENG_fn_vStopLoadingScreen();
// The current loading screen; null when none runs.
ENG_cl_LoadingScreen* ENG_fn_poGetLoadingScreen();

// Makes the textures of the slots that have a built-in image.
void ENG_fn_vLoadLoadingImages(ENG_cl_LoadingScreen* poScreen);
// The built-in TGA file of a slot; null for an empty slot.
const u8* ENG_fn_pGetLoadingImage(u32 ulSlot);
// Where the 64 x 64 image goes, as fractions of a screen of that size.
void ENG_fn_vGetLoadingImagePosition(u32 ulWidth, u32 ulHeight, f32* pfX, f32* pfY);
