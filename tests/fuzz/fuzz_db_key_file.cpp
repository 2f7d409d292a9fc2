// libFuzzer target over the database key file's bytes: each input is read
// as the file would be, in the standard form (straight into the key
// derivation) and in the legacy form (AES-256-CFB1 first). The password is
// fixed; the seeds are real key files made under it (fuzz_db_key_file_seeds).
#include "keys/zivracryptointerface.h"
#include "util/zivrautil.h"

#include <QByteArray>
#include <QString>

#include <cstdlib>

namespace {

// A broken invariant is a finding: stop here so libFuzzer keeps the input.
void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool isKeyString(const QString &key)
{
    if (key.isEmpty())
        return true;
    if (key.size() != 66)
        return false;
    for (QChar c : key) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Bigger than any key file; keeps each run short.
    if (size > 4096)
        return 0;
    const QString password = QStringLiteral("fuzz password");
    const QByteArray contents(reinterpret_cast<const char *>(data), qsizetype(size));

    require(isKeyString(ZivraUtil::passwordToDBKey(password, contents)));

    const QByteArray legacyKey = ZivraUtil::generatePasswordKey(password, QString());
    require(legacyKey.size() == 64);
    const QByteArray standard = ZivraCryptoInterface::decodeCipherTextAES(contents, legacyKey);
    require(standard.size() == (size > 16 ? qsizetype(size) - 16 : 0));
    if (!standard.isEmpty())
        require(isKeyString(ZivraUtil::passwordToDBKey(password, standard)));
    return 0;
}
