// Writes the seed corpus of zivra_fuzz_mls into the folder given as
// argument: every structure of the MLS working group's messages vectors and
// messages with pre-shared keys, behind the selector byte its fuzz mode
// reads (see fuzz_mls_parsers.cpp).
#include "fuzz_seed_writer.h"
#include "mls/messages/messages.h"
#include "platform/mls/mls_vectors.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <string>

using namespace ZivraMls;

namespace {

bool writeSeed(const std::string &folder, const std::string &name, uint8_t selector, ByteView bytes)
{
    return writeSeedFile(folder, name, selector, bytes.data(), bytes.size());
}

Bytes hexField(const QJsonObject &object, const char *name)
{
    return MlsVectors::hex(object[QLatin1String(name)]);
}

// The body of an MLSMessage, without its version and wire format.
Bytes messageBody(const Bytes &message)
{
    return message.size() > 4 ? Bytes(message.begin() + 4, message.end()) : Bytes {};
}

Bytes withType(uint16_t type, const Bytes &body)
{
    Bytes out = { uint8_t(type >> 8), uint8_t(type) };
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

bool writeCase(const QJsonObject &vector, int index, const std::string &folder)
{
    const std::string n = std::to_string(index);
    bool ok = true;
    for (const char *name : { "mls_welcome", "mls_group_info", "mls_key_package", "public_message_application",
                              "public_message_proposal", "public_message_commit", "private_message" })
        ok = ok && writeSeed(folder, std::string(name) + "-" + n, 0, hexField(vector, name));
    ok = ok && writeSeed(folder, "welcome-" + n, 1, messageBody(hexField(vector, "mls_welcome")));
    ok = ok && writeSeed(folder, "group_info-" + n, 2, messageBody(hexField(vector, "mls_group_info")));
    ok = ok && writeSeed(folder, "key_package-" + n, 3, messageBody(hexField(vector, "mls_key_package")));
    ok = ok && writeSeed(folder, "ratchet_tree-" + n, 4, hexField(vector, "ratchet_tree"));
    ok = ok && writeSeed(folder, "group_secrets-" + n, 5, hexField(vector, "group_secrets"));
    ok = ok && writeSeed(folder, "commit-" + n, 6, hexField(vector, "commit"));
    const std::pair<const char *, ProposalType> proposals[] = {
        { "add_proposal", ProposalType::add },
        { "update_proposal", ProposalType::update },
        { "remove_proposal", ProposalType::remove },
        { "pre_shared_key_proposal", ProposalType::psk },
        { "re_init_proposal", ProposalType::reinit },
        { "external_init_proposal", ProposalType::external_init },
        { "group_context_extensions_proposal", ProposalType::group_context_extensions },
    };
    for (const auto &[name, type] : proposals)
        ok = ok && writeSeed(folder, std::string(name) + "-" + n, 7, withType(uint16_t(type), hexField(vector, name)));
    return ok;
}

// Private message plaintexts: the content type byte, then the content.
bool writePrivateContents(const std::string &folder)
{
    PrivateMessageContent application { ApplicationData { 'h', 'i' }, FramedContentAuthData { { 1, 2, 3 }, {} }, 8 };
    Commit commit;
    commit.proposals.push_back(ProposalOrRef { Proposal { Remove { 1 } } });
    PrivateMessageContent committed { commit, FramedContentAuthData { { 4 }, Bytes { 5, 6 } }, 0 };
    PrivateMessageContent proposal { Proposal { CustomProposal { ProposalType(65013), { 7 } } }, {}, 2 };
    bool ok = true;
    for (const auto &content : { application, committed, proposal }) {
        Bytes seed = { uint8_t(content_type_of(content.content)) };
        const Bytes body = Codec::encodeToBytes(content);
        seed.insert(seed.end(), body.begin(), body.end());
        ok = ok && writeSeed(folder, "private-content-" + std::to_string(seed[0]), 8, seed);
    }
    return ok;
}

// Writes value's encoding once it decodes back to value: a seed the
// parser refuses would only test the refusal.
template<typename T>
bool writeDecodable(const std::string &folder, const std::string &name, uint8_t selector, const T &value)
{
    const Bytes bytes = Codec::encodeToBytes(value);
    auto decoded = Codec::decodeFromBytes<T>(bytes);
    if (!decoded || !(*decoded == value)) {
        std::fprintf(stderr, "zivra_fuzz_mls_seeds: seed %s does not decode to its value\n", name.c_str());
        return false;
    }
    return writeSeed(folder, name, selector, bytes);
}

// Pre-shared keys, which the working group's messages hold only as one
// bare proposal: each kind of id as a proposal, PSK proposals by value in a
// commit beside a reference, a member's and an external sender's
// PublicMessage with them, private contents, and group secrets that list
// PSKs as a Welcome carries them.
bool writePskSeeds(const std::string &folder)
{
    const Bytes nonce(32, 0x5a);
    const Bytes group = { 'g', 'r', 'o', 'u', 'p' };
    const std::pair<const char *, PreSharedKeyID> ids[] = {
        { "external", PreSharedKeyID::external({ 'p', 's', 'k' }, nonce) },
        { "resumption-application", PreSharedKeyID::resumption(ResumptionPSKUsage::application, group, 7, nonce) },
        { "resumption-reinit", PreSharedKeyID::resumption(ResumptionPSKUsage::reinit, group, 0, nonce) },
        { "resumption-branch", PreSharedKeyID::resumption(ResumptionPSKUsage::branch, group, 1u << 31, nonce) },
    };
    bool ok = true;
    for (const auto &[name, id] : ids)
        ok = ok && writeDecodable(folder, std::string("psk-proposal-") + name, 7, Proposal { PreSharedKey { id } });

    const Proposal external { PreSharedKey { ids[0].second } };
    const Proposal resumption { PreSharedKey { ids[1].second } };
    Commit commit;
    commit.proposals = { ProposalOrRef { external }, ProposalOrRef { resumption },
                         ProposalOrRef { ProposalRef(32, 0x77) } };
    ok = ok && writeDecodable(folder, "psk-commit", 6, commit);

    const FramedContentAuthData commitAuth { Bytes(64, 0x01), Bytes(32, 0x02) };
    const FramedContentAuthData proposalAuth { Bytes(64, 0x03), std::nullopt };
    const std::pair<const char *, PublicMessage> messages[] = {
        { "psk-public-commit",
          { FramedContent { group, 7, Sender::member(1), {}, commit }, commitAuth, Bytes(32, 0x04) } },
        { "psk-public-proposal",
          { FramedContent { group, 7, Sender::member(0), { 'a', 'a', 'd' }, external }, proposalAuth,
            Bytes(32, 0x05) } },
        { "psk-public-proposal-external-sender",
          { FramedContent { group, 7, Sender::external(0), {}, resumption }, proposalAuth, std::nullopt } },
    };
    for (const auto &[name, message] : messages)
        ok = ok && writeDecodable(folder, name, 0, MLSMessage { ProtocolVersion::mls10, message });

    for (const auto &[name, content] :
         { std::pair { "psk-private-commit", PrivateMessageContent { commit, commitAuth, 3 } },
           std::pair { "psk-private-proposal", PrivateMessageContent { resumption, proposalAuth, 0 } } }) {
        const ContentType type = content_type_of(content.content);
        const Bytes body = Codec::encodeToBytes(content);
        auto decoded = decode_private_message_content(body, type);
        ok = ok && decoded && *decoded == content;
        Bytes seed = { uint8_t(type) };
        seed.insert(seed.end(), body.begin(), body.end());
        ok = ok && writeSeed(folder, name, 8, seed);
    }

    const GroupSecrets withPath { SecretBytes(Bytes(32, 0x06)),
                                  PathSecret { SecretBytes(Bytes(32, 0x07)) },
                                  { ids[0].second, ids[1].second } };
    const GroupSecrets withoutPath { SecretBytes(Bytes(32, 0x08)),
                                     std::nullopt,
                                     { ids[0].second, ids[2].second, ids[3].second } };
    ok = ok && writeDecodable(folder, "psk-group-secrets-path", 5, withPath);
    ok = ok && writeDecodable(folder, "psk-group-secrets", 5, withoutPath);
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    return seedGeneratorMain(argc, argv, "zivra_fuzz_mls_seeds", [](const std::string &folder) {
        const QJsonArray cases = MlsVectors::load("messages");
        bool ok = !cases.isEmpty() && writePrivateContents(folder) && writePskSeeds(folder);
        for (qsizetype i = 0; ok && i < cases.size(); ++i)
            ok = writeCase(cases[i].toObject(), int(i), folder);
        return ok;
    });
}
