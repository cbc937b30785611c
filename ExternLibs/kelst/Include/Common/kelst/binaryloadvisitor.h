#pragma once
// Reads one ".kpb" menu package into a package: `Load` opens the file and
// checks its header, then the package accepts the visitor and its
// VisitPackage reads the body in one pass, creating every object through the
// creator factories and letting each read its own record, and finally runs
// the link solvers. The counts the body stores size the object pools.
//
// A body that cannot be read (a value no object can be built from, a count
// or length beyond the end of the file, a file that ends early) is reported,
// reading stops there and the load is marked failed; what was made before
// it stopped belongs to the package and goes with it.
#include "ExternLibs/kelst/Include/Common/kelst/keptname.h"
#include "ExternLibs/kelst/Include/Common/kelst/package.h"
#include "ExternLibs/kelst/Include/Common/kelst/string.h"
#include "ExternLibs/kelst/Include/Common/kelst/typeclasses.h"
#include "ExternLibs/kelst/Include/Common/kelst/visitor.h"

// The pools a load sizes, in the order of their reserve operations. The
// enable operations keep that order but for the text and rich-text states,
// which change places.
#define KELST_LOADED_POOLS(X) KELST_POOL_LIST(X, KELST_RESERVED_TEXT_STATES)
#define KELST_ENABLED_POOLS(X) KELST_POOL_LIST(X, KELST_ENABLED_TEXT_STATES)
#define KELST_RESERVED_TEXT_STATES(X) X(TextState) X(RichTextState)
#define KELST_ENABLED_TEXT_STATES(X) X(RichTextState) X(TextState)

#define KELST_POOL_LIST(X, TEXT_STATES)                                                                   \
    X(Material) X(Texture) X(Area) X(Page) X(Button) X(CheckBox) X(Cursor) X(Element) X(Focusable)        \
    X(PageFocusable) X(Checkable) X(Radioable) X(ScaleState) X(RectState) TEXT_STATES(X) X(ImageState)    \
    X(RectShapeState) X(Image) X(Text) X(RichText) X(RectShape) X(EditBox) X(ListBox) X(Slider)           \
    X(Placeholder) X(AreaInstance) X(AutonomousAreaInstance) X(ButtonInstance) X(CheckBoxInstance)       \
    X(RadioButtonInstance) X(PageInstance) X(ActionGotoFrame) X(ActionStop) X(ActionContinue)             \
    X(ActionPushPage) X(ActionPopPage) X(ActionEventHandler) X(Keyframe) X(ActionList) X(KeyframeList)    \
    KELST_LOADED_TEXT_COMMAND_POOLS(X) X(StringResource)

#define KELST_LOADED_TEXT_COMMAND_POOLS(X)                                                                \
    X(FontTextCommand) X(ColorTextCommand) X(OpacityTextCommand) X(BoldTextCommand) X(ItalicTextCommand)  \
    X(UnderlineTextCommand) X(TextStringTextCommand) X(FontHeightTextCommand) X(ShadowColorTextCommand)   \
    X(ShadowOffsetXTextCommand) X(ShadowOffsetYTextCommand) X(OffsetXTextCommand) X(OffsetYTextCommand)   \
    X(TrackingTextCommand) X(AreaInstanceTextCommand)

namespace kelst {

class Action;
class AreaLink;
class FileKey;
class FileReader;
class Font;
class ReadFileArchive;
class ReadSerializer;
class TextCommand;

// The header of a package file.
struct BinaryHeader {
    static constexpr const char* SIGNATURE = "KELST";
    static constexpr UInt32 SIGNATURE_SIZE = 5;
    static constexpr UInt32 BYTE_ORDER_MARK = 0xAB;
    static constexpr UInt32 VERSION = 21;
    static constexpr bool DATA_ASSERTS = false;
    static constexpr UInt32 SIZE = 14;
};

// The answers of Load (and of the engine's package load).
enum PackageLoadResult : Int32 {
    PACKAGE_LOADED = 0,
    PACKAGE_NO_LOADER = 1,
    PACKAGE_NOT_OPENED = 2,
    // The body could not be read (IsLoadFailed); only the engine answers it.
    PACKAGE_DAMAGED = 3,
    PACKAGE_BAD_SIGNATURE = 4,
    PACKAGE_BAD_VERSION = 5,
    PACKAGE_BAD_BYTE_ORDER = 6,
    PACKAGE_UNSUPPORTED_KIND = 7
};

// The object counts of a package body, by index.
enum : Int32 { NB_PACKAGE_OBJECT_COUNTS = 58 };

class BinaryLoadVisitor : public Visitor {
public:
    // Reports "package != 0" and "rootFileName != 0"; neither is owned, nor
    // the bank.
    BinaryLoadVisitor(Package* package, const FileKey* rootFileName, PackageBank* packageBank);
    ~BinaryLoadVisitor() override;

    // Opens the file and reads the header: 0, or 2 (not opened), 4, 5 or 6
    // (PackageLoadResult), having closed everything again.
    Int32 Load(const FileKey* fileName);
    // Safe without an open file.
    void Close();
    // Ends a load that memory running out cut short: the pools stop serving
    // and give back what they held unused, the area links waiting for copies
    // are dropped and the file is closed. The package is the caller's to
    // delete, before or after.
    void Abandon();

    Int32 GetUnresolvedLinksCount() const { return m_unresolvedLinks; }
    Int32 GetInvalidLinksCount() const { return m_invalidLinks; }
    // The body could not be read to its end.
    bool IsLoadFailed() const { return m_failed; }
    // ... because memory ran out: an object made could not be held.
    bool IsOutOfMemory() const { return m_outOfMemory; }
    // The scratch buffer's size in bytes (0 before the first string).
    UInt32 GetBufferSize() const { return m_bufferSize; }

    void VisitPackage(Package* package) override;
    void VisitTextBase(TextBase* textbase) override;
    void VisitText(Text* text) override;
    void VisitRichText(RichText* richtext) override;
    void VisitImage(Image* image) override;
    void VisitRectShape(RectShape* shape) override;
    void VisitListBox(ListBox* listBox) override;
    void VisitEditBox(EditBox* editBox) override;
    void VisitSlider(Slider* slider) override;
    void VisitAreaInstance(AreaInstance* areaInst) override;
    void VisitAutonomousAreaInstance(AutonomousAreaInstance* instance) override;
    void VisitButtonInstance(ButtonInstance* instance) override;
    void VisitCheckBoxInstance(CheckBoxInstance* instance) override;
    void VisitRadioButtonInstance(RadioButtonInstance* instance) override;
    void VisitPageInstance(PageInstance* instance) override;
    void VisitArea(Area* area) override;
    void VisitPage(Page* page) override;
    void VisitButton(Button* button) override;
    void VisitCheckBox(CheckBox* checkBox) override;
    void VisitCursor(Cursor* cursor) override;
    void VisitElement(Element* element) override;
    void VisitKeyframe(Keyframe* keyframe) override;
    void VisitState(State* state) override;
    void VisitRotationState(RotationState* rotationState) override;
    void VisitPosState(PosState* posState) override;
    void VisitScaleState(ScaleState* scaleState) override;
    void VisitRectState(RectState* rectState) override;
    void VisitTextBaseState(TextBaseState* textBaseState) override;
    void VisitTextState(TextState* textState) override;
    void VisitRichTextState(RichTextState* richTextState) override;
    void VisitImageState(ImageState* imageState) override;
    void VisitRectShapeState(RectShapeState* state) override;
    void VisitFocusable(Focusable* focusable) override;
    void VisitPageFocusable(PageFocusable* focusable) override;
    void VisitCheckable(Checkable* focusable) override;
    void VisitRadioable(Radioable* focusable) override;
    void VisitAreaLink(AreaLink* areaLink) override;
    void VisitMaterial(Material* material) override;
    void VisitActionArea(ActionArea* action) override;
    void VisitActionGotoFrame(ActionGotoFrame* action) override;
    void VisitActionContinue(ActionContinue* action) override;
    void VisitActionStop(ActionStop* action) override;
    void VisitActionPushPage(ActionPushPage* action) override;
    void VisitActionPopPage(ActionPopPage* action) override;
    void VisitActionEventHandler(ActionEventHandler* handler) override;
    void VisitExternalFont(ExternalFont* font) override;
    void VisitFontFamily(FontFamily* fontFamily) override;
    void VisitFontTextCommand(FontTextCommand* command) override;
    void VisitColorTextCommand(ColorTextCommand* command) override;
    void VisitOpacityTextCommand(OpacityTextCommand* command) override;
    void VisitBoldTextCommand(BoldTextCommand* command) override;
    void VisitItalicTextCommand(ItalicTextCommand* command) override;
    void VisitUnderlineTextCommand(UnderlineTextCommand* command) override;
    void VisitTextStringTextCommand(TextStringTextCommand* command) override;
    void VisitFontHeightTextCommand(FontHeightTextCommand* command) override;
    void VisitShadowColorTextCommand(ShadowColorTextCommand* command) override;
    void VisitShadowOffsetXTextCommand(ShadowOffsetXTextCommand* command) override;
    void VisitShadowOffsetYTextCommand(ShadowOffsetYTextCommand* command) override;
    void VisitOffsetXTextCommand(OffsetXTextCommand* command) override;
    void VisitOffsetYTextCommand(OffsetYTextCommand* command) override;
    void VisitTrackingTextCommand(TrackingTextCommand* command) override;
    void VisitAreaInstanceTextCommand(AreaInstanceTextCommand* command) override;
    void VisitInterpolationTextCommand(InterpolationTextCommand* command) override;
    void VisitStringTable(StringTable* stringTable) override;
    void VisitStringResource(StringResource* stringResource) override;

    // One reserve operation per pool: a chunk of that many objects, the pool
    // enabled (0 does nothing). A host that replaces a class points its
    // operations at its own pool.
#define KELST_RESERVE_OPERATION(Class) virtual void Reserve##Class##Pool(UInt32 count);
    KELST_LOADED_POOLS(KELST_RESERVE_OPERATION)
#undef KELST_RESERVE_OPERATION
    // One enable operation per pool.
#define KELST_ENABLE_OPERATION(Class) virtual void Enable##Class##Pool(bool enabled);
    KELST_ENABLED_POOLS(KELST_ENABLE_OPERATION)
#undef KELST_ENABLE_OPERATION

private:
    // Reading, each checking that the file still holds the value; past the
    // end the load fails and zero is answered.
    bool HasBytes(UInt64 size);
    template <class T>
    T Read();
    bool ReadBool() { return Read<UInt8>() != 0; }
    // Tested for equality with 1.
    bool ReadFlag() { return Read<UInt8>() == 1; }
    // A u32 count no larger than the bytes left, each object of the count
    // taking at least `minBytes` of them.
    UInt32 ReadCount(UInt32 minBytes);
    String ReadNarrowString();
    WideString ReadWideString();
    Id ReadId();
    Id ReadOptionalId();
    // The named package of a reference, null when it is not loaded;
    // `absentFile` then receives the file it names (empty for none).
    Package* ReadLinkedPackage(String* absentFile = nullptr);
    // A reference into a package not loaded yet answers null and puts its
    // names in `kept`, so that the package's load gives it (RelinkVisitor).
    Material* ReadMaterialReference(KeptNamePtr* kept);
    // The name of a font or font-family reference and the package to look
    // in (`absentFile` as above); false when the reference names nothing.
    bool ReadNameReference(String* name, Package** package, String* absentFile);
    FontFamily* ReadFontFamilyReference(KeptNamePtr* kept);
    Font* ReadFontReference(KeptNamePtr* kept);
    // Bool present, then the link record.
    void ReadOptionalAreaLink(AreaLink& areaLink);
    Package* FindLinkedPackage(const char* packageName);
    void ReadFonts();
    void ReadSharedFonts();
    void ReadFontFamilies();
    void ReadObjectCounts();
    // One chunk per count, through the reserve operation of its pool.
    void ReservePools(const UInt32 (&counts)[NB_PACKAGE_OBJECT_COUNTS]);
    // Grows the pools by what duplicating the package's links will create.
    void ReserveDuplicationPools(Package* package);
    void ReadAreas();
    Action* ReadAction();
    TextCommand* ReadTextCommand();
    void ReadStaticKeyframe(Element* element);
    void ReadKeyframes(Element* element, Int32 nbKeyframes);
    void EnableStaticPools(bool enabled);
    void EnableAllPools(bool enabled);
    // Disables every pool and releases the chunks no object was taken from.
    void EndPools();
    // Reports the text and stops the reading.
    void Fail(const char* text);
    // Fail for an object that could not be held: "out of memory".
    void FailOutOfMemory();
    UInt8* GetCurrentBuffer(UInt32 bufferSize);

    Package* m_package;
    const FileKey* m_rootFileName;
    PackageBank* m_packageBank;
    Int32 m_unresolvedLinks = 0;
    Int32 m_invalidLinks = 0;
    FileReader* m_fileReader = nullptr;
    ReadFileArchive* m_archive = nullptr;
    ReadSerializer* m_serializer = nullptr;
    UInt8* m_buffer = nullptr;
    UInt32 m_bufferSize = 0;
    bool m_isCurrentBufferFree = true;
    FileKey* m_packageDependency = nullptr;
    // Bytes read so far and the file's size.
    UInt64 m_position = 0;
    UInt64 m_fileSize = 0;
    bool m_failed = false;
    bool m_outOfMemory = false;
    // Which object counts reserved a chunk, by count index.
    bool m_reserved[NB_PACKAGE_OBJECT_COUNTS] = {};
};

}  // namespace kelst
