#include "util/urlhelper.h"

#include <QRegularExpression>

#include <vector>

namespace {

// Every character from "!" to U+2027 and from U+2030 to U+2713: a link stops
// at blanks and controls, at the line separators and bidirectional controls
// U+2028 to U+202F, and at emoji.
#define ZIVRA_URL_BODY u8"[a-zA-Z0-9+=!-+\\/-\u2027\u2030-\u2713\\-,.]"
#define ZIVRA_URL_END u8"[a-zA-Z0-9+=!-+\\/-\u2027\u2030-\u2713\\-]"
// A link never ends in a double quotation mark (straight or curly) or "}".
#define ZIVRA_URL_GUARD u8"(?![\"\u201C\u201D}])"

#define ZIVRA_URL_HTTP u8"https?:\\/\\/" ZIVRA_URL_BODY u8"*" ZIVRA_URL_GUARD ZIVRA_URL_END

QString fromUtf8(const char8_t *text)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(text));
}

} // namespace

const QString URLHelper::s_urlRegexHttps =
    fromUtf8(u8"https:\\/\\/" ZIVRA_URL_BODY u8"*" ZIVRA_URL_GUARD ZIVRA_URL_END);
const QString URLHelper::s_urlRegexHttp = fromUtf8(ZIVRA_URL_HTTP);
const QString URLHelper::s_urlRegexMarkdownLink = fromUtf8(u8"\\[([^\\r\\n\\]]+)\\]\\((" ZIVRA_URL_HTTP u8")\\)");

bool URLHelper::areBracketsBalanced(const QString &text)
{
    std::vector<QChar> stack;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u != '(' && u != ')' && u != '[' && u != ']' && u != '{' && u != '}')
            continue;
        if (!stack.empty()) {
            const char16_t top = stack.back().unicode();
            if ((top == '(' && u == ')') || (top == '[' && u == ']') || (top == '{' && u == '}')) {
                stack.pop_back();
                continue;
            }
        }
        stack.push_back(c);
    }
    return stack.empty();
}

void URLHelper::chopIfUnbalancedURL(QString &url)
{
    if (url.isEmpty())
        return;
    const QChar last = url.back();
    if ((last == QLatin1Char(')') || last == QLatin1Char(']')) && !areBracketsBalanced(url))
        url.chop(1);
}

QString URLHelper::unwrapUrlsFromMarkdown(const QString &text)
{
    static const QRegularExpression markdownLink(s_urlRegexMarkdownLink, QRegularExpression::CaseInsensitiveOption);
    QString result = text;
    result.replace(markdownLink, QStringLiteral("\\2"));
    return result;
}
