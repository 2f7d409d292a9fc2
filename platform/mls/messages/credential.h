// Credentials (RFC 9420 §5.3). Basic and X.509 have their own bodies; any
// other type - the SDK's private-use 0xFFFF and 0xFFFE among them - is the
// 16-bit type followed by an opaque<V> of its content, kept as bytes.
#pragma once

#include "mls/messages/common.h"

#include <variant>

namespace ZivraMls {

// Open registry: any 16-bit value is kept.
enum class CredentialType : uint16_t {
    reserved = 0,
    basic = 1,
    x509 = 2,
};

struct Certificate
{
    Bytes cert_data;
    bool operator==(const Certificate &) const = default;
};

struct BasicCredential
{
    Bytes identity;
    bool operator==(const BasicCredential &) const = default;
};

struct X509Credential
{
    std::vector<Certificate> certificates;
    bool operator==(const X509Credential &) const = default;
};

// Any type other than basic and x509 (reserved 0 is refused on decode).
struct CustomCredential
{
    CredentialType credential_type = CredentialType::reserved;
    Bytes data;
    bool operator==(const CustomCredential &) const = default;
};

struct Credential
{
    std::variant<BasicCredential, X509Credential, CustomCredential> content;

    CredentialType credential_type() const;

    static Credential basic(Bytes identity) { return { BasicCredential { std::move(identity) } }; }
    static Credential x509(std::vector<Certificate> certificates) { return { X509Credential { std::move(certificates) } }; }
    static Credential custom(CredentialType type, Bytes data) { return { CustomCredential { type, std::move(data) } }; }

    bool operator==(const Credential &) const = default;
};

void encode(Codec::Writer &out, CredentialType value);
void decode(Codec::Reader &in, CredentialType &value);
void encode(Codec::Writer &out, const Certificate &value);
void decode(Codec::Reader &in, Certificate &value);
// A CustomCredential whose type is basic, x509 or reserved does not encode.
void encode(Codec::Writer &out, const Credential &value);
void decode(Codec::Reader &in, Credential &value);

} // namespace ZivraMls
