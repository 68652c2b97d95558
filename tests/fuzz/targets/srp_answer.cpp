// The sign-in service's SRP challenge: its salt and public value B (the
// input's first 16 bytes are the salt, the rest B) turned into the proofs,
// and the password key derived with the answer's protocol.
#include "fuzz_support.h"

#include "photo_library/apple_srp_client.h"

using namespace cirrodesk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::inputBytes(data, size);
    const QByteArray salt = input.left(16);
    const QByteArray serverPublic = input.mid(16);
    static AppleSrpClient* client = [] {
        auto* created = new AppleSrpClient();
        created->generatePublicKeyFrom(QByteArray(256, '\x5a'));
        return created;
    }();
    // A small iteration count: the derivation's cost grows with it by design.
    const QByteArray key = AppleSrpClient::derivePassword(2, QStringLiteral("pässword"),
                                                          (size % 2) ? QStringLiteral("s2k_fo") : QStringLiteral("s2k"), salt);
    (void)client->processChallenge(key, salt, serverPublic, QStringLiteral("user@example.com"));
    (void)AppleSrpClient::minimalBytes(serverPublic);
    (void)AppleSrpClient::pad(serverPublic.left(255));
    return 0;
}
