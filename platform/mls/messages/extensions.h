// Extensions (RFC 9420 §7.2, §12.1.7, §11.1, §12.4.3.2) and the bodies of
// the ones the RFC defines. An ExtensionList is a vector<V> of Extension;
// duplicate types are a validation matter (has_duplicates), not a decoding
// one.
#pragma once

#include "mls/messages/credential.h"

#include <optional>

namespace ZivraMls {

// Open registry: any 16-bit value is kept.
enum class ExtensionType : uint16_t {
    reserved = 0,
    application_id = 1,
    ratchet_tree = 2,
    required_capabilities = 3,
    external_pub = 4,
    external_senders = 5,
};

struct Extension
{
    ExtensionType extension_type = ExtensionType::reserved;
    Bytes extension_data;
    bool operator==(const Extension &) const = default;
};

using ExtensionList = std::vector<Extension>;

bool has_duplicates(const ExtensionList &extensions);
// The first extension of the type, or null.
const Extension *find_extension(const ExtensionList &extensions, ExtensionType type);

using HPKEPublicKey = Bytes;
using SignaturePublicKey = Bytes;

// Body of external_senders: ExternalSender external_senders<V>.
struct ExternalSender
{
    SignaturePublicKey signature_key;
    Credential credential;
    bool operator==(const ExternalSender &) const = default;
};
using ExternalSenders = std::vector<ExternalSender>;

// Body of external_pub.
struct ExternalPub
{
    HPKEPublicKey external_pub;
    bool operator==(const ExternalPub &) const = default;
};

// Body of required_capabilities.
struct RequiredCapabilities
{
    std::vector<ExtensionType> extension_types;
    std::vector<ProposalType> proposal_types;
    std::vector<CredentialType> credential_types;
    bool operator==(const RequiredCapabilities &) const = default;
};

// Body of application_id: opaque application_id<V>.
struct ApplicationId
{
    Bytes application_id;
    bool operator==(const ApplicationId &) const = default;
};

void encode(Codec::Writer &out, ExtensionType value);
void decode(Codec::Reader &in, ExtensionType &value);
void encode(Codec::Writer &out, const Extension &value);
void decode(Codec::Reader &in, Extension &value);
void encode(Codec::Writer &out, const ExtensionList &value);
void decode(Codec::Reader &in, ExtensionList &value);
void encode(Codec::Writer &out, const ExternalSender &value);
void decode(Codec::Reader &in, ExternalSender &value);
void encode(Codec::Writer &out, const ExternalSenders &value);
void decode(Codec::Reader &in, ExternalSenders &value);
void encode(Codec::Writer &out, const ExternalPub &value);
void decode(Codec::Reader &in, ExternalPub &value);
void encode(Codec::Writer &out, const RequiredCapabilities &value);
void decode(Codec::Reader &in, RequiredCapabilities &value);
void encode(Codec::Writer &out, const ApplicationId &value);
void decode(Codec::Reader &in, ApplicationId &value);

// An extension holding the encoding of body, and the body read back from
// an extension's data (which it must fill exactly).
template<typename T>
Extension make_extension(ExtensionType type, const T &body)
{
    return Extension { type, Codec::encodeToBytes(body) };
}

template<typename T>
CodecResult<T> parse_extension(const Extension &extension)
{
    return Codec::decodeFromBytes<T>(extension.extension_data);
}

} // namespace ZivraMls
