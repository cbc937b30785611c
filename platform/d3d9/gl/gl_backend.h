#pragma once
// The OpenGL 4.5 core back end of the stand-in device: what the device asks
// of it. The device keeps every state and validates every call as it does
// without a back end; the back end only turns what passed into pixels. Its
// GL objects hang off the device's objects (Child::m_stGl) and are made when
// first needed, so that a reset, which drops and re-makes the swap chain and
// leaves the default pool to the caller, re-creates them the same way.
#include "platform/d3d9/d3d9.h"

#include <memory>

namespace D3D9 {
class Device;
class Surface;
class Child;
class Query;
}  // namespace D3D9

namespace D3D9::GL {

// Which back end a new device gets: KOVA_RENDERER=gl|null; without it, GL
// unless SDL's video driver is "dummy". Gl with bRequired false may still fall
// back to the counting device when no GL context can be made.
struct Choice {
    bool m_bGl;
    bool m_bRequired;
};
Choice ChooseRenderer();

// What a device object holds on the GL side. Kind tells the back end how to
// delete it when the object goes.
enum class Kind : u8 { None, Texture, Buffer, Query, Shader };
struct Handle {
    Kind m_eKind = Kind::None;
    u32 m_ulName = 0;         // texture, buffer, query or shader object
    void* m_pData = nullptr;  // a fence, or a shader's reflection
    bool m_bGlNewer = false;  // a render target drawn since the bytes were read
    // A query: the back end's flush count when it ended. Its answer cannot be
    // in before a later flush.
    u32 m_ulEndedAtFlush = 0;
};

// The flushes the back end asked of the driver: each one hands the driver
// what was sent so far (a software rasteriser draws all of it there and
// then), so a frame should make as few as Direct3D's rules ask for.
struct FlushCounts {
    u32 m_ulAll = 0;       // glFlush and waits that flush, whatever asked
    u32 m_ulPolls = 0;     // of which query polls made (D3DGETDATA_FLUSH)
    u32 m_ulPresents = 0;  // of which presents made
    u32 m_ulReleases = 0;  // of which releases of a context that flushes when released
    // Not flushes, but what else costs the driver at each draw: the context
    // made current on a calling thread, and register blocks handed to it.
    u32 m_ulMakeCurrents = 0;
    u32 m_ulRegisterBlocks = 0;
    // Bytes written by other threads and handed to the keeping thread, not
    // yet run, with a fixed cost for each entry waiting.
    u64 m_ullHandedBytes = 0;
    // Pending entries a hand-over looked at to find those it drops, since
    // the device was made.
    u64 m_ullHandedCompared = 0;
};

class Backend {
public:
    virtual ~Backend() = default;

    // The device's window (an SDL window made for GL) or, when it has none,
    // a hidden window of the back end's own; null with *phr set when no
    // OpenGL 4.5 core context can be made. bMultithreaded: the device was
    // made with D3DCREATE_MULTITHREADED, so calls may come from any thread.
    static std::unique_ptr<Backend> Create(HWND hWindow, bool bMultithreaded, HRESULT* phr);

    virtual HRESULT Clear(Device& oDevice, DWORD ulCount, const D3DRECT* pstRects, DWORD ulFlags, D3DCOLOR ulColour,
                          float fZ, DWORD ulStencil) = 0;
    // ulFirst: first vertex (or first index); lBase: added to every index.
    // A draw needing what GL cannot do (no pixel shader, fixed-function
    // vertices) is warned about once and leaves the target as it is.
    virtual HRESULT Draw(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulFirst, u32 ulPrimitives, bool bIndexed,
                         s32 lBase) = 0;
    virtual HRESULT DrawUser(Device& oDevice, D3DPRIMITIVETYPE eType, u32 ulPrimitives, const void* pData,
                             u32 ulStride) = 0;
    virtual void Present(Device& oDevice) = 0;
    // Called by a call that needs the context (a draw, a present, a read of
    // pixels, a shader, a query issued) right after it takes the device's
    // lock and refused what is wrong whatever the turn (its arguments, a
    // surface already locked), and before it checks the rest: while another
    // thread keeps the context it waits, with the device's lock let go, for
    // that thread to let go, so that what the call checks is what it then
    // uses. False (said once) when it was not let go and that thread asked
    // nothing of the device for a short time: the call fails as Direct3D
    // lets it fail, rather than wait on a thread that may be waiting for it.
    // A device made without D3DCREATE_MULTITHREADED has its context made
    // current here; false (said once per call) when that cannot be, because
    // another thread still has it current, so that the call fails rather
    // than reach whatever context this thread has. pszCall names the call in
    // what is said.
    virtual bool TakeTurn(const char* pszCall) = 0;
    // The same for a call Direct3D answers at once ("still drawing", "not
    // yet"): false without a wait while another thread keeps the context,
    // which is then asked to let go at its next call until its next present,
    // so that the call made again gets its turn.
    virtual bool TryTurn(const char* pszCall) = 0;

    // A surface's pixels into its bytes (render targets before a lock or a
    // read), and its bytes into GL (after a lock).
    virtual HRESULT ReadSurface(Surface& oSurface, u8* pucTo, u32 ulPitch) = 0;
    virtual void WriteSurface(Surface& oSurface) = 0;
    // Bytes of a buffer that a lock changed.
    virtual void WriteBuffer(Child& oBuffer, const u8* pucBytes, u32 ulSize, u32 ulOffset, u32 ulLength) = 0;
    // Shaders are translated when they are made: a shader GL cannot take is
    // refused at creation.
    virtual HRESULT MakeShader(Child& oShader, const DWORD* pulCode, u32 ulWords, bool bPixel) = 0;
    virtual HRESULT IssueQuery(Query& oQuery, bool bBegin) = 0;
    // S_OK with the answer, S_FALSE while the GPU is not done; neither waits
    // for it, as Direct3D's GetData does not. A query ended since the last
    // flush is "not yet" without asking the driver (asking would flush); a
    // flushing poll of one flushes first, which answers every query ended
    // before it too.
    virtual HRESULT PollQuery(Query& oQuery, bool bFlush, DWORD* pulResult) = 0;
    virtual FlushCounts Flushes() const = 0;
    // The object goes: its GL objects with it.
    virtual void Forget(Child& oChild) = 0;
};

}  // namespace D3D9::GL
