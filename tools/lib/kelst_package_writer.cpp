/*
 * Turns a plain description of a menu package into its bytes, and works out the object counts that
 * stand ahead of the areas in the body. Control runs from the package function down through areas,
 * elements, keyframes, states and actions, with one writer collecting the output, so the order of
 * the calls is the file format. The format has no padding or field tags: a field added, dropped or
 * moved shifts what a reader takes for the rest. The counting pass walks the same description
 * separately, so a change to what an element holds usually has to be made in both places.
 */
#include "tools/lib/kelst_package_writer.h"

#include <zlib.h>

namespace KovaTools {

namespace {

// The state record of the widget type's state class.
enum class StateClass { Scale, Rect, Image, RectShape, Text, RichText };

// Chooses the state layout from the widget type, for both writing and counting, so the two agree.
// Instances, edit boxes, list boxes, sliders and unknown types fall to the scale layout; a
// placeholder has the bare rectangle.
StateClass StateOf(std::int32_t widget)
{
    switch (widget) {
    case kKpbImage: return StateClass::Image;
    case kKpbRectShape: return StateClass::RectShape;
    case kKpbText: return StateClass::Text;
    case kKpbPlaceholder: return StateClass::Rect;
    case kKpbRichText: return StateClass::RichText;
    default: return StateClass::Scale;
    }
}

// Appends records to one buffer. Methods call each other for nested records, and none goes back to
// patch an earlier field, so a size or presence byte has to be written before what it describes.
class BodyWriter {
public:
    ByteWriter& w() { return m_w; }

    void S8(std::int8_t v) { m_w.U8(std::uint8_t(v)); }
    void S16(std::int16_t v) { m_w.U16(std::uint16_t(v)); }
    void Narrow(const std::string& s)
    {
        m_w.U32(std::uint32_t(s.size()));
        m_w.Raw(s.data(), s.size());
    }
    // The length is in 16-bit units, not bytes: u"ab" writes 2 and then four bytes, and a
    // character outside the basic plane counts as 2.
    void Wide(const std::u16string& s)
    {
        m_w.U32(std::uint32_t(s.size()));
        for (char16_t c : s)
            m_w.U16(std::uint16_t(c));
    }
    // A presence byte comes first, so an absent identifier (one byte, 0) differs from a present
    // identifier of 0 (five bytes).
    void OptionalId(const std::optional<std::uint32_t>& id)
    {
        m_w.U8(id ? 1 : 0);
        if (id)
            m_w.U32(*id);
    }
    // An empty name goes out as a length of 0 and ends the record, even when a package is set.
    // There is no presence byte: the name's length tells whether a package follows.
    void NameRef(const KpbNameRef& ref)
    {
        Narrow(ref.name);
        if (!ref.name.empty())
            Narrow(ref.package);
    }
    void MaterialRef(const std::optional<KpbMaterialRef>& ref)
    {
        m_w.U8(ref ? 1 : 0);
        if (ref) {
            m_w.U32(ref->id);
            Narrow(ref->package);
        }
    }
    void Link(const KpbAreaLink& link)
    {
        m_w.S32(link.timing);
        Narrow(link.package);
        OptionalId(link.area);
        m_w.U8(link.duplicate ? 1 : 0);
    }
    void OptionalLink(const std::optional<KpbAreaLink>& link)
    {
        m_w.U8(link ? 1 : 0);
        if (link)
            Link(*link);
    }

    // The type decides the payload, and no length is stored. A wrong payload size for one type
    // would therefore misplace the commands and fields after it.
    void Command(const KpbTextCommand& c)
    {
        m_w.S32(c.type);
        switch (c.type) {
        case 0: NameRef(c.font); break;
        case 1:
        case 8: m_w.U8(c.rgb[0]).U8(c.rgb[1]).U8(c.rgb[2]); break;
        case 2:
        case 3:
        case 4:
        case 5: m_w.U8(c.byteValue); break;
        case 6:
        case 7: m_w.U16(c.u16Value); break;
        case 9:
        case 10: S8(c.s8Value); break;
        case 11:
        case 12: m_w.F32(c.floatValue); break;
        case 13: S16(c.s16Value); break;
        case 14:
            OptionalLink(c.link);
            m_w.S32(c.s32Value).F32(c.value1).F32(c.value2);
            break;
        case 15: m_w.S32(c.s32Value); break;
        default: break;
        }
    }

    // Starts with 14 bytes common to all kinds: mask, colour, angle and pivot. The scale kind then
    // adds a position and two factors, 26 bytes in all, and returns; the other kinds go on with a
    // rectangle.
    void State(const KpbState& s, StateClass kind)
    {
        m_w.U16(s.mask).U32(s.color);
        m_w.F32(s.angle);
        S16(s.pivotX);
        S16(s.pivotY);
        if (kind == StateClass::Scale) {
            S16(s.x);
            S16(s.y);
            m_w.F32(s.scaleX).F32(s.scaleY);
            return;
        }
        for (std::int16_t v : s.rect)
            S16(v);
        // The bare rectangle kind has nothing more to write and takes the default, ending at 22
        // bytes.
        switch (kind) {
        case StateClass::Text:
        case StateClass::RichText:
            m_w.F32(s.textBaseValue);
            S16(s.textBaseOffset);
            // Text and rich text share the two base fields just written and part here. Plain text
            // has a fixed tail, which makes its state 42 bytes; rich text has a counted list of
            // commands.
            if (kind == StateClass::Text) {
                m_w.U16(s.textMask).U32(s.shadowColor).U16(s.fontHeight);
                S8(s.shadowOffsetX);
                S8(s.shadowOffsetY);
                S16(s.lineHeight);
                S16(s.tracking);
            } else {
                m_w.U32(std::uint32_t(s.commands.size()));
                for (const KpbTextCommand& c : s.commands)
                    Command(c);
            }
            break;
        case StateClass::Image:
            m_w.U16(s.imageMask).U32(s.imageColorValue);
            S8(s.imageValueA);
            S8(s.imageValueB);
            for (float v : s.imageValues)
                m_w.F32(v);
            for (std::uint8_t f : s.imageFlags)
                m_w.U8(f);
            for (std::uint32_t c : s.cornerColors)
                m_w.U32(c);
            break;
        case StateClass::RectShape:
            m_w.U8(s.shapeValue).U32(s.shapeColor);
            break;
        default: break;
        }
    }

    // As with text commands, the type alone tells the payload. Types 0 to 3 begin with a link,
    // type 4 has just the layer.
    void Action(const KpbAction& a)
    {
        m_w.S32(a.type);
        switch (a.type) {
        case 0: Link(a.link); m_w.S32(a.targetFrame); break;
        case 1:
        case 2: Link(a.link); break;
        case 3: Link(a.link); m_w.U8(a.modal); S8(a.layer); break;
        case 4: S8(a.layer); break;
        default: break;
        }
    }

    // The state layout is not stored in the keyframe. It follows from the widget type, which the
    // caller must pass from the element that owns the keyframe.
    void Keyframe(const KpbKeyframe& k, std::int32_t widget)
    {
        m_w.S32(k.frame).S32(k.curve);
        State(k.state, StateOf(widget));
        m_w.U32(std::uint32_t(k.actions.size()));
        for (const KpbAction& a : k.actions)
            Action(a);
    }

    // The part common to text and rich text. Plain text continues with its font family and style
    // bytes, so this must be written first.
    void TextBase(const KpbWidgetRecord& r)
    {
        Wide(r.text);
        m_w.S32(r.horizontalAlignment).S32(r.verticalAlignment);
        for (std::uint8_t f : r.textFlags)
            m_w.U8(f);
        OptionalId(r.scrollSlider);
    }

    void Widget(const KpbWidgetRecord& r, std::int32_t type)
    {
        switch (type) {
        case kKpbImage:
            MaterialRef(r.material);
            m_w.S32(r.effect).S32(r.addressingU).S32(r.addressingV);
            break;
        case kKpbRectShape: m_w.U8(r.shapeFlagA).U8(r.shapeFlagB).S32(r.shapeValue); break;
        case kKpbText:
            TextBase(r);
            NameRef(r.fontFamily);
            for (std::uint8_t s : r.style)
                m_w.U8(s);
            break;
        case kKpbRichText: TextBase(r); break;
        case kKpbEditBox:
            m_w.S32(r.maxLength);
            m_w.U8(r.maskCharacter ? 1 : 0);
            if (r.maskCharacter)
                m_w.U16(*r.maskCharacter);
            OptionalLink(r.links[0]);
            OptionalLink(r.links[1]);
            break;
        case kKpbListBox:
            S8(r.listValue);
            for (std::uint8_t f : r.listFlags)
                m_w.U8(f);
            m_w.U8(r.listByte).S32(r.listInteger);
            OptionalId(r.scrollSlider);
            for (int i = 0; i < 3; ++i)
                OptionalLink(r.links[i]);
            break;
        case kKpbPlaceholder: break;
        case kKpbSlider:
            for (std::int32_t v : r.sliderValues)
                m_w.S32(v);
            m_w.U8(r.wholeNumbers);
            for (int i = 0; i < 4; ++i)
                OptionalLink(r.links[i]);
            break;
        case kKpbAreaInstance:
        case kKpbAutonomousAreaInstance:
        case kKpbPageInstance:
        case kKpbButtonInstance:
        case kKpbCheckBoxInstance:
        case kKpbRadioButtonInstance:
            Wide(r.label);
            MaterialRef(r.material);
            OptionalLink(r.links[0]);
            m_w.U32(r.instanceValue);
            // The six instance kinds share one record; the page instance alone extends it, with
            // four optional references.
            if (type == kKpbPageInstance)
                for (const auto& ref : r.elementRefs)
                    OptionalId(ref);
            break;
        default: break;
        }
    }

    // Writes one element without its type, which Area puts in front because it selects the layouts
    // used here.
    void Element(const KpbElement& e)
    {
        m_w.U32(e.id).U8(e.hidden).U8(e.clone).S32(e.maskMode).U8(e.isStatic);
        // A count set by the description replaces the number but not the keyframes: 3 set with one
        // keyframe writes 3, then a single keyframe.
        m_w.S32(e.keyframeCount ? *e.keyframeCount : std::int32_t(e.keyframes.size()));
        for (const KpbKeyframe& k : e.keyframes)
            Keyframe(k, e.type);
        Widget(e.widget, e.type);
        if (!KpbIsFocusable(e.type))
            return;
        // A focusable's own fields follow its whole element part.
        for (const auto& n : e.neighbours)
            OptionalId(n);
        m_w.U8(e.isDefault);
        m_w.S32(std::int32_t(e.handlers.size()));
        for (const KpbHandler& h : e.handlers) {
            m_w.S32(h.type);
            if (h.type != 1)
                continue;
            // All 12 event lists are written in array order, an empty one as a size of 0. The
            // position is what identifies the event.
            for (const auto& actions : h.events) {
                m_w.S32(std::int32_t(actions.size()));
                for (const KpbAction& a : actions)
                    Action(a);
            }
        }
    }

    void Area(const KpbArea& a)
    {
        m_w.S32(a.type).U32(a.id).S32(a.frameRate).S32(a.startFrame);
        m_w.S32(std::int32_t(a.elements.size()));
        for (const KpbElement& e : a.elements) {
            m_w.S32(e.type);
            Element(e);
        }
        for (std::int16_t v : a.fixedRect)
            S16(v);
        // Just the first entries of stateFrames are used: 5 for a button (20 bytes), 10 for a
        // check box (40 bytes), none for other areas.
        const int frames = a.type == kKpbButton ? 5 : a.type == kKpbCheckBox ? 10 : 0;
        for (int i = 0; i < frames; ++i)
            m_w.S32(a.stateFrames[i]);
        if (a.type == kKpbCursor) {
            S16(a.hotSpotX);
            S16(a.hotSpotY);
        }
    }

private:
    ByteWriter m_w;
};

// Types 0 to 4 have consecutive slots, 30 to 34, so type 3 adds to slot 33. The range test keeps
// other types out of neighbouring slots.
void CountAction(KpbCounts& c, const KpbAction& a)
{
    if (a.type >= 0 && a.type <= 4)
        ++c[kKpbCountActionGotoFrame + a.type];
}

// Types 0 to 14 fall in slots 39 to 53 and type 15 in slot 54.
void CountCommands(KpbCounts& c, const KpbState& s)
{
    for (const KpbTextCommand& command : s.commands) {
        if (command.type >= 0 && command.type <= 14)
            ++c[kKpbCountFirstTextCommand + command.type];
        else if (command.type == 15)
            ++c[kKpbCountInterpolationCommand];
    }
}

int StateCountIndex(std::int32_t widget)
{
    switch (StateOf(widget)) {
    case StateClass::Image: return kKpbCountImageState;
    case StateClass::RectShape: return kKpbCountRectShapeState;
    case StateClass::Text: return kKpbCountTextState;
    case StateClass::Rect: return kKpbCountRectState;
    case StateClass::RichText: return kKpbCountRichTextState;
    default: return kKpbCountScaleState;
    }
}

// The widget class counts by widget type.
constexpr int kWidgetCount[] = {25, 26, kKpbCountPageInstance, 27, 28, 29, kKpbCountImage, 20, 18, 21, 22, 24, 23, 19};

// Gives one slot per element, the most specific that applies: a check box instance goes to slot 7
// and not also to the focusable slot 6.
int ElementCountIndex(std::int32_t widget)
{
    switch (widget) {
    case kKpbPageInstance: return kKpbCountPageFocusable;
    case kKpbCheckBoxInstance: return kKpbCountCheckable;
    case kKpbRadioButtonInstance: return kKpbCountRadioable;
    default: return KpbIsFocusable(widget) ? kKpbCountFocusable : kKpbCountElement;
    }
}

}  // namespace

// The sum covers the name's bytes without a terminator, so case matters. An empty name gives 0.
std::uint32_t KpbId(const std::string& name)
{
    return std::uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(name.data()), uInt(name.size())));
}

// Decides both whether Element writes the focus fields and which slot counts the element. Plain
// and autonomous area instances are not focusable, though they share the instance record.
bool KpbIsFocusable(std::int32_t elementType)
{
    switch (elementType) {
    case kKpbPageInstance:
    case kKpbButtonInstance:
    case kKpbCheckBoxInstance:
    case kKpbRadioButtonInstance:
    case kKpbEditBox:
    case kKpbListBox:
    case kKpbSlider: return true;
    default: return false;
    }
}

// For example, a non-static rich-text element with two keyframes, each holding one command of type
// 0, adds 3 to slot 14 and 3 to slot 39 (its own state plus two keyframes), 2 keyframes and 1
// keyframe list. Made static with one keyframe, it adds 1, 1, 0 and 0.
KpbCounts KpbObjectCounts(const KpbPackage& package)
{
    KpbCounts c{};
    for (const KpbArea& area : package.areas) {
        // Indexed by area type. Pages and areas are numbered the other way round in the counts:
        // type 0 goes to slot 1, type 1 to slot 0.
        static constexpr int kAreaCount[] = {kKpbCountPage, kKpbCountArea, kKpbCountButton, kKpbCountCheckBox,
                                             kKpbCountCursor};
        if (area.type >= 0 && area.type <= 4)
            ++c[kAreaCount[area.type]];
        for (const KpbElement& e : area.elements) {
            // Keeps the index into kWidgetCount within its 14 entries. An element of another type
            // is still written by Area but adds nothing here.
            if (e.type < 0 || e.type > kKpbRichText)
                continue;
            ++c[ElementCountIndex(e.type)];
            ++c[kWidgetCount[e.type]];
            // The widget's own state, with a copy of the first keyframe's
            // commands.
            ++c[StateCountIndex(e.type)];
            if (!e.keyframes.empty())
                CountCommands(c, e.keyframes[0].state);
            if (!e.isStatic && !e.keyframes.empty())
                ++c[kKpbCountKeyframeList];
            // A static element's keyframe is read into a temporary one that
            // the pools do not serve.
            for (const KpbKeyframe& k : e.keyframes) {
                if (e.isStatic)
                    break;
                ++c[kKpbCountKeyframe];
                ++c[StateCountIndex(e.type)];
                CountCommands(c, k.state);
                if (!k.actions.empty())
                    ++c[kKpbCountActionList];
                for (const KpbAction& a : k.actions)
                    CountAction(c, a);
            }
            for (const KpbHandler& h : e.handlers) {
                ++c[kKpbCountActionEventHandler];
                for (const auto& actions : h.events) {
                    // Empty lists need no list object: a handler with one filled event out of 12
                    // adds one handler and one list, although Element writes 12 sizes.
                    if (!actions.empty())
                        ++c[kKpbCountActionList];
                    for (const KpbAction& a : actions)
                        CountAction(c, a);
                }
            }
        }
    }
    if (package.stringTable)
        c[kKpbCountStringResource] = std::int32_t(package.stringTable->resources.size());
    return c;
}

Bytes MakeKelstPackage(const KpbPackage& package)
{
    BodyWriter b;
    // Refers to the writer inside b, so direct writes and the record methods share one buffer and
    // keep their order.
    ByteWriter& w = b.w();
    std::string signature = package.header.signature;
    // Cuts or pads with zero bytes to exactly five, which keeps the header at 14 bytes whatever
    // signature is given.
    signature.resize(5, '\0');
    w.Raw(signature.data(), 5);
    w.U32(package.header.byteOrder).U32(package.header.version).U8(package.header.dataAsserts);

    b.Narrow(package.name);
    for (std::int16_t v : package.display)
        b.S16(v);
    std::uint32_t textured = 0;
    for (const KpbMaterial& m : package.materials)
        textured += m.texture.empty() ? 0 : 1;
    // The texture count covers materials with a non-empty texture name. Three materials, one
    // without a texture, write 3 and 2; all three records follow, the empty name as a length of 0.
    w.U32(std::uint32_t(package.materials.size())).U32(package.textureCount ? *package.textureCount : textured);
    for (const KpbMaterial& m : package.materials) {
        w.U32(m.id);
        b.Narrow(m.texture);
        b.S16(m.left);
        b.S16(m.top);
        b.S16(m.right);
        b.S16(m.bottom);
    }
    w.U32(std::uint32_t(package.fonts.size()));
    for (const KpbFont& f : package.fonts) {
        w.S32(f.type);
        b.Narrow(f.source);
        // Presence depends on the description, not on the font type, and no flag is written. Here
        // the record sits before the registration name; for a shared font it comes last.
        if (f.external)
            w.S32(f.external->nominalHeight).S32(f.external->hostValue);
        b.Narrow(f.registration);
    }
    w.U32(std::uint32_t(package.sharedFonts.size()));
    for (const KpbSharedFont& f : package.sharedFonts) {
        w.S32(f.type);
        b.Narrow(f.name);
        b.Narrow(f.file);
        if (f.external)
            w.S32(f.external->nominalHeight).S32(f.external->hostValue);
    }
    w.U32(std::uint32_t(package.fontFamilies.size()));
    for (const KpbFontFamily& f : package.fontFamilies) {
        w.U32(f.id);
        b.Narrow(f.name);
        b.NameRef(f.font);
    }
    // Counts given by the description are written unchecked, even if they disagree with the areas
    // that follow.
    const KpbCounts counts = package.counts ? *package.counts : KpbObjectCounts(package);
    for (std::int32_t count : counts)
        w.S32(count);
    w.U32(std::uint32_t(package.areas.size()));
    for (const KpbArea& a : package.areas)
        b.Area(a);
    w.U8(package.stringTable ? 1 : 0);
    if (package.stringTable) {
        w.U32(package.stringTable->id).S32(std::int32_t(package.stringTable->resources.size()));
        for (const auto& [id, text] : package.stringTable->resources) {
            w.U32(id);
            b.Wide(text);
        }
    }
    b.Narrow(package.defaultMaterial);
    return w.Take();
}

// The member defaults supply the rest, and with no areas the 58 counts are 0. Named "minimal", the
// package is written as 294 bytes, 232 of them counts.
KpbPackage KpbMinimalPackage(const std::string& name)
{
    KpbPackage package;
    package.name = name;
    return package;
}

}  // namespace KovaTools
