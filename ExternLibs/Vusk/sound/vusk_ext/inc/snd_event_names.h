#pragma once
// The event names of the loaded maps: each map's names come from the event
// table file (".ET0"), and the converter keeps them in an AA tree keyed by
// the CRC-32 of the name (case included), made by the first map's names and
// destroyed with the last. Runs under the sound lock.
//
// The file, little-endian: u32 size of the map directory (from the file's
// start), u32 map count, then per map {u16 name length n, n name bytes, u32
// offset of its event list, u32 event count}; each list holds 8-byte
// entries {u32 hash of the event name, u32 editor id}. Every length, offset
// and count is checked against the file.
#include "ExternLibs/Vusk/sound/vusk_ext/inc/snd_engine_hooks.h"

class CEventNameConverter {
public:
    struct Node {
        u32 m_ulTag;
        u32 m_ulEditorId;
        u32 m_ulHash;
        Node* m_pLeft;
        Node* m_pRight;
        u32 m_ulLevel;
    };

    CEventNameConverter();
    ~CEventNameConverter();
    CEventNameConverter(const CEventNameConverter&) = delete;
    CEventNameConverter& operator=(const CEventNameConverter&) = delete;

    // An equal hash keeps the editor id inserted first; false when the node
    // cannot be made.
    bool Insert(u32 ulHash, u32 ulEditorId);
    void Remove(u32 ulHash);
    // The editor id of a hash; false when absent.
    bool Find(u32 ulHash, u32* pulEditorId) const;
    bool IsEmpty() const { return m_pRoot == &m_stSentinel; }
    // The editor id of a name; 0xFFFFFFFF (reported) when absent.
    u32 ulGetEditorId(const char* szName) const;

    const Node* Root() const { return m_pRoot; }
    const Node* Sentinel() const { return &m_stSentinel; }

    // The event table file (error 12 when it does not open).
    static bool bOpenEventTable(const char* szFileName, SND_tdhFile* phFile);
    // The event list of a map (its name matched without regard to case),
    // allocated (null for 0 events); false when the map is absent or the
    // file does not hold what it claims.
    static bool bGetEventListOffsetAndNbOfEvent(SND_tdhFile hFile, const char* szMapName, u32* pulCount,
                                                u8** ppList);

private:
    void Insert(Node*& rpNode, u32 ulHash, u32 ulEditorId, bool* pbMade);
    void Remove(Node*& rpNode, u32 ulHash);
    void Skew(Node*& rpNode);
    void Split(Node*& rpNode);
    void FreeTree(Node* pNode);

    Node* m_pRoot;
    Node m_stSentinel;
    // The removal's search cursor: the last node where the path went right,
    // and the bottom node.
    Node* m_pDeleted = nullptr;
    Node* m_pLast = nullptr;
};

// The event table file's name: the data-name prefix, ".ET" and the platform
// character.
void SND_fn_vMakeEventTableFileName(char* szBuffer, u32 ulSize);
// With event names enabled: the map's names go into the converter (made
// when needed); true, also when names are disabled.
bool SND_fn_bAddMapEventNames(const char* szMapName);
// The map's names leave the converter, which goes with its last name.
bool SND_fn_bRemoveMapEventNames(const char* szMapName);
// Null outside the map mode and without names.
const CEventNameConverter* SND_fn_pGetEventNameConverter();
void SND_fn_vDestroyEventNames();
// The editor id of an event name in the loaded maps' names; 0xFFFFFFFF
// (reported) when absent.
u32 SND_fn_ulFindEventNameInTables(const char* szName);
