/*
 * Computes the client's half of an SRP-6a exchange with OpenSSL big numbers. generatePublicKey
 * must come first: it stores the private exponent a and the public A, which processChallenge later
 * combines with the server's B, the salt and the key from derivePassword. Byte lengths matter as
 * much as values, since some hashes take numbers in minimal form and others padded to 256 bytes,
 * and a different choice gives different proofs. OpenSSL failures surface as exceptions, a refused
 * challenge as an empty optional.
 */
#include "photo_library/apple_srp_client.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace cirrodesk {

namespace {

// The 2048-bit group of RFC 5054, Appendix A.
const char* const kSrpGroupPrimeHex =
    "AC6BDB41324A9A9BF166DE5E1389582FAF72B6651987EE07FC3192943DB56050A37329CBB4A099ED8193E0757767A13DD52312AB4B03310D"
    "CD7F48A9DA04FD50E8083969EDB767B0CF6095179A163AB3661A05FBD5FAAAE82918A9962F0B93B855F97993EC975EEAA80D740ADBF4FF74"
    "7359D041D5C33EA71D281E446B14773BCA97B43A23FB801676BD207A436C6481F1D2B9078717461A5B9D32E688F87748544523B524B0D57D"
    "5EA77A2775D2ECFA032CFBDBF52FB3786160279004E57AE6AF874E7303CE53299CCC041C7BC308D82A5698F3A8D0C38271AE35F8E9DBFBB6"
    "94B5C803D89F7AE435DE236D525F54759B65E372FCD68EF20FA7111F9E4AFF73";

struct SrpBnDeleter {
    // BN_clear_free overwrites the number before releasing it, which matters for a, x and S; plain
    // BN_free would leave their digits in freed memory.
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct SrpCtxDeleter {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using SrpBn = std::unique_ptr<BIGNUM, SrpBnDeleter>;
using SrpCtx = std::unique_ptr<BN_CTX, SrpCtxDeleter>;

SrpBn srpNewBn()
{
    BIGNUM* n = BN_new();
    if (!n)
        throw std::bad_alloc();
    return SrpBn(n);
}

void srpCheck(int ok)
{
    if (ok != 1)
        throw std::runtime_error("The password proof could not be computed.");
}

const BIGNUM* srpPrime()
{
    // Initialised once, on first use and thread-safely; if the lambda throws, the next call tries
    // again.
    static const SrpBn prime = [] {
        BIGNUM* n = nullptr;
        if (BN_hex2bn(&n, kSrpGroupPrimeHex) == 0)
            throw std::runtime_error("The SRP group could not be read.");
        return SrpBn(n);
    }();
    return prime.get();
}

const BIGNUM* srpGenerator()
{
    static const SrpBn generator = [] {
        SrpBn g = srpNewBn();
        srpCheck(BN_set_word(g.get(), 2));
        return g;
    }();
    return generator.get();
}

SrpBn srpFromBytes(const QByteArray& bytes)
{
    BIGNUM* n = BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.constData()), int(bytes.size()), nullptr);
    if (!n)
        throw std::bad_alloc();
    return SrpBn(n);
}

// bytes(x): the minimal big-endian form, zero as one zero byte.
QByteArray srpToBytes(const BIGNUM* n)
{
    // BN_num_bytes gives 0 for the number zero, which would otherwise be hashed as an empty
    // string.
    const int size = BN_num_bytes(n);
    if (size == 0)
        return QByteArray(1, '\0');
    QByteArray out(size, Qt::Uninitialized);
    BN_bn2bin(n, reinterpret_cast<unsigned char*>(out.data()));
    return out;
}

QByteArray srpHash(const QByteArray& data)
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256(reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size()),
           reinterpret_cast<unsigned char*>(digest.data()));
    return digest;
}

} // namespace

// Both are null until a key is generated and are then set together; processChallenge tests a alone
// and relies on bigA being there too.
struct AppleSrpClient::Numbers {
    SrpBn a;
    SrpBn bigA;
};

AppleSrpClient::AppleSrpClient() : _numbers(std::make_unique<Numbers>()) {}
// Defined here because the unique_ptr needs the complete Numbers type to destroy it, and the
// header only declares it.
AppleSrpClient::~AppleSrpClient() = default;

QByteArray AppleSrpClient::minimalBytes(const QByteArray& bigEndian)
{
    qsizetype first = 0;
    while (first < bigEndian.size() && bigEndian.at(first) == '\0')
        ++first;
    return first == bigEndian.size() ? QByteArray(1, '\0') : bigEndian.mid(first);
}

QByteArray AppleSrpClient::pad(const QByteArray& bytes)
{
    constexpr qsizetype width = 256;
    return bytes.size() >= width ? bytes : QByteArray(width - bytes.size(), '\0') + bytes;
}

QByteArray AppleSrpClient::generatePublicKey()
{
    QByteArray exponent(256, Qt::Uninitialized);
    srpCheck(RAND_bytes(reinterpret_cast<unsigned char*>(exponent.data()), int(exponent.size())));
    // Setting the top bit makes the exponent a full 2048 bits long: a first byte of 0x1F becomes
    // 0x9F.
    exponent[0] = char(quint8(exponent.at(0)) | 0x80);
    QByteArray publicKey = generatePublicKeyFrom(exponent);
    exponent.fill('\0');
    return publicKey;
}

QByteArray AppleSrpClient::generatePublicKeyFrom(const QByteArray& privateExponent)
{
    SrpCtx ctx(BN_CTX_new());
    if (!ctx)
        throw std::bad_alloc();
    SrpBn a = srpFromBytes(privateExponent);
    SrpBn bigA = srpNewBn();
    srpCheck(BN_mod_exp(bigA.get(), srpGenerator(), a.get(), srpPrime(), ctx.get()));
    // Stored only once the exponentiation has succeeded, so an exception leaves the earlier pair
    // intact and a always belongs to bigA.
    _numbers->a = std::move(a);
    _numbers->bigA = std::move(bigA);
    return srpToBytes(_numbers->bigA.get());
}

QByteArray AppleSrpClient::getPublicKeyBytes() const
{
    return _numbers->bigA ? srpToBytes(_numbers->bigA.get()) : QByteArray();
}

QByteArray AppleSrpClient::derivePassword(int iterations, const QString& password, const QString& protocol,
                                          const QByteArray& salt)
{
    if (iterations < 1)
        throw std::invalid_argument("Iteration count must be at least 1.");
    QByteArray secret = srpHash(password.toUtf8());
    // The PBKDF2 input doubles from 32 raw bytes to 64 ASCII digits, so the two protocols give
    // different keys for the same password.
    if (protocol == QLatin1String("s2k_fo"))
        secret = secret.toHex();
    QByteArray key(32, Qt::Uninitialized);
    const int ok = PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                                     reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), int(key.size()),
                                     reinterpret_cast<unsigned char*>(key.data()));
    // Wiped before the result is checked, because srpCheck throws on failure and would skip it.
    secret.fill('\0');
    srpCheck(ok);
    return key;
}

std::optional<AppleSrpProofs> AppleSrpClient::processChallenge(const QByteArray& passwordKey, const QByteArray& salt,
                                                               const QByteArray& serverPublic,
                                                               const QString& accountName)
{
    if (!_numbers->a)
        return std::nullopt;
    const BIGNUM* n = srpPrime();
    const BIGNUM* g = srpGenerator();
    SrpCtx ctx(BN_CTX_new());
    if (!ctx)
        throw std::bad_alloc();

    const SrpBn b = srpFromBytes(serverPublic);
    SrpBn scratch = srpNewBn();
    srpCheck(BN_nnmod(scratch.get(), b.get(), n, ctx.get()));
    // With B a multiple of N, the base below would no longer depend on the server's secret.
    // Reducing first also catches B = N or 2N, not just zero.
    if (BN_is_zero(scratch.get()))
        return std::nullopt;

    const QByteArray aBytes = srpToBytes(_numbers->bigA.get());
    const QByteArray bBytes = srpToBytes(b.get());
    // u hashes both keys at 256 bytes, while M1 below takes them in minimal form. If B starts with
    // one zero byte, bBytes has 255 bytes: pad restores the zero here, and M1 uses the 255.
    const SrpBn u = srpFromBytes(srpHash(pad(aBytes) + pad(bBytes)));
    if (BN_is_zero(u.get()))
        return std::nullopt;

    // The text before the colon, where SRP usually puts the user name, is empty; the account name
    // enters through M1 alone.
    const SrpBn x = srpFromBytes(srpHash(salt + srpHash(QByteArray(1, ':') + passwordKey)));
    const QByteArray nBytes = srpToBytes(n);
    const SrpBn k = srpFromBytes(srpHash(nBytes + pad(srpToBytes(g))));

    // base = (B - k * g^x) mod N; S = base^(a + u * x) mod N.
    SrpBn gx = srpNewBn();
    srpCheck(BN_mod_exp(gx.get(), g, x.get(), n, ctx.get()));
    SrpBn kgx = srpNewBn();
    srpCheck(BN_mod_mul(kgx.get(), k.get(), gx.get(), n, ctx.get()));
    SrpBn base = srpNewBn();
    // The modular subtraction brings a negative difference back into 0 to N - 1, so B may be
    // smaller than k * g^x.
    srpCheck(BN_mod_sub(base.get(), b.get(), kgx.get(), n, ctx.get()));
    SrpBn exponent = srpNewBn();
    srpCheck(BN_mul(exponent.get(), u.get(), x.get(), ctx.get()));
    // The exponent stays unreduced: taking it mod N would change S, since exponents do not repeat
    // with period N.
    srpCheck(BN_add(exponent.get(), exponent.get(), _numbers->a.get()));
    SrpBn s = srpNewBn();
    srpCheck(BN_mod_exp(s.get(), base.get(), exponent.get(), n, ctx.get()));

    const QByteArray key = srpHash(srpToBytes(s.get()));
    const QByteArray hashN = srpHash(nBytes);
    // g is the single byte 2, so 255 zero bytes plus that byte give it the same 256-byte width as
    // N.
    const QByteArray hashG = srpHash(QByteArray(nBytes.size() - 1, '\0') + srpToBytes(g));
    QByteArray nXorG(hashN.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < hashN.size(); ++i)
        nXorG[i] = char(hashN.at(i) ^ hashG.at(i));

    AppleSrpProofs proofs;
    proofs.m1 = srpHash(nXorG + srpHash(accountName.toUtf8()) + salt + aBytes + bBytes + key);
    // M2 covers M1, so the two have to be computed in this order.
    proofs.m2 = srpHash(aBytes + proofs.m1 + key);
    return proofs;
}

} // namespace cirrodesk
