#pragma once

#include <QString>

// Checks on file names.
class FileNameValidator
{
public:
    FileNameValidator() = delete;

    // The last part of the name after splitting at full stops (empty parts
    // dropped), in upper case; "NONE" when fewer than two parts remain.
    static QString getBasicExtension(const QString &fileName);
};
