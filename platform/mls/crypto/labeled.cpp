#include "mls/crypto/labeled.h"

#include "mls/codec/tls_codec.h"

namespace ZivraMls {

namespace {

using Kind = CryptoError::Kind;

ByteView textBytes(std::string_view text)
{
    return { reinterpret_cast<const uint8_t *>(text.data()), text.size() };
}

// opaque label<V> = "MLS 1.0 " + label
void writeMlsLabel(Codec::Writer &out, std::string_view label)
{
    Bytes full;
    full.reserve(kMlsLabelPrefix.size() + label.size());
    full.insert(full.end(), kMlsLabelPrefix.begin(), kMlsLabelPrefix.end());
    full.insert(full.end(), label.begin(), label.end());
    out.opaque(full);
}

// The struct { label<V>; second<V>; } that SignContent and EncryptContext
// share. Neither holds a secret.
CryptoResult<Bytes> labeledPair(std::string_view label, ByteView second)
{
    Codec::Writer out;
    writeMlsLabel(out, label);
    out.opaque(second);
    if (!out.ok())
        return unexpected(CryptoError::make(Kind::Codec, "labeled content too long to encode"));
    return out.take();
}

} // namespace

CryptoResult<SecretBytes> expand_with_label(const CipherSuiteProvider &suite, ByteView secret, std::string_view label,
                                            ByteView context, size_t length)
{
    if (length > 0xffff)
        return unexpected(CryptoError::make(Kind::KeyDerivation, "ExpandWithLabel length above 65535"));
    // KDFLabel { uint16 length; opaque label<V>; opaque context<V>; }; the
    // contexts MLS passes here are public.
    Codec::Writer out;
    out.u16(static_cast<uint16_t>(length));
    writeMlsLabel(out, label);
    out.opaque(context);
    if (!out.ok())
        return unexpected(CryptoError::make(Kind::Codec, "KDFLabel too long to encode"));
    return suite.kdf_expand(secret, out.bytes(), length);
}

CryptoResult<SecretBytes> derive_secret(const CipherSuiteProvider &suite, ByteView secret, std::string_view label)
{
    return expand_with_label(suite, secret, label, {}, suite.kdf_extract_size());
}

CryptoResult<SecretBytes> derive_tree_secret(const CipherSuiteProvider &suite, ByteView secret, std::string_view label,
                                             uint32_t generation, size_t length)
{
    const uint8_t context[4] = {
        static_cast<uint8_t>(generation >> 24),
        static_cast<uint8_t>(generation >> 16),
        static_cast<uint8_t>(generation >> 8),
        static_cast<uint8_t>(generation),
    };
    return expand_with_label(suite, secret, label, context, length);
}

CryptoResult<Bytes> ref_hash(const CipherSuiteProvider &suite, std::string_view label, ByteView value)
{
    // RefHashInput { opaque label<V>; opaque value<V>; }, label as given.
    Codec::Writer out;
    out.opaque(textBytes(label));
    out.opaque(value);
    if (!out.ok())
        return unexpected(CryptoError::make(Kind::Codec, "RefHashInput too long to encode"));
    return suite.hash(out.bytes());
}

CryptoResult<Bytes> sign_with_label(const CipherSuiteProvider &suite, ByteView signature_secret_key,
                                    std::string_view label, ByteView content)
{
    auto signContent = labeledPair(label, content);
    if (!signContent)
        return unexpected(std::move(signContent).error());
    return suite.sign(signature_secret_key, *signContent);
}

CryptoResult<void> verify_with_label(const CipherSuiteProvider &suite, ByteView signature_public_key,
                                     std::string_view label, ByteView content, ByteView signature)
{
    auto signContent = labeledPair(label, content);
    if (!signContent)
        return unexpected(std::move(signContent).error());
    return suite.verify(signature_public_key, signature, *signContent);
}

CryptoResult<HpkeSealed> encrypt_with_label(const CipherSuiteProvider &suite, ByteView public_key,
                                            std::string_view label, ByteView context, ByteView plaintext)
{
    auto encryptContext = labeledPair(label, context);
    if (!encryptContext)
        return unexpected(std::move(encryptContext).error());
    return suite.hpke_seal(public_key, *encryptContext, plaintext);
}

CryptoResult<SecretBytes> decrypt_with_label(const CipherSuiteProvider &suite, ByteView secret_key, ByteView public_key,
                                             std::string_view label, ByteView context, const HpkeSealed &sealed)
{
    auto encryptContext = labeledPair(label, context);
    if (!encryptContext)
        return unexpected(std::move(encryptContext).error());
    return suite.hpke_open(sealed, secret_key, public_key, *encryptContext);
}

} // namespace ZivraMls
