/*
 * Builds the records of remotes, answers questions about their configuration and capabilities, and
 * finds their icons. A record starts without capabilities; fetchFsInfo fills them in later, and
 * until then the getters report them as unknown. Icons go from the backend type, for some backends
 * refined by the provider, through two lookup tables to a path, and from there through a
 * replaceable hook to an image. Equality and hashing leave out what may arrive or change later,
 * such as the capabilities, so a fetch doesn't disturb a record used as a key.
 */
#include "remotes/remote_item.h"

#include "base/single_flight.h"
#include "rc/api_info.h"
#include "rc/remote_fs_info.h"
#include "rclone_config/rclone_conf_transfer.h"
#include "remotes/remote_provider_info.h"

#include <QHash>
#include <QHashFunctions>

#include <nlohmann/json.hpp>

#include <functional>
#include <stdexcept>

namespace cirrodesk {

namespace {

// The ":/" prefix names Qt's resource system, so these paths point into the program's resources
// and not to the disk.
const QString kRemoteIconFolder = QStringLiteral(":/images/remote_icons/");

const QHash<QString, QString>& remoteIconsByType()
{
    // Keys have to be lower case, because both lookups lower the type name before searching. The
    // "local" entry has to stay: it is the fallback for unknown types, and without it the fallback
    // would be the bare folder path. The table is built once, on the first call.
    static const QHash<QString, QString> table {
        { QStringLiteral("alias"), QStringLiteral("Alias.png") },
        // Still listed by older daemons.
        { QStringLiteral("amazon cloud drive"), QStringLiteral("AmazonDrive.png") },
        { QStringLiteral("azureblob"), QStringLiteral("AzureBlob.png") },
        { QStringLiteral("azurefiles"), QStringLiteral("AzureFile.png") },
        { QStringLiteral("b2"), QStringLiteral("b2.png") },
        { QStringLiteral("box"), QStringLiteral("Box.png") },
        { QStringLiteral("cache"), QStringLiteral("Cache.png") },
        { QStringLiteral("chunker"), QStringLiteral("chunker.png") },
        { QStringLiteral("combine"), QStringLiteral("Combine.png") },
        { QStringLiteral("compress"), QStringLiteral("Compress.png") },
        { QStringLiteral("crypt"), QStringLiteral("crypt.png") },
        { QStringLiteral("drive"), QStringLiteral("GoogleDrive.png") },
        { QStringLiteral("dropbox"), QStringLiteral("Dropbox.png") },
        { QStringLiteral("filefabric"), QStringLiteral("filefabric.png") },
        { QStringLiteral("fichier"), QStringLiteral("1Fichier.png") },
        { QStringLiteral("filescom"), QStringLiteral("filescom.png") },
        { QStringLiteral("ftp"), QStringLiteral("FTP.png") },
        { QStringLiteral("gofile"), QStringLiteral("gofile.png") },
        { QStringLiteral("google cloud storage"), QStringLiteral("GoogleStorage.png") },
        { QStringLiteral("google photos"), QStringLiteral("GooglePhotos.png") },
        { QStringLiteral("hasher"), QStringLiteral("Hasher.png") },
        { QStringLiteral("hdfs"), QStringLiteral("hdfs.png") },
        { QStringLiteral("hidrive"), QStringLiteral("HiDrive.png") },
        { QStringLiteral("http"), QStringLiteral("HTTP.png") },
        { QStringLiteral("iclouddrive"), QStringLiteral("icloud.png") },
        { QStringLiteral("imagekit"), QStringLiteral("imagekit.png") },
        { QStringLiteral("internetarchive"), QStringLiteral("InternetArchive.png") },
        { QStringLiteral("jottacloud"), QStringLiteral("Jottacloud.png") },
        { QStringLiteral("koofr"), QStringLiteral("Koofr.png") },
        { QStringLiteral("linkbox"), QStringLiteral("Linkbox.png") },
        { QStringLiteral("local"), QStringLiteral("local.png") },
        { QStringLiteral("mailru"), QStringLiteral("Mailru.png") },
        { QStringLiteral("mega"), QStringLiteral("MEGA.png") },
        { QStringLiteral("memory"), QStringLiteral("memory.png") },
        { QStringLiteral("netstorage"), QStringLiteral("netstorage.png") },
        { QStringLiteral("onedrive"), QStringLiteral("OneDrive.png") },
        { QStringLiteral("opendrive"), QStringLiteral("OpenDrive.png") },
        { QStringLiteral("oracleobjectstorage"), QStringLiteral("oracleobjectstorage.png") },
        { QStringLiteral("pcloud"), QStringLiteral("pCloud.png") },
        { QStringLiteral("pikpak"), QStringLiteral("PikPak.png") },
        { QStringLiteral("pixeldrain"), QStringLiteral("pixeldrain.png") },
        { QStringLiteral("premiumizeme"), QStringLiteral("premiumize.png") },
        { QStringLiteral("protondrive"), QStringLiteral("protondrive.png") },
        { QStringLiteral("putio"), QStringLiteral("putio.png") },
        { QStringLiteral("qingstor"), QStringLiteral("qingstor.png") },
        { QStringLiteral("quatrix"), QStringLiteral("Quatrix.png") },
        { QStringLiteral("s3"), QStringLiteral("S3.png") },
        { QStringLiteral("seafile"), QStringLiteral("Seafile.png") },
        { QStringLiteral("sftp"), QStringLiteral("SFTP.png") },
        { QStringLiteral("sharefile"), QStringLiteral("Citrix.png") },
        { QStringLiteral("sia"), QStringLiteral("Sia.png") },
        { QStringLiteral("smb"), QStringLiteral("SMB.png") },
        { QStringLiteral("storj"), QStringLiteral("Storj.png") },
        { QStringLiteral("sugarsync"), QStringLiteral("sugar.png") },
        { QStringLiteral("swift"), QStringLiteral("Swift.png") },
        { QStringLiteral("ulozto"), QStringLiteral("ulozto.png") },
        { QStringLiteral("union"), QStringLiteral("union.png") },
        { QStringLiteral("uptobox"), QStringLiteral("uptobox.png") },
        { QStringLiteral("webdav"), QStringLiteral("WebDAV.png") },
        { QStringLiteral("yandex"), QStringLiteral("Yandex_Disk.png") },
        { QStringLiteral("zoho"), QStringLiteral("Zoho.png") },
        { QStringLiteral("cloudinary"), QStringLiteral("Cloudinary.png") },
        { QStringLiteral("tardigrade"), QStringLiteral("Tardigrade.png") },
        { QStringLiteral("doi"), QStringLiteral("doi.png") },
        { QStringLiteral("filelu"), QStringLiteral("filelu.png") },
        { QStringLiteral("archive"), QStringLiteral("archive.png") },
        { QStringLiteral("filen"), QStringLiteral("filen.png") },
        { QStringLiteral("drime"), QStringLiteral("drime.png") },
        { QStringLiteral("shade"), QStringLiteral("shade.png") },
        { QStringLiteral("internxt"), QStringLiteral("internxt.png") },
        { QStringLiteral("huaweidrive"), QStringLiteral("Huawei.png") },
        { QStringLiteral("skyalbum"), QStringLiteral("apple_photos.png") },
    };
    return table;
}

// Keyed by the provider catalogue's display names (and two extra keys).
const QHash<QString, QString>& remoteIconsByProvider()
{
    // Unlike the type table, this one is searched with the text as it comes, so the case of a key
    // matters: "minio" would not find "Minio". Several keys may share one picture, as "GCS" and
    // "GCS S3" do.
    static const QHash<QString, QString> table {
        { QStringLiteral("Amazon S3"), QStringLiteral("AWS.png") },
        { QStringLiteral("Alibaba"), QStringLiteral("Alibaba.png") },
        { QStringLiteral("Arvan"), QStringLiteral("arvancloud.png") },
        { QStringLiteral("Ceph"), QStringLiteral("Ceph.png") },
        { QStringLiteral("China Mobile"), QStringLiteral("ChinaMobile.png") },
        { QStringLiteral("Cloudflare R2"), QStringLiteral("cloudflare.png") },
        { QStringLiteral("DigitalOcean"), QStringLiteral("DigitalOcean.png") },
        { QStringLiteral("Digistorage"), QStringLiteral("Koofr.png") },
        { QStringLiteral("Dreamhost"), QStringLiteral("Dreamhost.png") },
        { QStringLiteral("GCS"), QStringLiteral("googleStorage.png") },
        { QStringLiteral("GCS S3"), QStringLiteral("googleStorage.png") },
        { QStringLiteral("Huawei OBS"), QStringLiteral("Huawei.png") },
        { QStringLiteral("IBM COS"), QStringLiteral("ibmcos.png") },
        { QStringLiteral("IDrive e2"), QStringLiteral("idrive.png") },
        { QStringLiteral("IONOS"), QStringLiteral("IONOS.png") },
        { QStringLiteral("KOFR"), QStringLiteral("Koofr.png") },
        { QStringLiteral("Leviia"), QStringLiteral("Leviia.png") },
        { QStringLiteral("Liara"), QStringLiteral("Liara.png") },
        { QStringLiteral("Linode"), QStringLiteral("Linode.png") },
        { QStringLiteral("Seagate Lyve"), QStringLiteral("Seagate.png") },
        { QStringLiteral("Magalu"), QStringLiteral("Magalu.png") },
        { QStringLiteral("Minio"), QStringLiteral("MINIO.png") },
        { QStringLiteral("Netease"), QStringLiteral("Netease.png") },
        { QStringLiteral("Petabox"), QStringLiteral("Petabox.png") },
        { QStringLiteral("Qiniu"), QStringLiteral("Kodo.png") },
        { QStringLiteral("RackCorp"), QStringLiteral("RackCorp.png") },
        { QStringLiteral("Rclone S3"), QStringLiteral("Rclone.png") },
        { QStringLiteral("Scaleway"), QStringLiteral("Scaleway.png") },
        { QStringLiteral("SeaweedFS"), QStringLiteral("SeaweedFS.png") },
        { QStringLiteral("StackPath"), QStringLiteral("StackPath.png") },
        { QStringLiteral("Storj S3"), QStringLiteral("Storj.png") },
        { QStringLiteral("Synology C2"), QStringLiteral("Synology.png") },
        { QStringLiteral("Tencent"), QStringLiteral("Tencent.png") },
        { QStringLiteral("Wasabi"), QStringLiteral("Wasabi.png") },
        { QStringLiteral("Outscale"), QStringLiteral("Outscale.png") },
        { QStringLiteral("Selectel"), QStringLiteral("Selectel.png") },
        { QStringLiteral("Mega S4"), QStringLiteral("Mega_S4.png") },
        { QStringLiteral("Cubbit DS3"), QStringLiteral("Cubbit_DS3.png") },
        { QStringLiteral("Exaba"), QStringLiteral("Exaba.png") },
        { QStringLiteral("FileLu S5"), QStringLiteral("FileLu_S5.png") },
        { QStringLiteral("FlashBlade"), QStringLiteral("FlashBlade.png") },
        { QStringLiteral("Hetzner"), QStringLiteral("Hetzner.png") },
        { QStringLiteral("Intercolo"), QStringLiteral("Intercolo.png") },
        { QStringLiteral("OVHcloud"), QStringLiteral("OVHcloud.png") },
        { QStringLiteral("Rabata"), QStringLiteral("Rabata.png") },
        { QStringLiteral("Servercore"), QStringLiteral("Servercore.png") },
        { QStringLiteral("Spectra Logic"), QStringLiteral("Spectra_Logic.png") },
        { QStringLiteral("Zata"), QStringLiteral("Zata.png") },
    };
    return table;
}

// Joins the two texts without checking that the picture exists: "b2.png" becomes
// ":/images/remote_icons/b2.png".
QString remoteIconFile(const QString& file) { return kRemoteIconFolder + file; }

// Both ways to an icon image end here, so a drawing installed in the hook applies to records and
// to bare type names alike. An empty path gives a null image without asking the hook.
QImage remoteIconScaled(const QString& path, int size)
{
    if (path.isEmpty())
        return QImage();
    return RemoteIconHooks::render(path, size);
}

} // namespace

// The size is a bounding box: a 200 x 100 picture asked for at 50 comes back as 50 x 25. An
// unreadable file returns early, since there is nothing to scale. The function stays outside the
// unnamed namespace because the header uses it as the hook's default.
QImage loadRemoteIconFile(const QString& iconPath, int size)
{
    const QImage image(iconPath);
    if (image.isNull())
        return image;
    return image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Hands over to the full constructor with empty fields, so that the fetch guard is created in one
// place.
RemoteItem::RemoteItem(QString remoteName, QString remoteType)
    : RemoteItem(std::move(remoteName), std::move(remoteType), Fields {})
{
}

// The header only declares SingleFlight, and make_shared needs the whole type, so this constructor
// has to stay in the source file. Copies of a record share the options map, which is const and so
// can't be changed through one of them, and they share the fetch guard as well.
RemoteItem::RemoteItem(QString name, QString type, Fields fields)
    : remoteName(std::move(name))
    , remoteType(std::move(type))
    , isLocal(fields.isLocal)
    , path(std::move(fields.path))
    , provider(std::move(fields.provider))
    , displayName(std::move(fields.displayName))
    , _options(std::move(fields.options))
    , _fsInfoFetch(std::make_shared<SingleFlight<void>>())
{
}

// The fixed type "skyalbum" has its own entry in the icon table, so the record finds its picture
// like other remotes. It carries no options, so getOption gives none for it.
RemoteItem RemoteItem::createSynthetic(const QString& displayName)
{
    Fields fields;
    fields.displayName = displayName;
    return RemoteItem(QStringLiteral("icloud-photos"), QStringLiteral("skyalbum"), std::move(fields));
}

// The path goes into the "path" option, while the record's path field stays empty; read it back
// with getTextOption("path"). Since equality looks at the field and not at the options, two such
// entries with the same name are equal even if their paths differ.
RemoteItem RemoteItem::localEntry(const QString& name, const QString& path)
{
    Fields fields;
    fields.isLocal = true;
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    options["path"] = path.toStdString();
    // The map is filled first and then moved into a pointer to const, after which the record
    // offers no way to change it.
    fields.options = std::make_shared<const nlohmann::ordered_json>(std::move(options));
    return RemoteItem(name, QStringLiteral("local"), std::move(fields));
}

// The result is a copy and stays valid after the record is gone. A key stored as JSON null gives a
// JSON null value, which is not the same as none.
std::optional<nlohmann::ordered_json> RemoteItem::getOption(const QString& name) const
{
    if (!_options || !_options->is_object())
        return std::nullopt;
    const auto it = _options->find(name.toStdString());
    if (it == _options->end())
        return std::nullopt;
    return *it;
}

std::optional<QString> RemoteItem::getTextOption(const QString& name) const
{
    const std::optional<nlohmann::ordered_json> value = getOption(name);
    // Nothing is converted: the text "true" is returned, while a JSON true or a number gives none.
    if (!value || !value->is_string())
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

// There are three answers: false means that the fetched data says so, while none means that
// nothing was fetched, that it had no feature list, or that the list lacks the key. Callers
// shouldn't treat none as false without deciding to.
std::optional<bool> RemoteItem::getFeature() const
{
    if (!fsInfo || !fsInfo->features)
        return std::nullopt;
    const auto it = fsInfo->features->constFind(QStringLiteral("PublicLink"));
    if (it == fsInfo->features->cend())
        return std::nullopt;
    return *it;
}

// A fetched record without a hash list and a record not yet fetched give the same empty list, so
// this result can't tell whether a fetch has happened.
QStringList RemoteItem::getHashes() const
{
    if (!fsInfo || !fsInfo->hashes)
        return {};
    return *fsInfo->hashes;
}

namespace {

// Reads the remote's capabilities into it; a reading that fails leaves them
// unset.
QCoro::Task<void> loadRemoteFsInfo(std::shared_ptr<RemoteItem> target)
{
    // The parameter is held by value, so the record stays alive while the coroutine waits. The
    // field is written only after an answer has come.
    const std::optional<nlohmann::ordered_json> answer = co_await API::getFsInfo(target->remoteName);
    if (answer)
        target->fsInfo = RemoteFsInfo::fromJson(*answer);
}

} // namespace

// Static, with a shared pointer, so that the coroutine owns a share of the record during the wait;
// a plain member function would hold only a bare this pointer. A null item or a record that
// already has its capabilities finishes at once without a request.
QCoro::Task<void> RemoteItem::fetchFsInfo(std::shared_ptr<RemoteItem> item)
{
    if (!item || item->fsInfo)
        co_return;
    std::shared_ptr<SingleFlight<void>> flight = item->_fsInfoFetch;
    // The bound call copies the pointer into the parameter of loadRemoteFsInfo, and so into its
    // coroutine frame. A capturing coroutine lambda would keep the pointer in the lambda object
    // instead, which must then outlive the wait.
    co_await flight->run(std::bind(&loadRemoteFsInfo, item));
}

// Lowering finds most names directly, but "iCloud Drive" would become "icloud drive", which the
// table lacks, so it is mapped by hand to "iclouddrive". That test is on the exact spelling. An
// unknown type gets the local picture.
QString RemoteItem::iconPathForType(const QString& typeName)
{
    QString key = typeName.toLower();
    if (typeName == QLatin1String("iCloud Drive"))
        key = QStringLiteral("iclouddrive");
    const auto it = remoteIconsByType().constFind(key);
    return remoteIconFile(it != remoteIconsByType().cend() ? *it : remoteIconsByType().value(QStringLiteral("local")));
}

// The tests run from general to specific. An empty name, "/" or the local flag gives the local
// picture whatever the type says, and so does a type missing from the table. Then s3 and koofr may
// use a picture of their provider, and if none is found the type's own picture remains.
QString RemoteItem::getIconPath() const
{
    const QString local = remoteIconFile(remoteIconsByType().value(QStringLiteral("local")));
    if (remoteName == QLatin1String("/") || remoteName.isEmpty() || isLocal)
        return local;
    const QString type = remoteType.toLower();
    const auto byType = remoteIconsByType().constFind(type);
    if (byType == remoteIconsByType().cend())
        return local;
    if ((type == QLatin1String("s3") || type == QLatin1String("koofr")) && provider) {
        // The provider table is keyed by display names, so the stored provider is translated
        // first. The untranslated text is tried second, for keys that match it directly. An s3
        // remote whose provider matches neither way ends up with "S3.png".
        const QString key = getDisplayNameRemoteProviderInfoList(*provider);
        const auto& providers = remoteIconsByProvider();
        if (const auto it = providers.constFind(key); it != providers.cend())
            return remoteIconFile(*it);
        if (const auto it = providers.constFind(*provider); it != providers.cend())
            return remoteIconFile(*it);
    }
    return remoteIconFile(*byType);
}

QImage RemoteItem::getIconImage(int size) const { return remoteIconScaled(getIconPath(), size); }

// For callers that have a type name but no record. No provider is known here, so "s3" gives the
// general S3 picture.
QImage RemoteItem::getIcon(const QString& typeName, int size) { return remoteIconScaled(iconPathForType(typeName), size); }

QImage RemoteItem::getLocalIconImage(int size) { return getIcon(QStringLiteral("local"), size); }

QString RemoteItem::toString() const
{
    QString options = QStringLiteral("null");
    // The options can hold passwords and tokens, so they have to pass through the redaction before
    // they are turned into text. It also gets the backend type.
    if (_options)
        options = QString::fromStdString(redactSecretsForLog(*_options, remoteType).dump());
    QString capabilities = QStringLiteral("null");
    // Of the capabilities only the hash names are written; the features are left out. An unfetched
    // record shows "null", a fetched one without hashes shows empty brackets after "hashes: ".
    if (fsInfo)
        capabilities = QStringLiteral("RemoteFsInfo(hashes: ") + getHashes().join(QLatin1Char(','))
            + QStringLiteral(")");
    return QStringLiteral("RemoteItem: remoteName: ") + remoteName + QStringLiteral(" (displayName: ")
        + displayName.value_or(QStringLiteral("null")) + QStringLiteral(", remoteType: ") + remoteType
        + QStringLiteral(", path: ") + path + QStringLiteral(", provider: ") + provider.value_or(QStringLiteral("null"))
        + QStringLiteral(", isLocal: ") + (isLocal ? QStringLiteral("true") : QStringLiteral("false"))
        + QStringLiteral(", options: ") + options + QStringLiteral(", fsInfo: ") + capabilities + QStringLiteral(")");
}

// Compares the same five fields that qHash mixes; a field added to one has to be added to the
// other, or equal records could hash differently. These fields are public, so don't change them
// while the record is a key in a hash container.
bool operator==(const RemoteItem& a, const RemoteItem& b)
{
    return a.remoteName == b.remoteName && a.remoteType == b.remoteType && a.path == b.path && a.isLocal == b.isLocal
        && a.provider == b.provider;
}

size_t qHash(const RemoteItem& item, size_t seed)
{
    // The presence flag is mixed in beside the text because a missing provider and an empty one
    // are unequal records that would otherwise feed the same values into the hash.
    return qHashMulti(seed, item.remoteName, item.remoteType, item.path, item.isLocal,
                      item.provider.value_or(QString()), item.provider.has_value());
}

} // namespace cirrodesk
