#pragma once
// Wraps a host reader: the first read that is not of the whole file reads
// the whole file into memory, and later reads are copies from there. One
// read of exactly the file's size goes straight through.
#include "ExternLibs/kelst/Include/Common/kelst/filereader.h"

namespace kelst {

class FileReaderBuffered : public FileReader {
public:
    // Owns the wrapped reader; a null one reports "fileReader != 0".
    explicit FileReaderBuffered(FileReader* fileReader);
    // Closes an open file and destroys the wrapped reader.
    ~FileReaderBuffered() override;

    bool Open(const FileKey* fileKey) override;
    void Close() override;
    // Past the end it reports "m_posInFile < m_fileSize" and copies what
    // remains (possibly nothing); the rest of the destination is untouched.
    UInt32 Read(void* data, UInt32 dataSize) override;
    UInt32 GetSize() override;

    bool IsBuffered() const { return m_isBuffered; }
    UInt32 GetPosInFile() const { return m_posInFile; }

private:
    UInt8* m_buffer = nullptr;
    bool m_isBuffered = false;
    bool m_isOpen = false;
    UInt32 m_bufferPos = 0;
    // 0: not asked yet.
    UInt32 m_fileSize = 0;
    UInt32 m_posInFile = 0;
    FileReader* m_fileReader;
};

}  // namespace kelst
