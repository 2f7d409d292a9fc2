#include "mls/crypto/ec_backend.h"

#include "mls/crypto/fips.h"
#include "mls/crypto/nettle_p384_backend.h"
#include "mls/crypto/openssl_ec_backend.h"

#include <cstdlib>
#include <string_view>

namespace ZivraMls::Crypto {

namespace {

struct P384Choice
{
    std::shared_ptr<const EcBackend> backend;
    std::string description;
};

P384Choice choose()
{
    const std::shared_ptr<const EcBackend> openssl = OpenSslEcBackend::get(EcCurve::P384);
    const std::shared_ptr<const EcBackend> nettle = NettleP384Backend::get();
    const char *raw = std::getenv("ZIVRA_P384_BACKEND");
    const std::string_view asked = raw ? raw : "";
    if (Fips::ensureProcessMode() == Fips::Mode::Fips) {
        if (asked == "nettle")
            return { openssl, "openssl (FIPS mode: ZIVRA_P384_BACKEND=nettle refused)" };
        return { openssl, "openssl (FIPS mode)" };
    }
    if (asked == "openssl")
        return { openssl, "openssl (ZIVRA_P384_BACKEND=openssl)" };
    if (!nettle)
        return { openssl, "openssl (Nettle's P-384 unusable here)" };
    if (!asked.empty() && asked != "nettle")
        return { nettle, "nettle (unknown ZIVRA_P384_BACKEND value ignored)" };
    return { nettle, "nettle" };
}

const P384Choice &p384Choice()
{
    static const P384Choice choice = choose();
    return choice;
}

} // namespace

size_t EcBackend::scalarSize() const
{
    switch (m_curve) {
    case EcCurve::P256:
        return 32;
    case EcCurve::P384:
        return 48;
    case EcCurve::P521:
        return 66;
    }
    return 0;
}

std::shared_ptr<const EcBackend> EcBackend::openssl(EcCurve curve)
{
    return OpenSslEcBackend::get(curve);
}

std::shared_ptr<const EcBackend> EcBackend::nettle(EcCurve curve)
{
    return curve == EcCurve::P384 ? NettleP384Backend::get() : nullptr;
}

std::shared_ptr<const EcBackend> EcBackend::forProcess(EcCurve curve)
{
    return curve == EcCurve::P384 ? p384Choice().backend : OpenSslEcBackend::get(curve);
}

const char *p384BackendName()
{
    const auto &backend = p384Choice().backend;
    return backend ? backend->name() : "none";
}

const std::string &p384BackendDescription()
{
    return p384Choice().description;
}

} // namespace ZivraMls::Crypto
