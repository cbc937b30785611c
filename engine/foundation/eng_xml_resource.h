#pragma once
// Binary XML resources (type 25004): the big file stores XML documents in a
// compact binary form, from which the engine builds reference-counted TinyXML
// documents whose nodes come from the node pools and whose texts are
// interned. Every live document is on the document list.
#include <tinyxml.h>

#include <mutex>

#include "trov/core/trov_types.h"

constexpr u16 ENG_C_uwXmlResourceType = 25004;
// Format versions 0 to 2 are read; 3 and above are rejected.
constexpr u16 ENG_C_uwXmlFormatVersions = 3;
// Node tags below 0; 0 and above are elements with that many children.
constexpr s16 ENG_C_wXmlTagText = -1;
constexpr s16 ENG_C_wXmlTagComment = -2;
constexpr s16 ENG_C_wXmlTagDeclaration = -3;
// Elements nested deeper than this are rejected: TinyXML destroys, copies and
// prints a document recursively, so a deeper tree could exhaust the stack of
// whichever thread releases it.
constexpr u32 ENG_C_ulXmlMaxDepth = 256;

// The loaded object: a 16-bit reference count first (the loader adds the
// requester's reference there), then the document.
struct alignas(16) ENG_st_XmlDocument {
    u16 m_uwRefCount;
    TiXmlDocument m_oDocument;
};

// Load callback of type 25004: the document of the entry at a key-table
// index, with count 0; null when the entry has no data or is rejected.
void* ENG_fn_pLoadXmlResource(s32 lIndex, void* pCallerData, u32 ulUnused1, u32 ulUnused2);
// The same over an entry's payload bytes. The entry is read field by field
// and never past ulSize: a payload of 3 bytes or less, a version of 3 or
// more, an unknown tag, a negative count, an attribute without a name, a
// nesting deeper than ENG_C_ulXmlMaxDepth or a truncated node rejects it.
ENG_st_XmlDocument* ENG_fn_pstBuildXmlDocument(const u8* pPayload, u32 ulSize);

// Drops one reference and answers what remains. A count of 0 stays 0 and
// nothing happens; at 0 the document is forgotten by the key manager, and,
// under the read lock, it leaves the document list and its nodes and itself
// are destroyed. A listed document's own block is then set aside rather than
// freed: its address was handed out as a plain number and must never name
// another document. A document loaded under a key leaves it for that key's
// next load, which is built there (the kept number names that key's document
// again), so a key loaded and released over and over holds one block; a
// document built from bytes alone leaves it for good.
s32 ENG_fn_lReleaseXmlResource(ENG_st_XmlDocument* pstDocument);

// Held by a reader of the documents from its check of a handle (the list
// below, the numbers of eng_xml_handle.h) through every read that check
// allows, and
// by a document's listing and its release, which therefore never take a
// document apart under a reader. Neither a build nor a release may be
// called while holding it.
std::mutex& ENG_fn_roXmlReadLock();

// The document list. Register answers the document's index (-1 when the list
// cannot grow); unregister puts the last entry in its place.
s32 ENG_fn_vRegisterXmlDocument(ENG_st_XmlDocument* pstDocument);
void ENG_fn_vUnregisterXmlDocument(ENG_st_XmlDocument* pstDocument);
u32 ENG_fn_ulGetXmlDocumentCount();
ENG_st_XmlDocument* ENG_fn_pstGetXmlDocument(u32 ulIndex);
// The listed document at p, null when none is; *pulLooked (when given) says
// how many entries of the list were looked at to know.
ENG_st_XmlDocument* ENG_fn_pstFindXmlDocument(const void* p, u32* pulLooked);

// Engine initialisation: registers the loader of type 25004 and empties the
// interned-string table.
void ENG_fn_vInitXmlResources();
