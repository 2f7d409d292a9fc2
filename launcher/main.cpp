// The application executable: everything happens in the client library.

#include "app/zivraclientmain.h"

bool isVERSIONDEBUG()
{
    return false;
}

int main(int argc, char *argv[])
{
    return zivraClientMain(argc, argv);
}
