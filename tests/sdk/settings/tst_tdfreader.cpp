#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QPair>
#include <QTemporaryDir>
#include <QtGui/private/qzipwriter_p.h>

#include <functional>

#include "settings/tdfreader.h"

namespace {

class TdfReaderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // A zip archive with the given entries, made for the test.
    QString makeZip(const QString &name, const QList<QPair<QString, QByteArray>> &entries)
    {
        const QString path = m_dir.filePath(name);
        QZipWriter writer(path);
        for (const auto &entry : entries)
            writer.addFile(entry.first, entry.second);
        writer.close();
        EXPECT_EQ(writer.status(), QZipWriter::NoError);
        return path;
    }

    static QByteArray manifestWithPolicy(const QJsonObject &policy)
    {
        const QByteArray encoded = QJsonDocument(policy).toJson(QJsonDocument::Compact).toBase64();
        const QJsonObject manifest {
            { "payload", QJsonObject { { "url", "0.payload" } } },
            { "encryptionInformation", QJsonObject { { "type", "split" }, { "policy", QString::fromLatin1(encoded) } } }
        };
        return QJsonDocument(manifest).toJson();
    }

    static QJsonObject policyWith(const QJsonArray &attributes)
    {
        return QJsonObject { { "uuid", "p-1" }, { "body", QJsonObject { { "dataAttributes", attributes } } } };
    }

    QTemporaryDir m_dir;
};

TEST_F(TdfReaderTest, TagsFromAManifestInsideAZip)
{
    const QJsonArray attributes {
        QJsonObject { { "attribute", "https://example.com/attr/Classification/value/Secret" } },
        QJsonObject { { "displayName", "no attribute here" } },
        QJsonObject { { "attribute", "https://example.com/attr/Country/value/FR" } },
    };
    const QString path = makeZip("doc.tdf",
                                 { { "0.payload", QByteArray("ciphertext") },
                                   { "0.manifest.json", manifestWithPolicy(policyWith(attributes)) } });

    QJsonObject manifest;
    ASSERT_TRUE(TdfReader::extractManifest(path, manifest));
    EXPECT_TRUE(manifest.contains("encryptionInformation"));
    EXPECT_EQ(TdfReader::getTags(manifest),
              (QJsonArray { "https://example.com/attr/Classification/value/Secret",
                            "https://example.com/attr/Country/value/FR" }));
}

TEST_F(TdfReaderTest, UnreadableArchivesLeaveTheManifestAlone)
{
    struct Case
    {
        const char *name;
        std::function<QString()> makePath;
    };
    const QJsonObject untouched { { "marker", 1 } };
    const Case cases[] = {
        { "missing file", [this] { return m_dir.filePath("missing.tdf"); } },
        { "plain file",
          [this] {
              QFile file(m_dir.filePath("plain.tdf"));
              EXPECT_TRUE(file.open(QIODevice::WriteOnly));
              file.write("this is not a zip archive at all");
              return file.fileName();
          } },
        { "zip without manifest",
          [this] {
              return makeZip("nomanifest.tdf", { { "0.payload", QByteArray("x") } });
          } },
        { "manifest in a sub-folder",
          [this] {
              return makeZip("nested.tdf", { { "dir/0.manifest.json", QByteArray("{}") } });
          } },
        { "empty manifest",
          [this] {
              return makeZip("empty.tdf", { { "0.manifest.json", QByteArray() } });
          } },
    };
    for (const Case &c : cases) {
        QJsonObject manifest = untouched;
        EXPECT_FALSE(TdfReader::extractManifest(c.makePath(), manifest)) << c.name;
        EXPECT_EQ(manifest, untouched) << c.name;
    }
}

TEST_F(TdfReaderTest, ManifestThatIsNotJsonGivesAnEmptyObject)
{
    const QString path = makeZip("bad.tdf", { { "0.manifest.json", QByteArray("not { json") } });
    QJsonObject manifest { { "marker", 1 } };
    EXPECT_TRUE(TdfReader::extractManifest(path, manifest));
    EXPECT_TRUE(manifest.isEmpty());
    EXPECT_TRUE(TdfReader::getTags(manifest).isEmpty());
}

TEST_F(TdfReaderTest, TagsFromManifests)
{
    struct Case
    {
        const char *name;
        QJsonObject manifest;
        QJsonArray expected;
    };
    const auto withPolicy = [](const QJsonObject &policy) {
        return QJsonDocument::fromJson(manifestWithPolicy(policy)).object();
    };
    const Case cases[] = {
        { "no encryption information", QJsonObject { { "payload", QJsonObject {} } }, {} },
        { "policy not a string", QJsonObject { { "encryptionInformation", QJsonObject { { "policy", 12 } } } }, {} },
        { "policy not base64 JSON",
          QJsonObject { { "encryptionInformation", QJsonObject { { "policy", "%%%not-base64%%%" } } } },
          {} },
        { "no data attributes", withPolicy(QJsonObject { { "body", QJsonObject {} } }), {} },
        { "number attribute gives an empty tag",
          withPolicy(policyWith({ QJsonObject { { "attribute", 5 } }, QJsonObject { { "attribute", "a" } } })),
          QJsonArray { "", "a" } },
        { "non-object elements skipped", withPolicy(policyWith({ "plain", 3, QJsonObject { { "attribute", "b" } } })),
          QJsonArray { "b" } },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TdfReader::getTags(c.manifest), c.expected) << c.name;
}

TEST_F(TdfReaderTest, ExtractTagsAppends)
{
    QJsonArray attributes { QJsonObject { { "attribute", "x" } }, QJsonObject { { "other", "y" } } };
    QJsonArray tags { "existing" };
    TdfReader::extractTags(attributes, tags);
    EXPECT_EQ(tags, (QJsonArray { "existing", "x" }));
}

} // namespace
