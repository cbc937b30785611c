#pragma once
// The nodes a walker's model uses to follow the path the navigation found
// for it: the path is an array of points kept in an object variable, with
// the index of the point it walks to beside it. Shared by the sample's
// walker and the busy world's crowd.
#include <cstdint>

#include "tools/lib/ai_writer.h"

namespace KovaTools {

struct PathWalk {
    std::uint16_t pathVar = 0;   // object variable: the path's array handle
    std::uint16_t pointVar = 4;  // object variable: the index of the point walked to
    float pace = 3.0f;           // metres per second
    float arrived = 0.2f;        // a point is reached within this distance
};

// Locals a state needs for AppendWalkToPoint (four vectors from local 0).
constexpr std::uint16_t kPathWalkLocals = 12;

// Jumps over what follows when the walker has walked the whole path: the
// caller writes its end there (the nodes run once the last point is
// reached) and passes the jump's position to AppendWalkToPoint.
std::size_t AppendPathWalkedTest(NodeWriter& n, const PathWalk& walk);
// After the end: the current point taken from the path, the walker moved
// towards it at its pace (its last step no longer than what remains, however
// long the frame), stopped and the next point chosen once within reach.
void AppendWalkToPoint(NodeWriter& n, const PathWalk& walk, std::size_t walkedTest);

}  // namespace KovaTools
