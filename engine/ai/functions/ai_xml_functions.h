#pragma once
// XML document engine functions: AI code walks the loaded TinyXML trees of
// XML resources, reads names, element texts and attributes, and turns texts
// into numbers with the C library's atol and atof.
//
// A node cell names a loaded XML resource, which stands for its document
// node, or holds the number an element was answered as; an attribute cell
// holds the number an attribute was answered as (eng_xml_handle.h). The
// same element or attribute is answered as the same number while its
// document lives, and no number is an address the functions read. Every
// function takes 0, or any cell that names nothing (a released document's
// number, or bytes a script wrote), and then answers its failure value; a
// number of a released document keeps naming nothing whatever loads after
// it. A document released on another thread waits for a function under way
// to finish with it. A name argument is released after the lookup, on every
// path; a default string is answered unchanged when the function falls back
// to it and released when a new string is answered instead. An element's
// text is the value of its first child when that child is a text node.
// Narrow results are new strings of the UTF-8 bytes; wide ones hold the
// decoded UTF-16 characters in (2n + 33) / 32 units. A full pool falls back
// as a missing text does.
#include "trov/core/trov_types.h"

// Id 3110: the node's next sibling element; 0 when none.
u32 AI_fn_ulXmlNextSiblingElement(const void* pNode);
// Id 3111: the node's first child element (with a name: the first with
// that tag name); 0 when none.
u32 AI_fn_ulXmlChildElement(const void* pNode, const char* szName);
// Id 3112: the node's next sibling element (with a name: the next with that
// tag name); 0 when none.
u32 AI_fn_ulXmlSiblingElement(const void* pNode, const char* szName);
// Id 3113: the node's value (an element's tag name) as a new string; the
// shared empty text when it is missing or empty.
const char* AI_fn_szXmlGetValue(const void* pNode);
// Ids 3114 and 3115: the element text as a new string; otherwise the
// default, or the shared empty text (of the kind) for a null default.
const char* AI_fn_szXmlGetText(const void* pNode, const char* szDefault);
const u16* AI_fn_wszXmlGetText(const void* pNode, const u16* wszDefault);
// Ids 3116 and 3117: atol / atof of the element text; the default when the
// text is missing or empty.
s32 AI_fn_lXmlGetTextInt(const void* pNode, s32 lDefault);
f32 AI_fn_fXmlGetTextFloat(const void* pNode, f32 fDefault);
// Id 3118: the element's first attribute; 0 when it has none.
u32 AI_fn_ulXmlFirstAttribute(const void* pNode);
// Id 3119: the next attribute of the same element; 0 after the last.
u32 AI_fn_ulXmlNextAttribute(u32 ulAttribute);
// Ids 3120 to 3122: the attribute's name or value as a new string; the
// shared empty text (of the kind) when missing.
const char* AI_fn_szXmlGetAttributeName(u32 ulAttribute);
const char* AI_fn_szXmlGetAttributeValue(u32 ulAttribute);
const u16* AI_fn_wszXmlGetAttributeValue(u32 ulAttribute);
// Ids 3123 and 3124: atol / atof of the value; 0 for an attribute that names none.
s32 AI_fn_lXmlGetAttributeInt(u32 ulAttribute);
f32 AI_fn_fXmlGetAttributeFloat(u32 ulAttribute);
// Ids 3125 and 3126: the value of the element's attribute with the name as
// a new string; otherwise the default, or the shared empty text.
const char* AI_fn_szXmlGetNamedAttribute(const void* pNode, const char* szName, const char* szDefault);
const u16* AI_fn_wszXmlGetNamedAttribute(const void* pNode, const char* szName, const u16* wszDefault);
// Ids 3127 and 3128: atol / atof of the named attribute's value; the
// default when the node, the name or the attribute is missing.
s32 AI_fn_lXmlGetNamedAttributeInt(const void* pNode, const char* szName, s32 lDefault);
f32 AI_fn_fXmlGetNamedAttributeFloat(const void* pNode, const char* szName, f32 fDefault);
// Id 3129: the big-file key of a loaded resource; -1 for null, an object
// the key manager does not know, or no key manager.
u32 AI_fn_lXmlGetDocumentKey(const void* pResource);
