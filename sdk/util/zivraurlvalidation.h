#pragma once

#include <QString>

// Checks of e-mail and web addresses that users type.
class ZivraUrlValidation
{
public:
    ZivraUrlValidation() = delete;

    static bool validateEmail(const QString &text);
    // Whether the text looks like a web site's address by its top-level domain.
    static bool validateURL(const QString &text);
};
