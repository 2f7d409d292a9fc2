#include "util/zivrautil.h"

#include "util/zivraurlvalidation.h"

#include <QDebug>
#include <QRandomGenerator64>
#include <QUuid>

#include <cmath>
#include <limits>

const QRegularExpression ZivraUtil::hexMatcher(QStringLiteral("^[a-fA-F0-9]+$"));

namespace {

constexpr char16_t RightToLeftOverride = 0x202E;
constexpr quint64 LargestFibonacciIndex = 45;

bool isNonNilUuid(const QString &text)
{
    return !QUuid::fromString(text).isNull();
}

} // namespace

QString ZivraUtil::cleanFilename(const QString &name)
{
    QString cleaned;
    cleaned.reserve(name.size());
    for (const QChar c : name) {
        // An RLO can make "gpj.exe" read as "exe.jpg".
        if (c.unicode() == RightToLeftOverride) {
            qDebug() << "FILTERING ILLEGAL CHARACTER: RLO (U+202E)";
            continue;
        }
        cleaned.append(c);
    }
    return cleaned;
}

bool ZivraUtil::validGUID(const QString &text)
{
    const bool braced = text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}'));
    const QString candidate = braced ? text : QLatin1Char('{') + text + QLatin1Char('}');
    // QUuid::fromString reads only the first 38 characters; the identifier
    // names a file, so nothing may follow the UUID.
    if (candidate.size() == 38 && isNonNilUuid(candidate))
        return true;
    qInfo() << "Invalid GUID" << text;
    return false;
}

bool ZivraUtil::validMsgId(const QString &text)
{
    if (text.size() != 32 && text.size() != 64)
        return false;
    return hexMatcher.match(text).hasMatch();
}

bool ZivraUtil::validVGroupId(const QString &text)
{
    switch (text.size()) {
    case 36:
        return isNonNilUuid(text);
    case 37:
        return isNonNilUuid(text.mid(1));
    case 64: {
        QString rest = text;
        const QChar first = text.front().toUpper();
        if (first == QLatin1Char('G') || first == QLatin1Char('S'))
            rest = text.mid(1);
        return hexMatcher.match(rest).hasMatch();
    }
    default:
        return false;
    }
}

ZivraAliasType ZivraUtil::aliasTypeFromString(const QString &alias)
{
    if (alias.isEmpty())
        return ZivraAliasInvalid;

    const qsizetype at = alias.indexOf(QLatin1Char('@'));
    if (at >= 0 && alias.mid(at) == namespaceId)
        return validateUsername(alias.left(at)) ? ZivraAliasUsername : ZivraAliasInvalid;

    if (alias.size() < 4 || alias.size() > 50)
        return ZivraAliasInvalid;
    if (ZivraUrlValidation::validateEmail(alias))
        return ZivraAliasEmail;
    return validateUsername(alias) ? ZivraAliasUsername : ZivraAliasInvalid;
}

quint32 ZivraUtil::exponentialBackoff(quint64 n)
{
    const auto r = static_cast<quint32>(QRandomGenerator64::global()->generate());
    return ZivraBackoff::exponentialDelay(n, r);
}

qint32 ZivraUtil::fibonacciBackoff(quint64 n, quint64 unit)
{
    const auto r = static_cast<quint32>(QRandomGenerator64::global()->generate());
    return ZivraBackoff::fibonacciDelay(n, unit, (r % 100) + 1);
}

namespace ZivraBackoff {

quint32 exponentialDelay(quint64 n, quint32 r)
{
    const quint64 m = (n == 0 ? 1 : n) + 1;
    // Only the low 32 bits of 2^m count; from m = 32 on they are all zero.
    const quint32 upper = m < 32 ? (quint32(1) << m) : 0;
    const quint32 span = upper - 2;
    return 2 + static_cast<quint32>((quint64(r) * span) >> 32);
}

qint32 fibonacci(quint64 n)
{
    if (n > LargestFibonacciIndex)
        n = LargestFibonacciIndex;
    qint32 previous = 1;
    qint32 current = 1;
    for (quint64 i = 2; i <= n; ++i) {
        const qint32 next = previous + current;
        previous = current;
        current = next;
    }
    return current;
}

qint32 fibonacciDelay(quint64 n, quint64 unit, quint32 percent)
{
    // The order of the steps fixes the rounding: 15% of 3 x 500 is 224.
    const double delay = std::floor(double(percent) / 100.0 * double(fibonacci(n)) * double(unit));
    if (delay >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return static_cast<qint32>(delay);
}

} // namespace ZivraBackoff
