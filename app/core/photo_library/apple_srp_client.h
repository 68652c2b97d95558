#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace cirrodesk {

// The two proofs of the sign-in completion, 32 bytes each.
struct AppleSrpProofs {
    QByteArray m1;
    QByteArray m2;
};

// The client side of the SRP-6a password proof of Apple's web sign-in (the
// 2048-bit group of RFC 5054, SHA-256). One instance per sign-in attempt: it
// draws the private exponent, hands out A and turns the server's challenge
// into the proofs M1 and M2. No input or output; nothing is kept beyond the
// attempt, and no value of it is ever logged.
//
// Texts (the Apple ID and the password) enter as UTF-8, so a password with
// characters outside ASCII signs in with the bytes the server holds.
class AppleSrpClient {
public:
    AppleSrpClient();
    ~AppleSrpClient();
    AppleSrpClient(const AppleSrpClient&) = delete;
    AppleSrpClient& operator=(const AppleSrpClient&) = delete;

    // Draws a new private exponent (256 random bytes, top bit set) and returns
    // bytes(A), A = g^a mod N.
    QByteArray generatePublicKey();
    // The same with the given exponent bytes (big-endian), for reproducible
    // checks against an independent computation.
    QByteArray generatePublicKeyFrom(const QByteArray& privateExponent);
    // bytes(A); empty before generatePublicKey.
    QByteArray getPublicKeyBytes() const;

    // The 32-byte password key: PBKDF2-HMAC-SHA256 over SHA-256 of the
    // password ("s2k_fo" uses the hash's 64 lowercase hexadecimal digits, any
    // other protocol the 32 raw bytes). Throws std::invalid_argument
    // ("Iteration count must be at least 1.") for an iteration count below 1.
    static QByteArray derivePassword(int iterations, const QString& password, const QString& protocol,
                                     const QByteArray& salt);

    // M1 and M2 for the server's B (big-endian bytes, leading zeros allowed)
    // and the account name as sent in the initiation. Nothing for a refused
    // challenge (B a multiple of N, or u = 0) or before generatePublicKey.
    std::optional<AppleSrpProofs> processChallenge(const QByteArray& passwordKey, const QByteArray& salt,
                                                   const QByteArray& serverPublic, const QString& accountName);

    // bytes(x) of a big-endian byte string: without leading zero bytes, zero
    // as the one byte 0x00.
    static QByteArray minimalBytes(const QByteArray& bigEndian);
    // A string shorter than 256 bytes left-padded with zero bytes to 256.
    static QByteArray pad(const QByteArray& bytes);

private:
    struct Numbers;
    std::unique_ptr<Numbers> _numbers;
};

} // namespace cirrodesk
