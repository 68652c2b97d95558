/*
 * Holds a fixed catalogue of the storage services a remote can be set up for, and answers look-ups
 * in it by provider key. The rows are built once, on first use, and then shared read-only; both
 * look-up functions scan that one list from the top. The provider key, not the remote type,
 * identifies a row, because several services share one type and differ only in preset options. A
 * key without a row is not an error: the display name falls back to the key itself, and the full
 * look-up returns a record made up from it.
 */
#include "remotes/remote_provider_info.h"

namespace cirrodesk {

namespace {

// Takes the values of one row in the order in which the braces below hand them to
// RemoteProviderInfo. Arguments are matched by position alone: the first three are all strings and
// cli and collapse are neighbouring bools, so swapping two of them still compiles and silently
// changes the row. For example, "false, true" on the "drive" row sets collapse, while "true,
// false" on the "google shared drive" row sets cli. No row sets both.
RemoteProviderInfo providerCatalogueRow(const QString& displayName, const QString& remoteType, const QString& provider,
                                        RemoteCategory category, QStringList necessary, bool cli, bool collapse,
                                        QStringList paths)
{
    // The two option lists arrive by value, so they can be moved into the record instead of being
    // copied again. The strings arrive by const reference and are copied, which for QString only
    // shares the underlying data. Neither list may be read in this function after the move.
    return RemoteProviderInfo { displayName, remoteType, provider, category, std::move(necessary), cli, collapse,
                                std::move(paths) };
}

// Builds the whole table afresh on each call, so other code should go through
// remoteProviderInfoList, which keeps one copy. The third argument, the provider key, has to be
// unique including its case, since the look-ups stop at the first match. Three pairs differ by
// case alone: "mega" and "Mega", "storj" and "Storj", "filelu" and "FileLu". The remote type may
// repeat: "drive" has three rows, "dropbox" and "box" have two each, and "s3" has many.
QList<RemoteProviderInfo> buildProviderCatalogue()
{
    // A short local name for the function, which keeps each table row on one line. It is a plain
    // function pointer, so the parameter types stay known and a braced argument such as { "remote"
    // } or {} converts to a QStringList. A generic lambda with auto parameters could not accept
    // those bare braces.
    const auto row = providerCatalogueRow;
    // The fifth argument lists option names; an entry with an equals sign carries a value as well,
    // as in "shared_with_me=true". Each "s3" row starts that list with "provider=" followed by its
    // own provider key, so the two must be changed together: Tencent is shown as "Tencent" but
    // uses "TencentCOS" in both places. The last argument is filled only on virtual_ rows that
    // build on other remotes, and repeats a name from the fifth: "remote" for most, "upstreams"
    // for "combine" and "union". "memory" is virtual_ too, but leaves both lists empty.
    return {
        row(QStringLiteral("Alias"), QStringLiteral("alias"), QStringLiteral("alias"), RemoteCategory::virtual_, { QStringLiteral("remote") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("Crypt"), QStringLiteral("crypt"), QStringLiteral("crypt"), RemoteCategory::virtual_, { QStringLiteral("remote"), QStringLiteral("password") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("WebDAV"), QStringLiteral("webdav"), QStringLiteral("webdav"), RemoteCategory::servers, { QStringLiteral("url"), QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("SFTP"), QStringLiteral("sftp"), QStringLiteral("sftp"), RemoteCategory::servers, { QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("FTP"), QStringLiteral("ftp"), QStringLiteral("ftp"), RemoteCategory::servers, { QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("The local filesystem"), QStringLiteral("local"), QStringLiteral("local"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("SMB / CIFS"), QStringLiteral("smb"), QStringLiteral("smb"), RemoteCategory::servers, { QStringLiteral("host"), QStringLiteral("port"), QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("domain") }, false, false, {}),
        row(QStringLiteral("Google Drive"), QStringLiteral("drive"), QStringLiteral("drive"), RemoteCategory::personal, {}, false, true, {}),
        row(QStringLiteral("Google Drive Shared with me"), QStringLiteral("drive"), QStringLiteral("drive share with me"), RemoteCategory::personal, { QStringLiteral("shared_with_me=true") }, false, false, {}),
        row(QStringLiteral("Google Shared Drive"), QStringLiteral("drive"), QStringLiteral("google shared drive"), RemoteCategory::business, {}, true, false, {}),
        row(QStringLiteral("Microsoft OneDrive"), QStringLiteral("onedrive"), QStringLiteral("onedrive"), RemoteCategory::personal, {}, false, true, {}),
        row(QStringLiteral("Dropbox"), QStringLiteral("dropbox"), QStringLiteral("dropbox"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Dropbox for Business"), QStringLiteral("dropbox"), QStringLiteral("dropbox business"), RemoteCategory::business, { QStringLiteral("dropbox_business=true") }, false, false, {}),
        row(QStringLiteral("iCloud Drive"), QStringLiteral("iclouddrive"), QStringLiteral("iclouddrive"), RemoteCategory::personal, { QStringLiteral("apple_id"), QStringLiteral("password"), QStringLiteral("trust_token") }, true, false, {}),
        row(QStringLiteral("iCloud Photos"), QStringLiteral("skyalbum"), QStringLiteral("skyalbum"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Google Photos"), QStringLiteral("google photos"), QStringLiteral("google photos"), RemoteCategory::personal, { QStringLiteral("client_id"), QStringLiteral("client_secret"), QStringLiteral("read_only") }, false, false, {}),
        row(QStringLiteral("Box"), QStringLiteral("box"), QStringLiteral("box"), RemoteCategory::personal, {}, false, true, {}),
        row(QStringLiteral("Box for Business"), QStringLiteral("box"), QStringLiteral("box business"), RemoteCategory::business, { QStringLiteral("box_sub_type=enterprise") }, false, false, {}),
        row(QStringLiteral("Amazon S3"), QStringLiteral("s3"), QStringLiteral("AWS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=AWS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("region"), QStringLiteral("no_check_bucket") }, false, false, {}),
        row(QStringLiteral("pCloud"), QStringLiteral("pcloud"), QStringLiteral("pcloud"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Mega"), QStringLiteral("mega"), QStringLiteral("mega"), RemoteCategory::personal, { QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("IDrive e2"), QStringLiteral("s3"), QStringLiteral("IDrive"), RemoteCategory::s3_compatible, { QStringLiteral("provider=IDrive"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("GCS S3"), QStringLiteral("s3"), QStringLiteral("GCS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=GCS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Microsoft Azure Blob Storage"), QStringLiteral("azureblob"), QStringLiteral("azureblob"), RemoteCategory::personal, { QStringLiteral("account"), QStringLiteral("key") }, false, false, {}),
        row(QStringLiteral("GCS"), QStringLiteral("google cloud storage"), QStringLiteral("google cloud storage"), RemoteCategory::personal, { QStringLiteral("project_number") }, false, false, {}),
        row(QStringLiteral("Wasabi"), QStringLiteral("s3"), QStringLiteral("Wasabi"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Wasabi"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Backblaze B2"), QStringLiteral("b2"), QStringLiteral("b2"), RemoteCategory::personal, { QStringLiteral("account"), QStringLiteral("key") }, false, false, {}),
        row(QStringLiteral("Synology C2"), QStringLiteral("s3"), QStringLiteral("Synology"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Synology"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Cloudflare R2"), QStringLiteral("s3"), QStringLiteral("Cloudflare"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Cloudflare"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("DigitalOcean"), QStringLiteral("s3"), QStringLiteral("DigitalOcean"), RemoteCategory::s3_compatible, { QStringLiteral("provider=DigitalOcean"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Linode"), QStringLiteral("s3"), QStringLiteral("Linode"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Linode"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Scaleway"), QStringLiteral("s3"), QStringLiteral("Scaleway"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Scaleway"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Alibaba"), QStringLiteral("s3"), QStringLiteral("Alibaba"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Alibaba"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Tencent"), QStringLiteral("s3"), QStringLiteral("TencentCOS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=TencentCOS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Qiniu"), QStringLiteral("s3"), QStringLiteral("Qiniu"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Qiniu"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint"), QStringLiteral("location_constraint") }, false, false, {}),
        row(QStringLiteral("Huawei OBS"), QStringLiteral("s3"), QStringLiteral("HuaweiOBS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=HuaweiOBS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("IBM COS"), QStringLiteral("s3"), QStringLiteral("IBMCOS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=IBMCOS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("China Mobile"), QStringLiteral("s3"), QStringLiteral("ChinaMobile"), RemoteCategory::s3_compatible, { QStringLiteral("provider=ChinaMobile"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint"), QStringLiteral("location_constraint") }, false, false, {}),
        row(QStringLiteral("IONOS"), QStringLiteral("s3"), QStringLiteral("IONOS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=IONOS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Netease"), QStringLiteral("s3"), QStringLiteral("Netease"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Netease"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Selectel"), QStringLiteral("s3"), QStringLiteral("Selectel"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Selectel"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Outscale"), QStringLiteral("s3"), QStringLiteral("Outscale"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Outscale"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Arvan"), QStringLiteral("s3"), QStringLiteral("ArvanCloud"), RemoteCategory::s3_compatible, { QStringLiteral("provider=ArvanCloud"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Minio"), QStringLiteral("s3"), QStringLiteral("Minio"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Minio"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Seagate Lyve"), QStringLiteral("s3"), QStringLiteral("LyveCloud"), RemoteCategory::s3_compatible, { QStringLiteral("provider=LyveCloud"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Ceph"), QStringLiteral("s3"), QStringLiteral("Ceph"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Ceph"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Oracle Object Storage"), QStringLiteral("oracleobjectstorage"), QStringLiteral("oracleobjectstorage"), RemoteCategory::personal, { QStringLiteral("provider"), QStringLiteral("namespace"), QStringLiteral("compartment"), QStringLiteral("region") }, false, false, {}),
        row(QStringLiteral("OpenStack Swift"), QStringLiteral("swift"), QStringLiteral("swift"), RemoteCategory::personal, { QStringLiteral("user"), QStringLiteral("key"), QStringLiteral("auth") }, false, false, {}),
        row(QStringLiteral("SeaweedFS"), QStringLiteral("s3"), QStringLiteral("SeaweedFS"), RemoteCategory::s3_compatible, { QStringLiteral("provider=SeaweedFS"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("HTTP"), QStringLiteral("http"), QStringLiteral("http"), RemoteCategory::servers, { QStringLiteral("url") }, false, false, {}),
        row(QStringLiteral("Citrix ShareFile"), QStringLiteral("sharefile"), QStringLiteral("sharefile"), RemoteCategory::personal, { QStringLiteral("root_folder_id") }, false, false, {}),
        row(QStringLiteral("Koofr"), QStringLiteral("koofr"), QStringLiteral("koofr"), RemoteCategory::personal, { QStringLiteral("provider"), QStringLiteral("endpoint"), QStringLiteral("user"), QStringLiteral("password") }, false, false, {}),
        row(QStringLiteral("Jottacloud"), QStringLiteral("jottacloud"), QStringLiteral("jottacloud"), RemoteCategory::personal, {}, true, false, {}),
        row(QStringLiteral("Yandex Disk"), QStringLiteral("yandex"), QStringLiteral("yandex"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Zoho WorkDrive"), QStringLiteral("zoho"), QStringLiteral("zoho"), RemoteCategory::personal, { QStringLiteral("region") }, false, false, {}),
        row(QStringLiteral("HiDrive"), QStringLiteral("hidrive"), QStringLiteral("hidrive"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Mail.ru Cloud"), QStringLiteral("mailru"), QStringLiteral("mailru"), RemoteCategory::personal, { QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("Seafile"), QStringLiteral("seafile"), QStringLiteral("seafile"), RemoteCategory::personal, { QStringLiteral("url"), QStringLiteral("user"), QStringLiteral("pass"), QStringLiteral("2fa") }, false, false, {}),
        row(QStringLiteral("Storj"), QStringLiteral("storj"), QStringLiteral("storj"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("Tardigrade"), QStringLiteral("tardigrade"), QStringLiteral("tardigrade"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("OpenDrive"), QStringLiteral("opendrive"), QStringLiteral("opendrive"), RemoteCategory::personal, { QStringLiteral("username"), QStringLiteral("password") }, false, false, {}),
        row(QStringLiteral("put.io"), QStringLiteral("putio"), QStringLiteral("putio"), RemoteCategory::personal, {}, false, false, {}),
        row(QStringLiteral("premiumize.me"), QStringLiteral("premiumizeme"), QStringLiteral("premiumizeme"), RemoteCategory::personal, {}, false, true, {}),
        row(QStringLiteral("Proton Drive"), QStringLiteral("protondrive"), QStringLiteral("protondrive"), RemoteCategory::personal, { QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("mailbox_password"), QStringLiteral("2fa") }, false, false, {}),
        row(QStringLiteral("PikPak"), QStringLiteral("pikpak"), QStringLiteral("pikpak"), RemoteCategory::personal, { QStringLiteral("user"), QStringLiteral("pass") }, false, false, {}),
        row(QStringLiteral("SugarSync"), QStringLiteral("sugarsync"), QStringLiteral("sugarsync"), RemoteCategory::personal, {}, true, false, {}),
        row(QStringLiteral("Files.com"), QStringLiteral("filescom"), QStringLiteral("filescom"), RemoteCategory::personal, { QStringLiteral("username"), QStringLiteral("password") }, false, false, {}),
        row(QStringLiteral("Enterprise File Fabric"), QStringLiteral("filefabric"), QStringLiteral("filefabric"), RemoteCategory::personal, { QStringLiteral("url"), QStringLiteral("permanent_token") }, false, false, {}),
        row(QStringLiteral("Cloudinary"), QStringLiteral("cloudinary"), QStringLiteral("cloudinary"), RemoteCategory::personal, { QStringLiteral("cloud_name"), QStringLiteral("api_key"), QStringLiteral("api_secret") }, false, false, {}),
        row(QStringLiteral("Internet Archive"), QStringLiteral("internetarchive"), QStringLiteral("internetarchive"), RemoteCategory::personal, { QStringLiteral("access_key_id"), QStringLiteral("secret_access_key") }, false, false, {}),
        row(QStringLiteral("ImageKit"), QStringLiteral("imagekit"), QStringLiteral("imagekit"), RemoteCategory::personal, { QStringLiteral("endpoint"), QStringLiteral("public_key"), QStringLiteral("private_key") }, false, false, {}),
        row(QStringLiteral("Gofile"), QStringLiteral("gofile"), QStringLiteral("gofile"), RemoteCategory::personal, { QStringLiteral("access_token") }, false, false, {}),
        row(QStringLiteral("Linkbox"), QStringLiteral("linkbox"), QStringLiteral("linkbox"), RemoteCategory::personal, { QStringLiteral("token"), QStringLiteral("email"), QStringLiteral("password") }, false, false, {}),
        row(QStringLiteral("Pixeldrain"), QStringLiteral("pixeldrain"), QStringLiteral("pixeldrain"), RemoteCategory::personal, { QStringLiteral("api_key") }, false, false, {}),
        row(QStringLiteral("Uptobox"), QStringLiteral("uptobox"), QStringLiteral("uptobox"), RemoteCategory::personal, { QStringLiteral("access_token") }, false, false, {}),
        row(QStringLiteral("Memory"), QStringLiteral("memory"), QStringLiteral("memory"), RemoteCategory::virtual_, {}, false, false, {}),
        row(QStringLiteral("Uloz.to"), QStringLiteral("ulozto"), QStringLiteral("ulozto"), RemoteCategory::personal, { QStringLiteral("app_token"), QStringLiteral("username"), QStringLiteral("password") }, true, false, {}),
        row(QStringLiteral("HDFS"), QStringLiteral("hdfs"), QStringLiteral("hdfs"), RemoteCategory::personal, { QStringLiteral("namenode"), QStringLiteral("username") }, false, false, {}),
        row(QStringLiteral("Quatrix by Maytech"), QStringLiteral("quatrix"), QStringLiteral("quatrix"), RemoteCategory::personal, { QStringLiteral("host"), QStringLiteral("api_key") }, false, false, {}),
        row(QStringLiteral("Microsoft Azure Files Storage"), QStringLiteral("azurefiles"), QStringLiteral("azurefiles"), RemoteCategory::personal, { QStringLiteral("account"), QStringLiteral("key"), QStringLiteral("share_name") }, false, false, {}),
        row(QStringLiteral("1Fichier"), QStringLiteral("fichier"), QStringLiteral("fichier"), RemoteCategory::personal, { QStringLiteral("api_key") }, false, false, {}),
        row(QStringLiteral("Cache"), QStringLiteral("cache"), QStringLiteral("cache"), RemoteCategory::virtual_, { QStringLiteral("remote"), QStringLiteral("plex_url"), QStringLiteral("plex_username"), QStringLiteral("plex_password") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("Chunker"), QStringLiteral("chunker"), QStringLiteral("chunker"), RemoteCategory::virtual_, { QStringLiteral("remote"), QStringLiteral("chunk_size") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("Combine"), QStringLiteral("combine"), QStringLiteral("combine"), RemoteCategory::virtual_, { QStringLiteral("upstreams") }, false, false, { QStringLiteral("upstreams") }),
        row(QStringLiteral("Sia"), QStringLiteral("sia"), QStringLiteral("sia"), RemoteCategory::personal, { QStringLiteral("api_url") }, false, false, {}),
        row(QStringLiteral("Hasher"), QStringLiteral("hasher"), QStringLiteral("hasher"), RemoteCategory::virtual_, { QStringLiteral("remote") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("QingStor"), QStringLiteral("qingstor"), QStringLiteral("qingstor"), RemoteCategory::personal, { QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("zone") }, false, false, {}),
        row(QStringLiteral("Dreamhost"), QStringLiteral("s3"), QStringLiteral("Dreamhost"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Dreamhost"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Akamai Netstorage"), QStringLiteral("netstorage"), QStringLiteral("netstorage"), RemoteCategory::personal, { QStringLiteral("host"), QStringLiteral("account"), QStringLiteral("secret") }, false, false, {}),
        row(QStringLiteral("Petabox"), QStringLiteral("s3"), QStringLiteral("Petabox"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Petabox"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Leviia"), QStringLiteral("s3"), QStringLiteral("Leviia"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Leviia"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Liara"), QStringLiteral("s3"), QStringLiteral("Liara"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Liara"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Magalu"), QStringLiteral("s3"), QStringLiteral("Magalu"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Magalu"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("RackCorp"), QStringLiteral("s3"), QStringLiteral("RackCorp"), RemoteCategory::s3_compatible, { QStringLiteral("provider=RackCorp"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Compress"), QStringLiteral("compress"), QStringLiteral("compress"), RemoteCategory::virtual_, { QStringLiteral("remote") }, false, false, { QStringLiteral("remote") }),
        row(QStringLiteral("StackPath"), QStringLiteral("s3"), QStringLiteral("StackPath"), RemoteCategory::s3_compatible, { QStringLiteral("provider=StackPath"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Storj S3"), QStringLiteral("s3"), QStringLiteral("Storj"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Storj"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Rclone S3"), QStringLiteral("s3"), QStringLiteral("Rclone"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Rclone"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Mega S4"), QStringLiteral("s3"), QStringLiteral("Mega"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Mega"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Cubbit DS3"), QStringLiteral("s3"), QStringLiteral("Cubbit"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Cubbit"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Exaba"), QStringLiteral("s3"), QStringLiteral("Exaba"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Exaba"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("FileLu S5"), QStringLiteral("s3"), QStringLiteral("FileLu"), RemoteCategory::s3_compatible, { QStringLiteral("provider=FileLu"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("FlashBlade"), QStringLiteral("s3"), QStringLiteral("FlashBlade"), RemoteCategory::s3_compatible, { QStringLiteral("provider=FlashBlade"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Hetzner"), QStringLiteral("s3"), QStringLiteral("Hetzner"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Hetzner"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Intercolo"), QStringLiteral("s3"), QStringLiteral("Intercolo"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Intercolo"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("OVHcloud"), QStringLiteral("s3"), QStringLiteral("OVHcloud"), RemoteCategory::s3_compatible, { QStringLiteral("provider=OVHcloud"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Rabata"), QStringLiteral("s3"), QStringLiteral("Rabata"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Rabata"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Servercore"), QStringLiteral("s3"), QStringLiteral("Servercore"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Servercore"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Spectra Logic"), QStringLiteral("s3"), QStringLiteral("SpectraLogic"), RemoteCategory::s3_compatible, { QStringLiteral("provider=SpectraLogic"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Zata"), QStringLiteral("s3"), QStringLiteral("Zata"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Zata"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Other S3"), QStringLiteral("s3"), QStringLiteral("Other"), RemoteCategory::s3_compatible, { QStringLiteral("provider=Other"), QStringLiteral("access_key_id"), QStringLiteral("secret_access_key"), QStringLiteral("endpoint") }, false, false, {}),
        row(QStringLiteral("Union"), QStringLiteral("union"), QStringLiteral("union"), RemoteCategory::virtual_, { QStringLiteral("upstreams") }, false, false, { QStringLiteral("upstreams") }),
        row(QStringLiteral("DOI"), QStringLiteral("doi"), QStringLiteral("doi"), RemoteCategory::personal, { QStringLiteral("doi") }, false, false, {}),
        row(QStringLiteral("FileLu"), QStringLiteral("filelu"), QStringLiteral("filelu"), RemoteCategory::personal, { QStringLiteral("key") }, false, false, {}),
        row(QStringLiteral("Archive"), QStringLiteral("archive"), QStringLiteral("archive"), RemoteCategory::virtual_, { QStringLiteral("remote") }, false, false, { QStringLiteral("remote") }),
    };
}

} // namespace

// Makes a stand-alone record for a name that the catalogue does not have. It does not check the
// catalogue itself, so calling it with a known key such as "drive" would give a record without the
// proper display name and category. The result is not added to the shared list either: asking
// twice for the same unknown name builds two separate records.
RemoteProviderInfo RemoteProviderInfo::adHoc(const QString& name)
{
    // The one name serves as display name, remote type and provider key, so "abc" gives a record
    // that reads "abc" in all three. No catalogue row uses the category unknown, which makes it
    // the mark of such a record. The empty option list is no such mark, as rows like "pcloud" and
    // "dropbox" have an empty one too.
    return RemoteProviderInfo { name, name, name, RemoteCategory::unknown, {}, false, false, {} };
}

// Gives access to the one shared catalogue, in the order in which the rows are written above. The
// reference stays valid until static objects are destroyed at program exit, so callers may keep it
// or pointers to its rows during normal running. A caller that copies the list gets a cheap shared
// copy, and changes made to that copy do not reach the catalogue.
const QList<RemoteProviderInfo>& remoteProviderInfoList()
{
    // A function-local static is built on the first call and not at program start, so code running
    // during static initialisation elsewhere can use it too. The language makes that first build
    // happen once even when several threads arrive together; the others wait for it. For that
    // reason buildProviderCatalogue must not call this function, directly or through a look-up, as
    // it would re-enter the unfinished initialisation.
    static const QList<RemoteProviderInfo> list = buildProviderCatalogue();
    // Returning by reference matters to callers that hold on to rows: every call hands out the
    // same list, so addresses taken from it in separate calls agree.
    return list;
}

// Turns a provider key into the text to show for it, giving the same answer as the display name of
// getRemoteProviderInfoByName, but without copying a whole record. The key has to be the provider,
// not the remote type: "AWS" gives "Amazon S3", whereas "s3" is the type of many rows but the key
// of none, so it comes back as "s3".
QString getDisplayNameRemoteProviderInfoList(const QString& provider)
{
    // A linear scan is enough for a table of this size and needs no second index to be kept in
    // step with the rows. The loop variable refers to the row in place, so rows that do not match
    // cost no copy.
    for (const RemoteProviderInfo& info : remoteProviderInfoList()) {
        // QString's equality is case-sensitive, and the table depends on that. "mega" finds the
        // row shown as "Mega", while "Mega" passes that row by and goes on to the one shown as
        // "Mega S4". Ignoring case here would make the later row of each such pair unreachable. A
        // key that is right except for its case, such as "aws" for "AWS", counts as unknown.
        if (info.provider == provider)
            return info.displayName;
    }
    // The key itself is the fallback, so a service without a row still has a label. An empty key
    // matches no row and comes back empty, so a caller that needs visible text has to deal with
    // that case itself.
    return provider;
}

// Finds the full record for a provider key. Despite the wording of its name, it does not search
// display names: "Google Drive" is not found, "drive" is. There is no error result, so a caller
// that must know whether the key was in the catalogue can test the category of the result for
// unknown. Services that share a remote type need their own key, such as "dropbox business";
// passing the type "dropbox" gives the plain Dropbox row.
RemoteProviderInfo getRemoteProviderInfoByName(const QString& name)
{
    // Walks the rows in table order, as the display name look-up does. The two loops have to keep
    // the same matching rule, or the label and the record for one key would come from different
    // rows.
    for (const RemoteProviderInfo& info : remoteProviderInfoList()) {
        // The match is returned as a copy, so the caller may alter its record without touching the
        // shared catalogue. A reference would not work for the function as a whole, because the
        // fallback below is a temporary that belongs to no list.
        if (info.provider == name)
            return info;
    }
    // Reached for keys without a row, including an empty one and bare types such as "s3". For "s3"
    // the caller gets a record with "s3" as name, type and key, the category unknown and no option
    // names, so nothing from the rows of that type, such as "access_key_id", is carried over.
    return RemoteProviderInfo::adHoc(name);
}

} // namespace cirrodesk
