#pragma once
// The figure the upper-body and pelvis-and-legs controllers act on: the busy
// world's characters carry it and the upper-body benchmark measures it, so
// both time the same bones.

#include <array>
#include <cstdint>

namespace KovaTools {

// Pelvis 0; spine base to head 1-7, eyes 8 and 9, lids 10-13, face 14 and
// 15 (their X axes up the spine); arms 16-19 and 20-23 (shoulder, upper
// arm, forearm, hand); legs 24-27 and 28-31 (thigh, shin, foot, toe); four
// spare bones 32-35 under the pelvis.
inline constexpr unsigned kFigureBones = 36;
inline constexpr std::array<std::uint8_t, kFigureBones> kFigureParents = {
    255, 0, 1, 2, 3, 4, 5, 6, 7, 7, 7, 7, 7, 7, 7, 7, 4, 16, 17, 18, 4, 20, 21, 22, 0, 24, 25, 26, 0, 28, 29, 30, 0, 0, 0, 0};
// Each bone's rest position in the figure's space.
inline constexpr float kFigureRest[kFigureBones][3] = {
    {0, 0, 1.0f},          {0, 0, 1.1f},          {0, 0, 1.3f},          {0, 0, 1.5f},         {0, 0, 1.7f},
    {0, 0, 1.85f},         {0, 0, 1.95f},         {0, 0, 2.05f},         {0.05f, 0.1f, 2.15f}, {-0.05f, 0.1f, 2.15f},
    {0.05f, 0.1f, 2.2f},   {0.05f, 0.1f, 2.1f},   {-0.05f, 0.1f, 2.2f},  {-0.05f, 0.1f, 2.1f}, {0.05f, 0.12f, 2.0f},
    {-0.05f, 0.12f, 2.0f}, {0.15f, 0, 1.75f},     {0.3f, 0, 1.75f},      {0.3f, 0, 1.45f},     {0.3f, 0, 1.2f},
    {-0.15f, 0, 1.75f},    {-0.3f, 0, 1.75f},     {-0.3f, 0, 1.45f},     {-0.3f, 0, 1.2f},     {0.1f, 0, 0.95f},
    {0.1f, 0.03f, 0.5f},   {0.1f, 0, 0.08f},      {0.1f, 0.15f, 0},      {-0.1f, 0, 0.95f},    {-0.1f, 0.03f, 0.5f},
    {-0.1f, 0, 0.08f},     {-0.1f, 0.15f, 0},     {0, -0.1f, 1.0f},      {0, -0.1f, 1.0f},     {0, -0.1f, 1.0f},
    {0, -0.1f, 1.0f}};
// The face data's 21 angles (radians) the upper-body controller reads.
inline constexpr float kFigureDeg = 0.017453292f;
inline constexpr std::array<float, 21> kFigureFace = {
    34 * kFigureDeg, -2 * kFigureDeg, -30 * kFigureDeg, -10 * kFigureDeg, -28 * kFigureDeg, -22 * kFigureDeg,
    -20 * kFigureDeg, 0,              45 * kFigureDeg,  18 * kFigureDeg,  27 * kFigureDeg,  36 * kFigureDeg,
    54 * kFigureDeg,  0,              45 * kFigureDeg,  45 * kFigureDeg,  45 * kFigureDeg,  45 * kFigureDeg,
    45 * kFigureDeg,  45 * kFigureDeg, 27 * kFigureDeg};

}  // namespace KovaTools
