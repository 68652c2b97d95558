// The form rules of the wizard's configure step: OAuth providers, the options
// shown up front, missing required values and the examples an option offers.
#include "wizard/wizard_remote_service.h"

#include "support/text.h"

#include <gtest/gtest.h>

using namespace cirrodesk;
using cirrodesk::test::s;

namespace {

// The form rules of the configure step over hand-made provider items.
TEST(WizardFormRulesTest, OAuthNecessaryOptionsMissingValuesAndExamples)
{
    WizardRemoteServiceImpl service;
    const auto option = [](const char* name, const char* help, bool required = false, const char* provider = "") {
        Option o;
        o.name = s(name);
        o.help = s(help);
        o.required = required;
        o.provider = s(provider);
        return o;
    };

    NewRemoteProviderItem drive;
    drive.name = s("drive");
    drive.providerInfo.provider = s("drive");
    drive.options = { option("client_id", "OAuth Client Id", true), option("scope", "Scope") };
    EXPECT_TRUE(service.isOAuth(drive)); // a required OAuth field does not count
    drive.options.append(option("region", "Region", true));
    EXPECT_FALSE(service.isOAuth(drive)); // a required non-OAuth field does
    drive.options.last().provider = s("!drive");
    EXPECT_TRUE(service.isOAuth(drive)); // unless it does not apply
    NewRemoteProviderItem sftp;
    sftp.name = s("sftp");
    sftp.options = { option("host", "SSH host") };
    EXPECT_FALSE(service.isOAuth(sftp));

    // Necessary options: catalogue entries first in catalogue order, then the
    // required ones without default; advanced and foreign ones left out.
    NewRemoteProviderItem s3;
    s3.name = s("s3");
    s3.providerInfo.provider = s("Minio");
    s3.providerInfo.necessaryOptions = { s("endpoint"), s("provider=Minio"), s("bad=a=b") };
    s3.options = { option("provider", "Provider", false), option("access_key_id", "Key", true),
                   option("endpoint", "Endpoint"), option("region", "Region", false, "AWS"),
                   option("acl", "ACL", false) };
    s3.options[0].value = s("Minio");
    QStringList names;
    for (const Option& shown : service.necessaryOptions(s3))
        names.append(shown.name);
    EXPECT_EQ(names, (QStringList { s("endpoint"), s("provider"), s("access_key_id") }));
    // A row with the empty-list flag shows required options only.
    NewRemoteProviderItem box;
    box.name = s("box");
    box.providerInfo.collapseOptions = true;
    box.options = { option("client_id", "id"), option("box_sub_type", "type", true) };
    ASSERT_EQ(service.necessaryOptions(box).size(), 1);
    EXPECT_EQ(service.necessaryOptions(box).first().name, s("box_sub_type"));

    EXPECT_TRUE(service.hasMissingRequiredOptions(s3));
    s3.options[1].value = s(" ");
    EXPECT_FALSE(service.hasMissingRequiredOptions(s3)); // untrimmed length
    s3.options.append(option("session", "", true, "AWS"));
    EXPECT_FALSE(service.hasMissingRequiredOptions(s3)); // does not apply to Minio
    EXPECT_EQ(catalogProviderType(s3), s("Minio"));
    s3.options[0].value = s("  ");
    EXPECT_EQ(catalogProviderType(s3), s("Minio")); // the catalogue key
    s3.options[0].value = s(" AWS ");
    EXPECT_EQ(catalogProviderType(s3), s("AWS"));
    EXPECT_TRUE(service.hasMissingRequiredOptions(s3));

    Option endpoint = option("endpoint", "Endpoint");
    endpoint.examples = { { s("s3.amazonaws.com"), s(""), s("AWS") },
                          { s("play.min.io"), s(""), s(" Minio , Other ") },
                          { s("play.min.io"), s("again"), s("") } };
    const QList<Example> minio = service.dropdownExamplesFor(endpoint, s("Minio"));
    ASSERT_EQ(minio.size(), 1);
    EXPECT_EQ(minio.first().value, s("play.min.io"));
    const QList<Example> ceph = service.dropdownExamplesFor(endpoint, s("Ceph"));
    ASSERT_EQ(ceph.size(), 2);
    EXPECT_EQ(ceph.at(0).value, s("s3.amazonaws.com"));
    EXPECT_EQ(ceph.at(1).value, s("play.min.io"));
    EXPECT_EQ(ceph.at(1).help, s("")); // the first of each value
}

} // namespace
