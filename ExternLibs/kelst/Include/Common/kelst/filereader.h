#pragma once
// Delivers the bytes of one file, in order: there is no seek.
#include "ExternLibs/kelst/Include/Common/kelst/memory.h"

namespace kelst {

class FileKey;

class FileReader {
    KELST_LIBRARY_ALLOCATED
public:
    FileReader() = default;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    virtual ~FileReader();                           // slot 0
    virtual bool Open(const FileKey* fileKey) = 0;   // slot 1
    virtual void Close() = 0;                        // slot 2
    // The next bytes of the file; the answer is not used by the library.
    virtual UInt32 Read(void* data, UInt32 dataSize) = 0;  // slot 3
    virtual UInt32 GetSize() = 0;                    // slot 4
};

}  // namespace kelst
