#pragma once
// The headless windowed 640 x 480 driver that the device fuzz targets read
// into: made on the first call and kept for the process, as each input must
// leave the device as it found it.
#include <cstdint>

#include "engine/graphicdxkit/gdrv_driver.h"

// False when the driver could not be made.
inline bool FuzzDriver()
{
    static const bool s_bMade = [] {
        const auto hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x2000));
        return GDRV_fn_bCreateDriver(hWnd, 640, 480, true);
    }();
    return s_bMade;
}
