// D3DX buffers: a block of bytes with COM reference counting.
#include "platform/d3dx9/d3dx9_internal.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>

namespace D3DX9 {
namespace {

// Holds a zero-filled byte block whose lifetime follows a reference count. NewBuffer builds it in
// two steps, object then bytes, so either failed allocation comes back as null instead of an
// exception; D3DXCreateBuffer turns that null into E_OUTOFMEMORY.
class Buffer final : public ID3DXBuffer {
public:
    explicit Buffer(DWORD ulSize) : m_ulSize(ulSize) {}
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool Allocate()
    {
        // One byte at least, so that even an empty buffer has an address.
        m_pucBytes.reset(new (std::nothrow) u8[std::max<DWORD>(m_ulSize, 1)]());
        return m_pucBytes != nullptr;
    }

    HRESULT QueryInterface(REFIID, void** ppObject) override
    {
        if (!ppObject)
            return E_POINTER;
        *ppObject = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ulRefs; }
    ULONG Release() override
    {
        // The count is kept in a local because the object, m_ulRefs included, is gone after the
        // delete.
        const ULONG ulLeft = --m_ulRefs;
        if (ulLeft == 0)
            delete this;
        return ulLeft;
    }
    void* GetBufferPointer() override { return m_pucBytes.get(); }
    DWORD GetBufferSize() override { return m_ulSize; }

private:
    // Private, so a Buffer can only live on the heap and end through Release.
    ~Buffer() = default;

    // Starts at 1: the creator owns that reference and must release it.
    std::atomic<ULONG> m_ulRefs{1};
    DWORD m_ulSize;
    std::unique_ptr<u8[]> m_pucBytes;
};

}  // namespace

ID3DXBuffer* NewBuffer(const void* pData, DWORD ulSize)
{
    auto* p = new (std::nothrow) Buffer(ulSize);
    if (!p)
        return nullptr;
    if (!p->Allocate()) {
        // Drops the sole reference, which deletes the object.
        p->Release();
        return nullptr;
    }
    // Without source data the bytes stay zero from Allocate.
    if (pData && ulSize)
        std::memcpy(p->GetBufferPointer(), pData, ulSize);
    return p;
}

}  // namespace D3DX9

HRESULT D3DXCreateBuffer(DWORD NumBytes, ID3DXBuffer** ppBuffer)
{
    if (!ppBuffer)
        return D3DERR_INVALIDCALL;
    *ppBuffer = D3DX9::NewBuffer(nullptr, NumBytes);
    return *ppBuffer ? D3D_OK : E_OUTOFMEMORY;
}
