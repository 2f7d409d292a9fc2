#pragma once

#include <QtGlobal>

// The client library's entry, called by the launcher with the process's
// command line. Returns the process exit code.
extern "C" Q_DECL_EXPORT int zivraClientMain(int argc, char *argv[]);

// False in this build; there is no debug edition of the client.
Q_DECL_EXPORT bool isVERSIONDEBUG();
