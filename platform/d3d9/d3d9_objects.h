#pragma once
// Inside the headless Direct3D: the object classes and what they share. Not
// for engine code, which sees only d3d9.h (and tests d3d9_machine.h).
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9_machine.h"
#include "platform/d3d9/gl/gl_backend.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace D3D9 {

// One lock for every object of the stand-in: the engine creates its device
// multithreaded, and the loading screen presents from its own thread. It
// knows how deep its holder took it, so that a call that must wait for
// another thread can let go of it entirely and take it back as deep.
class DeviceLock {
public:
    void lock()
    {
        std::atomic<u32>& ulAsks = Asks();
        ulAsks.fetch_add(1, std::memory_order_relaxed);
        m_o.lock();
        ulAsks.fetch_add(1, std::memory_order_relaxed);
        if (++m_ulDepth == 1 && m_pfnTaken)
            m_pfnTaken();
    }
    void unlock()
    {
        --m_ulDepth;
        m_o.unlock();
    }
    // The holder only: every level let go, and the count of them.
    u32 LetGoAll()
    {
        const u32 ul = m_ulDepth;
        m_ulDepth = 0;
        for (u32 i = 0; i < ul; ++i)
            m_o.unlock();
        return ul;
    }
    void Retake(u32 ulDepth)
    {
        for (u32 i = 0; i < ulDepth; ++i)
            m_o.lock();
        m_ulDepth = ulDepth;
    }

    // The calling thread's count of takes of the lock, one as it asks and
    // one as it has it (odd while it waits for it): another thread waiting
    // for this one tells a thread that goes on calling, however slowly, from
    // one that called nothing.
    static std::atomic<u32>& Asks()
    {
        static thread_local std::atomic<u32> s_ul{0};
        return s_ul;
    }

    // Run by a thread each time it takes the lock from nobody (the GL back
    // end's thread that keeps the context lets go there for a waiting one).
    // Set by a holder.
    void OnTaken(void (*pfn)()) { m_pfnTaken = pfn; }

private:
    std::recursive_mutex m_o;
    u32 m_ulDepth = 0;  // only its holder reads or writes it
    void (*m_pfnTaken)() = nullptr;
};
DeviceLock& Lock();
using Guard = std::lock_guard<DeviceLock>;

// Every object alive (D3D9_fn_ulLiveObjects).
extern std::atomic<u32> g_ulLive;

// ---- format facts (sizes: d3d9.h) ----
// A scripted failure of the machine: after ulPass more calls that work, the
// next ulFail calls fail. True when this call is to fail (counts it).
bool TakeScriptedFailure(u32& ulPass, u32& ulFail);
bool IsDepthFormat(D3DFORMAT eFormat);
bool HasStencil(D3DFORMAT eFormat);
bool IsDisplayFormat(D3DFORMAT eFormat);
// CheckDeviceFormat against the machine.
HRESULT CheckFormat(const D3D9_st_Machine& stMachine, D3DFORMAT eAdapterFormat, DWORD ulUsage,
                    D3DRESOURCETYPE eType, D3DFORMAT eFormat);
// Levels of a full chain down to 1 x 1.
u32 FullChain(u32 ulWidth, u32 ulHeight);

class Device;

// What every device child shares: the references handed to the caller (which
// keep the device alive), the bindings the device holds, the pool, and its
// place in the device's list of resources.
class Child {
public:
    Child(Device* pDevice, D3DPOOL ePool, u32 ulInitialRefs, bool bListed);
    virtual ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    ULONG AddRefExternal();
    ULONG ReleaseExternal();
    void Bind();
    void Unbind();
    // Deleted once nothing holds it (no reference, no binding, not the swap chain's).
    void DeleteIfUnheld();

    Device* m_pDevice;
    D3DPOOL m_ePool;
    u32 m_ulRefs;
    u32 m_ulBinds = 0;
    bool m_bListed;
    bool m_bSwapChain = false;
    GL::Handle m_stGl;  // its objects in the OpenGL back end, when there is one
    Child* m_pPrev = nullptr;
    Child* m_pNext = nullptr;
};

// Answers that every object gives the same way.
HRESULT NoInterface(void** ppObject);
HRESULT HandOutDevice(Device* pDevice, IDirect3DDevice9** ppDevice);

// The COM face every device child shares: no other interface, references
// counted as Child counts them, the device handed out.
template <class I>
class ChildObject : public I, public Child {
public:
    using Child::Child;

    HRESULT QueryInterface(REFIID, void** ppObject) override { return NoInterface(ppObject); }
    ULONG AddRef() override { return AddRefExternal(); }
    ULONG Release() override { return ReleaseExternal(); }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override
    {
        Guard g(D3D9::Lock());
        return HandOutDevice(m_pDevice, ppDevice);
    }
};

class Surface final : public ChildObject<IDirect3DSurface9> {
public:
    // pContainer: the texture that owns this level (references go to it), or null.
    Surface(Device* pDevice, const D3DSURFACE_DESC& stDesc, Child* pContainer, bool bLockable, u32 ulInitialRefs);

    ULONG AddRef() override { return m_pOwner->AddRefExternal(); }
    ULONG Release() override { return m_pOwner->ReleaseExternal(); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    // The surface's bytes (pitch x rows), made zeroed at first use; null
    // when there is no memory for them.
    u8* Bytes();
    std::size_t ByteSize() const;

    D3DSURFACE_DESC m_stDesc;
    Child* m_pOwner;
    bool m_bLockable;
    bool m_bLocked = false;
    DWORD m_ulLockFlags = 0;  // of the lock held
    // Made at first use, zeroed by calloc: a large block comes as fresh pages
    // that are zero already, so the first write is the only pass over them.
    struct FreeBytes {
        void operator()(u8* p) const { std::free(p); }
    };
    std::unique_ptr<u8[], FreeBytes> m_pucBits;
    u32 m_ulLevel = 0;  // in its texture
    u32 m_ulFace = 0;   // of its cube texture
};

class Texture final : public ChildObject<IDirect3DTexture9> {
public:
    Texture(Device* pDevice, UINT ulWidth, UINT ulHeight, UINT ulLevels, DWORD ulUsage, D3DFORMAT eFormat,
            D3DPOOL ePool);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(m_apLevels.size()); }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    std::vector<std::unique_ptr<Surface>> m_apLevels;
};

class CubeTexture final : public ChildObject<IDirect3DCubeTexture9> {
public:
    CubeTexture(Device* pDevice, UINT ulEdge, UINT ulLevels, DWORD ulUsage, D3DFORMAT eFormat, D3DPOOL ePool);

    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    DWORD GetLevelCount() override { return m_ulLevels; }
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface) override;
    HRESULT LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                     DWORD Flags) override;
    HRESULT UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level) override;

    Surface* Face(u32 ulFace, u32 ulLevel) const;

    u32 m_ulLevels;
    std::vector<std::unique_ptr<Surface>> m_apFaces;  // face-major: face * levels + level
};

// What vertex and index buffers share: their bytes and the lock rules.
struct BufferStore {
    HRESULT Lock(Device* pDevice, UINT ulOffset, UINT ulSize, void** ppData, DWORD ulFlags);
    HRESULT Unlock(Device* pDevice, Child* pOwner);

    UINT m_ulSize = 0;
    DWORD m_ulUsage = 0;
    bool m_bLocked = false;
    UINT m_ulLockOffset = 0;  // what the lock covers
    UINT m_ulLockSize = 0;
    DWORD m_ulLockFlags = 0;
    std::unique_ptr<u8[]> m_pucBytes;
};

// What vertex and index buffers share: the reference rules, their bytes and
// the lock rules; defined for the two buffer interfaces.
template <class I>
class BufferObject : public ChildObject<I> {
public:
    BufferObject(Device* pDevice, UINT ulLength, DWORD ulUsage, D3DPOOL ePool);

    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;

    BufferStore m_stStore;
};

class VertexBuffer final : public BufferObject<IDirect3DVertexBuffer9> {
public:
    VertexBuffer(Device* pDevice, UINT ulLength, DWORD ulUsage, DWORD ulFvf, D3DPOOL ePool)
        : BufferObject(pDevice, ulLength, ulUsage, ePool), m_ulFvf(ulFvf)
    {
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

    DWORD m_ulFvf;
};

class IndexBuffer final : public BufferObject<IDirect3DIndexBuffer9> {
public:
    IndexBuffer(Device* pDevice, UINT ulLength, DWORD ulUsage, D3DFORMAT eFormat, D3DPOOL ePool)
        : BufferObject(pDevice, ulLength, ulUsage, ePool), m_eFormat(eFormat)
    {
    }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

    D3DFORMAT m_eFormat;
};

// Queries are device objects that a reset does not keep: they count as the
// default pool's.
class Query final : public ChildObject<IDirect3DQuery9> {
public:
    Query(Device* pDevice, D3DQUERYTYPE eType);
    ~Query() override;

    D3DQUERYTYPE GetType() override { return m_eType; }
    DWORD GetDataSize() override { return m_eType == D3DQUERYTYPE_OCCLUSION ? sizeof(DWORD) : sizeof(BOOL); }
    HRESULT Issue(DWORD dwIssueFlags) override;
    HRESULT GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags) override;

    D3DQUERYTYPE m_eType;
    bool m_bCounting = false;  // between Issue(BEGIN) and Issue(END)
    u64 m_ullCounted = 0;      // primitives drawn while counting
    DWORD m_ulResult = 0;
    u32 m_ulPendingPolls = 0;
    bool m_bScripted = false;  // the result came from the machine's script
};

class VertexDeclaration final : public ChildObject<IDirect3DVertexDeclaration9> {
public:
    VertexDeclaration(Device* pDevice, std::vector<D3DVERTEXELEMENT9> astElements);

    HRESULT GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements) override;

    std::vector<D3DVERTEXELEMENT9> m_astElements;  // the end element included
};

// Words of a shader's microcode, the end word included, when the first
// ulAvailable words hold a SPIR-V module with exactly one entry point, of the
// given execution model (0 vertex, 4 fragment, kAnyModel either), whose
// functions are all complete, and its end word; 0 otherwise.
constexpr u32 kAnyModel = ~0u;
u32 MicrocodeWords(const DWORD* pulCode, u32 ulExecutionModel, u32 ulAvailable);

// Vertex and pixel shaders: their microcode, kept for GetFunction. They are
// listed with the managed pool's objects, which a reset keeps.
template <class I>
class ShaderObject : public ChildObject<I> {
public:
    ShaderObject(Device* pDevice, std::vector<DWORD> aulCode);

    HRESULT GetFunction(void* pData, UINT* pSizeOfData) override;

    std::vector<DWORD> m_aulCode;
};

class VertexShader final : public ShaderObject<IDirect3DVertexShader9> {
public:
    using ShaderObject::ShaderObject;
};

class PixelShader final : public ShaderObject<IDirect3DPixelShader9> {
public:
    using ShaderObject::ShaderObject;
};

}  // namespace D3D9
