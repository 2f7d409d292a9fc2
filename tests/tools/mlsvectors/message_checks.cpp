// The wire structures against messages.json (decode, then re-encode to the
// same bytes) and the varint headers of deserialization.json.
#include "case_check_p.h"

#include "mls/messages/messages.h"

#include <functional>

namespace MlsVectorChecks {

using namespace ZivraMls;

namespace {

// Decodes bytes as T (the whole input), re-encodes and compares.
template<typename T>
bool round_trips(CaseCheck &check, const Bytes &bytes, const std::string &field)
{
    auto value = Codec::decodeFromBytes<T>(bytes);
    if (!check.ok(value, field + " (decode)"))
        return false;
    auto again = Codec::encodeToBytesChecked(*value);
    if (!check.ok(again, field + " (encode)"))
        return false;
    return check.equal(field + " (re-encoded)", bytes, *again);
}

using RoundTrip = bool (*)(CaseCheck &, const Bytes &, const std::string &);

struct Field
{
    const char *name;
    RoundTrip round_trip;
};

const Field kFields[] = {
    { "mls_welcome", round_trips<MLSMessage> },
    { "mls_group_info", round_trips<MLSMessage> },
    { "mls_key_package", round_trips<MLSMessage> },
    { "ratchet_tree", round_trips<RatchetTreeNodes> },
    { "group_secrets", round_trips<GroupSecrets> },
    { "add_proposal", round_trips<Add> },
    { "update_proposal", round_trips<Update> },
    { "remove_proposal", round_trips<Remove> },
    { "pre_shared_key_proposal", round_trips<PreSharedKey> },
    { "re_init_proposal", round_trips<ReInit> },
    { "external_init_proposal", round_trips<ExternalInit> },
    { "group_context_extensions_proposal", round_trips<GroupContextExtensions> },
    { "commit", round_trips<Commit> },
    { "public_message_application", round_trips<MLSMessage> },
    { "public_message_proposal", round_trips<MLSMessage> },
    { "public_message_commit", round_trips<MLSMessage> },
    { "private_message", round_trips<MLSMessage> },
};

} // namespace

// Every field decodes as its structure and re-encodes to its bytes; the
// MLSMessage fields carry the wire format and content type their names
// promise.
VectorReport check_messages(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &vector, CaseCheck &check) {
        std::map<std::string, Bytes> bytes;
        for (const Field &field : kFields)
            bytes[field.name] = check.hex(vector, field.name);
        if (check.failed())
            return;
        for (const Field &field : kFields) {
            if (field.round_trip(check, bytes[field.name], field.name))
                check.count("fields");
        }
        if (check.failed())
            return;

        const auto message = [&](const char *name) { return Codec::decodeFromBytes<MLSMessage>(bytes[name]).value(); };
        const std::pair<const char *, WireFormat> formats[] = {
            { "mls_welcome", WireFormat::mls_welcome },
            { "mls_group_info", WireFormat::mls_group_info },
            { "mls_key_package", WireFormat::mls_key_package },
            { "private_message", WireFormat::mls_private_message },
        };
        for (const auto &[name, format] : formats)
            check.equal_number(std::string(name) + " (wire format)", uint64_t(format),
                               uint64_t(message(name).wire_format()));
        const std::pair<const char *, ContentType> publics[] = {
            { "public_message_application", ContentType::application },
            { "public_message_proposal", ContentType::proposal },
            { "public_message_commit", ContentType::commit },
        };
        for (const auto &[name, type] : publics) {
            const MLSMessage decoded = message(name);
            const auto *framed = std::get_if<PublicMessage>(&decoded.message);
            if (check.that(framed != nullptr, name, "not a PublicMessage"))
                check.equal_number(std::string(name) + " (content type)", uint64_t(type),
                                   uint64_t(framed->content.content_type()));
        }
    });
}

// The header decodes to the length (and is all of the input); writing the
// length gives the header.
VectorReport check_deserialization(const QJsonArray &cases)
{
    return run_cases(cases, [](const QJsonObject &vector, CaseCheck &check) {
        const Bytes header = check.hex(vector, "vlbytes_header");
        const uint64_t length = check.integer(vector, "length");
        if (check.failed())
            return;
        Codec::Reader in(header);
        const uint64_t decoded = in.varint();
        if (!in.finish()) {
            check.fail("vlbytes_header (decode)", "failed: " + in.error().message);
            return;
        }
        check.equal_number("length (decoded)", length, decoded);

        Codec::Writer out;
        out.varint(length);
        check.that(out.ok(), "length (encode)", "not encodable as a varint");
        check.equal("vlbytes_header (encoded)", header, out.bytes());
    });
}

} // namespace MlsVectorChecks
