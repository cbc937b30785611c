/*
 * Describes a piece of a texture as a pixel rectangle and lets callers read or set it in fractions
 * of the texture's size. The pixels are what is stored, so a fraction is worked out from the
 * current texture at each call and needs a texture whose size is not 0. A material counts as one
 * user of its texture with the MaterialManager: SetTexture moves that count, and the properties'
 * destructor gives it up. LoadTexture gets a shared texture from the same manager but counts no
 * reference for it.
 */
#include "ExternLibs/kelst/Include/Common/kelst/material.h"

#include <memory>

#include "ExternLibs/kelst/Include/Common/kelst/assertmanager.h"
#include "ExternLibs/kelst/Include/Common/kelst/filefactory.h"
#include "ExternLibs/kelst/Include/Common/kelst/materialmanager.h"

namespace kelst {

namespace {

constexpr const char* kMaterialSource = "material";

// The texture's extent on one axis, 0 when there is nothing to divide by.
UInt32 Extent(const Texture* texture, bool horizontal)
{
    if (!texture)
        return 0;
    return horizontal ? texture->GetWidth() : texture->GetHeight();
}

Float32 Fraction(Int32 pixels, UInt32 extent)
{
    // An extent of 0 gives 0 instead of a division by zero.
    return extent ? Float32(pixels) / Float32(extent) : 0.0f;
}

// Truncated towards zero, as the rectangle's 16 bits hold it.
Int16 Pixels(Float32 fraction, UInt32 extent)
{
    // 0.3 of 256 pixels is 76.8 and is held as 76, so a fraction read back can be smaller than the
    // one set.
    return TruncateToInt16(Float32(extent) * fraction);
}

}  // namespace

KELST_DEFINE_ACCEPT(Material)
KELST_DEFINE_POOL(Material)

MaterialProperties::~MaterialProperties()
{
    // The manager may already be gone at shut-down, and then there is no count left to lower.
    if (m_texture && MaterialManager::Get())
        MaterialManager::Get()->ReleaseReference(m_texture);
}

void Material::CopyFrom(const EngineObject* from)
{
    // The cast is unchecked: the caller must pass a Material.
    const Material* material = static_cast<const Material*>(from);
    KELST_ASSERT(kMaterialSource, from != 0);
    if (!material)
        return;
    NamedObject::CopyFrom(material);
    // Going through SetTexture gives this material a reference of its own beside the source's.
    SetTexture(material->GetTexture());
    SetRect(material->GetRect());
}

void Material::SetTexture(Texture* texture)
{
    // Setting the same texture again must stop here: releasing it first could drop its last
    // reference and delete it before it is added back.
    if (texture == m_properties.m_texture)
        return;
    MaterialManager* manager = MaterialManager::Get();
    if (m_properties.m_texture && manager)
        manager->ReleaseReference(m_properties.m_texture);
    m_properties.m_texture = texture;
    if (texture && manager)
        manager->AddReference(texture);
}

Float32 Material::GetU() const
{
    return Fraction(GetRect().xMin, Extent(GetTexture(), true));
}

Float32 Material::GetV() const
{
    return Fraction(GetRect().yMin, Extent(GetTexture(), false));
}

Float32 Material::GetUSpan() const
{
    // With xMin 32, xMax 96 and a width of 256 the span is 64 / 256 = 0.25.
    return Fraction(GetRect().xMax - GetRect().xMin, Extent(GetTexture(), true));
}

Float32 Material::GetVSpan() const
{
    return Fraction(GetRect().yMax - GetRect().yMin, Extent(GetTexture(), false));
}

void Material::SetU(Float32 u)
{
    // Without a width the fraction has no pixel value, so the rectangle stays as it is.
    if (const UInt32 width = Extent(GetTexture(), true))
        m_properties.m_rect.MoveTo(Pixels(u, width), m_properties.m_rect.yMin);
}

void Material::SetV(Float32 v)
{
    if (const UInt32 height = Extent(GetTexture(), false))
        m_properties.m_rect.MoveTo(m_properties.m_rect.xMin, Pixels(v, height));
}

void Material::SetUSpan(Float32 span)
{
    // The span is measured from the current xMin, so the left edge has to be right before this is
    // called.
    if (const UInt32 width = Extent(GetTexture(), true))
        m_properties.m_rect.xMax = Int16(m_properties.m_rect.xMin + Pixels(span, width));
}

void Material::SetVSpan(Float32 span)
{
    if (const UInt32 height = Extent(GetTexture(), false))
        m_properties.m_rect.yMax = Int16(m_properties.m_rect.yMin + Pixels(span, height));
}

Texture::~Texture() = default;
KELST_DEFINE_ACCEPT(Texture)
KELST_DEFINE_POOL(Texture)

bool Texture::Load(const FileKey*)
{
    // The base texture loads nothing and reports a size of 0, which makes a material's fractions 0
    // and its fraction setters do nothing until a derived class overrides these.
    return false;
}

UInt32 Texture::GetWidth() const
{
    return 0;
}

UInt32 Texture::GetHeight() const
{
    return 0;
}

Texture* LoadTexture(const FileKey* owner, const char* textureFileName, bool load)
{
    // Held so that memory running out in its naming gives it back.
    const std::unique_ptr<FileKey> fullTextureFileName(
        FileFactory::Get() ? FileFactory::Get()->CreateFileKey(FILE_KIND_TEXTURE) : nullptr);
    KELST_ASSERT(kMaterialSource, fullTextureFileName != 0);
    if (!fullTextureFileName)
        return nullptr;
    // A given file name is resolved with the owner; without one the owner's own name is used.
    if (textureFileName && textureFileName[0])
        fullTextureFileName->SetFromRoot(owner, textureFileName);
    else if (owner)
        fullTextureFileName->SetFromName(owner->GetName().c_str());
    MaterialManager* manager = MaterialManager::Get();
    // The key can go at return because the manager keeps the name, not the key.
    return manager ? manager->GetTexture(fullTextureFileName.get(), load) : nullptr;
}

}  // namespace kelst
