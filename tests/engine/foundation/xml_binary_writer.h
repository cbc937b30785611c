#pragma once
// Binary XML entries written by hand: the header (the version word, then a
// word no reader interprets), tags, elements with their attributes, and
// texts.
#include "engine/foundation/eng_xml_resource.h"
#include "tools/lib/big_writer.h"

#include <string>
#include <utility>
#include <vector>

namespace kova_test {

inline KovaTools::ByteWriter XmlHeader(u16 uwVersion, u16 uwUnread = 0)
{
    KovaTools::ByteWriter w;
    w.U16(uwVersion).U16(uwUnread);
    return w;
}

inline KovaTools::ByteWriter& XmlTag(KovaTools::ByteWriter& w, s16 wTag)
{
    return w.U16(static_cast<u16>(wTag));
}

// An element's tag is its child count.
inline KovaTools::ByteWriter& XmlElement(KovaTools::ByteWriter& w, const std::string& name, s16 wChildren,
                                         const std::vector<std::pair<std::string, std::string>>& attributes = {})
{
    XmlTag(w, wChildren).Str(name).U8(static_cast<u8>(attributes.size()));
    for (const auto& [key, value] : attributes)
        w.Str(key).Str(value);
    return w;
}

inline KovaTools::ByteWriter& XmlText(KovaTools::ByteWriter& w, const std::string& text)
{
    return XmlTag(w, ENG_C_wXmlTagText).Str(text);
}

}  // namespace kova_test
