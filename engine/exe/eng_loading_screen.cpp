/*
 * Plays a small animation from a thread of its own while the main thread is busy with start-up.
 * ENG_fn_vStartLoadingScreen builds the object and its textures, then starts the thread; Run then
 * repeats vDrawStep and a sleep until the running flag goes down. The main thread polls for the
 * first frame and later stops the thread, and the two sides meet only in atomic flags. Time,
 * sleep, drawing and textures are reached through a table of function pointers, which each screen
 * copies when it is constructed.
 */
#include "engine/exe/eng_loading_screen.h"

#include <array>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/foundation/eng_clock.h"
#include "engine/graphicdxkit/gdrv_device.h"
#include "engine/graphicdxkit/gdrv_loading.h"
#include "engine/graphicdxkit/shaders/shc_shaders.h"
#include "engine/graphicdxkit/tex_texture.h"
#include "trov/core/trov_log.h"

namespace {

// ---------------------------------------------------------------------------
// The built-in images: a ring of eight dots whose bright dot moves one place
// per image, with a fading tail. Each is a complete TGA file (uncompressed
// grey scale, 8 bits per pixel, 8 attribute bits), made when compiling.
using LoadingTga = std::array<u8, ENG_C_ulLoadingTgaSize>;

constexpr s32 kDotRadius = 5;
// Offsets of the dots from the image centre, clockwise from the top. The diagonal 14 is about 20 /
// sqrt(2), which keeps the ring round. The outermost pixel visited is 32 + 20 + 5 = 57, inside the
// 64-pixel side, so the writes need no clipping.
constexpr s32 kRing[ENG_C_ulLoadingImageCount][2] = {{0, -20}, {14, -14}, {20, 0},  {14, 14},
                                                     {0, 20},  {-14, 14}, {-20, 0}, {-14, -14}};

constexpr u8 DotShade(u32 ulDot, u32 ulImage)
{
    // How many images ago the dot was the bright one. The count is added first so that the
    // subtraction stays above zero: dot 7 in image 1 gives (1 + 8 - 7) % 8 = 2, shade 96.
    switch ((ulImage + ENG_C_ulLoadingImageCount - ulDot) % ENG_C_ulLoadingImageCount) {
    case 0:
        return 255;
    case 1:
        return 160;
    case 2:
        return 96;
    default:
        return 48;
    }
}

constexpr LoadingTga MakeLoadingTga(u32 ulImage)
{
    LoadingTga tga{};
    tga[2] = 3;  // uncompressed grey scale
    // Width and height are 16-bit fields, low byte first: 64 is stored as 64, 0.
    tga[12] = ENG_C_ulLoadingImageSide & 0xFF;
    tga[13] = ENG_C_ulLoadingImageSide >> 8;
    tga[14] = ENG_C_ulLoadingImageSide & 0xFF;
    tga[15] = ENG_C_ulLoadingImageSide >> 8;
    tga[16] = 8;     // bits per pixel
    tga[17] = 0x08;  // 8 attribute bits
    constexpr s32 side = static_cast<s32>(ENG_C_ulLoadingImageSide);
    // Only the pixels around each dot are visited; the dots do not overlap.
    for (u32 d = 0; d < ENG_C_ulLoadingImageCount; ++d) {
        const s32 cx = side / 2 + kRing[d][0];
        const s32 cy = side / 2 + kRing[d][1];
        // The dot's centre lies on a pixel corner, so the pixels are symmetric about -0.5: offsets
        // -5 and 4 both give a distance of 9 half pixels.
        for (s32 y = cy - kDotRadius - 1; y <= cy + kDotRadius; ++y) {
            for (s32 x = cx - kDotRadius - 1; x <= cx + kDotRadius; ++x) {
                // Pixel centres against the dot's centre, in half pixels.
                const s32 dx = 2 * (x - cx) + 1;
                const s32 dy = 2 * (y - cy) + 1;
                // Both sides are in half pixels squared, so the limit is 4 * 25 = 100. Offset (3,
                // 3) gives 49 + 49 = 98 and is filled; (4, 2) gives 81 + 25 = 106 and stays 0.
                if (dx * dx + dy * dy <= 4 * kDotRadius * kDotRadius)
                    tga[18 + static_cast<u32>(y * side + x)] = DotShade(d, ulImage);
            }
        }
    }
    return tga;
}

constexpr std::array<LoadingTga, ENG_C_ulLoadingImageCount> kLoadingTgas = {
    MakeLoadingTga(0), MakeLoadingTga(1), MakeLoadingTga(2), MakeLoadingTga(3),
    MakeLoadingTga(4), MakeLoadingTga(5), MakeLoadingTga(6), MakeLoadingTga(7),
};

// The slots' images; a null entry leaves its slot empty.
constexpr const u8* kLoadingImages[ENG_C_ulLoadingImageCount] = {
    kLoadingTgas[0].data(), kLoadingTgas[1].data(), kLoadingTgas[2].data(), kLoadingTgas[3].data(),
    kLoadingTgas[4].data(), kLoadingTgas[5].data(), kLoadingTgas[6].data(), kLoadingTgas[7].data(),
};

// ---------------------------------------------------------------------------
// The engine's own services.
f64 ClockSecondsPerTick()
{
    return ENG_fn_pdGetClock()->m_dSecondsPerTick;
}

void SleepMilliseconds(u32 ulMilliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ulMilliseconds));
}

bool DriverScreenSize(u32* pulWidth, u32* pulHeight)
{
    return GDRV_fn_bGetScreenSize(GDRV_fn_poGetDriver(), pulWidth, pulHeight);
}

TEX_st_Texture* TextureFromTga(const u8* pTga, u32 ulSize)
{
    TEX_st_Image* pstImage = TEX_fn_pstCreateImage();
    if (!pstImage)
        return nullptr;
    TEX_fn_vConvertTgaImage(pstImage, pTga, ulSize);
    // An image left without pixels means the conversion failed; no texture is made then, and the
    // image is still freed below.
    TEX_st_Texture* pstTexture = pstImage->m_pPixels ? TEX_fn_pstCreateEmptyTexture() : nullptr;
    if (pstTexture) {
        TEX_fn_vUploadImage(pstImage, pstTexture);
        TEX_fn_vSetTextureFlags(pstTexture, ENG_C_ulLoadingTextureFlag);
        pstTexture->m_uwRefCount = 1;  // the loading screen's, given back through its release
    }
    TEX_fn_vFreeImage(pstImage);
    return pstTexture;
}

constexpr ENG_st_LoadingScreenSeam kEngineServices = {
    &ENG_fn_llQueryCounter, &ClockSecondsPerTick,  &SleepMilliseconds,      &DriverScreenSize,
    &GDRV_fn_vDrawLoadingFrame, &TextureFromTga, &TEX_fn_vReleaseTexture,
};

// Read only when a screen is constructed, so a change here does not touch a screen that already
// runs.
ENG_st_LoadingScreenSeam g_stServices = kEngineServices;

// The loading screen that runs; only the main thread starts and stops it.
ENG_cl_LoadingScreen* g_poLoadingScreen = nullptr;

void StopCurrent()
{
    if (!g_poLoadingScreen)
        return;
    // The flag must go down before the wait, because Run leaves its loop only on reading it; a
    // sleeping thread sees it after its current sleep. The delete comes last, since the destructor
    // releases the textures the thread draws.
    g_poLoadingScreen->vSetRunning(false);
    g_poLoadingScreen->Wait(0);
    delete g_poLoadingScreen;
    g_poLoadingScreen = nullptr;
}

}  // namespace

void ENG_fn_vSetLoadingScreenSeam(const ENG_st_LoadingScreenSeam* pstServices)
{
    // The whole table is copied, so the caller's struct need not outlive the call. Its entries are
    // called without a null test and must all be set.
    g_stServices = pstServices ? *pstServices : kEngineServices;
}

// m_stServices is declared before m_dSecondsPerTick and so is initialised first; the second
// initialiser depends on that order.
ENG_cl_LoadingScreen::ENG_cl_LoadingScreen()
    : m_stServices(g_stServices), m_dSecondsPerTick(m_stServices.m_pfnSecondsPerTick())
{
}

ENG_cl_LoadingScreen::~ENG_cl_LoadingScreen()
{
    // Releases through the screen's own copy of the services, so textures go back to the set that
    // made them even if the global table has changed since.
    for (TEX_st_Texture*& pstTexture : m_apstTextures) {
        if (pstTexture)
            m_stServices.m_pfnReleaseTexture(pstTexture);
        pstTexture = nullptr;
    }
}

void ENG_cl_LoadingScreen::vDrawStep(s64 llNow)
{
    // Ticks times seconds per tick gives the elapsed time: 6,000,000 ticks at 0.0000001 s are 0.6
    // s, past the 0.5 s period. A late step still advances one image only, and the next period
    // counts from now.
    if (static_cast<f64>(llNow - m_llLastChange) * m_dSecondsPerTick >= ENG_C_dLoadingImagePeriod) {
        m_lImageIndex = (m_lImageIndex + 1) % static_cast<s32>(ENG_C_ulLoadingImageCount);
        m_llLastChange = llNow;
    }
    // Without a screen there is nothing to draw on; an empty slot draws
    // nothing either (the driver ignores a null texture). Start-up waits for
    // the first frame all the same, so it is marked in every case.
    u32 ulWidth = 0;
    u32 ulHeight = 0;
    // The size test also guards the position's divisions by width and height.
    if (m_stServices.m_pfnGetScreenSize(&ulWidth, &ulHeight) && ulWidth && ulHeight) {
        f32 fX = 0.0f;
        f32 fY = 0.0f;
        ENG_fn_vGetLoadingImagePosition(ulWidth, ulHeight, &fX, &fY);
        m_stServices.m_pfnDrawLoadingFrame(m_apstTextures[m_lImageIndex], fX, fY);
    }
    m_bFirstImageDrawn.store(1, std::memory_order_release);
}

void ENG_cl_LoadingScreen::Run()
{
    // Starts the first period at the thread's start; from the initial 0 the first step would most
    // likely skip straight to image 1.
    m_llLastChange = m_stServices.m_pfnReadCounter();
    while (m_bRunning.load(std::memory_order_acquire) == 1) {
        // A paused thread goes on sleeping and testing the running flag, so it can still be
        // stopped. If paused from the start, it does not report a first frame until it is resumed.
        if (!m_bPaused.load(std::memory_order_acquire))
            vDrawStep(m_stServices.m_pfnReadCounter());
        m_stServices.m_pfnSleep(ENG_C_ulLoadingFrameSleep);
    }
}

const u8* ENG_fn_pGetLoadingImage(u32 ulSlot)
{
    return ulSlot < ENG_C_ulLoadingImageCount ? kLoadingImages[ulSlot] : nullptr;
}

void ENG_fn_vLoadLoadingImages(ENG_cl_LoadingScreen* poScreen)
{
    for (u32 i = 0; i < ENG_C_ulLoadingImageCount; ++i) {
        const u8* pTga = ENG_fn_pGetLoadingImage(i);
        if (pTga)
            poScreen->m_apstTextures[i] = poScreen->m_stServices.m_pfnTextureFromTga(pTga, ENG_C_ulLoadingTgaSize);
    }
}

void ENG_fn_vGetLoadingImagePosition(u32 ulWidth, u32 ulHeight, f32* pfX, f32* pfY)
{
    // Half the image is taken off to get from its centre to its top left corner: at 1280 x 720 the
    // result is 0.5 - 32/1280 = 0.475 and 0.8 - 32/720 = about 0.756. Neither size may be 0.
    const f32 fHalf = static_cast<f32>(ENG_C_ulLoadingImageSide / 2);
    *pfX = 0.5f - fHalf / static_cast<f32>(ulWidth);
    *pfY = 0.8f - fHalf / static_cast<f32>(ulHeight);
}

bool ENG_fn_vStartLoadingScreen()
{
    StopCurrent();
    auto* poScreen = new ENG_cl_LoadingScreen();
    // The textures are in place before the thread starts, so the thread can read the slots without
    // a lock.
    ENG_fn_vLoadLoadingImages(poScreen);
    poScreen->SetPriority(Trov::PriorityNormal);
    poScreen->SetAffinity(0xFFFFFFFF);
    poScreen->SetStackSize(0x4000);
    // Stored before the start, so that StopCurrent can also clean up a screen whose thread did not
    // start.
    g_poLoadingScreen = poScreen;
    if (poScreen->Start())
        return true;
    // The error is read from the screen here because StopCurrent deletes it.
    Trov::LogF(Trov::LogWarning, "kova: the loading screen's thread cannot start (%s)\n",
               std::strerror(poScreen->GetStartError()));
    StopCurrent();
    return false;
}

bool ENG_fn_bLoadingScreenReady()
{
    // Stays false after a failed start, as no screen is left then; a caller that waits on this
    // needs the start's own answer too.
    return g_poLoadingScreen && g_poLoadingScreen->bFirstImageDrawn();
}

void ENG_fn_vStopLoadingScreen()
{
    // The thread is stopped first, so that it is not drawing a frame while the shaders are
    // released.
    StopCurrent();
    SHC_fn_vReleaseStartupShaders();
}

ENG_cl_LoadingScreen* ENG_fn_poGetLoadingScreen()
{
    return g_poLoadingScreen;
}
