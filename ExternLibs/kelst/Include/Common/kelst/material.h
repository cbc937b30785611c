#pragma once
// Materials: a rectangle of a texture. Textures are shared between the
// materials of every package through the MaterialManager.
#include "ExternLibs/kelst/Include/Common/kelst/geometry.h"
#include "ExternLibs/kelst/Include/Common/kelst/memorypool.h"
#include "ExternLibs/kelst/Include/Common/kelst/namedobject.h"
#include "ExternLibs/kelst/Include/Common/kelst/propertyobject.h"

namespace kelst {

class FileKey;
class Texture;

class MaterialProperties : public PropertyObject {
public:
    // Releases the texture through the MaterialManager.
    ~MaterialProperties() override;

    // In texture pixels.
    Rect m_rect = {0, 0, 0, 0};
    // Reference-counted by the MaterialManager; null for none.
    Texture* m_texture = nullptr;
};

class Material : public NamedObject {
    KELST_DECLARE_ACCEPT
    KELST_POOLED
public:
    // Identifier, texture (counted) and rectangle; a null material reports
    // "from != 0".
    void CopyFrom(const EngineObject* from) override;

    const Rect& GetRect() const { return m_properties.m_rect; }
    void SetRect(const Rect& rect) { m_properties.m_rect = rect; }
    Texture* GetTexture() const { return m_properties.m_texture; }
    // The current texture changes nothing; otherwise the old one is
    // released and the new one referenced.
    void SetTexture(Texture* texture);

    // The rectangle in texture fractions. Without a texture of some size
    // the getters answer 0 and the setters change nothing.
    Float32 GetU() const;
    Float32 GetV() const;
    Float32 GetUSpan() const;
    Float32 GetVSpan() const;
    // Moves the rectangle to the fraction, keeping its size.
    void SetU(Float32 u);
    void SetV(Float32 v);
    // Sizes the rectangle from its minimum.
    void SetUSpan(Float32 span);
    void SetVSpan(Float32 span);

private:
    MaterialProperties m_properties;
};

// The host's image; its loading and pixels are the host's own.
class Texture {
    KELST_POOLED
public:
    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    virtual ~Texture();                                // slot 0
    virtual void Accept(ConstVisitor& visitor) const;  // slot 1
    virtual void Accept(Visitor& visitor);             // slot 2
    // Whether the texture could be read from the file the key names; the
    // library's own texture reads nothing.
    virtual bool Load(const FileKey* fileKey);         // slot 3
    virtual UInt32 GetWidth() const;                   // slot 4
    virtual UInt32 GetHeight() const;                  // slot 5
};

// The texture of a file named relative to the owner's file (or of the
// owner's own file without a name), from the MaterialManager; loaded when
// asked. Null without a file key or a texture.
Texture* LoadTexture(const FileKey* owner, const char* textureFileName, bool load);

}  // namespace kelst
