#include "base/random_secret.h"

#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace cirrodesk;

namespace {

TEST(RandomSecret, LengthsAlphabetsAndNoRepeats)
{
    EXPECT_EQ(secureRandomBytes(0).size(), 0);
    EXPECT_EQ(secureRandomBytes(5).size(), 5); // not a multiple of the generator's word
    EXPECT_EQ(randomAlphanumeric(0), QString());

    const QRegularExpression alphanumeric(QStringLiteral("^[A-Za-z0-9]{32}$"));
    const QRegularExpression base64Url(QStringLiteral("^[A-Za-z0-9_-]{43}$")); // 32 bytes, no padding
    QSet<QString> seen;
    QSet<QChar> characters;
    for (int i = 0; i < 200; ++i) {
        const QString password = randomAlphanumeric(32);
        EXPECT_TRUE(alphanumeric.match(password).hasMatch()) << password.toStdString();
        const QString key = randomBase64Url(32);
        EXPECT_TRUE(base64Url.match(key).hasMatch()) << key.toStdString();
        seen.insert(password);
        seen.insert(key);
        for (QChar c : password)
            characters.insert(c);
    }
    EXPECT_EQ(seen.size(), 400);
    // 6400 draws from 62 characters leave none out.
    EXPECT_EQ(characters.size(), 62);
}

} // namespace
