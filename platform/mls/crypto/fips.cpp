#include "mls/crypto/fips.h"

#include "mls/crypto/openssl_ptr.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace ZivraMls::Crypto::Fips {

bool isSupported()
{
    // A private library context: the probe never changes what the process
    // itself has loaded. The provider is unloaded before its context goes.
    // A failed probe's errors are an answer, not the caller's errors.
    ErrorScope errors;
    std::unique_ptr<OSSL_LIB_CTX, FreeWith<OSSL_LIB_CTX_free>> probeCtx(OSSL_LIB_CTX_new());
    if (!probeCtx)
        return false;
    std::unique_ptr<OSSL_PROVIDER, FreeWith<OSSL_PROVIDER_unload>> probe(
        OSSL_PROVIDER_try_load(probeCtx.get(), "fips", 1));
    return probe != nullptr;
}

bool enable()
{
    // FIPS mode is the FIPS provider loaded and the default properties
    // asking for it. Never set "fips=yes" without the provider, or every
    // later fetch would fail.
    if (isModeOn())
        return true;
    // A failed load in the process's own context would switch off the
    // default provider's automatic loading, so probe first and keep the
    // fallbacks when loading. The providers stay loaded for the process.
    if (!isSupported())
        return false;
    if (!OSSL_PROVIDER_try_load(nullptr, "fips", 1))
        return false;
    if (!OSSL_PROVIDER_load(nullptr, "base") || EVP_default_properties_enable_fips(nullptr, 1) != 1)
        return false;
    return EVP_default_properties_is_fips_enabled(nullptr) == 1;
}

bool isRequired()
{
    const char *value = std::getenv("ZIVRA_REQUIRE_FIPS");
    return value && *value && std::strcmp(value, "0") != 0;
}

bool isModeOn()
{
    return EVP_default_properties_is_fips_enabled(nullptr) == 1 && OSSL_PROVIDER_available(nullptr, "fips");
}

Mode ensureProcessMode()
{
    static const Mode mode = [] {
        // One probe decides both questions on a libcrypto without the provider.
        const bool supported = isSupported();
        if (supported && enable())
            return Mode::Fips;
        if (supported) {
            std::fputs("zivra: the OpenSSL FIPS provider is installed but could not be switched on; stopping\n",
                       stderr);
            std::abort();
        }
        if (isRequired()) {
            std::fputs("zivra: FIPS mode is required (ZIVRA_REQUIRE_FIPS) but this OpenSSL has no FIPS "
                       "provider; stopping\n",
                       stderr);
            std::abort();
        }
        return Mode::Default;
    }();
    return mode;
}

} // namespace ZivraMls::Crypto::Fips
