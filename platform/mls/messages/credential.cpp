#include "mls/messages/credential.h"

namespace ZivraMls {

CredentialType Credential::credential_type() const
{
    if (std::holds_alternative<BasicCredential>(content))
        return CredentialType::basic;
    if (std::holds_alternative<X509Credential>(content))
        return CredentialType::x509;
    return std::get<CustomCredential>(content).credential_type;
}

void encode(Codec::Writer &out, CredentialType value)
{
    out.u16(uint16_t(value));
}

void decode(Codec::Reader &in, CredentialType &value)
{
    value = CredentialType(in.u16());
}

void encode(Codec::Writer &out, const Certificate &value)
{
    out.opaque(value.cert_data);
}

void decode(Codec::Reader &in, Certificate &value)
{
    value.cert_data = in.opaque();
}

void encode(Codec::Writer &out, const Credential &value)
{
    if (const auto *basic = std::get_if<BasicCredential>(&value.content)) {
        encode(out, CredentialType::basic);
        out.opaque(basic->identity);
    } else if (const auto *x509 = std::get_if<X509Credential>(&value.content)) {
        encode(out, CredentialType::x509);
        Codec::writeVector(out, x509->certificates);
    } else {
        const auto &custom = std::get<CustomCredential>(value.content);
        // The type would announce a body this one does not have.
        if (custom.credential_type == CredentialType::reserved || custom.credential_type == CredentialType::basic
            || custom.credential_type == CredentialType::x509) {
            out.fail();
            return;
        }
        encode(out, custom.credential_type);
        out.opaque(custom.data);
    }
}

void decode(Codec::Reader &in, Credential &value)
{
    CredentialType type {};
    decode(in, type);
    if (in.failed())
        return;
    switch (type) {
    case CredentialType::reserved:
        in.fail("reserved credential type");
        return;
    case CredentialType::basic: {
        BasicCredential basic;
        basic.identity = in.opaque();
        value.content = std::move(basic);
        return;
    }
    case CredentialType::x509: {
        X509Credential x509;
        Codec::readVector(in, x509.certificates);
        value.content = std::move(x509);
        return;
    }
    default: {
        CustomCredential custom;
        custom.credential_type = type;
        custom.data = in.opaque();
        value.content = std::move(custom);
        return;
    }
    }
}

} // namespace ZivraMls
