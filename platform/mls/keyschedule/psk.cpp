#include "mls/keyschedule/psk.h"

#include "mls/crypto/labeled.h"
#include "mls/keyschedule/key_schedule.h"

#include <limits>

namespace ZivraMls {

CryptoResult<SecretBytes> derive_psk_secret(const CipherSuiteProvider &suite, std::span<const PskWithSecret> psks)
{
    if (psks.size() > std::numeric_limits<uint16_t>::max())
        return unexpected(CryptoError::make(CryptoError::Kind::Codec, "more PSKs than a PSKLabel can count"));

    const SecretBytes zero = zero_secret(suite);
    SecretBytes psk_secret = zero;
    const auto count = uint16_t(psks.size());
    for (uint16_t index = 0; index < count; ++index) {
        const PskWithSecret &entry = psks[index];
        auto label = psk_label_bytes(entry.id, index, count);
        if (!label)
            return unexpected(CryptoError::make(CryptoError::Kind::Codec, label.error().message));
        auto extracted = suite.kdf_extract(zero, entry.psk);
        if (!extracted)
            return unexpected(extracted.error());
        auto input = expand_with_label(suite, *extracted, "derived psk", *label, suite.kdf_extract_size());
        if (!input)
            return unexpected(input.error());
        auto next = suite.kdf_extract(*input, psk_secret);
        if (!next)
            return unexpected(next.error());
        psk_secret = std::move(*next);
    }
    return psk_secret;
}

} // namespace ZivraMls
