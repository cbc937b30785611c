#pragma once
// The host's stack of 2D transforms that the library's drawing moves
// through. The host installs its object with Set and keeps ownership.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

// A 2D affine transform: x' = m[0][0] x + m[0][1] y + m[0][2], y' likewise
// with row 1.
struct Matrix {
    Float32 m[2][3];
};

class MatrixStack : public Singleton<MatrixStack> {
public:
    virtual ~MatrixStack();                                             // slot 0
    virtual void GetTop(const Matrix** top) const = 0;                  // slot 1
    // Copies the current transform one level up.
    virtual void Push() = 0;                                            // slot 2
    virtual void Pop() = 0;                                             // slot 3
    virtual void Translate(Float32 x, Float32 y, Float32 z) = 0;        // slot 4
    virtual void Scale(Float32 x, Float32 y, Float32 z) = 0;            // slot 5
    // About the pivot (x, y, z).
    virtual void Rotate(Float32 x, Float32 y, Float32 z, Float32 angle) = 0;  // slot 6
};

}  // namespace kelst
