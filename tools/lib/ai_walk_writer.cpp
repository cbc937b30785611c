#include "tools/lib/ai_walk_writer.h"

namespace KovaTools {
namespace {

// Engine functions and their result kinds.
constexpr std::uint16_t kFnSetLength = 184;
constexpr std::uint16_t kFnPosition = 258;
constexpr std::uint16_t kFnFrameTime = 680;
constexpr std::uint16_t kFnMoveTo = 1683;
constexpr std::uint16_t kFnDistanceXY = 1602;
constexpr std::uint16_t kFnArrayCount = 1760;
constexpr std::uint16_t kFnArrayGet = 1762;
constexpr std::uint16_t kFnWalk = 2399;
constexpr std::uint8_t kInt = 0x10;
constexpr std::uint8_t kFloat = 0x60;
constexpr std::uint8_t kVector = 0x70;
// Value kinds and operators.
constexpr std::uint8_t kKindInt = 6;
constexpr std::uint8_t kKindFloat = 8;
constexpr std::uint8_t kKindVector = 9;
constexpr std::uint8_t kSet = 1;
constexpr std::uint8_t kSub = 2;
constexpr std::uint8_t kMul = 3;
constexpr std::uint8_t kIncrement = 8;
constexpr std::uint8_t kLess = 15;
constexpr std::uint8_t kAtLeast = 18;

// The controller given the point (local 0) itself (motion mode 4): it walks
// there from wherever it stands when it moves, however long the frame, and
// no further. The point goes a metre down: a target above the feet would
// make the controller jump (only its level part moves it).
void StepOnto(NodeWriter& n)
{
    n.Assign(kSet, kKindVector, kKindVector)
        .Local(kKindVector, 36, true)
        .Binary(kSub, kKindVector, kKindVector)
        .Local(kKindVector, 0)
        .Vector(0.0f, 0.0f, 1.0f);
    n.Call(kFnMoveTo, 1, kInt, false).Local(kKindVector, 36, true);
}

}  // namespace

std::size_t AppendPathWalkedTest(NodeWriter& n, const PathWalk& walk)
{
    const std::size_t at = n.Position();
    n.JumpIfFalse(0)
        .Binary(kAtLeast, kKindInt)
        .ObjectVar(kKindInt, walk.pointVar)
        .Call(kFnArrayCount, 1, kInt, true)
        .ObjectVar(kKindInt, walk.pathVar);
    return at;
}

void AppendWalkToPoint(NodeWriter& n, const PathWalk& walk, std::size_t walkedTest)
{
    n.PatchJump(walkedTest, n.Position());
    n.Assign(kSet, kKindVector, kKindVector)
        .Local(kKindVector, 0, true)
        .Call(kFnArrayGet, 2, kInt, true)
        .ObjectVar(kKindInt, walk.pathVar)
        .ObjectVar(kKindInt, walk.pointVar);
    n.Assign(kSet, kKindVector, kKindVector).Local(kKindVector, 12, true).Call(kFnPosition, 0, kVector, true);
    const std::size_t far = n.Position();
    n.JumpIfFalse(0)
        .Binary(kLess, kKindFloat)
        .Call(kFnDistanceXY, 2, kFloat, true)
        .Local(kKindVector, 12, true)
        .Local(kKindVector, 0, true)
        .Real(walk.arrived);
    // Reached: the walker's last step is onto the point itself, or it would
    // walk on for the frame at its pace, as far as a long frame takes it
    // (0.3 at 3 m/s in a 0.1 s frame), and end its path that far past its
    // goal; the path's end is where it stops.
    StepOnto(n);
    n.Unary(kIncrement, kKindInt, true).ObjectVar(kKindInt, walk.pointVar, true);
    n.Return();
    n.PatchJump(far, n.Position());
    n.Assign(kSet, kKindVector, kKindVector)
        .Local(kKindVector, 24, true)
        .Binary(kSub, kKindVector, kKindVector)
        .Local(kKindVector, 0)
        .Local(kKindVector, 12);
    // Nearer than a frame's walk at its pace: the last step is what remains.
    const std::size_t stride = n.Position();
    n.JumpIfFalse(0)
        .Binary(kLess, kKindFloat)
        .Call(kFnDistanceXY, 2, kFloat, true)
        .Local(kKindVector, 12, true)
        .Local(kKindVector, 0, true)
        .Binary(kMul, kKindFloat)
        .Real(walk.pace)
        .Call(kFnFrameTime, 0, kFloat, true);
    StepOnto(n);
    n.Return();
    n.PatchJump(stride, n.Position());
    n.Assign(kSet, kKindVector, kKindVector)
        .Local(kKindVector, 36, true)
        .Call(kFnSetLength, 2, kVector, true)
        .Local(kKindVector, 24, true)
        .Real(walk.pace);
    n.Call(kFnWalk, 1, kInt, false).Local(kKindVector, 36, true);
    n.Return();
}

}  // namespace KovaTools
