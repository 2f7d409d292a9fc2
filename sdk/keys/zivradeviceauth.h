#pragma once

#include <QByteArray>

#include <memory>

// The key agreement between this device and a peer device (X25519), and the
// authenticated encryption of data for that peer.
class ZivraDeviceAuth
{
public:
    enum Status {
        StatusOk = 0,
        StatusReady = 1,
        StatusNoPeerKey = 3,
        StatusNoOwnKey = 4,
        StatusCipherSetupFailed = 11,
        StatusCipherFailed = 12,
    };

    struct Payload
    {
        // Serialized cipher result: nonce, ciphertext, tag.
        QByteArray cipher;
        // This device's public key (raw X25519, 32 bytes).
        QByteArray publicKey;
    };

    ZivraDeviceAuth();
    ~ZivraDeviceAuth();

    ZivraDeviceAuth(const ZivraDeviceAuth &) = delete;
    ZivraDeviceAuth &operator=(const ZivraDeviceAuth &) = delete;

    // A fresh own key pair; false (status 4) when it cannot be made.
    bool generateKey();
    // The peer's raw public key; false (status 3) when it is not a valid key.
    bool importPeerKey(const QByteArray &peerPublicKey);
    QByteArray publicKey() const;

    // Encrypts `data` for the imported peer. Works only while the status is
    // below 2; otherwise returns the previous payload unchanged.
    const Payload &encodeBuffer(const QByteArray &data);
    // Opens a cipher result that `senderPublicKey` encrypted for this device;
    // empty when it does not authenticate.
    QByteArray decodeBuffer(const QByteArray &cipher, const QByteArray &senderPublicKey) const;

    int status() const { return m_status; }
    void setStatus(int status) { m_status = status; }
    const Payload &payload() const { return m_payload; }

private:
    struct Keys;
    QByteArray sharedKey(const QByteArray &peerPublicKey) const;

    std::unique_ptr<Keys> m_keys;
    int m_status = StatusOk;
    Payload m_payload;
};
