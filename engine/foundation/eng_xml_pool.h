#pragma once
// Fixed-size node pools for the XML documents the engine builds: nodes come
// from 16 KB pages instead of the heap, and a pool gives its memory back only
// once every node in it is free. Each pool has its own lock, so nodes can be
// made and destroyed on any thread.
#include <tinyxml.h>

#include <cstddef>
#include <mutex>

#include "engine/foundation/eng_xml_handle.h"
#include "trov/core/trov_types.h"

constexpr u32 ENG_C_ulNodePageBytes = 16384;

class ENG_cl_NodePool {
public:
    // Nodes of ulNodeSize bytes, 16384 / size to a page; a pool made with
    // bPooled false is switched off and takes every node from the heap.
    explicit ENG_cl_NodePool(u32 ulNodeSize, bool bPooled = true);
    ENG_cl_NodePool(const ENG_cl_NodePool&) = delete;
    ENG_cl_NodePool& operator=(const ENG_cl_NodePool&) = delete;
    virtual ~ENG_cl_NodePool();

    // A node, or null when no memory can be had.
    void* pAlloc();
    // Gives a node back; once every node of every page is free, the pages go.
    void vFree(void* pNode);
    // Frees every page and the page array.
    void vFreeAll();

    u32 ulGetNodeSize() const { return m_ulNodeSize; }
    u32 ulGetNodesPerPage() const { return m_ulNodesPerPage; }
    u32 ulGetPageCount();
    u32 ulGetFreeCount();

private:
    // Both under the lock.
    bool bGrow();
    void vReleasePages();

    void* m_pFreeHead = nullptr;  // each free node's first bytes link the next
    void** m_ppPages = nullptr;
    u32 m_ulNodeSize;
    u32 m_ulNodesPerPage;  // 0: off
    u32 m_ulPageCount = 0;
    u32 m_ulFreeCount = 0;
    std::mutex m_oLock;
};

// The pools of the document's node classes.
enum ENG_tde_XmlPool : u32 {
    ENG_eXmlPool_Element = 0,
    ENG_eXmlPool_Declaration,
    ENG_eXmlPool_Text,
    ENG_eXmlPool_Comment,
    ENG_eXmlPool_Unknown,
    ENG_eXmlPool_Count
};

// The process-wide pool of a node class; made on first use, never null for a
// valid pool number.
ENG_cl_NodePool* ENG_fn_poGetXmlNodePool(u32 ulPool);

// A TinyXML node class whose objects live in one of the pools. TinyXML
// destroys children through their virtual destructors, which brings each
// node back to the operator delete of its own class, and so to its pool.
template <class Base, u32 Pool>
class ENG_tcl_PooledXmlNode final : public Base {
public:
    using Base::Base;

    // Null (no construction) when the pool cannot grow.
    static void* operator new(std::size_t) noexcept { return ENG_fn_poGetXmlNodePool(Pool)->pAlloc(); }
    static void operator delete(void* p) noexcept { ENG_fn_poGetXmlNodePool(Pool)->vFree(p); }
};

// An element of the element pool that also lists its attributes in a block
// of the Trov allocator (below 4 GB): TinyXML makes attributes with its own
// new, wherever the heap lies, and the list gives each attribute a place
// the element's numbers can name.
class ENG_cl_XmlElement final : public TiXmlElement {
public:
    using TiXmlElement::TiXmlElement;
    ENG_cl_XmlElement(const ENG_cl_XmlElement&) = delete;
    ENG_cl_XmlElement& operator=(const ENG_cl_XmlElement&) = delete;
    ~ENG_cl_XmlElement() override;

    // Null (no construction) when the pool cannot grow.
    static void* operator new(std::size_t) noexcept { return ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Element)->pAlloc(); }
    static void operator delete(void* p) noexcept { ENG_fn_poGetXmlNodePool(ENG_eXmlPool_Element)->vFree(p); }

    // Lists the attributes the element now has, in order, then a null slot.
    // False when the block cannot be had; the element then lists none.
    bool bListAttributes();
    // The first slot of the list; null when the element lists no attribute.
    TiXmlAttribute* const* ppGetAttributeSlots() const { return m_ppAttributeSlots; }

    // The number (eng_xml_handle.h) naming the element, or with a slot index
    // its attribute slot: the same number every time while the element
    // lives, retired when it is destroyed. 0 for a slot past the list, or
    // when the table cannot grow. Called under ENG_fn_roXmlReadLock(), as
    // the element's destruction in a document's release is.
    u32 ulHandle(u32 ulSlot = ENG_C_ulXmlElementItself) const;

private:
    void vRetireHandles();

    TiXmlAttribute** m_ppAttributeSlots = nullptr;
    // One per slot, in the same block after the closing null slot; 0 until
    // the slot's number is asked for.
    u32* m_pulSlotHandles = nullptr;
    u32 m_ulSlotCount = 0;
    mutable u32 m_ulHandle = 0;
};

// Sets a block of ENG_fn_pAlignedAlloc16 aside for good instead of freeing it,
// so that its address names nothing later; it stays listed, so that leak
// checks see it held.
void ENG_fn_vSetBlockAside(void* p);
using ENG_cl_XmlDeclaration = ENG_tcl_PooledXmlNode<TiXmlDeclaration, ENG_eXmlPool_Declaration>;
using ENG_cl_XmlText = ENG_tcl_PooledXmlNode<TiXmlText, ENG_eXmlPool_Text>;
using ENG_cl_XmlComment = ENG_tcl_PooledXmlNode<TiXmlComment, ENG_eXmlPool_Comment>;
// Printed as "<%s>".
using ENG_cl_XmlUnknown = ENG_tcl_PooledXmlNode<TiXmlUnknown, ENG_eXmlPool_Unknown>;
