#pragma once
// Typed values from an archive. Every read reports
// "GetArchive()->IsOpen()" on a closed archive and reads on; a value that
// the file does not hold keeps what the caller put there.
#include "ExternLibs/kelst/Include/Common/kelst/readfilearchive.h"

namespace kelst {

class ReadSerializer {
    KELST_LIBRARY_ALLOCATED
public:
    ReadSerializer() = default;
    ReadSerializer(const ReadSerializer&) = delete;
    ReadSerializer& operator=(const ReadSerializer&) = delete;
    virtual ~ReadSerializer();                          // slot 0
    virtual ReadSerializer& Read(bool& value) = 0;      // slot 1
    virtual ReadSerializer& Read(Float32& value) = 0;   // slot 2
    virtual ReadSerializer& Read(UInt8& value) = 0;     // slot 3
    virtual ReadSerializer& Read(Int8& value) = 0;      // slot 4
    virtual ReadSerializer& Read(UInt16& value) = 0;    // slot 5
    virtual ReadSerializer& Read(Int16& value) = 0;     // slot 6
    virtual ReadSerializer& Read(UInt32& value) = 0;    // slot 7
    virtual ReadSerializer& Read(Int32& value) = 0;     // slot 8
    // Both arrays report "buffer != 0" without a destination and read
    // nothing for a count of 0.
    virtual void ReadArray(UInt16* buffer, UInt32 count) = 0;  // slot 9
    virtual void ReadArray(UInt8* buffer, UInt32 count) = 0;   // slot 10

    ReadFileArchive* GetArchive() const { return m_archive; }
    void SetArchive(ReadFileArchive* archive) { m_archive = archive; }

private:
    ReadFileArchive* m_archive = nullptr;
};

#define KELST_READ_SERIALIZER_SLOTS                 \
    ReadSerializer& Read(bool& value) override;     \
    ReadSerializer& Read(Float32& value) override;  \
    ReadSerializer& Read(UInt8& value) override;    \
    ReadSerializer& Read(Int8& value) override;     \
    ReadSerializer& Read(UInt16& value) override;   \
    ReadSerializer& Read(Int16& value) override;    \
    ReadSerializer& Read(UInt32& value) override;   \
    ReadSerializer& Read(Int32& value) override;

// The bytes as they come: the machine's order, little-endian here.
class BinaryReadSerializer : public ReadSerializer {
public:
    KELST_READ_SERIALIZER_SLOTS
    void ReadArray(UInt16* buffer, UInt32 count) override;
    void ReadArray(UInt8* buffer, UInt32 count) override;
};

// Every 2- and 4-byte value reversed after reading (floats too); bytes,
// bools and byte arrays as they come.
class BinaryInvertReadSerializer : public ReadSerializer {
public:
    KELST_READ_SERIALIZER_SLOTS
    // One element at a time through the u16 read, so each is reversed.
    void ReadArray(UInt16* buffer, UInt32 count) override;
    void ReadArray(UInt8* buffer, UInt32 count) override;
};

#undef KELST_READ_SERIALIZER_SLOTS

}  // namespace kelst
