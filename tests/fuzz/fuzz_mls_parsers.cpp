// libFuzzer target over the MLS engine's parsers of outside input. The first
// byte selects the structure the rest is read as:
//   0 MLSMessage   1 Welcome   2 GroupInfo   3 KeyPackage   4 ratchet tree
//   5 GroupSecrets   6 Commit   7 Proposal
//   8 PrivateMessageContent (the next byte picks the content type)
// Whatever decodes must encode again to the very bytes it came from (the
// wire format has one encoding per value) and decode to the same value.
#include "mls/messages/messages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace ZivraMls;

namespace {

// A broken invariant is a finding: stop here so libFuzzer keeps the input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

template<typename T>
void roundTrip(ByteView input)
{
    auto value = Codec::decodeFromBytes<T>(input);
    if (!value)
        return;
    auto bytes = Codec::encodeToBytesChecked(*value);
    require(bytes.has_value());
    require(Bytes(input.begin(), input.end()) == *bytes);
    auto again = Codec::decodeFromBytes<T>(*bytes);
    require(again.has_value() && *again == *value);
}

void privateContent(ByteView input)
{
    if (input.empty())
        return;
    const auto type = ContentType(input[0] % 4);
    auto value = decode_private_message_content(input.subspan(1), type);
    if (!value)
        return;
    require(type != ContentType::reserved && value->auth.confirmation_tag.has_value() == (type == ContentType::commit));
    auto bytes = Codec::encodeToBytesChecked(*value);
    require(bytes.has_value());
    require(Bytes(input.begin() + 1, input.end()) == *bytes);
    auto again = decode_private_message_content(*bytes, type);
    require(again.has_value() && *again == *value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const ByteView input(data + 1, size - 1);
    switch (data[0] % 9) {
    case 0:
        roundTrip<MLSMessage>(input);
        break;
    case 1:
        roundTrip<Welcome>(input);
        break;
    case 2:
        roundTrip<GroupInfo>(input);
        break;
    case 3:
        roundTrip<KeyPackage>(input);
        break;
    case 4:
        roundTrip<RatchetTreeNodes>(input);
        break;
    case 5:
        roundTrip<GroupSecrets>(input);
        break;
    case 6:
        roundTrip<Commit>(input);
        break;
    case 7:
        roundTrip<Proposal>(input);
        break;
    default:
        privateContent(input);
        break;
    }
    return 0;
}
