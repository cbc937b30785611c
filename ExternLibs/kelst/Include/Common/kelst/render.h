#pragma once
// The host's drawing primitives. The library draws only through this
// interface: the page stack brackets its draw (slots 6 and 7) and each page
// (8 and 9); the widgets call the rest, each quad between Begin and End with
// its four vertices set before EmitQuad. The host installs its object with
// Set and keeps ownership.
#include "ExternLibs/kelst/Include/Common/kelst/basictypes.h"
#include "ExternLibs/kelst/Include/Common/kelst/singleton.h"

namespace kelst {

class Material;
class WidgetType;

class Render : public Singleton<Render> {
public:
    virtual ~Render();                                              // slot 0
    // The DisplayStack's current mask mode.
    virtual void SetMaskMode(Int32 maskMode) = 0;                   // slot 1
    // One of the 27 blend mode indices; the library interprets none.
    virtual void SetBlendMode(UInt8 blendMode) = 0;                 // slot 2
    // Two 4-bit texture addressing modes.
    virtual void SetTextureAddressing(UInt8 u, UInt8 v) = 0;        // slot 3
    virtual void Begin() = 0;                                       // slot 4
    virtual void End() = 0;                                         // slot 5
    virtual void BeginPageStack();                                  // slot 6
    virtual void EndPageStack();                                    // slot 7
    virtual void BeginPage();                                       // slot 8
    virtual void EndPage();                                         // slot 9
    // Null for untextured quads.
    virtual void SetMaterial(Material* material) = 0;               // slot 10
    virtual void EmitQuad() = 0;                                    // slot 11
    // The kind of widget whose quads follow.
    virtual void BeginWidget(const WidgetType* type);               // slot 12
    // Vertex 0 to 3 of the current primitive.
    virtual void SetVertexPosition(UInt32 vertex, Float32 x, Float32 y, Float32 z) = 0;  // slot 13
    virtual void SetVertexColor(UInt32 vertex, const UInt32* color) = 0;                 // slot 14
    virtual void SetVertexUV(UInt32 vertex, Float32 u, Float32 v) = 0;                   // slot 15
};

}  // namespace kelst
