#pragma once

#include <QString>

// The link patterns of message text and the helpers that go with them.
// The patterns are plain texts; each user compiles them (case-insensitive).
class URLHelper
{
public:
    URLHelper() = default;

    static const QString s_urlRegexHttps;
    static const QString s_urlRegexHttp;
    // Group 1 is the label, group 2 the link.
    static const QString s_urlRegexMarkdownLink;

    // True when (), [] and {} pair up; other characters are ignored.
    static bool areBracketsBalanced(const QString &text);
    // Drops one trailing ")" or "]" that the link does not balance, such as
    // the closing parenthesis of prose around the link.
    static void chopIfUnbalancedURL(QString &url);
    // Replaces every "[label](link)" by the bare link.
    static QString unwrapUrlsFromMarkdown(const QString &text);
};
