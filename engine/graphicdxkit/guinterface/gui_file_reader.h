#pragma once
// The game's reader of menu resources. While a menu loader callback builds
// a package or font from a big-file entry, every reader reads that entry's
// bytes through the layer's one shared memory source. While the menu engine
// loads a package synchronously, a reader asks the loader for its own key
// and reads the copy the callback hands it.
//
// A read never goes past what the source holds: such a read copies nothing
// and marks the reader failed, so the load that used it can be refused.
#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/filereader.h"
#include "engine/foundation/big_key_manager.h"

struct GUI_st_MemorySource {
    const u8* pData = nullptr;
    u32 ulSize = 0;
    u32 ulPosition = 0;
    BIG_Key ulKeyLoading = static_cast<BIG_Key>(-1);
};

// The shared source; valid only while a menu loader callback runs.
GUI_st_MemorySource& GUI_fn_rstMemorySource();
// The menu engine's synchronous-load flag: the readers' mode.
bool GUI_fn_bIsSynchronousLoad();
void GUI_fn_vSetSynchronousLoad(bool bOn);

class GUI_cl_FileReader : public kelst::FileReader {
public:
    // Every live reader is in the file-reader registry.
    GUI_cl_FileReader();
    // Closes a synchronous reader that still holds its copy.
    ~GUI_cl_FileReader() override;
    GUI_cl_FileReader(const GUI_cl_FileReader&) = delete;
    GUI_cl_FileReader& operator=(const GUI_cl_FileReader&) = delete;

    // Shared mode: rewinds the shared source. Synchronous mode: false for no
    // key or a key the big file does not hold; otherwise requests the key
    // with the reader as caller data and waits for every pending load.
    bool Open(const kelst::FileKey* poFileKey) override;
    void Close() override;
    kelst::UInt32 Read(void* pDestination, kelst::UInt32 ulLength) override;
    kelst::UInt32 GetSize() override;

    // The loader callback's copy of the entry for a synchronous read.
    bool bTakeCopy(const void* pData, u32 ulSize);
    const u8* pGetData() const { return m_pData.get(); }
    // A read was refused for reaching past the data.
    bool bHasFailed() const { return m_bFailed; }

private:
    BIG_Key m_ulKey = static_cast<BIG_Key>(-1);
    u32 m_ulPosition = 0;
    u32 m_ulSize = 0;
    std::unique_ptr<u8[]> m_pData;
    bool m_bFailed = false;
};

// Whether the address is a live game file reader (the caller data a loader
// callback is handed during a synchronous load).
GUI_cl_FileReader* GUI_fn_poFindFileReader(void* pAddress);
u32 GUI_fn_ulFileReaderCount();
