#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>

#include "util/urlhelper.h"

namespace {

// The first https link of the text, as the message layer finds it.
QString firstHttpsLink(const QString &text)
{
    const QRegularExpression re(URLHelper::s_urlRegexHttps, QRegularExpression::CaseInsensitiveOption);
    EXPECT_TRUE(re.isValid()) << re.errorString().toStdString();
    QString link = re.match(text).captured(0);
    URLHelper::chopIfUnbalancedURL(link);
    return link;
}

QString u(const char16_t *text)
{
    return QString::fromUtf16(text);
}

} // namespace

TEST(URLHelper, PatternsCompile)
{
    for (const QString &p :
         { URLHelper::s_urlRegexHttps, URLHelper::s_urlRegexHttp, URLHelper::s_urlRegexMarkdownLink }) {
        const QRegularExpression re(p);
        EXPECT_TRUE(re.isValid()) << re.errorString().toStdString();
    }
    EXPECT_TRUE(URLHelper::s_urlRegexMarkdownLink.endsWith(QLatin1Char('(') + URLHelper::s_urlRegexHttp + ")\\)"));
}

TEST(URLHelper, BracketBalance)
{
    struct Case
    {
        const char *text;
        bool balanced;
    };
    const Case cases[] = {
        { "", true },    { "no brackets", true }, { "([)]", false }, { "([])", true },       { "{[()]}", true },
        { ")(", false }, { "a)", false },         { "(a", false },   { "f(x)[y]{z}", true },
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLHelper::areBracketsBalanced(QString::fromLatin1(c.text)), c.balanced) << c.text;
}

TEST(URLHelper, ChopIfUnbalanced)
{
    struct Case
    {
        const char *in;
        const char *out;
    };
    const Case cases[] = {
        { "", "" },
        { "https://a.example/x)", "https://a.example/x" },
        { "https://a.example/x]", "https://a.example/x" },
        { "https://a.example/f(x)", "https://a.example/f(x)" },
        { "https://a.example/f(x))", "https://a.example/f(x)" },
        { "https://a.example/x}", "https://a.example/x}" },
        { "https://a.example/x))", "https://a.example/x)" }, // one character at most
    };
    for (const Case &c : cases) {
        QString link = QString::fromLatin1(c.in);
        URLHelper::chopIfUnbalancedURL(link);
        EXPECT_EQ(link, QString::fromLatin1(c.out)) << c.in;
    }
}

TEST(URLHelper, LinksFoundInText)
{
    struct Case
    {
        const char *name;
        QString text;
        QString link;
    };
    const Case cases[] = {
        { "plain", "see https://a.example/p?q=1 now", "https://a.example/p?q=1" },
        { "capital scheme", "HTTPS://A.example/x", "HTTPS://A.example/x" },
        { "http not matched", "http://a.example/x", QString() },
        { "in prose parentheses", "(see https://a.example/x)", "https://a.example/x" },
        { "path with parenthesised part in prose", "(see https://a.example/wiki/F_(x))",
          "https://a.example/wiki/F_(x)" },
        { "balanced parenthesis kept", "https://a.example/wiki/F_(x) ok", "https://a.example/wiki/F_(x)" },
        { "full stop", "go to https://a.example/x.", "https://a.example/x" },
        { "comma", "https://a.example/x, then", "https://a.example/x" },
        { "straight quote", "\"https://a.example/x\"", "https://a.example/x" },
        { "curly quote", u(u"\u201Chttps://a.example/x\u201D"), "https://a.example/x" },
        { "closing brace", "{https://a.example/x}", "https://a.example/x" },
        { "emoji", u(u"https://a.example/x\U0001F600"), "https://a.example/x" },
        { "line separator", u(u"https://a.example/x\u2028next"), "https://a.example/x" },
        { "rlo", u(u"https://a.example/x\u202Eexe"), "https://a.example/x" },
        { "no-break space joins", u(u"https://a.example/x\u00A0word rest"), u(u"https://a.example/x\u00A0word") },
        { "scheme only", "https://", QString() },
    };
    for (const Case &c : cases)
        EXPECT_EQ(firstHttpsLink(c.text), c.link) << c.name;
}

TEST(URLHelper, MarkdownUnwrapping)
{
    struct Case
    {
        const char *name;
        QString in;
        QString out;
    };
    const Case cases[] = {
        { "https", "read [the docs](https://a.example/d) now", "read https://a.example/d now" },
        { "http", "[x](http://a.example/d)", "http://a.example/d" },
        { "capital scheme", "[x](HTTPS://a.example/d)", "HTTPS://a.example/d" },
        { "two links", "[a](https://a.example/1) and [b](https://b.example/2)",
          "https://a.example/1 and https://b.example/2" },
        { "label with line break", "[a\nb](https://a.example/1)", "[a\nb](https://a.example/1)" },
        { "empty label", "[](https://a.example/1)", "[](https://a.example/1)" },
        { "not a link", "[a](ftp://a.example/1)", "[a](ftp://a.example/1)" },
        { "no markdown", "plain https://a.example/1", "plain https://a.example/1" },
    };
    for (const Case &c : cases)
        EXPECT_EQ(URLHelper::unwrapUrlsFromMarkdown(c.in), c.out) << c.name;
}
