// Both serializers: the plain one and the one that reverses the bytes of
// every multi-byte value.
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"

#include <algorithm>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"

namespace kelst {

namespace {

constexpr const char* kPlain = "binaryreadserializer";
constexpr const char* kInvert = "binaryinvertreadserializer";

// Reads of both serializers end here. A failed check is reported under the calling serializer's
// source name; with no archive the destination keeps its old contents.
void ReadRaw(const ReadSerializer& serializer, const char* source, void* data, UInt32 size)
{
    ReadFileArchive* archive = serializer.GetArchive();
    KELST_ASSERT_AS(source, archive && archive->IsOpen(), "GetArchive()->IsOpen()");
    if (archive)
        archive->Read(data, size);
}

// Takes sizeof(T) bytes straight into the value, so the file's byte order must be the host's. The
// serializer is returned so that reads can be chained.
template <class T>
ReadSerializer& ReadAsStored(ReadSerializer& serializer, const char* source, T& value)
{
    ReadRaw(serializer, source, &value, sizeof(T));
    return serializer;
}

// Reads into the value's own storage and reverses it in place: file bytes 12 34 56 78 end up in
// memory as 78 56 34 12.
template <class T>
ReadSerializer& ReadInverted(ReadSerializer& serializer, T& value)
{
    ReadRaw(serializer, kInvert, &value, sizeof(T));
    UInt8* bytes = reinterpret_cast<UInt8*>(&value);
    std::reverse(bytes, bytes + sizeof(T));
    return serializer;
}

// Whether an array read goes ahead: a destination, and a count above 0.
bool ArrayWanted(const ReadSerializer& serializer, const char* source, const void* buffer, UInt32 count)
{
    ReadFileArchive* archive = serializer.GetArchive();
    KELST_ASSERT_AS(source, archive && archive->IsOpen(), "GetArchive()->IsOpen()");
    KELST_ASSERT(source, buffer != 0);
    // A zero count has to stop here, because ReadFileArchive::Read asserts a length above zero.
    return buffer && count;
}

}  // namespace

ReadSerializer::~ReadSerializer() = default;

ReadSerializer& BinaryReadSerializer::Read(bool& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(Float32& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(UInt8& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(Int8& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(UInt16& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(Int16& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(UInt32& value) { return ReadAsStored(*this, kPlain, value); }
ReadSerializer& BinaryReadSerializer::Read(Int32& value) { return ReadAsStored(*this, kPlain, value); }

void BinaryReadSerializer::ReadArray(UInt16* buffer, UInt32 count)
{
    // The limit keeps count * 2 within a UInt32: 0x7FFFFFFF elements give 0xFFFFFFFE bytes, while
    // 0x80000000 would wrap to 0. A larger count reads nothing.
    if (ArrayWanted(*this, kPlain, buffer, count) && count <= 0x7FFFFFFFu)
        ReadRaw(*this, kPlain, buffer, count * 2);
}

void BinaryReadSerializer::ReadArray(UInt8* buffer, UInt32 count)
{
    if (ArrayWanted(*this, kPlain, buffer, count))
        ReadRaw(*this, kPlain, buffer, count);
}

// Bool and the one-byte integers are read as stored, with nothing to reverse; kInvert just tells
// which serializer an assertion came from.
ReadSerializer& BinaryInvertReadSerializer::Read(bool& value) { return ReadAsStored(*this, kInvert, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(Float32& value) { return ReadInverted(*this, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(UInt8& value) { return ReadAsStored(*this, kInvert, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(Int8& value) { return ReadAsStored(*this, kInvert, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(UInt16& value) { return ReadInverted(*this, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(Int16& value) { return ReadInverted(*this, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(UInt32& value) { return ReadInverted(*this, value); }
ReadSerializer& BinaryInvertReadSerializer::Read(Int32& value) { return ReadInverted(*this, value); }

void BinaryInvertReadSerializer::ReadArray(UInt16* buffer, UInt32 count)
{
    if (!ArrayWanted(*this, kInvert, buffer, count))
        return;
    // Reversing the whole buffer at once would also reverse the order of the elements, so they go
    // through Read(UInt16&) one by one: bytes 12 34 56 78 become 34 12 and 78 56. No byte length
    // is computed, so count needs no upper limit.
    for (UInt32 i = 0; i < count; ++i)
        Read(buffer[i]);
}

void BinaryInvertReadSerializer::ReadArray(UInt8* buffer, UInt32 count)
{
    // Single bytes have no order to swap, so one block read does.
    if (ArrayWanted(*this, kInvert, buffer, count))
        ReadRaw(*this, kInvert, buffer, count);
}

}  // namespace kelst
