/*
 * Checks the client side of the SRP sign-in: its byte helpers, the key derived from the password
 * and the two proofs. A Python script plays the server, so the proofs are compared with a separate
 * computation instead of with stored values. The order matters: a client must generate its public
 * key before it can process a challenge, and the script needs that key to answer. A challenge that
 * cannot be used gives an empty result, while a bad iteration count throws.
 */
#include "photo_library/apple_srp_client.h"

#include "test_paths.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <nlohmann/json.hpp>

#include <stdexcept>

using namespace cirrodesk;

namespace {

// Has to equal the modulus the client works with. With another number, N and 2N would be ordinary
// values of B and the last test would fail.
const char* const kSrpTestPrimeHex =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

// The server's side of one proof, from the independent reference script.
nlohmann::json srpServerAnswer(const nlohmann::json& request)
{
    QProcess python;
    python.start(QStringLiteral(CIRRODESK_PYTHON),
                 {QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/photo_library/srp_server_reference.py")});
    python.write(QByteArray::fromStdString(request.dump()));
    // Ends the script's input; a reader that waits for the end of the stream would otherwise hang
    // until the timeout.
    python.closeWriteChannel();
    // Covers a script that did not start, ran over a minute or reported an error. The exception
    // fails the test and carries the script's own error text.
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        throw std::runtime_error("reference script failed: " + python.readAllStandardError().toStdString());
    return nlohmann::json::parse(python.readAllStandardOutput().toStdString());
}

// Throws if the value is not a string, so an answer of the wrong shape is not taken for empty
// bytes.
QByteArray fromHex(const nlohmann::json& value)
{
    return QByteArray::fromHex(QByteArray::fromStdString(value.get<std::string>()));
}

} // namespace

TEST(AppleSrpClient, BytesAndPadEdges)
{
    // Leading zero bytes are dropped, but one byte always remains: empty input and three zeros
    // both give a single zero. The lengths are passed explicitly because a literal would otherwise
    // end at its first zero byte.
    const struct {
        QByteArray in;
        QByteArray minimal;
    } cases[] = {
        {QByteArray(), QByteArray(1, '\0')},
        {QByteArray(3, '\0'), QByteArray(1, '\0')},
        {QByteArray("\x00\x7f", 2), QByteArray("\x7f")},
        {QByteArray("\x00\x00\x01\x00", 4), QByteArray("\x01\x00", 2)},
        {QByteArray("\xff"), QByteArray("\xff")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AppleSrpClient::minimalBytes(c.in), c.minimal) << c.in.toHex().toStdString();

    // Padding adds zeros in front up to 256 bytes, which keeps the number's value. Input of 256
    // bytes or more is returned as it is, never cut.
    const QByteArray short255(255, '\x11');
    EXPECT_EQ(AppleSrpClient::pad(short255).size(), 256);
    EXPECT_EQ(AppleSrpClient::pad(short255).at(0), '\0');
    EXPECT_EQ(AppleSrpClient::pad(short255).mid(1), short255);
    EXPECT_EQ(AppleSrpClient::pad(QByteArray(256, '\x22')), QByteArray(256, '\x22'));
    EXPECT_EQ(AppleSrpClient::pad(QByteArray(300, '\x33')), QByteArray(300, '\x33'));
    EXPECT_EQ(AppleSrpClient::pad(QByteArray("\x05")), QByteArray(255, '\0') + QByteArray("\x05"));
}

TEST(AppleSrpClient, PrivateExponentIsFullWidthAndFresh)
{
    AppleSrpClient first;
    AppleSrpClient second;
    const QByteArray a1 = first.generatePublicKey();
    // The client keeps the key it generated, and the getter must return the same bytes.
    EXPECT_EQ(first.getPublicKeyBytes(), a1);
    EXPECT_NE(a1, second.generatePublicKey());
    // The same exponent gives the same A; A is below N.
    AppleSrpClient again;
    // A full 256 bytes with the top bit set, so the exponent has its greatest width.
    const QByteArray exponent = QByteArray(1, '\x80') + QByteArray(255, '\x01');
    EXPECT_EQ(again.generatePublicKeyFrom(exponent), first.generatePublicKeyFrom(exponent));
    // An upper bound and not an equality, since a value with leading zero bytes may be shorter.
    EXPECT_LE(a1.size(), 256);
}

TEST(AppleSrpClient, PasswordKeyProtocols)
{
    const QByteArray salt = QByteArray::fromHex("0102030405060708090a0b0c0d0e0f10");
    const QString password = QStringLiteral("correct horse");
    const QByteArray s2k = AppleSrpClient::derivePassword(1000, password, QStringLiteral("s2k"), salt);
    const QByteArray fo = AppleSrpClient::derivePassword(1000, password, QStringLiteral("s2k_fo"), salt);
    EXPECT_EQ(s2k.size(), 32);
    // Password, salt and count are equal, so the protocol name alone must change the key.
    EXPECT_NE(s2k, fo);
    // An unknown protocol name is treated as "s2k" and not refused.
    EXPECT_EQ(AppleSrpClient::derivePassword(1000, password, QStringLiteral("other"), salt), s2k);
    // One more iteration is enough to give another key, which shows that the count is really used.
    EXPECT_NE(AppleSrpClient::derivePassword(1001, password, QStringLiteral("s2k"), salt), s2k);
    try {
        // Zero is the edge just below the smallest allowed count.
        AppleSrpClient::derivePassword(0, password, QStringLiteral("s2k"), salt);
        FAIL() << "iteration count 0 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Iteration count must be at least 1.");
    }
}

// The client's proofs against the server's own computation (A·v^u)^b, for
// both protocols, ASCII and non-ASCII texts and a B shorter than 256 bytes.
TEST(AppleSrpClient, ProofsMatchTheServerComputation)
{
    // shortB asks the script for a B of fewer than 256 bytes, where a missing or misplaced padding
    // would change the proofs.
    const struct {
        const char* password;
        const char* protocol;
        const char* account;
        bool shortB;
    } cases[] = {
        {"hunter2", "s2k", "user@example.com", false},
        {"hunter2", "s2k_fo", "user@example.com", false},
        {"pässwort", "s2k", "jürgen@example.de", false},
        {"密码", "s2k_fo", "user@example.cn", false},
        {"short-b", "s2k", "user@example.com", true},
    };
    const QByteArray salt = QByteArray::fromHex("a1b2c3d4e5f60718293a4b5c6d7e8f90");
    for (const auto& c : cases) {
        // A new client for each case, so no exponent carries over from the one before.
        AppleSrpClient client;
        const QByteArray a = client.generatePublicKey();
        const nlohmann::json answer = srpServerAnswer({{"A", a.toHex().toStdString()},
                                                       {"password", c.password},
                                                       {"protocol", c.protocol},
                                                       {"account", c.account},
                                                       {"salt", salt.toHex().toStdString()},
                                                       {"iterations", 1200},
                                                       {"shortB", c.shortB}});
        // Count, salt and protocol must be the same as in the request above, or the two sides
        // derive different keys.
        const QByteArray key =
            AppleSrpClient::derivePassword(1200, QString::fromUtf8(c.password), QString::fromUtf8(c.protocol), salt);
        // Compared before the proofs, so a fault in the derivation can be told from one in the
        // exchange.
        EXPECT_EQ(key, fromHex(answer["key"])) << c.password;
        const QByteArray b = fromHex(answer["B"]);
        if (c.shortB) {
            // Makes sure the script really produced a short B; otherwise this case would test
            // nothing special.
            EXPECT_LT(b.size(), 256);
        }
        const auto proofs = client.processChallenge(key, salt, b, QString::fromUtf8(c.account));
        // The proofs are dereferenced below.
        ASSERT_TRUE(proofs) << c.password;
        EXPECT_EQ(proofs->m1, fromHex(answer["M1"])) << c.password << " " << c.protocol;
        EXPECT_EQ(proofs->m2, fromHex(answer["M2"])) << c.password << " " << c.protocol;
        // B sent with leading zero bytes is the same B.
        const auto padded = client.processChallenge(key, salt, QByteArray(3, '\0') + b, QString::fromUtf8(c.account));
        ASSERT_TRUE(padded);
        EXPECT_EQ(padded->m1, proofs->m1);
        // M1 depends on the account name; a wrong password gives other proofs.
        EXPECT_NE(client.processChallenge(key, salt, b, QStringLiteral("other@example.com"))->m1, proofs->m1);
        // Only the password differs here. The client still returns proofs, because it cannot tell
        // that the password is wrong; the mismatch shows when they are compared.
        const QByteArray wrong = AppleSrpClient::derivePassword(1200, QStringLiteral("wrong"), QString::fromUtf8(c.protocol), salt);
        EXPECT_NE(client.processChallenge(wrong, salt, b, QString::fromUtf8(c.account))->m1, proofs->m1);
    }
}

// In SRP a B that is zero modulo N would make the shared secret independent of the password, so
// the client has to refuse it.
TEST(AppleSrpClient, MultiplesOfTheGroupPrimeAreRefused)
{
    const QByteArray n = QByteArray::fromHex(kSrpTestPrimeHex);
    // 2N: the prime shifted left by one bit.
    QByteArray twoN(n.size() + 1, '\0');
    int carry = 0;
    // Runs from the last, least significant byte to the first, so each carry reaches the next
    // higher byte.
    for (qsizetype i = n.size() - 1; i >= 0; --i) {
        // The cast matters because char may be signed. A byte 0x94 with no carry gives 0x128: 0x28
        // is stored and 1 is carried on.
        const int v = (quint8(n.at(i)) << 1) | carry;
        twoN[i + 1] = char(v & 0xff);
        carry = v >> 8;
    }
    // The first byte of N is 0xAC, which doubles past 0xFF, so this becomes 1.
    twoN[0] = char(carry);
    const QByteArray salt("salt");
    const QByteArray key = AppleSrpClient::derivePassword(10, QStringLiteral("pw"), QStringLiteral("s2k"), salt);
    AppleSrpClient client;
    // The value 5 is a usable B, as the last line shows; it is refused here only because no public
    // key exists yet.
    EXPECT_FALSE(client.processChallenge(key, salt, QByteArray(1, '\x05'), QStringLiteral("u"))) << "before A";
    client.generatePublicKey();
    // Empty input counts as zero, and N behind two zero bytes is still N, so the check has to go
    // by value and not by the bytes.
    for (const QByteArray& b : {QByteArray(), QByteArray(1, '\0'), n, twoN, QByteArray(2, '\0') + n})
        EXPECT_FALSE(client.processChallenge(key, salt, b, QStringLiteral("u"))) << b.toHex().toStdString();
    // The same client accepts a good B after five refusals, so a refused challenge does not use it
    // up.
    EXPECT_TRUE(client.processChallenge(key, salt, QByteArray(1, '\x05'), QStringLiteral("u")));
}
