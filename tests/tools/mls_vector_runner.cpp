// mls_vector_runner <file.json> [...]: runs every case of MLS working group
// vector files, whatever their kind (told from their contents), and prints
// per file its kind and "N passed, M failed". Exits non-zero when a case
// failed, a file could not be read, or its kind is unknown. Built with the
// MLS SDK, it also joins and follows groups of the SDK's suite 0xFE4F.
#include "mlsvectors/vector_checks.h"

#ifdef ZIVRA_RUNNER_WITH_SDK
#include "sdk_group_crypto.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <vector-file.json> [...]\n", argv[0]);
        return 2;
    }
#ifdef ZIVRA_RUNNER_WITH_SDK
    MlsVectorChecks::set_group_crypto(crypto_with_sdk_suite());
#endif
    const std::vector<std::string> paths(argv + 1, argv + argc);
    std::string out;
    const int status = MlsVectorChecks::run_vector_files(paths, out);
    std::fputs(out.c_str(), stdout);
    return status;
}
