/*
 * Builds a package from its binary file: each visit method fills one object by reading its fields
 * in file order, so the order of the reads is the file format. Load opens the file and checks the
 * header, and must succeed before the package is visited. The visit then reads the body, resolves
 * links and makes the copies of areas. Reads are checked against m_position and m_fileSize. The
 * first failure sets m_failed, after which reads give zeros and the loops stop. The pools reserved
 * from the file's object counts serve this load only and are switched off at its end.
 */
#include "ExternLibs/kelst/Include/Common/kelst/binaryloadvisitor.h"

#include <cstring>
#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/area.h"
#include "ExternLibs/kelst/Include/Common/kelst/areacloningcountprocess.h"
#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareamanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicateareavisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/duplicaterecursivevisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/factory.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/focusable.h"
#include "ExternLibs/kelst/Include/Common/kelst/fontserver.h"
#include "ExternLibs/kelst/Include/Common/kelst/instancecountvisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/linksolvervisitor.h"
#include "ExternLibs/kelst/Include/Common/kelst/material.h"
#include "ExternLibs/kelst/Include/Common/kelst/page.h"
#include "ExternLibs/kelst/Include/Common/kelst/readserializer.h"
#include "ExternLibs/kelst/Include/Common/kelst/state.h"
#include "ExternLibs/kelst/Include/Common/kelst/stringtable.h"
#include "ExternLibs/kelst/Include/Common/kelst/textcommand.h"
#include "ExternLibs/kelst/Include/Common/kelst/util.h"

namespace kelst {

namespace {

constexpr const char* kBinaryloadvisitorSource = "binaryloadvisitor";
// Short strings share one buffer of at least this size instead of growing it a few bytes at a
// time.
constexpr UInt32 kMinBufferSize = 1024;

// The fewest bytes a record of each kind takes, so that a count can be
// checked against what the file still holds before anything is made.
constexpr UInt32 kMinMaterialBytes = 4 + 4 + 8;
// A type and the lengths of two strings, which may both be empty; shared font records start the
// same way.
constexpr UInt32 kMinFontBytes = 4 + 4 + 4;
// An identifier, the length of the family name and the length of the font name.
constexpr UInt32 kMinFontFamilyBytes = 4 + 4 + 4;
// Type, identifier, frame rate, start frame, element count and the four 16-bit edges of the fixed
// rectangle: 28 bytes.
constexpr UInt32 kMinAreaBytes = 4 + 4 + 4 + 4 + 4 + 8;
// Type, identifier, visibility, copy flag, mask mode, static flag and keyframe count.
constexpr UInt32 kMinElementBytes = 4 + 4 + 1 + 1 + 4 + 1 + 4;
// Frame index, curve, the 2-byte mask and 4-byte colour that every state starts with, and the
// action count: 18 bytes.
constexpr UInt32 kMinKeyframeBytes = 4 + 4 + 6 + 4;
// A type and at least one byte of content, such as the layer of a pop-page action.
constexpr UInt32 kMinActionBytes = 4 + 1;
constexpr UInt32 kMinHandlerBytes = 4;
// A type and at least one byte of content, such as an opacity.
constexpr UInt32 kMinCommandBytes = 4 + 1;
// An identifier and the length of a text that may be empty.
constexpr UInt32 kMinResourceBytes = 4 + 4;

}  // namespace

// The package, root file name and bank are kept as plain pointers and are not deleted here, so
// they must outlive the loader.
BinaryLoadVisitor::BinaryLoadVisitor(Package* package, const FileKey* rootFileName, PackageBank* packageBank)
    : m_package(package), m_rootFileName(rootFileName), m_packageBank(packageBank)
{
    KELST_ASSERT(kBinaryloadvisitorSource, package != 0);
    KELST_ASSERT(kBinaryloadvisitorSource, rootFileName != 0);
}

BinaryLoadVisitor::~BinaryLoadVisitor()
{
    Close();
    Free(m_buffer);
    delete m_packageDependency;
}

// Opens the file and checks its header, leaving the position at the start of the body. The file
// stays open on success; on each failure it is closed again before the error code is returned.
Int32 BinaryLoadVisitor::Load(const FileKey* fileName)
{
    KELST_ASSERT(kBinaryloadvisitorSource, fileName != 0);
    // A file left open by an earlier load is closed first, which lets one loader be used several
    // times.
    Close();
    FileFactory* fileFactory = FileFactory::Exists() ? FileFactory::Get() : nullptr;
    m_fileReader = fileFactory ? fileFactory->CreateFileReader(1) : nullptr;
    m_archive = m_fileReader ? new ReadFileArchive(fileName, m_fileReader) : nullptr;
    if (!fileName || !m_archive || !m_archive->Open()) {
        Close();
        return PACKAGE_NOT_OPENED;
    }
    Factory* factory = Factory::GetSingleton();
    m_serializer = factory ? factory->CreateSerializer() : nullptr;
    if (!m_serializer) {
        Close();
        return PACKAGE_NOT_OPENED;
    }
    m_serializer->SetArchive(m_archive);
    // This size is the limit for the later reads and count checks.
    m_fileSize = m_fileReader->GetSize();
    m_position = 0;
    m_failed = false;
    m_outOfMemory = false;

    // The header: missing bytes read as zeros and fail the check they
    // belong to.
    char signature[BinaryHeader::SIGNATURE_SIZE + 1] = {};
    for (UInt32 i = 0; i < BinaryHeader::SIGNATURE_SIZE; ++i)
        signature[i] = char(Read<UInt8>());
    Int32 result = PACKAGE_LOADED;
    // Each test reads its own field, and only when the one before it passed. The byte order is
    // judged by the top byte of its word; the other 24 bits are ignored.
    if (std::strcmp(signature, BinaryHeader::SIGNATURE) != 0)
        result = PACKAGE_BAD_SIGNATURE;
    else if ((Read<UInt32>() >> 24) != BinaryHeader::BYTE_ORDER_MARK)
        result = PACKAGE_BAD_BYTE_ORDER;
    else if (Read<UInt32>() != BinaryHeader::VERSION)
        result = PACKAGE_BAD_VERSION;
    if (result != PACKAGE_LOADED) {
        Close();
        return result;
    }
    const bool dataAsserts = ReadBool();
    // A difference here is only reported; the load goes on.
    KELST_ASSERT(kBinaryloadvisitorSource, dataAsserts == BinaryHeader::DATA_ASSERTS);
    // The package takes the file's name only once the header is accepted.
    if (m_package)
        m_package->SetFileName(fileName->GetName().c_str());
    return PACKAGE_LOADED;
}

// Goes from the outside in: the serializer works on the archive, and the archive was built on the
// reader. The pointers are cleared, so a second call does nothing.
void BinaryLoadVisitor::Close()
{
    delete m_serializer;
    m_serializer = nullptr;
    if (m_archive)
        m_archive->Close();
    delete m_archive;
    m_archive = nullptr;
    delete m_fileReader;
    m_fileReader = nullptr;
}

// Only the first failure is reported, since later ones usually follow from it. The flag stays set
// until the next Load.
void BinaryLoadVisitor::Fail(const char* text)
{
    if (!m_failed)
        KELST_ASSERT_AS(kBinaryloadvisitorSource, false, text);
    m_failed = true;
}

void BinaryLoadVisitor::FailOutOfMemory()
{
    // Memory is recorded as the cause only when nothing failed earlier. This must come before
    // Fail, which sets the flag tested here.
    m_outOfMemory = m_outOfMemory || !m_failed;
    Fail("out of memory");
}

// With the position at 100, four more bytes pass in a file of 104 and fail in one of 103. The sum
// is made in 64 bits, so a huge length cannot wrap round and pass. After a failure the answer is
// false without a further report.
bool BinaryLoadVisitor::HasBytes(UInt64 size)
{
    if (m_failed || !m_serializer)
        return false;
    if (m_position + size > m_fileSize) {
        Fail("m_position + size <= m_fileSize");
        return false;
    }
    return true;
}

// Gives a zero value, with the position unmoved, when the bytes are not there. Callers can
// therefore read a whole run of fields and test m_failed once afterwards.
template <class T>
T BinaryLoadVisitor::Read()
{
    T value = T();
    if (!HasBytes(sizeof(T)))
        return T();
    m_serializer->Read(value);
    m_position += sizeof(T);
    return value;
}

// Reads a count and refuses one whose records could not fit in the rest of the file. With 100
// bytes left and records of at least 16, a count of 6 passes and 7 fails. A refused count comes
// back as 0, so the caller's loop does not run.
UInt32 BinaryLoadVisitor::ReadCount(UInt32 minBytes)
{
    const UInt32 count = Read<UInt32>();
    if (m_failed)
        return 0;
    if (UInt64(count) * minBytes > m_fileSize - m_position) {
        Fail("count <= remaining");
        return 0;
    }
    return count;
}

// Lends out the one buffer that the string readers share. The borrower must set
// m_isCurrentBufferFree again when done, so two strings cannot be read into it at once.
UInt8* BinaryLoadVisitor::GetCurrentBuffer(UInt32 bufferSize)
{
    KELST_ASSERT(kBinaryloadvisitorSource, bufferSize > 0);
    KELST_ASSERT(kBinaryloadvisitorSource, m_isCurrentBufferFree);
    if (bufferSize < kMinBufferSize)
        bufferSize = kMinBufferSize;
    if (m_bufferSize < bufferSize) {
        // The old contents are dropped, not moved. If the allocation fails the size becomes 0, and
        // the next call tries again.
        Free(m_buffer);
        m_buffer = static_cast<UInt8*>(Alloc(bufferSize));
        m_bufferSize = m_buffer ? bufferSize : 0;
    }
    if (m_buffer)
        m_isCurrentBufferFree = false;
    return m_buffer;
}

// A string is a 32-bit length followed by its bytes without a terminator; one more byte is
// requested to add it. Missing bytes give an empty string.
String BinaryLoadVisitor::ReadNarrowString()
{
    const UInt32 length = Read<UInt32>();
    if (!HasBytes(length))
        return String();
    UInt8* buffer = GetCurrentBuffer(length + 1);
    if (!buffer) {
        Fail("buffer != 0");
        return String();
    }
    if (length)
        m_serializer->ReadArray(buffer, length);
    // The position moves by the stored length, even when a zero byte makes the resulting text
    // shorter, so the next field is read from the right place.
    m_position += length;
    buffer[length] = 0;
    // A zero byte inside the text ends it.
    String text(reinterpret_cast<const char*>(buffer));
    // The text has been copied out by now, so the buffer can be lent again.
    m_isCurrentBufferFree = true;
    return text;
}

// The length counts 16-bit units, not bytes: 3 units take 6 bytes in the file and 8 in the buffer
// with the terminator.
WideString BinaryLoadVisitor::ReadWideString()
{
    const UInt32 length = Read<UInt32>();
    if (!HasBytes(UInt64(length) * 2))
        return WideString();
    UInt8* buffer = GetCurrentBuffer(length * 2 + 2);
    if (!buffer) {
        Fail("buffer != 0");
        return WideString();
    }
    UInt16* units = reinterpret_cast<UInt16*>(buffer);
    if (length)
        m_serializer->ReadArray(units, length);
    m_position += UInt64(length) * 2;
    units[length] = 0;
    WideString text;
    // The text ends at the first zero unit, though the position has already passed all the units.
    for (UInt32 i = 0; i < length && units[i]; ++i)
        text.push_back(char16_t(units[i]));
    m_isCurrentBufferFree = true;
    return text;
}

Id BinaryLoadVisitor::ReadId()
{
    return Id(Read<UInt32>());
}

// A flag says whether an identifier follows; without one the result is an invalid identifier and
// nothing more is read.
Id BinaryLoadVisitor::ReadOptionalId()
{
    return ReadBool() ? ReadId() : Id();
}

// Finds a package in the bank by a name relative to the root file. The key is made once and
// reused, so after the call it still holds the name looked for, which ReadLinkedPackage relies on.
Package* BinaryLoadVisitor::FindLinkedPackage(const char* packageName)
{
    if (!m_packageDependency && FileFactory::Exists())
        m_packageDependency = FileFactory::Get()->CreateFileKey(FILE_KIND_PACKAGE);
    KELST_ASSERT(kBinaryloadvisitorSource, m_packageDependency != 0);
    if (!m_packageDependency || !m_packageBank)
        return nullptr;
    m_packageDependency->SetFromRoot(m_rootFileName, packageName);
    return FindPackageByFileName(*m_packageBank, m_packageDependency);
}

// An empty name means the package being loaded. When a named package is not in the bank,
// absentFile receives its full name; in the other cases it is left empty.
Package* BinaryLoadVisitor::ReadLinkedPackage(String* absentFile)
{
    const String name = ReadNarrowString();
    if (absentFile)
        absentFile->clear();
    if (m_failed)
        return nullptr;
    if (name.empty())
        return m_package;
    Package* package = FindLinkedPackage(name.c_str());
    if (!package && absentFile && m_packageDependency)
        *absentFile = m_packageDependency->GetName();
    return package;
}

// Gives null for no reference, for a failed read and for a material not found; only the last is
// counted as unresolved. The name is kept only when the whole package is absent, not when the
// package is there but lacks the material.
Material* BinaryLoadVisitor::ReadMaterialReference(KeptNamePtr* kept)
{
    kept->reset();
    if (!ReadBool())
        return nullptr;
    const Id materialId = ReadId();
    KELST_ASSERT(kBinaryloadvisitorSource, materialId.IsValid());
    String absentFile;
    Package* package = ReadLinkedPackage(&absentFile);
    if (m_failed)
        return nullptr;
    Material* material = package ? package->FindMaterial(materialId) : nullptr;
    if (!material)
        ++m_unresolvedLinks;
    if (!package && !absentFile.empty())
        kept->reset(new KeptName(absentFile, materialId, nullptr));
    return material;
}

// The package name is in the file only when the object's name is not empty. False means that there
// is no reference or that the read failed, and the caller stops either way.
bool BinaryLoadVisitor::ReadNameReference(String* name, Package** package, String* absentFile)
{
    absentFile->clear();
    *name = ReadNarrowString();
    if (name->empty())
        return false;
    *package = ReadLinkedPackage(absentFile);
    return !m_failed;
}

FontFamily* BinaryLoadVisitor::ReadFontFamilyReference(KeptNamePtr* kept)
{
    kept->reset();
    String name;
    String absentFile;
    Package* package = nullptr;
    if (!ReadNameReference(&name, &package, &absentFile))
        return nullptr;
    FontFamily* fontFamily = package ? package->FindFontFamily(name.c_str()) : nullptr;
    m_unresolvedLinks += fontFamily ? 0 : 1;
    // The family's identifier is the hash of its name, so it can be kept although the file stores
    // only the name.
    if (!package && !absentFile.empty())
        kept->reset(new KeptName(absentFile, Id::Hash(name.c_str()), name.c_str()));
    return fontFamily;
}

Font* BinaryLoadVisitor::ReadFontReference(KeptNamePtr* kept)
{
    kept->reset();
    String name;
    String absentFile;
    Package* package = nullptr;
    if (!ReadNameReference(&name, &package, &absentFile))
        return nullptr;
    Font* font = package ? package->FindFont(name.c_str()) : nullptr;
    m_unresolvedLinks += font ? 0 : 1;
    // A font is looked up by name alone, so the kept record carries an invalid identifier.
    if (!package && !absentFile.empty())
        kept->reset(new KeptName(absentFile, Id(), name.c_str()));
    return font;
}

// Without the flag no link record follows, and the link keeps the state its owner gave it.
void BinaryLoadVisitor::ReadOptionalAreaLink(AreaLink& areaLink)
{
    if (ReadBool())
        VisitAreaLink(&areaLink);
}

// --- The package body ---------------------------------------------------

void BinaryLoadVisitor::VisitPackage(Package* package)
{
    KELST_ASSERT(kBinaryloadvisitorSource, package != 0);
    KELST_ASSERT(kBinaryloadvisitorSource, m_package == package);
    // The loader fills only the package it was made for; another one is left untouched.
    if (!package || package != m_package)
        return;
    m_unresolvedLinks = 0;
    m_invalidLinks = 0;
    DuplicateAreaManager* duplicates = DuplicateAreaManager::Exists() ? DuplicateAreaManager::Get() : nullptr;
    // Links registered by an earlier load must not be copied along with those of this package.
    if (duplicates)
        duplicates->ClearAreaLinks();

    const String name = ReadNarrowString();
    KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || !name.empty(), "nameSize > 0");
    package->SetName(name.c_str());
    const Int16 width = Read<Int16>();
    const Int16 height = Read<Int16>();
    const Int16 offsetX = Read<Int16>();
    const Int16 offsetY = Read<Int16>();
    package->SetDisplayConfiguration(width, height, offsetX, offsetY);

    // Both counts come before the first material record, so both pools can be reserved before the
    // loop.
    const UInt32 materialCount = ReadCount(kMinMaterialBytes);
    // This count only sizes the texture pool; the textures themselves are loaded as the materials
    // name them.
    const UInt32 textureCount = ReadCount(kMinMaterialBytes);
    ReserveMaterialPool(materialCount);
    ReserveTexturePool(textureCount);
    Factory* factory = Factory::GetSingleton();
    for (UInt32 i = 0; i < materialCount && !m_failed; ++i) {
        // Owned here until the package takes it.
        std::unique_ptr<Material> material(factory ? factory->CreateMaterial() : nullptr);
        if (!material) {
            Fail("newMaterial != 0");
            break;
        }
        material->Accept(*this);
        KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || material->GetId().IsValid(), "newMaterial->GetId().IsValid()");
        package->AddMaterial(material.release());
    }
    // Switched off as soon as the loop is over, so that nothing made later in the load draws on
    // these two pools.
    EnableMaterialPool(false);
    EnableTexturePool(false);

    // ReadFonts resolves font files against the server's root name, so it has to be set before.
    if (FontServer::Exists() && m_rootFileName)
        FontServer::Get()->SetRootFileName(m_rootFileName->GetName().c_str());
    // The order is that of the file, and each step needs the ones before it: families look up
    // fonts by name, texts look up families, and the object counts reserve the pools from which
    // the areas are made.
    ReadFonts();
    ReadSharedFonts();
    ReadFontFamilies();
    ReadObjectCounts();
    ReadAreas();

    if (ReadFlag() && !m_failed) {
        std::unique_ptr<StringTable> stringTable(factory ? factory->CreateStringTable() : nullptr);
        if (!stringTable) {
            Fail("stringTable != 0");
        } else {
            stringTable->Accept(*this);
            KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || stringTable->GetId().IsValid(),
                            "stringTable->GetId().IsValid()");
            package->SetStringTable(stringTable.release());
        }
    }

    // The default material is stored by name while materials are found by identifier, so the name
    // is hashed first.
    const String defaultMaterial = ReadNarrowString();
    if (!m_failed && !defaultMaterial.empty())
        package->SetDefaultMaterial(package->FindMaterial(Id::Hash(defaultMaterial.c_str())));

    if (!m_failed) {
        // Stands in for a missing bank, because the solver takes a reference.
        static const PackageBank kNoPackages;
        LinkSolverVisitor linkSolver(package, m_packageBank ? *m_packageBank : kNoPackages);
        package->Accept(linkSolver);
        // Added to the references already counted while the materials, fonts and families were
        // read.
        m_unresolvedLinks += linkSolver.GetUnresolvedLinksCount();

        InvalidLinkSolverVisitor invalidLinkSolver;
        package->Accept(invalidLinkSolver);
        m_invalidLinks += invalidLinkSolver.GetInvalidLinksCount();

        // Before any copy is made: copies of a loop would go on for ever.
        LinkNestingCheck nestingCheck(package);
        if (!nestingCheck.Run())
            Fail("nestingCheck.Run()");
        m_invalidLinks += nestingCheck.GetCutLinksCount();

        // The nesting check may have failed just above; then the registered links are dropped and
        // no copy is made.
        if (m_failed) {
            if (duplicates)
                duplicates->ClearAreaLinks();
        } else if (duplicates && duplicates->GetAreaLinkCount() > 0) {
            // The copies need objects beyond those the file counted, so the pools are reserved
            // again just before they are made.
            ReserveDuplicationPools(package);
            if (!duplicates->DuplicateAreas(package, false))
                FailOutOfMemory();
        }

        // Runs after the copying, so that it sees the copied areas as well as the originals.
        PostDuplicationLinkSolverVisitor postDuplicationSolver(package);
        package->Accept(postDuplicationSolver);
        m_unresolvedLinks += postDuplicationSolver.GetUnresolvedLinksCount();
    } else if (duplicates) {
        // The links of a damaged package are not copied.
        duplicates->ClearAreaLinks();
    }
    // Reached after success and after failure alike, so the pools do not stay on for objects made
    // outside a load.
    EndPools();
}

void BinaryLoadVisitor::EndPools()
{
    // The pools are switched off before their unused chunks are released, so no new object can
    // take from a chunk that is being given back.
    EnableAllPools(false);
    // Nothing takes from a pool after the load: what it left is given back.
#define KELST_RELEASE_UNUSED(Class) Class::GetPool().ReleaseUnusedChunks();
    KELST_LOADED_POOLS(KELST_RELEASE_UNUSED)
#undef KELST_RELEASE_UNUSED
}

// Cleans up after a load that stopped part way: pools, registered links and the open file.
void BinaryLoadVisitor::Abandon()
{
    EndPools();
    if (DuplicateAreaManager::Exists())
        DuplicateAreaManager::Get()->ClearAreaLinks();
    // A string reader that was interrupted did not get to return the buffer, so it is marked free
    // here.
    m_isCurrentBufferFree = true;
    Close();
}

void BinaryLoadVisitor::ReadFonts()
{
    FontServer* server = FontServer::Exists() ? FontServer::Get() : nullptr;
    const UInt32 fontCount = ReadCount(kMinFontBytes);
    for (UInt32 i = 0; i < fontCount && !m_failed; ++i) {
        const FontType type(Read<Int32>());
        // The strings are read whether or not a font can be made, which keeps the position in step
        // with the records.
        const String source = ReadNarrowString();
        if (m_failed)
            break;
        std::unique_ptr<Font> font(server ? server->CreateFont(type) : nullptr);
        if (font) {
            std::unique_ptr<FileKey> fileKey(FileFactory::Exists() ? FileFactory::Get()->CreateFileKey(FILE_KIND_FONT)
                                                                   : nullptr);
            if (fileKey)
                fileKey->SetFromRoot(server->GetRootFileName(), source.c_str());
            // The font gets both the resolved file and the name as written.
            font->Load(fileKey.get(), source.c_str(), m_package);
            fileKey.reset();
            // An external font reads its record here.
            font->Accept(*this);
        }
        // The name under which the package registers the font stands after the font's own record.
        const String registration = ReadNarrowString();
        // The package owns the font only if it accepted it; a refused font is freed at the end of
        // this turn.
        if (font && m_package->AddFont(registration.c_str(), font.get()))
            font.release();
    }
}

// Adds fonts that come from the font server rather than from this package. A name the package can
// already resolve is skipped, and so is a font the server cannot give.
void BinaryLoadVisitor::ReadSharedFonts()
{
    FontServer* server = FontServer::Exists() ? FontServer::Get() : nullptr;
    const UInt32 sharedCount = ReadCount(kMinFontBytes);
    for (UInt32 i = 0; i < sharedCount && !m_failed; ++i) {
        const FontType type(Read<Int32>());
        const String fontName = ReadNarrowString();
        const String fileName = ReadNarrowString();
        if (m_failed || m_package->FindFont(fontName.c_str()))
            continue;
        Font* font = server ? server->GetSharedFont(fontName.c_str(), fileName.c_str(), type, m_package) : nullptr;
        if (!font)
            continue;
        // The font is held by a plain pointer and is not freed here; the package lists it as
        // external.
        font->Accept(*this);
        m_package->AddExternalFont(font);
    }
}

void BinaryLoadVisitor::ReadFontFamilies()
{
    FontServer* server = FontServer::Exists() ? FontServer::Get() : nullptr;
    const UInt32 familyCount = ReadCount(kMinFontFamilyBytes);
    for (UInt32 i = 0; i < familyCount && !m_failed; ++i) {
        std::unique_ptr<FontFamily> fontFamily(server ? server->CreateFontFamily() : nullptr);
        if (!fontFamily) {
            // Stopping is the only choice: without an object the family's record could not be
            // read, and the next one would start in the wrong place.
            Fail("fontFamily != 0");
            break;
        }
        fontFamily->Accept(*this);
        m_package->AddFontFamily(fontFamily.release());
    }
}

// Reads the number of objects of each kind and reserves the pools for them. All counts are read
// and checked before anything is reserved, so one impossible count leaves every pool as it was.
void BinaryLoadVisitor::ReadObjectCounts()
{
    Int32 counts[NB_PACKAGE_OBJECT_COUNTS] = {};
    for (Int32& count : counts)
        count = Read<Int32>();
    if (m_failed)
        return;
    // Every object of a count is made from at least one byte of what is left
    // (or, for the lists, from a record that is); a count beyond that cannot
    // be true and would only take memory.
    for (Int32 count : counts)
        if (count < 0 || UInt64(count) > m_fileSize - m_position) {
            Fail("count <= remaining");
            return;
        }
    UInt32 reservations[NB_PACKAGE_OBJECT_COUNTS] = {};
    for (Int32 i = 0; i < NB_PACKAGE_OBJECT_COUNTS; ++i) {
        // Remembered for EnableStaticPools, which must not switch on a pool that was never
        // reserved.
        m_reserved[i] = counts[i] > 0;
        reservations[i] = UInt32(counts[i]);
    }
    ReservePools(reservations);
}

// The position in the table is the meaning of a count. It has to agree with the order in the file,
// with the indices of InstanceCountVisitor and with the numbers in EnableStaticPools, so an entry
// cannot be moved on its own.
void BinaryLoadVisitor::ReservePools(const UInt32 (&counts)[NB_PACKAGE_OBJECT_COUNTS])
{
    typedef void (BinaryLoadVisitor::*Reserve)(UInt32);
    // By count index; the rotation, position and interpolation-command
    // counts reserve nothing.
    static constexpr Reserve kReserves[NB_PACKAGE_OBJECT_COUNTS] = {
        &BinaryLoadVisitor::ReserveAreaPool,
        &BinaryLoadVisitor::ReservePagePool,
        &BinaryLoadVisitor::ReserveButtonPool,
        &BinaryLoadVisitor::ReserveCheckBoxPool,
        &BinaryLoadVisitor::ReserveCursorPool,
        &BinaryLoadVisitor::ReserveElementPool,
        &BinaryLoadVisitor::ReserveFocusablePool,
        &BinaryLoadVisitor::ReserveCheckablePool,
        &BinaryLoadVisitor::ReserveRadioablePool,
        nullptr,
        nullptr,
        &BinaryLoadVisitor::ReserveScaleStatePool,
        &BinaryLoadVisitor::ReserveRectStatePool,
        &BinaryLoadVisitor::ReserveTextStatePool,
        &BinaryLoadVisitor::ReserveRichTextStatePool,
        &BinaryLoadVisitor::ReserveImageStatePool,
        &BinaryLoadVisitor::ReserveRectShapeStatePool,
        &BinaryLoadVisitor::ReserveImagePool,
        &BinaryLoadVisitor::ReserveTextPool,
        &BinaryLoadVisitor::ReserveRichTextPool,
        &BinaryLoadVisitor::ReserveRectShapePool,
        &BinaryLoadVisitor::ReserveEditBoxPool,
        &BinaryLoadVisitor::ReserveListBoxPool,
        &BinaryLoadVisitor::ReserveSliderPool,
        &BinaryLoadVisitor::ReservePlaceholderPool,
        &BinaryLoadVisitor::ReserveAreaInstancePool,
        &BinaryLoadVisitor::ReserveAutonomousAreaInstancePool,
        &BinaryLoadVisitor::ReserveButtonInstancePool,
        &BinaryLoadVisitor::ReserveCheckBoxInstancePool,
        &BinaryLoadVisitor::ReserveRadioButtonInstancePool,
        &BinaryLoadVisitor::ReserveActionGotoFramePool,
        &BinaryLoadVisitor::ReserveActionStopPool,
        &BinaryLoadVisitor::ReserveActionContinuePool,
        &BinaryLoadVisitor::ReserveActionPushPagePool,
        &BinaryLoadVisitor::ReserveActionPopPagePool,
        &BinaryLoadVisitor::ReserveActionEventHandlerPool,
        &BinaryLoadVisitor::ReserveKeyframePool,
        &BinaryLoadVisitor::ReserveActionListPool,
        &BinaryLoadVisitor::ReserveKeyframeListPool,
        &BinaryLoadVisitor::ReserveFontTextCommandPool,
        &BinaryLoadVisitor::ReserveColorTextCommandPool,
        &BinaryLoadVisitor::ReserveOpacityTextCommandPool,
        &BinaryLoadVisitor::ReserveBoldTextCommandPool,
        &BinaryLoadVisitor::ReserveItalicTextCommandPool,
        &BinaryLoadVisitor::ReserveUnderlineTextCommandPool,
        &BinaryLoadVisitor::ReserveTextStringTextCommandPool,
        &BinaryLoadVisitor::ReserveFontHeightTextCommandPool,
        &BinaryLoadVisitor::ReserveShadowColorTextCommandPool,
        &BinaryLoadVisitor::ReserveShadowOffsetXTextCommandPool,
        &BinaryLoadVisitor::ReserveShadowOffsetYTextCommandPool,
        &BinaryLoadVisitor::ReserveOffsetXTextCommandPool,
        &BinaryLoadVisitor::ReserveOffsetYTextCommandPool,
        &BinaryLoadVisitor::ReserveTrackingTextCommandPool,
        &BinaryLoadVisitor::ReserveAreaInstanceTextCommandPool,
        nullptr,
        &BinaryLoadVisitor::ReserveStringResourcePool,
        &BinaryLoadVisitor::ReservePageInstancePool,
        &BinaryLoadVisitor::ReservePageFocusablePool,
    };
    // Kinds without a pool and counts of 0 are passed over.
    for (Int32 i = 0; i < NB_PACKAGE_OBJECT_COUNTS; ++i)
        if (kReserves[i] && counts[i] > 0)
            (this->*kReserves[i])(counts[i]);
}

// Makes a trial run of the duplication: the chained visitors walk the areas as the copying will,
// but only count the objects it would create. The totals are then reserved in the same way as the
// file's counts.
void BinaryLoadVisitor::ReserveDuplicationPools(Package* package)
{
    InstanceCountVisitor countVisitor;
    AreaCloningCountProcess countProcess(&countVisitor);
    DuplicateRecursiveVisitor recursiveVisitor(&countProcess);
    DuplicateAreaVisitor duplicateAreaVisitor(&recursiveVisitor);
    package->Accept(duplicateAreaVisitor);

    UInt32 counts[NB_PACKAGE_OBJECT_COUNTS] = {};
    for (Int32 i = 0; i < NB_PACKAGE_OBJECT_COUNTS; ++i)
        counts[i] = countVisitor.GetCount(i);
    // String resources are never cloned.
    counts[InstanceCountVisitor::STRING_RESOURCE_COUNT] = 0;
    ReservePools(counts);
}

void BinaryLoadVisitor::ReadAreas()
{
    Factory* factory = Factory::GetSingleton();
    const UInt32 areaCount = ReadCount(kMinAreaBytes);
    for (UInt32 i = 0; i < areaCount && !m_failed; ++i) {
        // The type comes first because the factory needs it to make the right class; the area then
        // reads the rest of its record itself.
        const AreaType type(Read<Int32>());
        if (m_failed)
            break;
        std::unique_ptr<Area> area(factory ? factory->CreateArea(type) : nullptr);
        if (!area) {
            Fail("area != 0");
            break;
        }
        area->Accept(*this);
        KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || area->GetId().IsValid(), "area->GetId().IsValid()");
        // The area stays owned here until the package has accepted it, so a failed attach frees
        // it. An area cut short by a failed read is attached too, and the loop ends after it.
        if (!m_package->AttachArea(area.get())) {
            FailOutOfMemory();
            break;
        }
        area.release();
    }
}

// --- Areas -----------------------------------------------------------------

void BinaryLoadVisitor::VisitArea(Area* area)
{
    KELST_ASSERT(kBinaryloadvisitorSource, area != 0);
    if (!area || m_failed)
        return;
    area->SetId(ReadId());
    const Int32 frameRate = Read<Int32>();
    if (m_failed)
        return;
    // The rate is used as a divisor below, so 0 has to be refused here.
    if (frameRate == 0) {
        Fail("frameRate != 0");
        return;
    }
    // A negative rate names no frame duration at all: the area cannot be
    // timed, like one of rate 0.
    if (frameRate < 0) {
        Fail("frameRate > 0");
        return;
    }
    // Above 1000 frames a second a frame would last 0 ms and every keyframe
    // would start at 0: the area runs at the fastest rate a duration in
    // milliseconds can hold.
    KELST_ASSERT_AS(kBinaryloadvisitorSource, frameRate <= Area::MAX_FRAME_RATE, "frameRate <= 1000");
    const Int32 rate = frameRate > Area::MAX_FRAME_RATE ? Area::MAX_FRAME_RATE : frameRate;
    KELST_ASSERT_AS(kBinaryloadvisitorSource, (1000 / rate) < 0xFFFF, "(1000 / frameRate) < KELST_MAX_UINT16");
    // The division rounds down: 30 frames a second give 33 ms a frame, and 60 give 16. The
    // duration is never 0, because the rate is at most 1000.
    area->SetFrameDuration(UInt16(1000 / rate));
    const Int32 startFrame = Read<Int32>();
    // At 33 ms a frame, start frame 10 becomes 330 ms. The duration must be set first. An area
    // with elements is put back to 0 further down, so this time lasts only in an empty one.
    area->SetTime(UInt32(startFrame) * area->GetFrameDuration(), false);
    const Int32 elementCount = Read<Int32>();
    // A negative count passes and means no elements; a positive one has to fit in the rest of the
    // file before room is reserved for it.
    if (elementCount > 0 && UInt64(elementCount) * kMinElementBytes > m_fileSize - m_position)
        Fail("count <= remaining");
    if (m_failed)
        return;
    Factory* factory = Factory::GetSingleton();
    if (elementCount > 0)
        area->ReserveElements(elementCount);
    for (Int32 i = 0; i < elementCount && !m_failed; ++i) {
        const WidgetType type(Read<Int32>());
        if (m_failed)
            break;
        // The factory gives an element that already holds a widget of this type, whose fields are
        // read at the end of the element's record.
        std::unique_ptr<Element> element(factory ? factory->CreateElement(type) : nullptr);
        if (!element) {
            Fail("element != 0");
            break;
        }
        element->Accept(*this);
        // The identifiers are checked once the area holds them all.
        if (!area->AppendElement(element.get())) {
            FailOutOfMemory();
            break;
        }
        // The area has taken the element by now; before that, a failed append would still free it.
        element.release();
    }
    // Every element read starts at the area's time 0 (each one setting the
    // time of all before it would cost the square of their count).
    if (area->GetElementCount() != 0) {
        ReportDuplicateElementIds(area);
        area->SetTime(0, false);
    }
    // The edges are read even after a failure, which is harmless since reads then give zeros, but
    // such a rectangle is not set.
    Rect rect;
    rect.xMin = Read<Int16>();
    rect.xMax = Read<Int16>();
    rect.yMin = Read<Int16>();
    rect.yMax = Read<Int16>();
    if (!m_failed)
        area->SetFixedRect(rect);
}

void BinaryLoadVisitor::VisitPage(Page* page)
{
    // Focus neighbours and scroll links are stored as identifiers that may name a later element,
    // so they are resolved only when the whole page has been read.
    VisitArea(page);
    if (page && !m_failed) {
        ResolveFocusNeighbours(page);
        ResolveScrollLinks(page);
    }
}

void BinaryLoadVisitor::VisitButton(Button* button)
{
    VisitArea(button);
    if (!button)
        return;
    // One timing for each state, in the order of the state numbers, follows the whole area record.
    for (Int32 s = 0; s < Button::NB_STATES; ++s)
        button->SetTiming(s, Read<Int32>());
}

void BinaryLoadVisitor::VisitCheckBox(CheckBox* checkBox)
{
    KELST_ASSERT(kBinaryloadvisitorSource, checkBox != 0);
    VisitArea(checkBox);
    if (!checkBox)
        return;
    // The number of timings is asked of the object, and the file must hold exactly that many.
    for (Int32 s = 0; s < checkBox->GetTimingCount(); ++s)
        checkBox->SetTiming(s, Read<Int32>());
}

void BinaryLoadVisitor::VisitCursor(Cursor* cursor)
{
    KELST_ASSERT(kBinaryloadvisitorSource, cursor != 0);
    VisitArea(cursor);
    if (!cursor)
        return;
    const Int16 hotSpotX = Read<Int16>();
    const Int16 hotSpotY = Read<Int16>();
    // The hot spot is stored as the shift that brings it to the origin: a hot spot at (5, 3)
    // becomes the offset (-5, -3).
    cursor->GetProperties().m_offset = Point{Int16(-hotSpotX), Int16(-hotSpotY)};
}

// --- Elements --------------------------------------------------------------

void BinaryLoadVisitor::EnableStaticPools(bool enabled)
{
    // Only the pools this load reserved come back on.
    auto enable = [&](Int32 countIndex, void (BinaryLoadVisitor::*operation)(bool)) {
        // Switching off applies to each pool listed, but switching on only to those with a count
        // in the file.
        if (!enabled || m_reserved[countIndex])
            (this->*operation)(enabled);
    };
    // The numbers are the positions in the table of ReservePools and have to be changed together
    // with it.
    enable(11, &BinaryLoadVisitor::EnableScaleStatePool);
    enable(12, &BinaryLoadVisitor::EnableRectStatePool);
    enable(15, &BinaryLoadVisitor::EnableImageStatePool);
    enable(13, &BinaryLoadVisitor::EnableTextStatePool);
    enable(14, &BinaryLoadVisitor::EnableRichTextStatePool);
    enable(16, &BinaryLoadVisitor::EnableRectShapeStatePool);
    enable(39, &BinaryLoadVisitor::EnableFontTextCommandPool);
    enable(40, &BinaryLoadVisitor::EnableColorTextCommandPool);
    enable(41, &BinaryLoadVisitor::EnableOpacityTextCommandPool);
    enable(42, &BinaryLoadVisitor::EnableBoldTextCommandPool);
    enable(43, &BinaryLoadVisitor::EnableItalicTextCommandPool);
    enable(44, &BinaryLoadVisitor::EnableUnderlineTextCommandPool);
    enable(45, &BinaryLoadVisitor::EnableTextStringTextCommandPool);
    enable(46, &BinaryLoadVisitor::EnableFontHeightTextCommandPool);
    enable(47, &BinaryLoadVisitor::EnableShadowColorTextCommandPool);
    enable(48, &BinaryLoadVisitor::EnableShadowOffsetXTextCommandPool);
    enable(49, &BinaryLoadVisitor::EnableShadowOffsetYTextCommandPool);
    enable(50, &BinaryLoadVisitor::EnableOffsetXTextCommandPool);
    enable(51, &BinaryLoadVisitor::EnableOffsetYTextCommandPool);
    enable(52, &BinaryLoadVisitor::EnableTrackingTextCommandPool);
    enable(53, &BinaryLoadVisitor::EnableAreaInstanceTextCommandPool);
    // The keyframe itself, its action list and its actions go too: freeing
    // the only object of a chunk gives the chunk back, and the pool would
    // be left switched on without one for the rest of the load.
    enable(36, &BinaryLoadVisitor::EnableKeyframePool);
    enable(37, &BinaryLoadVisitor::EnableActionListPool);
    enable(30, &BinaryLoadVisitor::EnableActionGotoFramePool);
    enable(31, &BinaryLoadVisitor::EnableActionStopPool);
    enable(32, &BinaryLoadVisitor::EnableActionContinuePool);
    enable(33, &BinaryLoadVisitor::EnableActionPushPagePool);
    enable(34, &BinaryLoadVisitor::EnableActionPopPagePool);
}

// The macro list expands to one call for each pool, so a pool added to the list is covered here
// without further change.
void BinaryLoadVisitor::EnableAllPools(bool enabled)
{
#define KELST_ENABLE_POOL(Class) Enable##Class##Pool(enabled);
    KELST_ENABLED_POOLS(KELST_ENABLE_POOL)
#undef KELST_ENABLE_POOL
}

// A static element has a single keyframe, of which only the state is kept: it is copied into the
// widget and the keyframe is thrown away.
void BinaryLoadVisitor::ReadStaticKeyframe(Element* element)
{
    Factory* factory = Factory::GetSingleton();
    const WidgetType type = element->GetWidget()->GetType();
    // The temporary keyframe, its state, commands and actions come from the
    // allocator and go back there: the pools' counts leave them out.
    EnableStaticPools(false);
    const std::unique_ptr<Keyframe> keyframe(factory ? factory->CreateKeyframe(type) : nullptr);
    if (keyframe && keyframe->GetState())
        keyframe->Accept(*this);
    else
        Fail("keyframe != 0");
    EnableStaticPools(true);
    State* state = element->GetWidget()->GetCurrentState();
    KELST_ASSERT_AS(kBinaryloadvisitorSource, state != 0, "m_state != 0");
    // A missing keyframe has already set m_failed, so the pointer can be used here without another
    // test.
    if (!m_failed && state) {
        state->CopyFrom(keyframe->GetState());
        element->SetStatic();
    }
}

void BinaryLoadVisitor::ReadKeyframes(Element* element, Int32 nbKeyframes)
{
    Factory* factory = Factory::GetSingleton();
    const WidgetType type = element->GetWidget()->GetType();
    // The count was checked against the rest of the file by VisitElement, so it can be used to
    // reserve room.
    element->ReserveKeyframes(nbKeyframes);
    for (Int32 i = 0; i < nbKeyframes && !m_failed; ++i) {
        std::unique_ptr<Keyframe> keyframe(factory ? factory->CreateKeyframe(type) : nullptr);
        if (!keyframe || !keyframe->GetState()) {
            Fail("keyframe != 0");
            break;
        }
        keyframe->Accept(*this);
        // The element receives the plain pointer, and ownership is let go only after it accepted;
        // a refused keyframe is freed here.
        if (!element->AddKeyframe(keyframe.get())) {
            FailOutOfMemory();
            break;
        }
        keyframe.release();
    }
    if (m_failed)
        return;
    KELST_ASSERT_AS(kBinaryloadvisitorSource, element->GetKeyframeCount() > 0, "m_keyframes");
    State* state = element->GetWidget()->GetCurrentState();
    KELST_ASSERT_AS(kBinaryloadvisitorSource, state != 0, "m_state != 0");
    if (state && element->GetKeyframeCount() > 0) {
        // The widget's current state starts as a copy of the first keyframe's, so the element can
        // be shown before its time is first set.
        state->CopyFrom(element->GetKeyframe(0)->GetState());
        state->Reset();
    }
}

// Reads the common fields, then the keyframes, then the widget's own fields. The widget comes last
// although its type was read first, by VisitArea.
void BinaryLoadVisitor::VisitElement(Element* element)
{
    KELST_ASSERT(kBinaryloadvisitorSource, element != 0);
    if (!element || m_failed)
        return;
    // The keyframe readers use the widget and its state without further tests, so both must exist
    // from here on.
    if (!element->GetWidget() || !element->GetWidget()->GetCurrentState()) {
        Fail("m_widget");
        return;
    }
    element->SetId(ReadId());
    // The file stores the opposite of visible: 0 means shown, another value hidden.
    element->SetVisible(Read<UInt8>() == 0);
    element->SetCopiedWithInstance(ReadBool());
    // Only the three lowest bits are kept: a stored 9 gives mode 1.
    element->SetMaskMode(Read<Int32>() & 7);
    const bool isStatic = ReadBool();
    const Int32 nbKeyframes = Read<Int32>();
    if (m_failed)
        return;
    if (isStatic) {
        // One keyframe follows whatever the count says.
        KELST_ASSERT(kBinaryloadvisitorSource, nbKeyframes == 1);
        ReadStaticKeyframe(element);
    } else if (nbKeyframes <= 0) {
        // An element that is not static needs at least one keyframe to take its first state from.
        Fail("nbKeyframes > 0");
        return;
    } else if (UInt64(nbKeyframes) * kMinKeyframeBytes > m_fileSize - m_position) {
        Fail("count <= remaining");
        return;
    } else {
        ReadKeyframes(element, nbKeyframes);
    }
    if (!m_failed)
        element->GetWidget()->Accept(*this);
}

void BinaryLoadVisitor::VisitFocusable(Focusable* focusable)
{
    KELST_ASSERT(kBinaryloadvisitorSource, focusable != 0);
    if (!focusable)
        return;
    // The whole element part, widget included, comes first.
    VisitElement(focusable);
    // Only identifiers are stored for the neighbours; VisitPage resolves them when all elements
    // are there. A direction without a neighbour gets an invalid identifier.
    for (Int32 direction = Focusable::UP; direction < Focusable::NB_DIRECTIONS; ++direction)
        focusable->SetNeighbourId(direction, ReadOptionalId());
    focusable->SetDefault(ReadFlag());
    const Int32 handlerCount = Read<Int32>();
    // A negative count passes here and makes the loop below do nothing.
    if (handlerCount > 0 && UInt64(handlerCount) * kMinHandlerBytes > m_fileSize - m_position)
        Fail("count <= remaining");
    Factory* factory = Factory::GetSingleton();
    for (Int32 i = 0; i < handlerCount && !m_failed; ++i) {
        const Int32 type = Read<Int32>();
        if (m_failed)
            break;
        if (type != EventHandlerType::ACTION || !factory) {
            // Nothing says how long another handler's record is.
            Fail("false");
            break;
        }
        // The handler is held through a counted reference, so an early exit releases it without
        // further code.
        RefPtr<EventHandler> handler(factory->CreateEventHandler(EventHandlerType(type)));
        if (!handler.GetPtr()) {
            Fail("handler != 0");
            break;
        }
        handler->Accept(*this);
        focusable->AddEventHandler(handler);
    }
}

// These kinds add no fields of their own and share the record of the focusable.
void BinaryLoadVisitor::VisitPageFocusable(PageFocusable* focusable) { VisitFocusable(focusable); }
void BinaryLoadVisitor::VisitCheckable(Checkable* focusable) { VisitFocusable(focusable); }
void BinaryLoadVisitor::VisitRadioable(Radioable* focusable) { VisitCheckable(focusable); }

// Each event has its own action list with its own count, in the order of the event numbers. Events
// without actions take only that count.
void BinaryLoadVisitor::VisitActionEventHandler(ActionEventHandler* handler)
{
    KELST_ASSERT(kBinaryloadvisitorSource, handler != 0);
    if (!handler)
        return;
    for (Int32 event = 0; event < ActionEventHandler::NB_EVENTS && !m_failed; ++event) {
        const Int32 actionCount = Read<Int32>();
        if (actionCount <= 0)
            continue;
        if (UInt64(actionCount) * kMinActionBytes > m_fileSize - m_position) {
            Fail("count <= remaining");
            break;
        }
        handler->ReserveActions(actionCount, event);
        for (Int32 i = 0; i < actionCount && !m_failed; ++i)
            if (Action* action = ReadAction(); action && !handler->AddAction(action, event)) {
                // The handler did not take the action, so it still belongs to this method.
                delete action;
                FailOutOfMemory();
            }
    }
}

void BinaryLoadVisitor::VisitKeyframe(Keyframe* keyframe)
{
    KELST_ASSERT(kBinaryloadvisitorSource, keyframe != 0);
    if (!keyframe || m_failed)
        return;
    const UInt32 frameIdx = UInt32(Read<Int32>());
    // A frame index out of range is reported but still stored; a negative one arrives here as a
    // large unsigned value.
    KELST_ASSERT_AS(kBinaryloadvisitorSource, frameIdx <= Keyframe::MAX_FRAMEIDX, "frameIdx <= MAX_FRAMEIDX");
    keyframe->SetRawFrameIdx(frameIdx);
    keyframe->SetCurve(UInt32(Read<Int32>()));
    // The state is used without a test: both keyframe readers make sure it exists before they send
    // the keyframe here.
    keyframe->GetState()->Accept(*this);
    const UInt32 actionCount = ReadCount(kMinActionBytes);
    if (actionCount)
        keyframe->ReserveActions(Int32(actionCount));
    for (UInt32 i = 0; i < actionCount && !m_failed; ++i)
        if (Action* action = ReadAction(); action && !keyframe->AddAction(action)) {
            // As in the event lists, an action that was refused is still owned here.
            delete action;
            FailOutOfMemory();
        }
}

// Reads the type and then the action's own fields; the caller owns the result. A type outside the
// range from GOTO_FRAME to POP_PAGE fails the load, because the length of its record is unknown.
Action* BinaryLoadVisitor::ReadAction()
{
    const ActionType type(Read<Int32>());
    if (m_failed)
        return nullptr;
    Factory* factory = Factory::GetSingleton();
    std::unique_ptr<Action> action(
        factory && type.GetValue() >= ActionType::GOTO_FRAME && type.GetValue() <= ActionType::POP_PAGE
            ? factory->CreateAction(type)
            : nullptr);
    if (!action) {
        Fail("action != 0");
        return nullptr;
    }
    action->Accept(*this);
    return action.release();
}

// --- States ----------------------------------------------------------------

void BinaryLoadVisitor::VisitState(State* state)
{
    KELST_ASSERT(kBinaryloadvisitorSource, state != 0);
    if (!state)
        return;
    // These six bytes start every state record; the derived visits call their base first and add
    // their own fields after it.
    StateProperties& properties = state->GetStateProperties();
    properties.m_mask = Read<UInt16>();
    properties.m_color = Read<UInt32>();
}

void BinaryLoadVisitor::VisitRotationState(RotationState* rotationState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, rotationState != 0);
    if (!rotationState)
        return;
    VisitState(rotationState);
    RotationStateProperties& properties = rotationState->GetRotationProperties();
    properties.m_angle = Read<Float32>();
    properties.m_pivot.x = Read<Int16>();
    properties.m_pivot.y = Read<Int16>();
}

void BinaryLoadVisitor::VisitPosState(PosState* posState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, posState != 0);
    if (!posState)
        return;
    // The record grows along the class chain: mask and colour, angle and pivot, then the position.
    VisitRotationState(posState);
    Point& position = posState->GetPosProperties().m_position;
    position.x = Read<Int16>();
    position.y = Read<Int16>();
}

void BinaryLoadVisitor::VisitScaleState(ScaleState* scaleState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, scaleState != 0);
    if (!scaleState)
        return;
    VisitPosState(scaleState);
    // The scale follows the position, so a scale state holds everything a position state does.
    ScaleStateProperties& properties = scaleState->GetScaleProperties();
    properties.m_scaleX = Read<Float32>();
    properties.m_scaleY = Read<Float32>();
}

void BinaryLoadVisitor::VisitRectState(RectState* rectState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, rectState != 0);
    if (!rectState)
        return;
    // No position fields: the rectangle follows the rotation directly.
    VisitRotationState(rectState);
    // The order is left, right, top, bottom, the same as for an area's fixed rectangle.
    Rect& rect = rectState->GetRectProperties().m_rect;
    rect.xMin = Read<Int16>();
    rect.xMax = Read<Int16>();
    rect.yMin = Read<Int16>();
    rect.yMax = Read<Int16>();
}

void BinaryLoadVisitor::VisitTextBaseState(TextBaseState* textBaseState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, textBaseState != 0);
    if (!textBaseState)
        return;
    // The text states build on the rectangle state, so the text's box comes before these two
    // fields.
    VisitRectState(textBaseState);
    textBaseState->m_textBaseValue = Read<Float32>();
    textBaseState->m_textBaseOffset = Read<Int16>();
}

void BinaryLoadVisitor::VisitTextState(TextState* textState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, textState != 0);
    if (!textState)
        return;
    VisitTextBaseState(textState);
    textState->m_textMask = Read<UInt16>();
    textState->m_shadowColor = Read<UInt32>();
    const UInt16 fontHeight = Read<UInt16>();
    textState->m_fontHeight = Float32(fontHeight);
    // Shadow offsets are signed bytes, so they reach from -128 to 127.
    textState->m_shadowOffsetX = Read<Int8>();
    textState->m_shadowOffsetY = Read<Int8>();
    const Int16 lineHeight = Read<Int16>();
    // The file holds the height of a whole line, the state only what it adds to the font height:
    // line height 20 with font height 16 gives 4, and 14 gives -2.
    textState->m_lineSpacing = Int16(UInt16(Int32(lineHeight) - Int32(fontHeight)));
    textState->m_tracking = Read<Int16>();
}

void BinaryLoadVisitor::VisitRichTextState(RichTextState* richTextState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, richTextState != 0);
    if (!richTextState)
        return;
    VisitTextBaseState(richTextState);
    // The commands are stored one after another in the state, each starting with its type, and are
    // added in that order.
    const UInt32 commandCount = ReadCount(kMinCommandBytes);
    for (UInt32 i = 0; i < commandCount && !m_failed; ++i)
        if (TextCommand* command = ReadTextCommand())
            richTextState->AddCommand(command);
}

// Reads one command and hands it over to the caller, who becomes its owner. Null means that the
// load has failed.
TextCommand* BinaryLoadVisitor::ReadTextCommand()
{
    const TextCommandType type(Read<Int32>());
    if (m_failed)
        return nullptr;
    Factory* factory = Factory::GetSingleton();
    std::unique_ptr<TextCommand> command(factory ? factory->CreateTextCommand(type) : nullptr);
    if (!command) {
        // Skipping it would read the next record from the wrong place.
        Fail("command != 0");
        return nullptr;
    }
    command->Accept(*this);
    return command.release();
}

void BinaryLoadVisitor::VisitImageState(ImageState* imageState)
{
    KELST_ASSERT(kBinaryloadvisitorSource, imageState != 0);
    if (!imageState)
        return;
    VisitRectState(imageState);
    ImageStateProperties& image = imageState->GetImageProperties();
    // The image adds a second mask to the one read by VisitState; the two are kept apart.
    image.m_mask2 = Read<UInt16>();
    image.m_shadowColor = Read<UInt32>();
    image.m_shadowOffsetX = Read<Int8>();
    image.m_shadowOffsetY = Read<Int8>();
    image.m_uScale = Read<Float32>();
    image.m_vScale = Read<Float32>();
    image.m_uOffset = Read<Float32>();
    image.m_vOffset = Read<Float32>();
    image.m_flipU = ReadFlag();
    image.m_flipV = ReadFlag();
    image.m_actualSize = ReadFlag();
    // One colour for each corner, in index order; they go through the setter, unlike the fields
    // above.
    for (Int32 colorIdx = 0; colorIdx < ImageStateProperties::NB_COLORS; ++colorIdx)
        imageState->SetCornerColor(colorIdx, Read<UInt32>());
}

void BinaryLoadVisitor::VisitRectShapeState(RectShapeState* state)
{
    KELST_ASSERT(kBinaryloadvisitorSource, state != 0);
    if (!state)
        return;
    VisitRectState(state);
    RectShapeStateProperties& shape = state->GetRectShapeProperties();
    // The border width is a single byte, at most 255.
    shape.m_borderWidth = Read<UInt8>();
    shape.m_borderColor = Read<UInt32>();
}

// --- Widgets ---------------------------------------------------------------

void BinaryLoadVisitor::VisitTextBase(TextBase* textbase)
{
    KELST_ASSERT(kBinaryloadvisitorSource, textbase != 0);
    if (!textbase)
        return;
    textbase->m_text = ReadWideString();
    // The alignments are stored as 32-bit numbers, but only their three lowest bits are used.
    textbase->m_horizontalAlignment = UInt8(Read<Int32>() & 7);
    textbase->m_verticalAlignment = UInt8(Read<Int32>() & 7);
    textbase->m_textFlags = 0;
    // Four separate flags are packed into one byte, the first into bit 0: set, clear, set, clear
    // gives 5.
    for (Int32 bit = 0; bit < 4; ++bit)
        if (ReadFlag())
            textbase->m_textFlags = UInt8(textbase->m_textFlags | (1 << bit));
    // Only the identifier of the slider is known here; it may belong to an element not read yet,
    // and the page resolves it later.
    textbase->SetScrollSliderId(ReadOptionalId());
}

void BinaryLoadVisitor::VisitText(Text* text)
{
    KELST_ASSERT(kBinaryloadvisitorSource, text != 0);
    if (!text)
        return;
    VisitTextBase(text);
    // Null when the family is not found; if its whole package was absent, the name is kept in the
    // text for later.
    text->m_fontFamily = ReadFontFamilyReference(&text->m_keptFontFamily);
    text->m_bold = ReadFlag();
    text->m_italic = ReadFlag();
    text->m_underline = ReadFlag();
}

void BinaryLoadVisitor::VisitRichText(RichText* richtext)
{
    KELST_ASSERT(kBinaryloadvisitorSource, richtext != 0);
    // A rich text has no widget fields beyond the common ones; its commands belong to its states.
    VisitTextBase(richtext);
}

void BinaryLoadVisitor::VisitImage(Image* image)
{
    KELST_ASSERT(kBinaryloadvisitorSource, image != 0);
    if (!image)
        return;
    ImageProperties& properties = image->GetProperties();
    // The reference comes first in the record and may be empty, which leaves the image without a
    // material.
    properties.m_material = ReadMaterialReference(&image->GetKeptMaterial());
    properties.m_blendMode = UInt8(Read<Int32>());
    // Only the four lowest bits of each addressing mode are kept.
    properties.m_uAddressing = UInt8(Read<Int32>() & 0xF);
    properties.m_vAddressing = UInt8(Read<Int32>() & 0xF);
}

void BinaryLoadVisitor::VisitRectShape(RectShape* shape)
{
    KELST_ASSERT(kBinaryloadvisitorSource, shape != 0);
    if (!shape)
        return;
    const bool border = ReadBool();
    const bool fill = ReadBool();
    RectShapeProperties& properties = shape->GetProperties();
    // The two separate booleans of the file become bits of one flags byte, which replaces the
    // earlier value.
    properties.m_flags = UInt8((border ? RectShapeProperties::FLAG_BORDER : 0) | (fill ? RectShapeProperties::FLAG_FILL : 0));
    properties.m_blendMode = UInt8(Read<Int32>());
}

void BinaryLoadVisitor::VisitListBox(ListBox* listBox)
{
    KELST_ASSERT(kBinaryloadvisitorSource, listBox != 0);
    if (!listBox)
        return;
    ListBoxProperties& properties = listBox->GetProperties();
    properties.m_spacing = Read<Int8>();
    const bool wrap = ReadFlag();
    const bool sliderSelects = ReadFlag();
    const bool rightward = ReadFlag();
    const bool centred = ReadFlag();
    properties.m_listFlags = UInt8((wrap ? ListBoxProperties::LIST_WRAP : 0) |
                                   (sliderSelects ? ListBoxProperties::LIST_SLIDER_SELECTS : 0));
    // Only the two bits read here are replaced; the other behaviour bits keep the values they had.
    listBox->m_behaviour = UInt8((listBox->m_behaviour & ~(ListBox::BEHAVIOUR_RIGHTWARD | ListBox::BEHAVIOUR_CENTRED)) |
                                 (rightward ? ListBox::BEHAVIOUR_RIGHTWARD : 0) | (centred ? ListBox::BEHAVIOUR_CENTRED : 0));
    properties.m_visibleRows = Read<UInt8>();
    listBox->m_layoutAxis = UInt32(Read<Int32>());
    listBox->SetScrollSliderId(ReadOptionalId());
    // Each link has its own presence flag and its place in the file is its index, so the number of
    // links is part of the format.
    for (Int32 i = 0; i < ListBox::NB_LINKS; ++i)
        ReadOptionalAreaLink(listBox->GetAreaLink(i));
}

void BinaryLoadVisitor::VisitEditBox(EditBox* editBox)
{
    KELST_ASSERT(kBinaryloadvisitorSource, editBox != 0);
    if (!editBox)
        return;
    editBox->m_maxLength = UInt16(Read<Int32>());
    // The mask character is in the file only when the flag is set; otherwise the edit box keeps
    // its own setting.
    if (ReadBool())
        editBox->SetMaskCharacter(char16_t(Read<UInt16>()));
    for (Int32 i = 0; i < EditBox::NB_LINKS; ++i)
        ReadOptionalAreaLink(editBox->GetAreaLink(i));
}

void BinaryLoadVisitor::VisitSlider(Slider* slider)
{
    KELST_ASSERT(kBinaryloadvisitorSource, slider != 0);
    if (!slider)
        return;
    const Int32 min = Read<Int32>();
    const Int32 max = Read<Int32>();
    // After a failed read both limits could be zeros that were never in the file, so the range is
    // left alone.
    if (!m_failed)
        slider->SetRange(min, max);
    SliderProperties& properties = slider->GetProperties();
    properties.m_direction = Read<Int32>();
    properties.m_margin = Read<Int32>();
    properties.m_orientation = Read<Int32>();
    // The flag stands between the orientation and the links, and has to be read before them.
    slider->SetIntegerValues(ReadFlag());
    for (Int32 i = 0; i < Slider::NB_LINKS; ++i)
        ReadOptionalAreaLink(slider->GetAreaLink(i));
}

void BinaryLoadVisitor::VisitAreaInstance(AreaInstance* areaInst)
{
    KELST_ASSERT(kBinaryloadvisitorSource, areaInst != 0);
    if (!areaInst)
        return;
    areaInst->m_label = ReadWideString();
    areaInst->m_material = ReadMaterialReference(&areaInst->m_keptMaterial);
    ReadOptionalAreaLink(areaInst->GetAreaLink());
    // The offset is the host time at which the shown area starts; AreaInstance::SetTime subtracts
    // it.
    areaInst->m_startOffset = Read<UInt32>();
}

// The kinds of instance down to the radio button share one record, so each visit passes on to its
// base.
void BinaryLoadVisitor::VisitAutonomousAreaInstance(AutonomousAreaInstance* instance) { VisitAreaInstance(instance); }
void BinaryLoadVisitor::VisitButtonInstance(ButtonInstance* instance) { VisitAutonomousAreaInstance(instance); }
void BinaryLoadVisitor::VisitCheckBoxInstance(CheckBoxInstance* instance) { VisitButtonInstance(instance); }
void BinaryLoadVisitor::VisitRadioButtonInstance(RadioButtonInstance* instance) { VisitCheckBoxInstance(instance); }

void BinaryLoadVisitor::VisitPageInstance(PageInstance* instance)
{
    KELST_ASSERT(kBinaryloadvisitorSource, instance != 0);
    if (!instance)
        return;
    VisitAutonomousAreaInstance(instance);
    // The identifiers follow the common instance fields, one optional entry for each slot.
    for (Id& elementId : instance->m_elementIds)
        elementId = ReadOptionalId();
}

// Stores only what the link names; the area itself is looked up when the package has been read
// completely, as it may come later in the file.
void BinaryLoadVisitor::VisitAreaLink(AreaLink* areaLink)
{
    KELST_ASSERT(kBinaryloadvisitorSource, areaLink != 0);
    if (!areaLink)
        return;
    const Int32 timing = Read<Int32>();
    const String packageName = ReadNarrowString();
    const bool hasArea = ReadBool();
    const Id areaId = hasArea ? ReadId() : Id();
    const bool duplicate = ReadBool();
    // All fields are read before anything is changed, so a link cut short is neither given names
    // nor registered for copying.
    if (m_failed)
        return;
    areaLink->SetTimingStrategy(TimingStrategyType(timing));
    if (AreaLinkTags* tags = areaLink->GetLinkTags()) {
        if (FileKey* fileName = tags->GetPackageFileName()) {
            const FileKey* ownFile = m_package ? m_package->GetFileName() : nullptr;
            // A named package is written relative to the root file, while a link without a name
            // gets the file of the package being read.
            if (!packageName.empty())
                fileName->SetFromRoot(m_rootFileName, packageName.c_str());
            else
                fileName->SetFromName(ownFile ? ownFile->GetName().c_str() : "");
        }
        tags->SetAreaId(areaId);
    }
    // The flag marks the link, and the registration queues it for the copying at the end of
    // VisitPackage. A link that is not marked shares the area it names.
    if (duplicate) {
        areaLink->SetFlags(UInt8(areaLink->GetFlags() | AreaLink::FLAG_DUPLICATE));
        if (DuplicateAreaManager::Exists())
            DuplicateAreaManager::Get()->RegisterAreaLink(areaLink);
    }
}

// --- Materials, fonts, actions, commands, strings ---------------------------

void BinaryLoadVisitor::VisitMaterial(Material* material)
{
    KELST_ASSERT(kBinaryloadvisitorSource, material != 0);
    if (!material)
        return;
    material->SetId(ReadId());
    const String textureName = ReadNarrowString();
    // A material without a texture name is valid and simply gets no texture.
    if (!m_failed && !textureName.empty())
        material->SetTexture(LoadTexture(m_rootFileName, textureName.c_str(), true));
    // The order here is left, top, right, bottom, unlike the other rectangles of the file, so the
    // values are read into named variables before they go into the rectangle.
    const Int16 left = Read<Int16>();
    const Int16 top = Read<Int16>();
    const Int16 right = Read<Int16>();
    const Int16 bottom = Read<Int16>();
    Rect rect;
    rect.xMin = left;
    rect.xMax = right;
    rect.yMin = top;
    rect.yMax = bottom;
    material->SetRect(rect);
}

void BinaryLoadVisitor::VisitExternalFont(ExternalFont* font)
{
    KELST_ASSERT(kBinaryloadvisitorSource, font != 0);
    if (!font)
        return;
    static constexpr UInt8 kNoPadding[Font::NB_PADDINGS] = {};
    // The height is stored as a 32-bit number but only its lowest byte is used; this record has no
    // paddings, so zeros are passed.
    font->SetHeight(UInt8(Read<Int32>()), kNoPadding);
    font->m_hostValue = Read<Int32>();
}

void BinaryLoadVisitor::VisitFontFamily(FontFamily* fontFamily)
{
    KELST_ASSERT(kBinaryloadvisitorSource, fontFamily != 0);
    if (!fontFamily)
        return;
    fontFamily->SetId(ReadId());
    const String name = ReadNarrowString();
    fontFamily->SetName(name.c_str());
    // Families are kept and compared by the hash of their name, so a different identifier in the
    // file is reported, though the load goes on.
    KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || Id::Hash(name.c_str()) == fontFamily->GetId(),
                    "Id::Hash(buffer) == fontFamily->GetId()");
    KeptNamePtr kept;
    if (Font* font = ReadFontReference(&kept))
        fontFamily->SetFont(font);
    else
        fontFamily->GetKeptFont() = std::move(kept);
}

void BinaryLoadVisitor::VisitActionArea(ActionArea* action)
{
    KELST_ASSERT(kBinaryloadvisitorSource, action != 0);
    // The target link comes first in the record of each action that has one, before the action's
    // own fields.
    if (action)
        VisitAreaLink(&action->GetAreaLink());
}

void BinaryLoadVisitor::VisitActionGotoFrame(ActionGotoFrame* action)
{
    VisitActionArea(action);
    action->m_targetFrame = Read<Int32>();
}

// Continue and stop consist of the target link alone.
void BinaryLoadVisitor::VisitActionContinue(ActionContinue* action) { VisitActionArea(action); }
void BinaryLoadVisitor::VisitActionStop(ActionStop* action) { VisitActionArea(action); }

void BinaryLoadVisitor::VisitActionPushPage(ActionPushPage* action)
{
    VisitActionArea(action);
    action->m_modal = ReadFlag();
    // The layer is a signed byte, so negative numbers can be stored.
    action->m_layer = Read<Int8>();
}

void BinaryLoadVisitor::VisitActionPopPage(ActionPopPage* action)
{
    KELST_ASSERT(kBinaryloadvisitorSource, action != 0);
    // Popping a page names no area, so this action has no link and only the layer is read.
    action->m_layer = Read<Int8>();
}

void BinaryLoadVisitor::VisitFontTextCommand(FontTextCommand* command)
{
    // The family can be missing as for a text widget; the command then holds the kept name itself.
    command->m_fontFamily = ReadFontFamilyReference(&command->m_keptFontFamily);
}

void BinaryLoadVisitor::VisitColorTextCommand(ColorTextCommand* command)
{
    // Three bytes in the order red, green, blue; opacity has a command of its own.
    command->m_color.m_red = Read<UInt8>();
    command->m_color.m_green = Read<UInt8>();
    command->m_color.m_blue = Read<UInt8>();
}

void BinaryLoadVisitor::VisitOpacityTextCommand(OpacityTextCommand* command) { command->m_opacity = Read<UInt8>(); }
void BinaryLoadVisitor::VisitBoldTextCommand(BoldTextCommand* command) { command->m_on = ReadFlag(); }
void BinaryLoadVisitor::VisitItalicTextCommand(ItalicTextCommand* command) { command->m_on = ReadFlag(); }
void BinaryLoadVisitor::VisitUnderlineTextCommand(UnderlineTextCommand* command) { command->m_on = ReadFlag(); }

void BinaryLoadVisitor::VisitTextStringTextCommand(TextStringTextCommand* command)
{
    // Only a number of characters is stored here, not the characters themselves.
    command->m_characterCount = Read<UInt16>();
}

void BinaryLoadVisitor::VisitFontHeightTextCommand(FontHeightTextCommand* command)
{
    // Stored as a whole number and widened to a float, like the font height of a text state.
    command->m_fontHeight = Float32(Read<UInt16>());
}

void BinaryLoadVisitor::VisitShadowColorTextCommand(ShadowColorTextCommand* command)
{
    command->m_color.m_red = Read<UInt8>();
    command->m_color.m_green = Read<UInt8>();
    command->m_color.m_blue = Read<UInt8>();
}

void BinaryLoadVisitor::VisitShadowOffsetXTextCommand(ShadowOffsetXTextCommand* command)
{
    // A signed byte, as in the text and image states, while the text offsets further down are
    // floats.
    command->m_offset = Read<Int8>();
}

void BinaryLoadVisitor::VisitShadowOffsetYTextCommand(ShadowOffsetYTextCommand* command)
{
    command->m_offset = Read<Int8>();
}

void BinaryLoadVisitor::VisitOffsetXTextCommand(OffsetXTextCommand* command) { command->m_offset = Read<Float32>(); }
void BinaryLoadVisitor::VisitOffsetYTextCommand(OffsetYTextCommand* command) { command->m_offset = Read<Float32>(); }
void BinaryLoadVisitor::VisitTrackingTextCommand(TrackingTextCommand* command) { command->m_tracking = Read<Int16>(); }

void BinaryLoadVisitor::VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command)
{
    // The link is optional, but the three values after it are in the file either way.
    ReadOptionalAreaLink(command->GetAreaLink());
    command->m_value = Read<Int32>();
    command->m_value1 = Read<Float32>();
    command->m_value2 = Read<Float32>();
}

void BinaryLoadVisitor::VisitInterpolationTextCommand(InterpolationTextCommand* command)
{
    command->m_value = Read<Int32>();
}

void BinaryLoadVisitor::VisitStringTable(StringTable* stringTable)
{
    KELST_ASSERT(kBinaryloadvisitorSource, stringTable != 0);
    if (!stringTable)
        return;
    stringTable->SetId(ReadId());
    const Int32 resourceCount = Read<Int32>();
    // As for elements, a negative count means none, and a positive one must fit in the rest of the
    // file.
    if (resourceCount > 0 && UInt64(resourceCount) * kMinResourceBytes > m_fileSize - m_position)
        Fail("count <= remaining");
    Factory* factory = Factory::GetSingleton();
    for (Int32 i = 0; i < resourceCount && !m_failed; ++i) {
        std::unique_ptr<StringResource> stringResource(factory ? factory->CreateStringResource() : nullptr);
        if (!stringResource) {
            Fail("stringResource != 0");
            break;
        }
        stringResource->Accept(*this);
        KELST_ASSERT_AS(kBinaryloadvisitorSource, m_failed || stringResource->GetId().IsValid(),
                        "stringResource->GetId().IsValid()");
        // The table takes the resource over, even one whose text was cut short; the loop then ends
        // because m_failed is set.
        stringTable->Add(stringResource.release());
    }
}

void BinaryLoadVisitor::VisitStringResource(StringResource* stringResource)
{
    KELST_ASSERT(kBinaryloadvisitorSource, stringResource != 0);
    if (!stringResource)
        return;
    stringResource->SetId(ReadId());
    // The text is empty when the read failed, so the resource keeps a valid if empty text.
    stringResource->SetText(ReadWideString());
}

// --- Pools -----------------------------------------------------------------

#define KELST_RESERVE_OPERATION(Class) \
    void BinaryLoadVisitor::Reserve##Class##Pool(UInt32 count) { Class::GetPool().Reserve(count); }
// Two macro lists generate the methods named in the table of ReservePools and in
// EnableStaticPools. A class named there has to be in the matching list, or the method is declared
// without a body.
KELST_LOADED_POOLS(KELST_RESERVE_OPERATION)
#undef KELST_RESERVE_OPERATION

#define KELST_ENABLE_OPERATION(Class) \
    void BinaryLoadVisitor::Enable##Class##Pool(bool enabled) { Class::GetPool().SetEnabled(enabled); }
KELST_ENABLED_POOLS(KELST_ENABLE_OPERATION)
#undef KELST_ENABLE_OPERATION

}  // namespace kelst
