#include "mls/messages/extensions.h"

#include <set>

namespace ZivraMls {

bool has_duplicates(const ExtensionList &extensions)
{
    std::set<ExtensionType> seen;
    for (const Extension &extension : extensions) {
        if (!seen.insert(extension.extension_type).second)
            return true;
    }
    return false;
}

const Extension *find_extension(const ExtensionList &extensions, ExtensionType type)
{
    for (const Extension &extension : extensions) {
        if (extension.extension_type == type)
            return &extension;
    }
    return nullptr;
}

void encode(Codec::Writer &out, ExtensionType value)
{
    out.u16(uint16_t(value));
}

void decode(Codec::Reader &in, ExtensionType &value)
{
    value = ExtensionType(in.u16());
}

void encode(Codec::Writer &out, const Extension &value)
{
    encode(out, value.extension_type);
    out.opaque(value.extension_data);
}

void decode(Codec::Reader &in, Extension &value)
{
    decode(in, value.extension_type);
    value.extension_data = in.opaque();
}

void encode(Codec::Writer &out, const ExtensionList &value)
{
    Codec::writeVector(out, value);
}

void decode(Codec::Reader &in, ExtensionList &value)
{
    Codec::readVector(in, value);
}

void encode(Codec::Writer &out, const ExternalSender &value)
{
    out.opaque(value.signature_key);
    encode(out, value.credential);
}

void decode(Codec::Reader &in, ExternalSender &value)
{
    value.signature_key = in.opaque();
    decode(in, value.credential);
}

void encode(Codec::Writer &out, const ExternalSenders &value)
{
    Codec::writeVector(out, value);
}

void decode(Codec::Reader &in, ExternalSenders &value)
{
    Codec::readVector(in, value);
}

void encode(Codec::Writer &out, const ExternalPub &value)
{
    out.opaque(value.external_pub);
}

void decode(Codec::Reader &in, ExternalPub &value)
{
    value.external_pub = in.opaque();
}

void encode(Codec::Writer &out, const RequiredCapabilities &value)
{
    Codec::writeVector(out, value.extension_types);
    Codec::writeVector(out, value.proposal_types);
    Codec::writeVector(out, value.credential_types);
}

void decode(Codec::Reader &in, RequiredCapabilities &value)
{
    Codec::readVector(in, value.extension_types);
    Codec::readVector(in, value.proposal_types);
    Codec::readVector(in, value.credential_types);
}

void encode(Codec::Writer &out, const ApplicationId &value)
{
    out.opaque(value.application_id);
}

void decode(Codec::Reader &in, ApplicationId &value)
{
    value.application_id = in.opaque();
}

} // namespace ZivraMls
