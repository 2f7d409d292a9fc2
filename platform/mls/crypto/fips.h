// The process's OpenSSL mode: FIPS (the "fips" provider loaded and the
// default properties asking for it) or the default provider. OpenSSL 3 has
// no FIPS_mode_set; these functions do what it did, without ever leaving
// the process with "fips=yes" and no provider to serve it.
//
// Called by the SDK's crypto engine (openssl_*_fips_* functions) and by
// OpensslCryptoProvider, so both run in the same mode.
#pragma once

namespace ZivraMls::Crypto::Fips {

enum class Mode { Fips, Default };

// Whether this libcrypto has a loadable FIPS provider. Probed in a private
// library context, so asking changes nothing the process has loaded.
bool isSupported();

// Switches the process to FIPS mode; true when it is on afterwards (also
// when it already was). False, with the process unchanged, when there is
// no FIPS provider.
bool enable();

// True when the environment variable ZIVRA_REQUIRE_FIPS is set to anything
// but "" or "0".
bool isRequired();

// True when the process's default properties ask for FIPS and the provider
// is loaded.
bool isModeOn();

// Settles the mode once per process and returns it: FIPS whenever the
// provider exists, the default provider otherwise. Aborts, after a message
// on stderr, when FIPS is required but absent, or when the provider exists
// but cannot be switched on. Later calls return the first answer.
Mode ensureProcessMode();

} // namespace ZivraMls::Crypto::Fips
