#pragma once
// The vertex-shader registers of instanced detail grass: the shader the
// graph generator writes for it and the vegetation draw that fills them
// read their numbers here.
#include "trov/core/trov_types.h"

// Seven float registers of a layer's draw from here: position and atlas,
// scales and wind, camera and fade, two model colours, a spare, the wind's
// light colour.
constexpr u32 SHD_C_ulGrassFirstRegister = 119;
constexpr u32 SHD_C_ulGrassRegisters = 7;
constexpr u32 SHD_C_ulGrassPosition = SHD_C_ulGrassFirstRegister;
constexpr u32 SHD_C_ulGrassScaleAndWind = SHD_C_ulGrassFirstRegister + 1;
constexpr u32 SHD_C_ulGrassCameraAndFade = SHD_C_ulGrassFirstRegister + 2;
constexpr u32 SHD_C_ulGrassModelColour1 = SHD_C_ulGrassFirstRegister + 3;
constexpr u32 SHD_C_ulGrassModelColour2 = SHD_C_ulGrassFirstRegister + 4;
constexpr u32 SHD_C_ulGrassSpare = SHD_C_ulGrassFirstRegister + 5;
constexpr u32 SHD_C_ulGrassWindLight = SHD_C_ulGrassFirstRegister + 6;
// The five wind bend vectors.
constexpr u32 SHD_C_ulGrassWind = 140;
constexpr u32 SHD_C_ulGrassWindVectors = 5;
// Three disturbers: position and strength, then radius and value.
constexpr u32 SHD_C_ulGrassDisturbers = 180;
constexpr u32 SHD_C_ulGrassDisturberReach = 183;
constexpr u32 SHD_C_ulGrassDisturberRoom = 3;
// The disturber count (integer register) and the follow-the-slope switch
// (boolean register).
constexpr u32 SHD_C_ulGrassDisturberCount = 1;
constexpr u32 SHD_C_ulGrassFollowSlope = 1;
// The boolean register that says whether a cell receives shadows.
constexpr u32 SHD_C_ulGrassReceivesShadow = 14;
