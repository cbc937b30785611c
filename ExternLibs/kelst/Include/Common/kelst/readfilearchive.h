#pragma once
// A file being read: its key, its reader and whether it is open.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

class FileKey;
class FileReader;

class SerializeArchive {
    KELST_LIBRARY_ALLOCATED
public:
    SerializeArchive() = default;
    SerializeArchive(const SerializeArchive&) = delete;
    SerializeArchive& operator=(const SerializeArchive&) = delete;
    virtual ~SerializeArchive();        // slot 0
    virtual bool IsOpen() const = 0;    // slot 1
    virtual bool Open() = 0;            // slot 2
    virtual void Close() = 0;           // slot 3
};

class ReadFileArchive : public SerializeArchive {
public:
    // Neither is owned.
    ReadFileArchive(const FileKey* fileKey, FileReader* fileReader);

    bool IsOpen() const override { return m_isOpen; }
    bool Open() override;
    void Close() override;
    // Reports "data != 0", "len > 0" and "m_isOpen" and forwards all the
    // same: the reader decides what it delivers.
    virtual void Read(void* data, UInt32 len);  // slot 4

private:
    const FileKey* m_fileKey;
    FileReader* m_fileReader;
    bool m_isOpen = false;
};

}  // namespace kelst
