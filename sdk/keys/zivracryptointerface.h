#pragma once

#include <QByteArray>
#include <QString>

// Keys of one signed-in session's local storage. The key bytes are wiped
// when replaced and when the context is destroyed.
class ZivraCryptoInterfaceContext
{
public:
    static constexpr int LocalKeySize = 32;

    ZivraCryptoInterfaceContext();
    // Takes a copy of a 32-byte key; any other size leaves the context keyless.
    explicit ZivraCryptoInterfaceContext(const QByteArray &localStorageKey);
    ~ZivraCryptoInterfaceContext();

    ZivraCryptoInterfaceContext(const ZivraCryptoInterfaceContext &) = delete;
    ZivraCryptoInterfaceContext &operator=(const ZivraCryptoInterfaceContext &) = delete;

    bool setLocalStorageKey(const QByteArray &key);
    // A fresh random key; false when the random source fails.
    bool generateLocalStorageKey();
    bool hasLocalStorageKey() const { return m_localKey.size() == LocalKeySize; }
    const QByteArray &localStorageKey() const { return m_localKey; }

private:
    void wipe();

    QByteArray m_localKey;
};

// SHA-2 function of a hash: 0 SHA-256, 1 SHA-512.
enum ZivraHashMode : int {
    ZivraHashSHA256 = 0,
    ZivraHashSHA512 = 1,
};

// Authenticated encryption of local data (AES-256-GCM). The serialized
// cipher result is: 12-byte nonce, ciphertext, 16-byte tag.
class ZivraCryptoInterface
{
public:
    // Why a decode gave nothing.
    enum DecodeFailure : int {
        DecodeNone = 0,
        DecodeNoInput = 1,
        DecodeKeyMalformed = 2,
        DecodeKeyCipherMismatch = 3,
        DecodeDataMalformed = 4,
        DecodeAuthFailed = 5,
    };
    static QString decodeFailureName(DecodeFailure failure);

    // Hashes. rounds > 1 feeds data || salt that many times into one digest
    // (not a chain). Empty on rounds < 1. Modes other than 1 are SHA-256.
    static QByteArray getDataHashMode(const QByteArray &data, int rounds, const QByteArray &salt, ZivraHashMode mode);
    // Lower-case hex of SHA-256 over the UTF-8 text repeated 11759 times.
    static QString getServerHash(const QString &text);

    // A fresh serialized AES-256-GCM key: cipher id 0 and 32 key bytes.
    static QByteArray randomGCMKey();
    // Serialized cipher result (cipher id, 12-byte IV, 16-byte tag, cipher
    // text) under a serialized GCM key; empty on any failure or empty input.
    static QByteArray encodePlainTextGCM(const QByteArray &plain, const QByteArray &key);
    static QByteArray decodeCipherTextGCM(const QByteArray &cipherText, const QByteArray &key,
                                          DecodeFailure *failure = nullptr);
    // Legacy form: 16-byte IV followed by AES-256-CFB1 cipher text, under
    // the first 32 key bytes. Empty for fewer than 17 bytes or a short key.
    static QByteArray decodeCipherTextAES(const QByteArray &cipherText, const QByteArray &key);

    static constexpr int NonceSize = 12;
    static constexpr int TagSize = 16;

    // Empty when the text is empty, the context is null or keyless, or
    // the encryption fails.
    static QByteArray encryptLocalString(ZivraCryptoInterfaceContext *ctx, const QString &text);
    // Empty when the data is malformed, tampered with or under another key.
    static QString decryptLocalString(const QByteArray &data, ZivraCryptoInterfaceContext *ctx);

    // The same construction on raw bytes under a raw 32-byte key.
    static QByteArray encryptBytes(const QByteArray &key, const QByteArray &plain);
    // Sets *ok (when given) to whether the data authenticated.
    static QByteArray decryptBytes(const QByteArray &key, const QByteArray &data, bool *ok = nullptr);
};
