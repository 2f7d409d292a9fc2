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

// Authenticated encryption of local data (AES-256-GCM). The serialized
// cipher result is: 12-byte nonce, ciphertext, 16-byte tag.
class ZivraCryptoInterface
{
public:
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
