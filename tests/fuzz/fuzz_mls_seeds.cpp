// Writes the seed corpus of zivra_fuzz_mls into the folder given as
// argument: every structure of the MLS working group's messages vectors,
// behind the selector byte its fuzz mode reads (see fuzz_mls_parsers.cpp).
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

} // namespace

int main(int argc, char **argv)
{
    return seedGeneratorMain(argc, argv, "zivra_fuzz_mls_seeds", [](const std::string &folder) {
        const QJsonArray cases = MlsVectors::load("messages");
        bool ok = !cases.isEmpty() && writePrivateContents(folder);
        for (qsizetype i = 0; ok && i < cases.size(); ++i)
            ok = writeCase(cases[i].toObject(), int(i), folder);
        return ok;
    });
}
