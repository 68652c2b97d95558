/*
 * Checks the encrypted transfer of a configuration to a phone as a series of QR frames.
 * QrPairingPayload::create wraps the INI text in JSON with its creation and expiry times, and
 * encryptPayload turns that into base64 frames under a PIN. A separate Python script plays the
 * receiver, so both sides must agree on the format. buildQrFrames is also tested alone with a
 * fixed salt, nonce and id, which makes each byte offset predictable.
 */
#include "mobile/qr_crypto.h"

#include <gtest/gtest.h>
#include "test_paths.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>

#include <nlohmann/json.hpp>

namespace cirrodesk::test {
namespace {

// The phone's side of the transfer: the Python script decodes the frames with
// the PIN (PBKDF2, AES-GCM, gzip) and prints the JSON text; a fault in the
// frames makes it fail.
QByteArray decodeOnPhone(const QStringList& frames, const QString& pin) {
    // The checks in this helper are EXPECT and not ASSERT, because ASSERT returns without a value
    // and cannot be used in a function that returns one.
    QProcess process;
    process.start(QStringLiteral(CIRRODESK_PYTHON),
                  {QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/mobile/qr_frames_decode.py"), pin});
    EXPECT_TRUE(process.waitForStarted());
    process.write(frames.join(QLatin1Char('\n')).toLatin1());
    // Gives the script the end of its input, so it does not wait for more frames.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray qrFrameBytes(const QString& frame) { return QByteArray::fromBase64(frame.toLatin1()); }

// Random text that gzip cannot shrink, so the ciphertext is long.
QString incompressibleText(int length) {
    QString s;
    s.reserve(length);
    // Draws from "!" (33) to "z" (122), so the text has no space or line break but does contain
    // quotes and backslashes, which JSON must escape.
    for (int i = 0; i < length; ++i) s.append(QChar(u'!' + QRandomGenerator::global()->bounded(90)));
    return s;
}

TEST(QrCryptoTest, PhoneDecodesSingleAndMultiFrameTransfers) {
    const QString pin = generatePin();
    const QString shortIni = QStringLiteral("[mem]\ntype = memory\ndescription = Ünïcødé 日本\n");
    struct Case {
        QString ini;
        bool multi;
    };
    // 90 equally likely characters carry about 6.5 bits each, so 6000 of them need at least some
    // 4,870 bytes compressed, well over the 1700 that fit in one chunk.
    for (const Case& c : {Case{shortIni, false}, Case{shortIni + incompressibleText(6000), true}}) {
        const auto payload = QrPairingPayload::create(c.ini);
        const QStringList frames = encryptPayload(payload, pin);
        EXPECT_EQ(frames.size() > 1, c.multi);
        const QByteArray json = decodeOnPhone(frames, pin);
        // The decoded bytes must match exactly; the parse that follows checks that the non-ASCII
        // INI text survives the JSON escaping as well.
        EXPECT_EQ(json, payload.toJsonText());
        const auto parsed = nlohmann::ordered_json::parse(json.toStdString());
        EXPECT_EQ(QString::fromStdString(parsed["ini"].get<std::string>()), c.ini);
    }
}

TEST(QrCryptoTest, WrongPinDoesNotDecode) {
    const QStringList frames = encryptPayload(QrPairingPayload::create(QStringLiteral("[a]\ntype = memory\n")),
                                              QStringLiteral("123456"));
    // Runs the script directly, since decodeOnPhone expects exit code 0 and here the script has to
    // fail. The PINs differ in the last digit only.
    QProcess process;
    process.start(QStringLiteral(CIRRODESK_PYTHON),
                  {QStringLiteral(CIRRODESK_TEST_SOURCE_DIR "/core/mobile/qr_frames_decode.py"), QStringLiteral("123457")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(frames.join(QLatin1Char('\n')).toLatin1());
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_NE(process.exitCode(), 0);
}

TEST(QrCryptoTest, PayloadJsonIsCompactOrderedAndExpiresFiveMinutesLater) {
    // One hour ahead of UTC, so 23:58:01.042 must be written as 22:58:01.042Z. Five minutes later
    // is 23:03:01.042Z, which also carries into the next hour.
    const QDateTime created(QDate(2026, 3, 1), QTime(23, 58, 1, 42), QTimeZone(3600));
    const auto payload = QrPairingPayload::create(QStringLiteral("[x]\ntype = \"mem\"\né\n"), created);
    EXPECT_EQ(payload.toJsonText(),
              QByteArray(R"({"v":1,"created_at":"2026-03-01T22:58:01.042Z","expires_at":"2026-03-01T23:03:01.042Z",)"
                         R"("ini":"[x]\ntype = \"mem\"\n)")
                  + QStringLiteral("é").toUtf8() + QByteArray(R"(\n"})"));
}

TEST(QrCryptoTest, FrameSizesFollowTheChunkLimit) {
    // Each field is filled with a letter of its own, so a field at the wrong offset cannot compare
    // equal.
    const QByteArray salt(16, 's');
    const QByteArray nonce(12, 'n');
    const QByteArray id(16, 'i');
    struct Case {
        qsizetype ciphertext;
        qsizetype frames;
        qsizetype lastFrameBytes;
    };
    // A single frame has a 29-byte header: type 1, salt 16, nonce 12. With several frames it is
    // 47: type 1, id 16, count 1, index 1, salt 16, nonce 12. So 1700 bytes give one frame of
    // 1729, while 1701 give two, the last holding 1 + 47 = 48.
    for (const Case& c : {Case{1, 1, 30}, Case{1700, 1, 1729}, Case{1701, 2, 48}, Case{255 * 1700, 255, 1747}}) {
        SCOPED_TRACE(c.ciphertext);
        QByteArray ct(c.ciphertext, Qt::Uninitialized);
        // The pattern repeats every 256 bytes and 1700 is no multiple of that, so neighbouring
        // chunks differ and swapping them would show in the joined text.
        for (qsizetype i = 0; i < ct.size(); ++i) ct[i] = static_cast<char>(i * 7);
        const QStringList frames = buildQrFrames(ct, salt, nonce, id);
        ASSERT_EQ(frames.size(), c.frames);
        EXPECT_EQ(qrFrameBytes(frames.last()).size(), c.lastFrameBytes);
        QByteArray joined;
        for (qsizetype i = 0; i < frames.size(); ++i) {
            const QByteArray f = qrFrameBytes(frames[i]);
            if (c.frames == 1) {
                EXPECT_EQ(f[0], 0x01);
                EXPECT_EQ(f.mid(1, 16), salt);
                EXPECT_EQ(f.mid(17, 12), nonce);
                joined += f.mid(29);
                continue;
            }
            EXPECT_EQ(f[0], 0x03);
            EXPECT_EQ(f.mid(1, 16), id);
            // Without the cast, a count of 255 would read as -1 where char is signed.
            EXPECT_EQ(static_cast<unsigned char>(f[17]), c.frames);
            EXPECT_EQ(static_cast<unsigned char>(f[18]), i);
            EXPECT_EQ(f.mid(19, 16), salt);
            EXPECT_EQ(f.mid(35, 12), nonce);
            if (i + 1 < frames.size()) {
                EXPECT_EQ(f.size(), 47 + 1700);
            }
            joined += f.mid(47);
        }
        EXPECT_EQ(joined, ct);
    }
    try {
        // One byte more would need a 256th frame, which the one-byte count cannot express.
        buildQrFrames(QByteArray(255 * 1700 + 1, 'x'), salt, nonce, id);
        FAIL() << "a ciphertext past 255 frames was accepted";
    } catch (const QrFormatError& e) {
        EXPECT_STREQ(e.what(), "Payload too large for multi-QR (>255 chunks)");
    }
}

TEST(QrCryptoTest, EachTransferHasFreshSaltNonceAndTransferId) {
    // Long enough for several frames: 4000 characters need at least about 3,240 bytes even when
    // compressed. The offsets below are those of the multi-frame header.
    const auto payload = QrPairingPayload::create(incompressibleText(4000));
    const QString pin = QStringLiteral("000042");
    const QStringList a = encryptPayload(payload, pin);
    const QStringList b = encryptPayload(payload, pin);
    ASSERT_GE(a.size(), 2);
    ASSERT_EQ(a.size(), b.size());
    // Frames of one transfer share the id, which is how they can be told from those of another.
    for (const QString& f : a) EXPECT_EQ(qrFrameBytes(f).mid(1, 16), qrFrameBytes(a[0]).mid(1, 16));
    const QByteArray fa = qrFrameBytes(a[0]);
    const QByteArray fb = qrFrameBytes(b[0]);
    EXPECT_NE(fa.mid(1, 16), fb.mid(1, 16));   // transfer id
    EXPECT_NE(fa.mid(19, 16), fb.mid(19, 16)); // salt
    EXPECT_NE(fa.mid(35, 12), fb.mid(35, 12)); // nonce
}

TEST(QrCryptoTest, PinIsAlwaysSixDigits) {
    QSet<QString> seen;
    bool sawLeadingZero = false;
    for (int i = 0; i < 2000; ++i) {
        const QString pin = generatePin();
        ASSERT_EQ(pin.size(), 6) << pin.toStdString();
        for (QChar ch : pin) ASSERT_TRUE(ch.isDigit()) << pin.toStdString();
        sawLeadingZero = sawLeadingZero || pin.startsWith(QLatin1Char('0'));
        seen.insert(pin);
    }
    // About 10% of draws fall below 100,000; 2000 draws without one would mean
    // the padding or the draw is wrong.
    EXPECT_TRUE(sawLeadingZero);
    // Among a million PINs, 2000 draws should repeat only about twice, so 1900 leaves ample room
    // for chance.
    EXPECT_GT(seen.size(), 1900);
}

} // namespace
} // namespace cirrodesk::test
