// Password hashing: each stage against public vectors (Wycheproof PBKDF2-
// HMAC-SHA-512, the RFC 9106 Argon2id vector), then the two-stage hash:
// its salt layout and composition, reproduction from a salt, and its errors.
// Hashing uses a cheap configuration except where the login one is named.
#include <gtest/gtest.h>

#include "identity/password_hashing.h"
#include "identity/password_hashing_p.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

using namespace tolq_zivra_crypto::password_hashing;
using composite::PbkdfThenArgon2;

namespace {

Bytes hexBytes(const QJsonValue &value)
{
    const QByteArray raw = QByteArray::fromHex(value.toString().toLatin1());
    return Bytes(raw.begin(), raw.end());
}

// "01 02 ff " -> bytes
Bytes spacedHex(const std::string &text)
{
    const QByteArray raw = QByteArray::fromHex(QByteArray::fromStdString(text));
    return Bytes(raw.begin(), raw.end());
}

Bytes text(const char *ascii)
{
    return Bytes(ascii, ascii + std::char_traits<char>::length(ascii));
}

Bytes plain(const SecretBytes &secret)
{
    return Bytes(secret.begin(), secret.end());
}

constexpr uint32_t kCheapMemoryKib = 64;
constexpr uint32_t kCheapTimeCost = 2;
constexpr uint32_t kCheapIterations = 100;

PbkdfThenArgon2 cheapHasher(std::optional<size_t> configured = 32, size_t output = 32)
{
    auto hasher = PbkdfThenArgon2::create(kCheapMemoryKib, kCheapTimeCost, 1, configured, output, kCheapIterations);
    EXPECT_TRUE(hasher.has_value());
    return std::move(hasher).value();
}

template<typename Alternative>
bool holds(const PasswordHashingError &error)
{
    return std::holds_alternative<Alternative>(error);
}

std::optional<Argon2ErrorKind> argon2KindOf(const PasswordHashingError &error)
{
    const auto *failed = std::get_if<Argon2StageFailed>(&error);
    if (!failed || !std::holds_alternative<Argon2ErrorKind>(failed->cause))
        return std::nullopt;
    return std::get<Argon2ErrorKind>(failed->cause);
}

} // namespace

TEST(PasswordHashingStages, Pbkdf2HmacSha512MatchesWycheproof)
{
    const char *path = ZIVRA_VECTORS_DIR "/wycheproof/pbkdf2_hmacsha512_test.json";
    QFile file(QString::fromLatin1(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "missing: " << path;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();

    int ran = 0;
    for (const QJsonValue &group : root.value(QStringLiteral("testGroups")).toArray()) {
        for (const QJsonValue &caseValue : group.toObject().value(QStringLiteral("tests")).toArray()) {
            const QJsonObject test = caseValue.toObject();
            SCOPED_TRACE("tcId " + std::to_string(test.value(QStringLiteral("tcId")).toInt()));
            ++ran;
            const auto derived = detail::pbkdf2HmacSha512(
                hexBytes(test.value(QStringLiteral("password"))), hexBytes(test.value(QStringLiteral("salt"))),
                uint32_t(test.value(QStringLiteral("iterationCount")).toInteger()),
                size_t(test.value(QStringLiteral("dkLen")).toInteger()));
            const Bytes expected = hexBytes(test.value(QStringLiteral("dk")));
            if (test.value(QStringLiteral("result")).toString() == QLatin1String("invalid")) {
                EXPECT_TRUE(!derived || plain(*derived) != expected);
                continue;
            }
            ASSERT_TRUE(derived.has_value());
            EXPECT_EQ(plain(*derived), expected);
        }
    }
    std::printf("pbkdf2-hmac-sha512: %d of %d Wycheproof cases ran, none skipped\n", ran,
                root.value(QStringLiteral("numberOfTests")).toInt());
    EXPECT_GT(ran, 0);
    EXPECT_EQ(ran, root.value(QStringLiteral("numberOfTests")).toInt());
}

// The reference implementation's known-answer file: parameters in the
// header lines, the expected output on the final "Tag:" line.
TEST(PasswordHashingStages, Argon2idMatchesRfc9106Vector)
{
    const char *path = ZIVRA_VECTORS_DIR "/kdf/argon2id.kat";
    std::ifstream file(path);
    ASSERT_TRUE(file.is_open()) << "missing: " << path;

    const std::regex header(R"(Memory: (\d+) KiB, Iterations: (\d+), Parallelism: (\d+) lanes, Tag length: (\d+) bytes)");
    const std::regex field(R"(^(Password|Salt|Secret|Associated data|Tag)(?:\[\d+\])?: (.*)$)");
    int ran = 0;
    detail::Argon2idParams params;
    size_t tagLength = 0;
    std::map<std::string, Bytes> fields;
    std::string line;
    while (std::getline(file, line)) {
        std::smatch match;
        if (std::regex_search(line, match, header)) {
            params = { uint32_t(std::stoul(match[1])), uint32_t(std::stoul(match[2])), uint32_t(std::stoul(match[3])) };
            tagLength = std::stoul(match[4]);
            fields.clear();
        } else if (std::regex_match(line, match, field)) {
            fields[match[1]] = spacedHex(match[2]);
            if (match[1] != "Tag")
                continue;
            SCOPED_TRACE("case " + std::to_string(ran + 1));
            ++ran;
            ASSERT_EQ(fields["Tag"].size(), tagLength);
            ASSERT_FALSE(fields["Password"].empty());
            const auto tag = detail::argon2id(fields["Password"], fields["Salt"], params, tagLength,
                                              fields["Secret"], fields["Associated data"]);
            ASSERT_TRUE(tag.has_value());
            EXPECT_EQ(plain(*tag), fields["Tag"]);
        }
    }
    std::printf("argon2id: %d known-answer case(s)\n", ran);
    EXPECT_GT(ran, 0);
}

TEST(PasswordHashing, LoginConfiguration)
{
    const auto login = PbkdfThenArgon2::for_login();
    ASSERT_TRUE(login.has_value());
    EXPECT_EQ(login->argon2_memory_kib(), 16384u);
    EXPECT_EQ(login->argon2_time_cost(), 7u);
    EXPECT_EQ(login->argon2_lanes(), 1u);
    EXPECT_EQ(login->argon2_output_length(), std::optional<size_t>(32));
    EXPECT_EQ(login->output_length(), 32u);
    EXPECT_EQ(login->pbkdf2_iterations(), 2500000u);

    // The only configuration in use, hashed twice: fresh salts, then the
    // same key from the returned salt.
    const Bytes password = text("correct horse battery staple");
    const auto first = login->hash(password);
    ASSERT_TRUE(first.has_value()) << describe(first.error());
    EXPECT_EQ(first->hash.size(), 32u);
    ASSERT_EQ(first->salt.size(), 128u);
    const auto again = login->hash(password, ByteView(first->salt));
    ASSERT_TRUE(again.has_value()) << describe(again.error());
    EXPECT_EQ(plain(again->hash), plain(first->hash));
    EXPECT_EQ(again->salt, first->salt);
}

// The hash is Argon2id over the PBKDF2 output, with the first salt half for
// PBKDF2 and the second for Argon2; the empty password is no exception.
TEST(PasswordHashing, IsArgon2idOverPbkdf2WithSplitSalt)
{
    const PbkdfThenArgon2 hasher = cheapHasher();
    for (const Bytes &password : { Bytes {}, text("hunter2"), Bytes(300, 0xa5) }) {
        SCOPED_TRACE("password length " + std::to_string(password.size()));
        const auto output = hasher.hash(password);
        ASSERT_TRUE(output.has_value()) << describe(output.error());
        ASSERT_EQ(output->salt.size(), 128u);

        const ByteView salt(output->salt);
        const auto k1 = detail::pbkdf2HmacSha512(password, salt.first(64), kCheapIterations, 32);
        ASSERT_TRUE(k1.has_value());
        const auto expected = detail::argon2id(*k1, salt.last(64), { kCheapMemoryKib, kCheapTimeCost, 1 }, 32);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(plain(output->hash), plain(*expected));
    }
}

TEST(PasswordHashing, SaltReproducesAndFreshSaltsDiffer)
{
    const PbkdfThenArgon2 hasher = cheapHasher();
    const Bytes password = text("password");
    const auto first = hasher.hash(password);
    const auto second = hasher.hash(password);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->salt, second->salt);
    EXPECT_NE(plain(first->hash), plain(second->hash));

    const auto reproduced = hasher.hash(password, ByteView(first->salt));
    ASSERT_TRUE(reproduced.has_value());
    EXPECT_EQ(plain(reproduced->hash), plain(first->hash));
    EXPECT_EQ(reproduced->salt, first->salt);

    const auto otherPassword = hasher.hash(text("passwore"), ByteView(first->salt));
    ASSERT_TRUE(otherPassword.has_value());
    EXPECT_NE(plain(otherPassword->hash), plain(first->hash));
}

// Either salt half matters on its own: a change in the Argon2 half leaves
// the PBKDF2 output as it was and still changes the hash.
TEST(PasswordHashing, EveryHalfOfTheSaltChangesTheHash)
{
    const PbkdfThenArgon2 hasher = cheapHasher();
    const Bytes password = text("password");
    const auto base = hasher.hash(password);
    ASSERT_TRUE(base.has_value());
    for (size_t index : { 0, 63, 64, 100, 127 }) {
        SCOPED_TRACE("salt byte " + std::to_string(index));
        Bytes salt = base->salt;
        salt[index] ^= 0x01;
        const auto changed = hasher.hash(password, ByteView(salt));
        ASSERT_TRUE(changed.has_value());
        EXPECT_NE(plain(changed->hash), plain(base->hash));
    }
}

TEST(PasswordHashing, RefusesSaltsOtherThan128Bytes)
{
    const PbkdfThenArgon2 hasher = cheapHasher();
    for (size_t length : { 0, 64, 127, 129, 256 }) {
        SCOPED_TRACE("salt length " + std::to_string(length));
        const Bytes salt(length, 0x11);
        const auto result = hasher.hash(text("password"), ByteView(salt));
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(holds<InvalidSaltLength>(result.error())) << describe(result.error());
    }
}

TEST(PasswordHashing, OutputLengthRules)
{
    struct Case
    {
        std::optional<size_t> configured;
        size_t output;
        std::optional<Argon2ErrorKind> error;
    };
    const Case cases[] = {
        { 32, 31, Argon2ErrorKind::OutputTooShort },
        { 32, 33, Argon2ErrorKind::OutputTooLong },
        { 64, 64, std::nullopt },
        { std::nullopt, 3, Argon2ErrorKind::OutputTooShort },
        { std::nullopt, 4, std::nullopt },
        { std::nullopt, 100, std::nullopt },
    };
    const Bytes salt(128, 0x22);
    for (const Case &c : cases) {
        SCOPED_TRACE("configured " + (c.configured ? std::to_string(*c.configured) : std::string("none"))
                     + ", output " + std::to_string(c.output));
        const auto result = cheapHasher(c.configured, c.output).hash(text("password"), ByteView(salt));
        if (c.error) {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(argon2KindOf(result.error()), c.error) << describe(result.error());
        } else {
            ASSERT_TRUE(result.has_value()) << describe(result.error());
            EXPECT_EQ(result->hash.size(), c.output);
        }
    }
}

TEST(PasswordHashing, RefusesArgon2ParametersTheLibraryWouldRefuse)
{
    struct Case
    {
        uint32_t memory, time, lanes;
        std::optional<size_t> configured;
        Argon2ErrorKind error;
    };
    const Case cases[] = {
        { 7, 1, 1, 32, Argon2ErrorKind::MemoryTooLittle },
        { 31, 1, 4, 32, Argon2ErrorKind::MemoryTooLittle },
        { 64, 0, 1, 32, Argon2ErrorKind::TimeTooSmall },
        { 64, 1, 0, 32, Argon2ErrorKind::LanesTooFew },
        { 64, 1, 1 << 24, 32, Argon2ErrorKind::LanesTooMany },
        { 64, 1, 1, 3, Argon2ErrorKind::OutputTooShort },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.memory) + " KiB, " + std::to_string(c.time) + " passes, "
                     + std::to_string(c.lanes) + " lanes");
        const auto hasher = PbkdfThenArgon2::create(c.memory, c.time, c.lanes, c.configured, 32, 1);
        ASSERT_FALSE(hasher.has_value());
        EXPECT_EQ(hasher.error(), c.error);
    }
    // The smallest memory the library takes: 8 KiB per lane.
    const auto smallest = PbkdfThenArgon2::create(32, 1, 4, 32, 32, 1);
    ASSERT_TRUE(smallest.has_value());
    EXPECT_TRUE(smallest->hash(text("password")).has_value());
}
