// The vector-check library itself: every shared file's kind is told from
// its contents, a spoiled case fails with its index, field and values, bad
// input is a failure rather than a crash, and the runner's exit status
// follows its files.
#include "mlsvectors/vector_checks.h"
#include "platform/mls/mls_vectors.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace MlsVectorChecks;

namespace {

struct SharedFile
{
    const char *name;
    VectorKind kind;
};

const SharedFile kSharedFiles[] = {
    { "tree-math", VectorKind::TreeMath },
    { "crypto-basics", VectorKind::CryptoBasics },
    { "secret-tree", VectorKind::SecretTree },
    { "message-protection", VectorKind::MessageProtection },
    { "key-schedule", VectorKind::KeySchedule },
    { "psk_secret", VectorKind::PskSecret },
    { "transcript-hashes", VectorKind::TranscriptHashes },
    { "welcome", VectorKind::Welcome },
    { "tree-operations", VectorKind::TreeOperations },
    { "tree-validation", VectorKind::TreeValidation },
    { "treekem", VectorKind::TreeKem },
    { "messages", VectorKind::Messages },
    { "deserialization", VectorKind::Deserialization },
    { "passive-client-welcome", VectorKind::PassiveClientWelcome },
};

TEST(MlsVectorChecks, TellsTheKindOfEverySharedFile)
{
    ASSERT_EQ(all_kinds().size(), std::size(kSharedFiles));
    for (const SharedFile &file : kSharedFiles) {
        SCOPED_TRACE(file.name);
        const QJsonArray cases = MlsVectors::load(file.name);
        ASSERT_GT(cases.size(), 0);
        EXPECT_EQ(detect_kind(cases), file.kind);
        EXPECT_STREQ(kind_name(file.kind), file.name);
    }
}

TEST(MlsVectorChecks, TellsNoKindFromCasesOfNoKind)
{
    const QJsonObject unrelated { { "n_leaves", 1 }, { "colour", "blue" } };
    // The fields of tree-math and of deserialization: the kind with more
    // fields, tree-math, is the one meant.
    QJsonObject both = MlsVectors::load("tree-math").first().toObject();
    both.insert("vlbytes_header", "00");
    both.insert("length", 0);
    const std::pair<const char *, QJsonArray> rows[] = {
        { "no cases", QJsonArray() },
        { "a number", QJsonArray { 1 } },
        { "unrelated fields", QJsonArray { unrelated } },
        { "fields of one kind missing one", QJsonArray { QJsonObject { { "vlbytes_header", "00" } } } },
        // welcome and tree-validation have five fields each.
        { "fields of two kinds of one size",
          QJsonArray { QJsonObject { { "cipher_suite", 1 },
                                     { "init_priv", "00" },
                                     { "signer_pub", "00" },
                                     { "key_package", "00" },
                                     { "welcome", "00" },
                                     { "tree", "00" },
                                     { "group_id", "00" },
                                     { "resolutions", QJsonArray() },
                                     { "tree_hashes", QJsonArray() } } } },
    };
    for (const auto &[name, cases] : rows) {
        SCOPED_TRACE(name);
        EXPECT_EQ(detect_kind(cases), VectorKind::Unknown);
        EXPECT_EQ(check(VectorKind::Unknown, cases).total(), 0);
    }
    EXPECT_EQ(detect_kind(QJsonArray { both }), VectorKind::TreeMath);
}

// The last hex digit of a string changed.
void flip(QJsonObject &object, const char *key)
{
    std::string text = object[key].toString().toStdString();
    ASSERT_FALSE(text.empty()) << key;
    text.back() = text.back() == '0' ? '1' : '0';
    object[key] = QString::fromStdString(text);
}

struct Spoiled
{
    const char *file;
    qsizetype case_index;
    std::function<void(QJsonObject &)> spoil;
    const char *field; // of the first failure: its start
};

TEST(MlsVectorChecks, ASpoiledCaseFailsWithItsIndexFieldAndValues)
{
    const std::vector<Spoiled> rows = {
        { "tree-math", 1, [](QJsonObject &c) { c["root"] = c["root"].toInt() + 2; }, "root" },
        { "crypto-basics", 3,
          [](QJsonObject &c) {
              QJsonObject derive = c["derive_secret"].toObject();
              flip(derive, "out");
              c["derive_secret"] = derive;
          },
          "derive_secret.out" },
        { "secret-tree", 0, [](QJsonObject &c) { flip(c, "encryption_secret"); }, "leaves[0][0].handshake_key" },
        { "key-schedule", 2,
          [](QJsonObject &c) {
              QJsonArray epochs = c["epochs"].toArray();
              QJsonObject second = epochs[1].toObject();
              flip(second, "exporter_secret");
              epochs[1] = second;
              c["epochs"] = epochs;
          },
          "epochs[1].exporter_secret" },
        { "psk_secret", 5, [](QJsonObject &c) { flip(c, "psk_secret"); }, "psk_secret" },
        { "transcript-hashes", 0, [](QJsonObject &c) { flip(c, "interim_transcript_hash_before"); },
          "confirmed_transcript_hash_after" },
        { "message-protection", 5, [](QJsonObject &c) { flip(c, "membership_key"); }, "proposal_pub" },
        { "tree-validation", 4, [](QJsonObject &c) { flip(c, "group_id"); }, "tree (validation)" },
        { "tree-operations", 2, [](QJsonObject &c) { flip(c, "tree_hash_after"); }, "tree_hash_after" },
        { "treekem", 1,
          [](QJsonObject &c) {
              QJsonArray paths = c["update_paths"].toArray();
              QJsonObject first = paths[0].toObject();
              flip(first, "commit_secret");
              paths[0] = first;
              c["update_paths"] = paths;
          },
          "update_paths[0] receiver" },
        { "messages", 7, [](QJsonObject &c) { c["commit"] = c["commit"].toString() + "00"; }, "commit (decode)" },
        { "deserialization", 3, [](QJsonObject &c) { c["length"] = c["length"].toInt() + 1; }, "length" },
        { "welcome", 2, [](QJsonObject &c) { flip(c, "signer_pub"); }, "welcome (GroupInfo signature)" },
        { "welcome", 4, [](QJsonObject &c) { flip(c, "init_priv"); }, "welcome" },
        { "passive-client-welcome", 3, [](QJsonObject &c) { flip(c, "initial_epoch_authenticator"); },
          "initial_epoch_authenticator" },
        // Without the external PSK the Welcome does not open.
        { "passive-client-welcome", 6, [](QJsonObject &c) { c["external_psks"] = QJsonArray(); }, "welcome (join)" },
        { "passive-client-welcome", 12, [](QJsonObject &c) { flip(c, "signature_priv"); }, "signature_priv" },
    };
    for (const Spoiled &row : rows) {
        SCOPED_TRACE(row.file);
        // The cases up to the spoiled one and one after it (the whole
        // files pass in the runner's tests).
        const QJsonArray all = MlsVectors::load(row.file);
        ASSERT_GT(all.size(), row.case_index + 1);
        QJsonArray cases;
        for (qsizetype i = 0; i <= row.case_index + 1; ++i)
            cases.append(all[i]);
        const VectorKind kind = detect_kind(cases);

        QJsonObject spoiled = cases[row.case_index].toObject();
        row.spoil(spoiled);
        cases[row.case_index] = spoiled;
        const VectorReport report = check(kind, cases);
        EXPECT_EQ(report.failed, 1) << report.details();
        EXPECT_EQ(report.passed, cases.size() - 1) << report.details();
        ASSERT_FALSE(report.failures.empty());
        const VectorFailure &first = report.failures.front();
        EXPECT_EQ(first.case_index, row.case_index);
        EXPECT_EQ(first.field.rfind(row.field, 0), 0u) << first.to_string();
        EXPECT_NE(first.to_string().find("case " + std::to_string(row.case_index)), std::string::npos);
        if (!first.expected.empty()) {
            EXPECT_NE(first.expected, first.actual);
        }
        EXPECT_NE(report.summary().find("1 failed"), std::string::npos);
    }
}

// A mismatch shows both values in hex.
TEST(MlsVectorChecks, AMismatchShowsExpectedAndActualInHex)
{
    QJsonArray cases = MlsVectors::load("psk_secret");
    ASSERT_GT(cases.size(), 0);
    QJsonObject spoiled = cases[0].toObject();
    const std::string given = spoiled["psk_secret"].toString().toStdString();
    spoiled["psk_secret"] = "00ff";
    cases[0] = spoiled;
    const VectorReport report = check_psk_secret(cases);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].field, "psk_secret");
    EXPECT_EQ(report.failures[0].expected, "00ff");
    EXPECT_EQ(report.failures[0].actual, given);
    EXPECT_EQ(report.failures[0].to_string(), "case 0, psk_secret: expected 00ff, got " + given);
}

// Fields that are missing, not hex or not numbers fail the case; nothing
// crashes.
TEST(MlsVectorChecks, MalformedFieldsFailTheCase)
{
    // The case index is 0 throughout.
    const std::vector<Spoiled> rows = {
        { "tree-validation", 0, [](QJsonObject &c) { c["tree"] = "zz"; }, "tree" },
        { "tree-validation", 0, [](QJsonObject &c) { c["tree"] = "abc"; }, "tree" },
        { "tree-validation", 0, [](QJsonObject &c) { c["tree"] = "00"; }, "tree" },
        { "tree-math", 0, [](QJsonObject &c) { c.remove("sibling"); }, "sibling" },
        { "tree-math", 0, [](QJsonObject &c) { c["n_leaves"] = -1; }, "n_leaves" },
        { "tree-math", 0, [](QJsonObject &c) { c["n_leaves"] = 1.5; }, "n_leaves" },
        { "tree-math", 0, [](QJsonObject &c) { c["left"] = QJsonArray(); }, "left (entries)" },
        { "crypto-basics", 0, [](QJsonObject &c) { c["cipher_suite"] = 0x0a0a; }, "cipher_suite" },
        { "key-schedule", 0, [](QJsonObject &c) { c["epochs"] = QJsonArray(); }, "epochs" },
        { "treekem", 0,
          [](QJsonObject &c) {
              QJsonArray leaves = c["leaves_private"].toArray();
              QJsonObject first = leaves[0].toObject();
              first["index"] = 1000;
              leaves[0] = first;
              c["leaves_private"] = leaves;
          },
          "leaves_private[0].index" },
        { "messages", 0, [](QJsonObject &c) { c["mls_welcome"] = 5; }, "mls_welcome" },
        { "welcome", 0, [](QJsonObject &c) { c["welcome"] = c["key_package"]; }, "welcome" },
        { "passive-client-welcome", 0, [](QJsonObject &c) { c.remove("ratchet_tree"); }, "ratchet_tree" },
        { "passive-client-welcome", 0,
          [](QJsonObject &c) {
              c["epochs"] = QJsonArray { QJsonObject {
                  { "proposals", QJsonArray() }, { "commit", "00" }, { "epoch_authenticator", "00" } } };
          },
          "epochs[0].commit (decode)" },
    };
    for (const Spoiled &row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.field);
        // The spoiled first case and a sound second one.
        const QJsonArray all = MlsVectors::load(row.file);
        ASSERT_GT(all.size(), 1);
        const VectorKind kind = detect_kind(all);
        QJsonObject spoiled = all[0].toObject();
        row.spoil(spoiled);
        const VectorReport report = check(kind, QJsonArray { spoiled, all[1] });
        EXPECT_EQ(report.passed, 1) << report.details();
        EXPECT_EQ(report.failed, 1) << report.details();
        ASSERT_FALSE(report.failures.empty());
        EXPECT_EQ(report.failures.front().field, row.field) << report.failures.front().to_string();
    }
    // A case that is not an object.
    const VectorReport report = check_tree_math(QJsonArray { 7 });
    EXPECT_EQ(report.failed, 1);
}

// A skipped case is shown with the first reason given.
TEST(MlsVectorChecks, TheSummaryShowsSkippedCasesWithTheirReason)
{
    VectorReport report;
    report.passed = 3;
    report.failed = 1;
    EXPECT_EQ(report.summary(), "3 passed, 1 failed");
    report.skipped = 2;
    report.skip_reason = "suite not served";
    EXPECT_EQ(report.summary(), "3 passed, 1 failed, 2 skipped (suite not served)");
    EXPECT_EQ(report.total(), 6);
}

// Many failures: all counted, the first ones kept.
TEST(MlsVectorChecks, KeepsTheFirstFailuresAndCountsAll)
{
    QJsonArray cases = MlsVectors::load("deserialization");
    ASSERT_GT(cases.size(), qsizetype(VectorReport::kMaxFailures));
    for (qsizetype i = 0; i < cases.size(); ++i) {
        QJsonObject c = cases[i].toObject();
        c["length"] = c["length"].toInt() + 1;
        cases[i] = c;
    }
    const VectorReport report = check_deserialization(cases);
    EXPECT_EQ(report.failed, cases.size());
    ASSERT_EQ(report.failures.size(), VectorReport::kMaxFailures);
    EXPECT_EQ(report.failures.front().case_index, 0);
    EXPECT_NE(report.details().find("first failures only"), std::string::npos);
}

class MlsVectorRunner : public ::testing::Test
{
protected:
    std::string write(const char *name, const QJsonArray &cases)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(cases).toJson());
        return path.toStdString();
    }

    std::string shared(const char *name) const { return std::string(ZIVRA_VECTORS_DIR "/mls/") + name + ".json"; }

    QTemporaryDir dir;
};

TEST_F(MlsVectorRunner, ExitStatusFollowsFailuresAndUnknownKindsOnly)
{
    ASSERT_TRUE(dir.isValid());
    QJsonArray spoiledCases = MlsVectors::load("tree-math");
    QJsonObject spoiled = spoiledCases[0].toObject();
    spoiled["n_nodes"] = 2;
    spoiledCases[0] = spoiled;
    const std::string spoiledPath = write("spoiled.json", spoiledCases);
    const std::string unknownPath = write("unknown.json", QJsonArray { QJsonObject { { "colour", "blue" } } });
    const std::string emptyPath = write("empty.json", QJsonArray());

    struct Row
    {
        const char *name;
        std::vector<std::string> paths;
        int status;
        std::vector<std::string> shown;
    };
    const std::vector<Row> rows = {
        { "sound file", { shared("tree-math") }, 0, { "kind tree-math: 10 passed, 0 failed" } },
        { "group kinds",
          { shared("welcome"), shared("passive-client-welcome") },
          0,
          { "kind welcome: 7 passed, 0 failed", "kind passive-client-welcome: 56 passed, 0 failed" } },
        { "spoiled file", { spoiledPath }, 1, { "9 passed, 1 failed", "FAILED case 0, n_nodes: expected 2, got 1" } },
        { "unknown kind", { unknownPath }, 1, { "kind unknown (1 case)" } },
        { "no cases", { emptyPath }, 1, { "kind unknown (0 cases)" } },
        { "missing file", { shared("no-such-file") }, 1, { "cannot read the file" } },
        { "not JSON", { std::string(ZIVRA_VECTORS_DIR "/mls/test-vectors.md") }, 1, { "not a JSON array" } },
        { "one bad among good",
          { shared("tree-math"), unknownPath, shared("deserialization") },
          1,
          { "kind tree-math", "kind unknown", "kind deserialization: 14 passed, 0 failed" } },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::string out;
        EXPECT_EQ(run_vector_files(row.paths, out), row.status) << out;
        for (const std::string &text : row.shown)
            EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
    }
}

} // namespace
