// ML-KEM-768 and ML-KEM-1024 against every Wycheproof mlkem_768_* and
// mlkem_1024_* file: key generation from seed, encapsulation with a given
// message, decapsulation (including implicit rejection) and the key checks.

#include <gtest/gtest.h>

#include "mls/crypto/mlkem.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <openssl/evp.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using ZivraMls::Crypto::MlKem;
using ZivraMls::Crypto::SecretBytes;

namespace ZivraMls::Crypto {
// Readable parameter names in test output.
void PrintTo(MlKem::ParameterSet set, std::ostream *out)
{
    *out << (set == MlKem::ParameterSet::MlKem768 ? "ML-KEM-768" : "ML-KEM-1024");
}
} // namespace ZivraMls::Crypto

namespace {

using Bytes = std::vector<uint8_t>;

const QString kVectorFolder = QStringLiteral(ZIVRA_VECTORS_DIR "/wycheproof");

const std::vector<std::string> kVectorFiles = {
    "mlkem_768_keygen_seed_test.json",
    "mlkem_768_encaps_test.json",
    "mlkem_768_test.json",
    "mlkem_768_semi_expanded_decaps_test.json",
    "mlkem_1024_keygen_seed_test.json",
    "mlkem_1024_encaps_test.json",
    "mlkem_1024_test.json",
    "mlkem_1024_semi_expanded_decaps_test.json",
};

Bytes hexField(const QJsonObject &test, const char *name)
{
    const QByteArray raw = QByteArray::fromHex(test.value(QLatin1String(name)).toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

std::optional<MlKem::ParameterSet> parameterSetOf(const QJsonObject &group)
{
    const QString name = group.value(QStringLiteral("parameterSet")).toString();
    if (name == QStringLiteral("ML-KEM-768"))
        return MlKem::ParameterSet::MlKem768;
    if (name == QStringLiteral("ML-KEM-1024"))
        return MlKem::ParameterSet::MlKem1024;
    return std::nullopt;
}

struct Counts
{
    int valid = 0;
    int invalid = 0;
    int total() const { return valid + invalid; }
};

// One case of mlkem_*_keygen_seed_test: (ek, dk) = KeyGen_internal(d, z).
// Returns whether the implementation accepted the input.
bool runKeyGenCase(const MlKem &kem, const QJsonObject &test, bool expectValid)
{
    const auto pair = kem.deriveKeyPair(hexField(test, "seed"));
    if (!pair)
        return false;
    if (expectValid) {
        EXPECT_EQ(pair->encapsulationKey, hexField(test, "ek"));
        EXPECT_EQ(plain(pair->decapsulationKey), hexField(test, "dk"));
        EXPECT_TRUE(kem.checkEncapsulationKey(pair->encapsulationKey));
        EXPECT_TRUE(kem.checkDecapsulationKey(pair->decapsulationKey));
    }
    return true;
}

// One case of mlkem_*_encaps_test: (K, c) = Encaps_internal(ek, m).
bool runEncapsCase(const MlKem &kem, const QJsonObject &test, bool expectValid)
{
    const Bytes ek = hexField(test, "ek");
    const auto result = kem.encapsulate(ek, hexField(test, "m"));
    // The modulus check alone must agree with the whole operation.
    EXPECT_EQ(kem.checkEncapsulationKey(ek), result.has_value());
    if (!result)
        return false;
    if (expectValid) {
        EXPECT_EQ(result->ciphertext, hexField(test, "c"));
        EXPECT_EQ(plain(result->sharedSecret), hexField(test, "K"));
    }
    return true;
}

// One case of mlkem_*_test: key pair from seed, then K = Decaps(dk, c).
bool runSeedDecapsCase(const MlKem &kem, const QJsonObject &test, bool expectValid)
{
    const auto pair = kem.deriveKeyPair(hexField(test, "seed"));
    if (!pair)
        return false;
    if (expectValid || test.contains(QStringLiteral("ek"))) {
        EXPECT_EQ(pair->encapsulationKey, hexField(test, "ek"));
    }
    const auto shared = kem.decapsulate(pair->decapsulationKey, hexField(test, "c"));
    if (!shared)
        return false;
    if (expectValid) {
        EXPECT_EQ(plain(*shared), hexField(test, "K"));
    }
    return true;
}

// One case of mlkem_*_semi_expanded_decaps_test: K = Decaps(dk, c) with the
// decapsulation key given in its expanded form.
bool runExpandedDecapsCase(const MlKem &kem, const QJsonObject &test, bool expectValid)
{
    const Bytes dk = hexField(test, "dk");
    const auto shared = kem.decapsulate(dk, hexField(test, "c"));
    if (!shared)
        return false;
    if (expectValid) {
        EXPECT_EQ(plain(*shared), hexField(test, "K"));
        // The key embeds the encapsulation key the file names.
        const Bytes ek = hexField(test, "ek");
        const size_t offset = dk.size() - ek.size() - 2 * 32;
        EXPECT_EQ(Bytes(dk.begin() + long(offset), dk.begin() + long(offset + ek.size())), ek);
    }
    return true;
}

using CaseRunner = bool (*)(const MlKem &, const QJsonObject &, bool);

CaseRunner runnerForSchema(const QString &schema)
{
    if (schema == QStringLiteral("mlkem_keygen_seed_test_schema.json"))
        return runKeyGenCase;
    if (schema == QStringLiteral("mlkem_encaps_test_schema.json"))
        return runEncapsCase;
    if (schema == QStringLiteral("mlkem_test_schema.json"))
        return runSeedDecapsCase;
    if (schema == QStringLiteral("mlkem_semi_expanded_decaps_test_schema.json"))
        return runExpandedDecapsCase;
    return nullptr;
}

class MlKemVectors : public ::testing::TestWithParam<std::string>
{
};

TEST_P(MlKemVectors, EveryCaseGivesTheFilesResult)
{
    const QString fileName = QString::fromStdString(GetParam());
    QFile file(kVectorFolder + QLatin1Char('/') + fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing vector file " << file.fileName().toStdString();
    QJsonParseError parseError {};
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parseError).object();
    ASSERT_EQ(parseError.error, QJsonParseError::NoError) << parseError.errorString().toStdString();

    const QString schema = root.value(QStringLiteral("schema")).toString();
    const CaseRunner runner = runnerForSchema(schema);
    ASSERT_NE(runner, nullptr) << "no runner for schema " << schema.toStdString();

    Counts counts;
    for (const QJsonValue &groupValue : root.value(QStringLiteral("testGroups")).toArray()) {
        const QJsonObject group = groupValue.toObject();
        const auto set = parameterSetOf(group);
        ASSERT_TRUE(set.has_value()) << "unknown parameter set in " << fileName.toStdString();
        const MlKem kem(*set);
        for (const QJsonValue &testValue : group.value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = testValue.toObject();
            const QString result = test.value(QStringLiteral("result")).toString();
            ASSERT_TRUE(result == QStringLiteral("valid") || result == QStringLiteral("invalid"))
                << "unexpected result " << result.toStdString();
            const bool expectValid = result == QStringLiteral("valid");
            SCOPED_TRACE(fileName.toStdString() + " tcId " + std::to_string(test.value(QStringLiteral("tcId")).toInt())
                         + ": " + test.value(QStringLiteral("comment")).toString().toStdString());
            const bool accepted = runner(kem, test, expectValid);
            EXPECT_EQ(accepted, expectValid);
            (expectValid ? counts.valid : counts.invalid)++;
        }
    }

    std::printf("[ vectors  ] %s: %d cases ran (%d valid, %d invalid)\n", qPrintable(fileName), counts.total(),
                counts.valid, counts.invalid);
    RecordProperty("cases", counts.total());
    EXPECT_GT(counts.total(), 0) << "no case ran";
    EXPECT_EQ(counts.total(), root.value(QStringLiteral("numberOfTests")).toInt())
        << "the file announces a different number of cases";
}

INSTANTIATE_TEST_SUITE_P(Wycheproof, MlKemVectors, ::testing::ValuesIn(kVectorFiles),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             return info.param.substr(0, info.param.size() - std::string(".json").size());
                         });

// A file added to the folder later must not go untested.
TEST(MlKemVectorFiles, EveryMlKemFileOfTheFolderIsListed)
{
    const QDir folder(kVectorFolder);
    ASSERT_TRUE(folder.exists()) << kVectorFolder.toStdString();
    QStringList present =
        folder.entryList({ QStringLiteral("mlkem_768_*"), QStringLiteral("mlkem_1024_*") }, QDir::Files, QDir::Name);
    QStringList listed;
    for (const std::string &name : kVectorFiles)
        listed.append(QString::fromStdString(name));
    listed.sort();
    EXPECT_EQ(present, listed);
}

class MlKemRoundTrip : public ::testing::TestWithParam<MlKem::ParameterSet>
{
};

TEST_P(MlKemRoundTrip, RandomKeysAgreeOnTheSecret)
{
    const MlKem kem(GetParam());
    const auto pair = kem.generateKeyPair();
    ASSERT_TRUE(pair.has_value());
    EXPECT_EQ(pair->encapsulationKey.size(), kem.encapsulationKeySize());
    EXPECT_EQ(pair->decapsulationKey.size(), kem.decapsulationKeySize());

    const auto sent = kem.encapsulate(pair->encapsulationKey);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->ciphertext.size(), kem.ciphertextSize());
    ASSERT_EQ(sent->sharedSecret.size(), MlKem::kSharedSecretSize);

    const auto received = kem.decapsulate(pair->decapsulationKey, sent->ciphertext);
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(plain(*received), plain(sent->sharedSecret));

    // A second encapsulation to the same key draws a new message.
    const auto again = kem.encapsulate(pair->encapsulationKey);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(again->ciphertext, sent->ciphertext);
    EXPECT_NE(plain(again->sharedSecret), plain(sent->sharedSecret));
}

TEST_P(MlKemRoundTrip, SeedGivesTheSameKeysEveryTime)
{
    const MlKem kem(GetParam());
    Bytes seed(MlKem::kSeedSize);
    for (size_t i = 0; i < seed.size(); ++i)
        seed[i] = uint8_t(i * 7 + 1);
    const auto first = kem.deriveKeyPair(seed);
    const auto second = kem.deriveKeyPair(seed);
    ASSERT_TRUE(first.has_value() && second.has_value());
    EXPECT_EQ(first->encapsulationKey, second->encapsulationKey);
    EXPECT_EQ(plain(first->decapsulationKey), plain(second->decapsulationKey));
    // z is the last 32 bytes of the decapsulation key.
    EXPECT_EQ(Bytes(first->decapsulationKey.end() - 32, first->decapsulationKey.end()),
              Bytes(seed.begin() + 32, seed.end()));

    seed[0] ^= 1;
    const auto other = kem.deriveKeyPair(seed);
    ASSERT_TRUE(other.has_value());
    EXPECT_NE(other->encapsulationKey, first->encapsulationKey);
}

// A tampered ciphertext is rejected implicitly: the secret is J(z ‖ c).
TEST_P(MlKemRoundTrip, TamperedCiphertextYieldsTheRejectionSecret)
{
    const MlKem kem(GetParam());
    const auto pair = kem.generateKeyPair();
    ASSERT_TRUE(pair.has_value());
    const auto sent = kem.encapsulate(pair->encapsulationKey);
    ASSERT_TRUE(sent.has_value());

    Bytes tampered = sent->ciphertext;
    tampered[tampered.size() / 2] ^= 0x10;
    const auto received = kem.decapsulate(pair->decapsulationKey, tampered);
    ASSERT_TRUE(received.has_value());
    EXPECT_NE(plain(*received), plain(sent->sharedSecret));

    const Bytes z(pair->decapsulationKey.end() - 32, pair->decapsulationKey.end());
    Bytes expected(32);
    std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> shake(EVP_MD_fetch(nullptr, "SHAKE256", nullptr), EVP_MD_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_TRUE(shake && ctx);
    ASSERT_EQ(EVP_DigestInit_ex2(ctx.get(), shake.get(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), z.data(), z.size()), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx.get(), tampered.data(), tampered.size()), 1);
    ASSERT_EQ(EVP_DigestFinalXOF(ctx.get(), expected.data(), expected.size()), 1);
    EXPECT_EQ(plain(*received), expected);
}

TEST_P(MlKemRoundTrip, MalformedInputsAreRefused)
{
    const MlKem kem(GetParam());
    const auto pair = kem.generateKeyPair();
    ASSERT_TRUE(pair.has_value());
    const auto sent = kem.encapsulate(pair->encapsulationKey);
    ASSERT_TRUE(sent.has_value());

    EXPECT_FALSE(kem.deriveKeyPair(Bytes(MlKem::kSeedSize - 1)).has_value());
    EXPECT_FALSE(kem.encapsulate(pair->encapsulationKey, Bytes(31)).has_value());

    Bytes shortKey(pair->encapsulationKey.begin(), pair->encapsulationKey.end() - 1);
    EXPECT_FALSE(kem.checkEncapsulationKey(shortKey));
    EXPECT_FALSE(kem.encapsulate(shortKey).has_value());

    // First coefficient set to 4095 >= q: fails the modulus check.
    Bytes unreduced = pair->encapsulationKey;
    unreduced[0] = 0xff;
    unreduced[1] |= 0x0f;
    EXPECT_FALSE(kem.checkEncapsulationKey(unreduced));
    EXPECT_FALSE(kem.encapsulate(unreduced).has_value());

    // A changed H(ek) inside the decapsulation key fails the hash check.
    SecretBytes badHash = pair->decapsulationKey;
    badHash[badHash.size() - 40] ^= 1;
    EXPECT_FALSE(kem.checkDecapsulationKey(badHash));
    EXPECT_FALSE(kem.decapsulate(badHash, sent->ciphertext).has_value());

    Bytes longCiphertext = sent->ciphertext;
    longCiphertext.push_back(0);
    EXPECT_FALSE(kem.decapsulate(pair->decapsulationKey, longCiphertext).has_value());

    // Keys of the other parameter set are the wrong size here.
    const MlKem other(GetParam() == MlKem::ParameterSet::MlKem768 ? MlKem::ParameterSet::MlKem1024
                                                                  : MlKem::ParameterSet::MlKem768);
    EXPECT_FALSE(other.encapsulate(pair->encapsulationKey).has_value());
    EXPECT_FALSE(other.decapsulate(pair->decapsulationKey, sent->ciphertext).has_value());
}

INSTANTIATE_TEST_SUITE_P(ParameterSets, MlKemRoundTrip,
                         ::testing::Values(MlKem::ParameterSet::MlKem768, MlKem::ParameterSet::MlKem1024),
                         [](const ::testing::TestParamInfo<MlKem::ParameterSet> &info) {
                             return info.param == MlKem::ParameterSet::MlKem768 ? std::string("MlKem768")
                                                                                : std::string("MlKem1024");
                         });

} // namespace
