// A method the connected rclone lacks, against the real daemon (rclone
// 1.60.1): the reply names the method and the release that brings it.
#include "rc/api_transport.h"
#include "rc/rc_reply.h"
#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include "support/api_test_fixture.h"
#include "support/await_task.h"
#include "support/text.h"

using namespace cirrodesk;
using namespace cirrodesk::test;

namespace {

class RcMethodDaemonTest : public cirrodesk::test::ApiDaemonTest {};

TEST_F(RcMethodDaemonTest, AMethodThisRcloneLacksIsNamedWithTheReleaseThatBringsIt)
{
    struct Case {
        const char* method;
        const char* version;
    };
    const Case cases[] = {
        { "core/du", "1.64.0" },
        { "operations/check", "1.65.0" },
        { "config/paths", "1.66.0" },
        { "options/info", "1.68.0" },
    };
    for (const Case& c : cases) {
        const RcReply reply = awaitTask(API::call(s(c.method)));
        EXPECT_EQ(reply.statusCode, 404) << c.method << " " << reply.errorText.toStdString();
        EXPECT_TRUE(reply.methodMissing) << c.method;
        EXPECT_EQ(reply.error, textsOf().rcloneMethodNeedsVersion(s(c.method), s(c.version))) << c.method;
        EXPECT_TRUE(reply.error.value_or(QString()).contains(s(c.version))) << c.method;
    }
    // A method none of the features needs keeps rclone's own words.
    const RcReply other = awaitTask(API::call(s("core/no-such-method")));
    EXPECT_FALSE(other.methodMissing);
    EXPECT_EQ(other.error, s("couldn't find method \"core/no-such-method\""));
}

} // namespace
