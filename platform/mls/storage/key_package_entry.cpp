#include "mls/storage/key_package_storage.h"

#include <array>

namespace ZivraMls {

namespace {

using Codec::CodecError;

// The output holds private keys, so it is sized once up front: growing a
// SecretBytes would leave unwiped copies behind.
void appendOpaque(SecretBytes &out, ByteView field)
{
    Codec::Writer header;
    header.varint(field.size());
    out.insert(out.end(), header.bytes().begin(), header.bytes().end());
    out.insert(out.end(), field.begin(), field.end());
}

SecretBytes readSecret(Codec::Reader &in)
{
    const ByteView view = in.opaqueView();
    return SecretBytes(view);
}

} // namespace

Codec::CodecResult<SecretBytes> encode_key_package_entry(ByteView reference, const KeyPackageData &data)
{
    const std::array<ByteView, 4> fields { reference, ByteView(data.key_package), data.init_private_key.view(),
                                           data.leaf_private_key.view() };
    size_t total = sizeof(uint64_t);
    for (ByteView field : fields) {
        const size_t prefix = Codec::varintSize(field.size());
        if (prefix == 0)
            return unexpected(CodecError { "key package record field too long" });
        total += prefix + field.size();
    }

    SecretBytes out;
    out.reserve(total);
    for (ByteView field : fields)
        appendOpaque(out, field);
    for (int shift = 56; shift >= 0; shift -= 8)
        out.push_back(uint8_t(data.expiration >> shift));
    return out;
}

Codec::CodecResult<KeyPackageEntry> decode_key_package_entry(ByteView encoded)
{
    Codec::Reader in(encoded);
    KeyPackageEntry entry;
    entry.reference = in.opaque();
    entry.data.key_package = in.opaque();
    entry.data.init_private_key = readSecret(in);
    entry.data.leaf_private_key = readSecret(in);
    entry.data.expiration = in.u64();
    if (!in.finish())
        return unexpected(in.error());
    return entry;
}

} // namespace ZivraMls
