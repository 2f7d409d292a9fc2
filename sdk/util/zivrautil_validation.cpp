#include "util/zivrautil.h"

#include <QRegularExpression>

#include "runtime/zivraruntime.h"

namespace {

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= u'0' && c.unicode() <= u'9';
}

bool isFirstUsernameChar(QChar c)
{
    if (c.unicode() < 0x80)
        return isAsciiLetter(c);
    return c.isLetter() || c.isMark();
}

bool isNextUsernameChar(QChar c)
{
    if (c.unicode() < 0x80)
        return isAsciiLetter(c) || isAsciiDigit(c);
    return c.isLetterOrNumber() || c.isMark();
}

} // namespace

bool ZivraUtil::validateUsername(const QString &username)
{
    qsizetype length = username.size();
    if (username.endsWith(namespaceId, Qt::CaseInsensitive))
        length -= namespaceId.size();

    if (static_cast<int>(ZivraCore::ZivraRuntime::m_clientType) == 2) {
        const QRegularExpression re(ZivraCore::ZivraRuntime::m_userValidationRegEx);
        return re.match(username).hasMatch();
    }

    if (username.startsWith(QLatin1String("compliance_"), Qt::CaseSensitive)
        && username.endsWith(QLatin1String("_bot"), Qt::CaseSensitive))
        return true;

    if (length < USERNAME_MIN_LENGTH || length > USERNAME_MAX_LENGTH)
        return false;
    if (!isFirstUsernameChar(username.at(0)))
        return false;
    for (qsizetype i = 1; i < length; ++i) {
        if (!isNextUsernameChar(username.at(i)))
            return false;
    }
    return true;
}

bool ZivraUtil::validatePassword(const QString &password, bool flag)
{
    Q_UNUSED(flag)
    return password.size() >= NEWPASSWD_MIN_LENGTH;
}

int ZivraUtil::passwordStrength(const QString &username, const QString &password)
{
    QString copy = password;
    copy.remove(QStringLiteral("password"), Qt::CaseSensitive);

    if (password.size() >= username.size() && !username.isEmpty()) {
        if (password.contains(username, Qt::CaseSensitive))
            copy.remove(username, Qt::CaseSensitive);
        QString reversed;
        reversed.reserve(username.size());
        for (auto it = username.crbegin(); it != username.crend(); ++it)
            reversed.append(*it);
        if (reversed != username && password.contains(reversed, Qt::CaseSensitive))
            copy.remove(reversed, Qt::CaseSensitive);
    }

    bool digit = false;
    bool lower = false;
    bool upper = false;
    bool space = false;
    bool symbol = false;
    bool varied = false;
    for (const QChar c : copy) {
        digit = digit || c.isDigit();
        lower = lower || c.isLower();
        upper = upper || c.isUpper();
        space = space || c.isSpace();
        symbol = symbol || c.isSymbol();
        varied = varied || c != copy.at(0);
    }

    if (copy.isEmpty() || !varied)
        return 0;

    const int factor = password.size() < 4 ? 1 : static_cast<int>(copy.size()) + 1;
    const int classes = int(digit) + int(lower) + int(upper) + int(space) + int(symbol);
    const int product = factor * classes;
    if (product < 5)
        return 0;
    if (product < 10)
        return 25;
    if (product < 15)
        return 50;
    if (product < 20)
        return 75;
    return 100;
}

bool ZivraUtil::validatePhone(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\+[0-9]{10,15}$"));
    return re.match(text).hasMatch();
}

QString ZivraUtil::formatPhoneForServer(const QString &text)
{
    if (text.isEmpty())
        return text;
    static const QRegularExpression separators(QStringLiteral("[- ()]"));
    QString result = text;
    result.remove(separators);
    if (!result.startsWith(QLatin1Char('+'))) {
        if (!result.startsWith(QLatin1Char('1')))
            result.prepend(QLatin1Char('1'));
        result.prepend(QLatin1Char('+'));
    }
    return result;
}

QString ZivraUtil::unescapeHTML(const QString &text)
{
    QString result = text;
    result.replace(QLatin1String("&quot;"), QLatin1String("\""), Qt::CaseSensitive);
    result.replace(QLatin1String("&apos;"), QLatin1String("'"), Qt::CaseSensitive);
    result.replace(QLatin1String("&lt;"), QLatin1String("<"), Qt::CaseSensitive);
    result.replace(QLatin1String("&gt;"), QLatin1String(">"), Qt::CaseSensitive);
    result.replace(QLatin1String("&amp;"), QLatin1String("&"), Qt::CaseSensitive);
    return result;
}
