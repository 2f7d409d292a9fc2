#include "util/zivraurlvalidation.h"

#include <QLatin1String>
#include <QRegularExpression>

#include <cstring>

namespace {

// RFC 5321/5322 address shape: lengths, dot-atoms or quoted local parts,
// LDH domains or bracketed IPv4/IPv6 literals.
const QString kEmailPattern = QStringLiteral(
    R"RX(^(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){255,})(?!(?:(?:\x22?\x5C[\x00-\x7E]\x22?)|(?:\x22?[^\x5C\x22]\x22?)){65,}@)(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22))(?:\.(?:(?:[\x21\x23-\x27\x2A\x2B\x2D\x2F-\x39\x3D\x3F\x5E-\x7E]+)|(?:\x22(?:[\x01-\x08\x0B\x0C\x0E-\x1F\x21\x23-\x5B\x5D-\x7F]|(?:\x5C[\x00-\x7F]))*\x22)))*@(?:(?:(?!.*[^.]{64,})(?:(?:(?:xn--)?[a-z0-9]+(?:-+[a-z0-9]+)*\.){1,126}){1,}(?:(?:[a-z][a-z0-9]*)|(?:(?:xn--)[a-z0-9]+))(?:-+[a-z0-9]+)*)|(?:\[(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){7})|(?:(?!(?:.*[a-f0-9][:\]]){7,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,5})?)))|(?:(?:IPv6:(?:(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){5}:)|(?:(?!(?:.*[a-f0-9]:){5,})(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3})?::(?:[a-f0-9]{1,4}(?::[a-f0-9]{1,4}){0,3}:)?)))?(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))(?:\.(?:(?:25[0-5])|(?:2[0-4][0-9])|(?:1[0-9]{2})|(?:[1-9]?[0-9]))){3}))\]))$)RX");

const char kHostChars[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-";

const char *const kSuffixes[] = {
    ".us",  ".uk",   ".tv", ".se", ".ru", ".pl",  ".org", ".no",  ".nl", ".net", ".mil", ".me", ".jp",
    ".it",  ".info", ".in", ".ie", ".hu", ".gov", ".fr",  ".fi",  ".eu", ".es",  ".edu", ".de", ".cz",
    ".com", ".co",   ".cn", ".ch", ".cc", ".ca",  ".br",  ".biz", ".be", ".au",  ".at",
};

bool isHostChar(QChar c)
{
    return c.unicode() < 0x80 && c.unicode() != 0 && std::strchr(kHostChars, static_cast<char>(c.unicode())) != nullptr;
}

} // namespace

bool ZivraUrlValidation::validateEmail(const QString &text)
{
    static const QRegularExpression re(kEmailPattern, QRegularExpression::CaseInsensitiveOption);
    return re.match(text.trimmed()).hasMatch();
}

bool ZivraUrlValidation::validateURL(const QString &text)
{
    bool result = false;
    for (const char *suffix : kSuffixes) {
        if (result)
            break;
        const QLatin1String s(suffix);
        const qsizetype at = text.indexOf(s, 0, Qt::CaseSensitive);
        if (at < 0)
            continue;
        const QString prefix = text.left(at);
        const QString rest = text.mid(at + s.size());
        if (text.startsWith(QLatin1String("www."), Qt::CaseSensitive)) {
            result = true;
            continue;
        }
        bool hostOk = !prefix.isEmpty();
        for (const QChar c : prefix) {
            if (!isHostChar(c)) {
                hostOk = false;
                break;
            }
        }
        result = hostOk && (rest.isEmpty() || rest.startsWith(QLatin1Char('/')));
    }
    return result;
}
