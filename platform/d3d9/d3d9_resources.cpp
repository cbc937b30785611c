// The device's children: surfaces, textures, buffers, queries and vertex
// declarations, with the reference rules they share.
#include "platform/d3d9/d3d9_device.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace D3D9 {

// ---- Child ----

Child::Child(Device* pDevice, D3DPOOL ePool, u32 ulInitialRefs, bool bListed)
    : m_pDevice(pDevice), m_ePool(ePool), m_ulRefs(ulInitialRefs), m_bListed(bListed)
{
    // Counts every living child; the destructor takes it back.
    ++g_ulLive;
    // However many external references a child has, it holds one reference on the device for all
    // of them. A child made with none, such as a texture's level, holds none until its count first
    // leaves 0.
    if (m_ulRefs)
        m_pDevice->AddRef();
    if (m_bListed)
        m_pDevice->Link(this);
}

// Runs while the device is still alive: ReleaseExternal drops the device reference only after the
// delete. The back end is told first, while m_stGl still names the GL object, and may pass that
// name to the thread keeping the context.
Child::~Child()
{
    if (m_pDevice->m_pGl)
        m_pDevice->m_pGl->Forget(*this);
    if (m_bListed)
        m_pDevice->Unlink(this);
    --g_ulLive;
}

ULONG Child::AddRefExternal()
{
    Guard g(Lock());
    // Only the step from 0 to 1 takes the device reference, so 1 to 2 leaves the device's count
    // alone. The count can rise from 0 again because a bound child outlives its last external
    // reference.
    if (m_ulRefs++ == 0)
        m_pDevice->AddRef();
    return m_ulRefs;
}

ULONG Child::ReleaseExternal()
{
    Guard g(Lock());
    if (m_ulRefs == 0)
        return 0;  // released once too often: nothing left to drop
    const ULONG ulLeft = --m_ulRefs;
    if (ulLeft == 0) {
        // Copied out because DeleteIfUnheld may destroy this object; after it, only locals are
        // used.
        Device* pDevice = m_pDevice;
        DeleteIfUnheld();
        // Last, since the child's destructor still needs the device and this may be the reference
        // that keeps it.
        pDevice->Release();
    }
    return ulLeft;
}

void Child::Bind()
{
    // A binding keeps the child in memory but, unlike the first external reference, takes nothing
    // on the device.
    ++m_ulBinds;
}

void Child::Unbind()
{
    // Needs an earlier Bind to match. The object may be gone when this returns, so the caller must
    // not touch it afterwards.
    --m_ulBinds;
    DeleteIfUnheld();
}

void Child::DeleteIfUnheld()
{
    // Both counts must be 0: the last Release leaves a bound child to its last Unbind, and the
    // other way round. Swap chain surfaces are never deleted here.
    if (m_ulRefs == 0 && m_ulBinds == 0 && !m_bSwapChain)
        delete this;
}

// ---- Surface ----

Surface::Surface(Device* pDevice, const D3DSURFACE_DESC& stDesc, Child* pContainer, bool bLockable,
                 u32 ulInitialRefs)
    : ChildObject(pDevice, stDesc.Pool, pContainer ? 0 : ulInitialRefs, !pContainer && ulInitialRefs > 0),
      m_stDesc(stDesc),
      m_pOwner(pContainer ? pContainer : this),
      m_bLockable(bLockable)
{
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc)
{
    Guard g(Lock());
    if (!pDesc)
        return m_pDevice->Invalid();
    *pDesc = m_stDesc;
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    Guard g(Lock());
    // What is wrong whatever the turn is refused before it: the answer is
    // the same at once, and no keeping thread is asked to let go for a call
    // that could never be made.
    if (!pLockedRect || !m_bLockable || m_bLocked)
        return m_pDevice->Invalid();
    const D3DFORMAT eFormat = m_stDesc.Format;
    const u32 ulPitch = D3D9_fn_ulPitch(eFormat, m_stDesc.Width);
    u32 ulOffset = 0;
    if (pRect) {
        const RECT& r = *pRect;
        // Rectangles are checked and addressed in units of 4 pixels for compressed formats and of
        // 1 for the rest.
        const u32 ulBlock = D3D9_fn_bIsBlockCompressed(eFormat) ? 4 : 1;
        // Compressed data is addressed by whole 4 x 4 blocks: a rectangle
        // starting inside a block has no address of its own.
        if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
            static_cast<u32>(r.right) > m_stDesc.Width || static_cast<u32>(r.bottom) > m_stDesc.Height ||
            r.left % ulBlock != 0 || r.top % ulBlock != 0)
            return m_pDevice->Invalid();
        // The offset is whole rows of blocks down plus the bytes of the blocks to the left. In a
        // compressed format a top of 8 gives 8 / 4 = 2 block rows, so 2 * ulPitch, and left is
        // turned into bytes by the same pitch function.
        ulOffset = (static_cast<u32>(r.top) / ulBlock) * ulPitch + D3D9_fn_ulPitch(eFormat, static_cast<u32>(r.left));
    }
    // A render target's pixels are GL's: the lock sees what was drawn.
    const bool bDrawn = m_pDevice->m_pGl && (m_stDesc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL));
    // With D3DLOCK_DONOTWAIT the turn is only asked for. Otherwise TakeTurn may wait, and that
    // wait lets go of the device's lock, so m_bLocked may have changed by the time it returns.
    if (bDrawn && !((Flags & D3DLOCK_DONOTWAIT) ? m_pDevice->m_pGl->TryTurn("LockRect")
                                                : m_pDevice->m_pGl->TakeTurn("LockRect")))
        return m_pDevice->TurnRefused(D3DERR_WASSTILLDRAWING);
    // Another thread may have locked it while this one waited.
    if (m_bLocked)
        return m_pDevice->Invalid();
    u8* pucBytes = Bytes();
    if (!pucBytes)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Without a GL texture nothing was drawn yet and the device's own bytes are the newest. A
    // failed read returns before m_bLocked is set, so the surface stays unlocked.
    if (bDrawn && m_pOwner->m_stGl.m_eKind == GL::Kind::Texture)
        if (const HRESULT hr = m_pDevice->m_pGl->ReadSurface(*this, pucBytes, ulPitch); FAILED(hr))
            return hr;
    pLockedRect->Pitch = static_cast<INT>(ulPitch);
    pLockedRect->pBits = pucBytes + ulOffset;
    m_bLocked = true;
    // Kept for UnlockRect, which is given no flags and must know whether the lock was read-only.
    m_ulLockFlags = Flags;
    return D3D_OK;
}

u8* Surface::Bytes()
{
    // The bytes are made at first use and start as zeros. Until then m_pucBits is null, which the
    // back end takes to mean there is nothing to upload; if the allocation fails the result is
    // null and the next call tries again.
    if (!m_pucBits)
        m_pucBits.reset(static_cast<u8*>(std::calloc(ByteSize(), 1)));
    return m_pucBits.get();
}

std::size_t Surface::ByteSize() const
{
    // Widened before the multiplication, so that a large surface's size is not cut to 32 bits.
    return std::size_t(D3D9_fn_ulPitch(m_stDesc.Format, m_stDesc.Width)) *
           D3D9_fn_ulRows(m_stDesc.Format, m_stDesc.Height);
}

HRESULT Surface::UnlockRect()
{
    Guard g(Lock());
    if (!m_bLocked)
        return m_pDevice->Invalid();
    m_bLocked = false;
    // A read-only lock changed nothing: writing its bytes back would also
    // put what it read over anything drawn into a render target since.
    if (m_pDevice->m_pGl && !(m_ulLockFlags & D3DLOCK_READONLY))
        m_pDevice->m_pGl->WriteSurface(*this);
    return D3D_OK;
}

// ---- textures ----

namespace {

// Levels of default-pool textures live in video memory: only dynamic ones
// can be locked, and never render targets or depth textures.
// Room for every level, so that adding them cannot fail half-way.
bool bReserve(std::vector<std::unique_ptr<Surface>>& apSurfaces, u32 ulCount)
{
    // Turns the exception into an answer. With the room reserved, the emplace_back calls in the
    // texture constructors cannot throw and lose the surface just made.
    try {
        apSurfaces.reserve(ulCount);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LevelLockable(DWORD ulUsage, D3DPOOL ePool)
{
    if (ulUsage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))
        return false;
    return ePool != D3DPOOL_DEFAULT || (ulUsage & D3DUSAGE_DYNAMIC);
}

}  // namespace

Texture::Texture(Device* pDevice, UINT ulWidth, UINT ulHeight, UINT ulLevels, DWORD ulUsage, D3DFORMAT eFormat,
                 D3DPOOL ePool)
    : ChildObject(pDevice, ePool, 1, true)
{
    // With no memory for every level the texture has fewer than asked for,
    // and its creator answers E_OUTOFMEMORY.
    if (!bReserve(m_apLevels, ulLevels))
        return;
    for (u32 i = 0; i < ulLevels; ++i) {
        // Each level halves the one before and stops at 1 per side: 64 x 16 gives 8 x 2 at level 3
        // and 2 x 1 at level 5, where 16 >> 5 would be 0.
        const D3DSURFACE_DESC st = {eFormat,
                                    D3DRTYPE_SURFACE,
                                    ulUsage,
                                    ePool,
                                    D3DMULTISAMPLE_NONE,
                                    0,
                                    std::max(1u, ulWidth >> i),
                                    std::max(1u, ulHeight >> i)};
        // Made with the texture as container and no references of its own: it is not listed with
        // the device, and the texture's vector owns it.
        auto* pLevel = new (std::nothrow) Surface(pDevice, st, this, LevelLockable(ulUsage, ePool), 0);
        if (!pLevel)
            return;
        m_apLevels.emplace_back(pLevel);
        // The back end uses this number to pick the level of the GL texture it reads, writes or
        // attaches.
        m_apLevels.back()->m_ulLevel = i;
    }
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    Guard g(Lock());
    if (Level >= m_apLevels.size())
        return m_pDevice->Invalid();
    return m_apLevels[Level]->GetDesc(pDesc);
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel)
{
    Guard g(Lock());
    if (!ppSurfaceLevel || Level >= m_apLevels.size())
        return m_pDevice->Invalid();
    // The reference is counted on the texture, not the level: a level handed out keeps the whole
    // texture alive.
    AddRefExternal();
    *ppSurfaceLevel = m_apLevels[Level].get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags)
{
    Guard g(Lock());
    if (Level >= m_apLevels.size())
        return m_pDevice->Invalid();
    // The level takes the device's lock again, which nests; a wait for the context inside gives up
    // all the takes together.
    return m_apLevels[Level]->LockRect(pLockedRect, pRect, Flags);
}

HRESULT Texture::UnlockRect(UINT Level)
{
    Guard g(Lock());
    if (Level >= m_apLevels.size())
        return m_pDevice->Invalid();
    return m_apLevels[Level]->UnlockRect();
}

CubeTexture::CubeTexture(Device* pDevice, UINT ulEdge, UINT ulLevels, DWORD ulUsage, D3DFORMAT eFormat,
                         D3DPOOL ePool)
    : ChildObject(pDevice, ePool, 1, true), m_ulLevels(ulLevels)
{
    // As for a texture, running out of memory leaves fewer faces than asked for, and the creator
    // has to notice before the cube is used.
    if (!bReserve(m_apFaces, 6 * ulLevels))
        return;
    // All levels of face 0 come first, then those of face 1, and so on. Face and the back end's
    // MakeTexture both index by this order.
    for (u32 ulFace = 0; ulFace < 6; ++ulFace)
        for (u32 i = 0; i < ulLevels; ++i) {
            const u32 ulSize = std::max(1u, ulEdge >> i);
            const D3DSURFACE_DESC st = {eFormat, D3DRTYPE_SURFACE, ulUsage, ePool, D3DMULTISAMPLE_NONE,
                                        0,       ulSize,           ulSize};
            auto* pFace = new (std::nothrow) Surface(pDevice, st, this, LevelLockable(ulUsage, ePool), 0);
            if (!pFace)
                return;
            m_apFaces.emplace_back(pFace);
            m_apFaces.back()->m_ulLevel = i;
            m_apFaces.back()->m_ulFace = ulFace;
        }
}

Surface* CubeTexture::Face(u32 ulFace, u32 ulLevel) const
{
    // With 9 levels, face 2 at level 3 is entry 2 * 9 + 3 = 21. The bounds come from m_ulLevels
    // and not from the vector's size, so the cube must have all its faces.
    return ulFace < 6 && ulLevel < m_ulLevels ? m_apFaces[ulFace * m_ulLevels + ulLevel].get() : nullptr;
}

HRESULT CubeTexture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc)
{
    Guard g(Lock());
    // The six faces share size and format at each level, so face 0 answers for all.
    Surface* p = Face(0, Level);
    return p ? p->GetDesc(pDesc) : m_pDevice->Invalid();
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES FaceType, UINT Level, IDirect3DSurface9** ppCubeMapSurface)
{
    Guard g(Lock());
    Surface* p = Face(FaceType, Level);
    if (!ppCubeMapSurface || !p)
        return m_pDevice->Invalid();
    // Counted on the cube, as GetSurfaceLevel counts on its texture.
    AddRefExternal();
    *ppCubeMapSurface = p;
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES FaceType, UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect,
                              DWORD Flags)
{
    Guard g(Lock());
    Surface* p = Face(FaceType, Level);
    return p ? p->LockRect(pLockedRect, pRect, Flags) : m_pDevice->Invalid();
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES FaceType, UINT Level)
{
    Guard g(Lock());
    Surface* p = Face(FaceType, Level);
    return p ? p->UnlockRect() : m_pDevice->Invalid();
}

// ---- buffers ----

HRESULT BufferStore::Lock(Device* pDevice, UINT ulOffset, UINT ulSize, void** ppData, DWORD ulFlags)
{
    if (!ppData || m_bLocked)
        return pDevice->Invalid();
    *ppData = nullptr;
    // Lets a scripted failure refuse the lock. From here on a refusal leaves the caller's pointer
    // null.
    if (D3D9_st_Machine& stMachine = D3D9_fn_rstGetMachine();
        TakeScriptedFailure(stMachine.m_ulPassBufferLocks, stMachine.m_ulFailBufferLocks))
        return pDevice->Invalid();
    // Size 0 means the rest of the buffer: offset 400 of 1000 bytes gives 600. An offset at or
    // past the end gives 0, which the next test refuses.
    if (ulSize == 0)
        ulSize = ulOffset <= m_ulSize ? m_ulSize - ulOffset : 0;
    // Added in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and pass.
    if (u64(ulOffset) + ulSize > m_ulSize || ulSize == 0)
        return pDevice->Invalid();
    // Discarding or appending only makes sense for a buffer the device renames.
    if ((ulFlags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(m_ulUsage & D3DUSAGE_DYNAMIC))
        return pDevice->Invalid();
    *ppData = m_pucBytes.get() + ulOffset;
    // The range and flags are kept for Unlock, which sends just that part to GL. The lock never
    // waits for GL, as the caller writes into the device's own copy.
    m_bLocked = true;
    m_ulLockOffset = ulOffset;
    m_ulLockSize = ulSize;
    m_ulLockFlags = ulFlags;
    return D3D_OK;
}

HRESULT BufferStore::Unlock(Device* pDevice, Child* pOwner)
{
    if (!m_bLocked)
        return pDevice->Invalid();
    m_bLocked = false;
    if (pDevice->m_pGl && !(m_ulLockFlags & D3DLOCK_READONLY)) {
        // A discarding lock gives up the old contents: all of it goes.
        const bool bAll = (m_ulLockFlags & D3DLOCK_DISCARD) != 0;
        // For a 4096-byte buffer, a plain lock of 128 bytes at 256 sends those 128; a discarding
        // one sends all 4096, which the back end puts in new storage so that no draw reading the
        // old contents holds it up.
        pDevice->m_pGl->WriteBuffer(*pOwner, m_pucBytes.get(), m_ulSize, bAll ? 0 : m_ulLockOffset,
                                    bAll ? m_ulSize : m_ulLockSize);
    }
    return D3D_OK;
}

template <class I>
BufferObject<I>::BufferObject(Device* pDevice, UINT ulLength, DWORD ulUsage, D3DPOOL ePool)
    : ChildObject<I>(pDevice, ePool, 1, true)
{
    m_stStore.m_ulSize = ulLength;
    m_stStore.m_ulUsage = ulUsage;
    // The contents start as zeros. If memory runs out the pointer is null, and the constructor
    // itself reports nothing.
    m_stStore.m_pucBytes.reset(new (std::nothrow) u8[ulLength]());
}

template <class I>
HRESULT BufferObject<I>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags)
{
    // Qualified because the member Lock hides the namespace's function of that name.
    Guard g(D3D9::Lock());
    return m_stStore.Lock(this->m_pDevice, OffsetToLock, SizeToLock, ppbData, Flags);
}

template <class I>
HRESULT BufferObject<I>::Unlock()
{
    Guard g(D3D9::Lock());
    return m_stStore.Unlock(this->m_pDevice, this);
}

// The template's members are defined in this source file, so both buffer kinds are instantiated
// here for the rest of the program to link with.
template class BufferObject<IDirect3DVertexBuffer9>;
template class BufferObject<IDirect3DIndexBuffer9>;

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc)
{
    Guard g(D3D9::Lock());
    if (!pDesc)
        return m_pDevice->Invalid();
    *pDesc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, m_stStore.m_ulUsage, m_ePool, m_stStore.m_ulSize, m_ulFvf};
    return D3D_OK;
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc)
{
    Guard g(D3D9::Lock());
    if (!pDesc)
        return m_pDevice->Invalid();
    *pDesc = {m_eFormat, D3DRTYPE_INDEXBUFFER, m_stStore.m_ulUsage, m_ePool, m_stStore.m_ulSize};
    return D3D_OK;
}

// ---- queries ----

Query::Query(Device* pDevice, D3DQUERYTYPE eType) : ChildObject(pDevice, D3DPOOL_DEFAULT, 1, true), m_eType(eType) {}

Query::~Query()
{
    // A query destroyed between begin and end is still registered with the device, which must not
    // go on counting for it.
    if (m_bCounting)
        m_pDevice->StopCounting(this);
}

HRESULT Query::Issue(DWORD dwIssueFlags)
{
    Guard g(Lock());
    // Only occlusion queries can begin. The flags are compared whole, so begin and end combined
    // are refused.
    const bool bBegin = dwIssueFlags == D3DISSUE_BEGIN && m_eType == D3DQUERYTYPE_OCCLUSION;
    if (!bBegin && dwIssueFlags != D3DISSUE_END)
        return m_pDevice->Invalid();
    // The turn comes before any change, so a refused call leaves the query as it was.
    if (m_pDevice->m_pGl && !m_pDevice->m_pGl->TakeTurn("Issue"))
        return D3DERR_INVALIDCALL;
    if (bBegin) {
        m_ullCounted = 0;
        // A second begin without an end restarts the count from 0 but must not register the query
        // twice.
        if (!m_bCounting)
            m_pDevice->StartCounting(this);
        m_bCounting = true;
        return m_pDevice->m_pGl ? m_pDevice->m_pGl->IssueQuery(*this, true) : D3D_OK;
    }
    // GL ends its query first: if that fails, the query still counts as begun.
    if (m_pDevice->m_pGl)
        if (const HRESULT hr = m_pDevice->m_pGl->IssueQuery(*this, false); FAILED(hr))
            return hr;
    if (m_bCounting)
        m_pDevice->StopCounting(this);
    m_bCounting = false;
    // Without a back end nothing is rasterised: every primitive drawn
    // between the two issues stands for one visible sample.
    m_ulResult = m_eType == D3DQUERYTYPE_OCCLUSION ? static_cast<DWORD>(std::min<u64>(m_ullCounted, 0xFFFFFFFFu))
                                                   : static_cast<DWORD>(TRUE);
    // Each GetData uses up one pending poll and answers S_FALSE: with a latency of 2, the third
    // call gets the result.
    m_ulPendingPolls = m_pDevice->m_ulQueryLatency;
    // Each ended occlusion query takes the next scripted answer, which replaces both result and
    // latency; once the script is used up, queries answer normally. m_bScripted keeps GetData from
    // asking GL over it.
    if (m_eType == D3DQUERYTYPE_OCCLUSION && m_pDevice->m_ulOcclusionCursor < m_pDevice->m_astOcclusionScript.size()) {
        const D3D9_st_OcclusionAnswer& st = m_pDevice->m_astOcclusionScript[m_pDevice->m_ulOcclusionCursor++];
        m_ulResult = st.m_ulPixels;
        m_ulPendingPolls = st.m_ulBusyPolls;
        m_bScripted = true;
    } else {
        m_bScripted = false;
    }
    return D3D_OK;
}

HRESULT Query::GetData(void* pData, DWORD dwSize, DWORD dwGetDataFlags)
{
    Guard g(Lock());
    // Checked before the arguments, so a lost device is reported even for a bad call.
    if (m_pDevice->m_eCooperation != Cooperation::Operational)
        return D3DERR_DEVICELOST;
    // A size of 0 only asks whether the result is in, and then pData may be null.
    if (dwSize != 0 && (!pData || dwSize < GetDataSize()))
        return m_pDevice->Invalid();
    if (m_bCounting)
        return S_FALSE;
    if (m_ulPendingPolls > 0) {
        --m_ulPendingPolls;
        return S_FALSE;
    }
    if (m_pDevice->m_pGl && !m_bScripted) {
        DWORD ulResult = 0;
        const HRESULT hr = m_pDevice->m_pGl->PollQuery(*this, (dwGetDataFlags & D3DGETDATA_FLUSH) != 0, &ulResult);
        // "Not yet" (S_FALSE) and failures go straight to the caller; m_ulResult changes only with
        // a real answer.
        if (hr != S_OK)
            return hr;
        m_ulResult = ulResult;
    }
    // One DWORD is written, however large the caller's buffer is.
    if (dwSize != 0)
        std::memcpy(pData, &m_ulResult, sizeof(DWORD));
    return S_OK;
}

// ---- vertex declarations ----

VertexDeclaration::VertexDeclaration(Device* pDevice, std::vector<D3DVERTEXELEMENT9> astElements)
    : ChildObject(pDevice, D3DPOOL_MANAGED, 1, true), m_astElements(std::move(astElements))
{
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    Guard g(Lock());
    if (!pNumElements)
        return m_pDevice->Invalid();
    *pNumElements = static_cast<UINT>(m_astElements.size());
    // The incoming count is not read: a caller asks first with a null pElement, then passes room
    // for that many elements.
    if (pElement)
        std::copy(m_astElements.begin(), m_astElements.end(), pElement);
    return D3D_OK;
}

}  // namespace D3D9
