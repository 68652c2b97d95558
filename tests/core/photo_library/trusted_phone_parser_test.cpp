/*
 * Feeds parseTrustedPhoneNumbers bare JSON and HTML pages and compares the ids and masked numbers
 * it returns. The HTML rows embed the same JSON as the bare rows, so both routes must end in the
 * same list. Pages without usable data give an empty list, not an error.
 */
#include "photo_library/trusted_phone_parser.h"

#include <gtest/gtest.h>

using namespace cirrodesk;

TEST(TrustedPhoneParser, PagesAndFallbacks)
{
    const QString primary = QStringLiteral(
        R"({"direct":{"twoSV":{"phoneNumberVerification":{"trustedPhoneNumbers":[{"id":1,"obfuscatedNumber":"+49 •••• ••12"},{"id":"2","obfuscatedNumber":"x"},{"id":3},{"id":4,"obfuscatedNumber":"(•••) •••-••34"}]},)"
        R"("bridgeInitiateData":{"phoneNumberVerification":{"trustedPhoneNumbers":[{"id":9,"obfuscatedNumber":"99"}]}}}}})");
    const QString emptyPrimary = QStringLiteral(
        R"({"direct":{"twoSV":{"phoneNumberVerification":{"trustedPhoneNumbers":[]},)"
        R"("bridgeInitiateData":{"phoneNumberVerification":{"trustedPhoneNumbers":[{"id":9,"obfuscatedNumber":"••99"}]}}}}})");
    // Entry "2" has a string as its id and entry 3 has no number, so those two are dropped and 1
    // and 4 remain. Bullets come back as asterisks. The bridge list with id 9 counts only when the
    // direct list is empty; the two are not merged.
    const QList<TrustedPhoneNumber> firstTwo {{1, QStringLiteral("+49 **** **12")}, {4, QStringLiteral("(***) ***-**34")}};
    const QList<TrustedPhoneNumber> bridge {{9, QStringLiteral("**99")}};
    // The first HTML row opens with a text/javascript block holding {}, which must be passed over.
    // Upper and lower case in tags and types make no difference, and the next row has no closing
    // tag, so its JSON runs to the end of the page.
    const struct {
        QString page;
        QList<TrustedPhoneNumber> expected;
    } cases[] = {
        {primary, firstTwo},
        {emptyPrimary, bridge},
        {QStringLiteral("<html><SCRIPT type=\"text/javascript\" id=\"boot_args\">{}</script>"
                        "<script TYPE=\"APPLICATION/JSON\" class=\"boot_args\">")
             + primary + QStringLiteral("</script ></html>"),
         firstTwo},
        {QStringLiteral("<script type=\"application/json\" class=\"boot_args\">") + emptyPrimary, bridge},
        {QStringLiteral("<html>no data</html>"), {}},
        {QStringLiteral("[1,2]"), {}},
        {QStringLiteral(R"({"direct":{"twoSV":{}}})"), {}},
        {QString(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseTrustedPhoneNumbers(c.page), c.expected) << c.page.left(80).toStdString();
}
