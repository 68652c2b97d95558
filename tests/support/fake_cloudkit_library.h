#pragma once

#include "support/fake_http_server.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>

namespace cirrodesk::test {

// A photo library generated for the tests, served by a FakeHttpServer the way
// the CloudKit web services answer: ranked photo pairs, the album tree with
// its members, smart folders, the photo count, record lookups whose download
// addresses point back at this server, the zone list and file downloads.
// The change feed answers only what a test enqueues on changesPath().
class FakeCloudKitLibrary {
public:
    struct Photo {
        QString recordName;  // "A<n>"
        QString master;      // "M<n>"
        QString filename;    // sent base64-encoded
        qint64 assetDateMs = 0;
        QByteArray content;  // the original's bytes
        QString itemType = QStringLiteral("public.heic");
        bool favorite = false;
        bool live = false;
    };
    struct Album {
        QString recordName;
        QString name;                    // sent base64-encoded
        std::optional<QString> parent;
        bool folder = false;
        QStringList members;             // photo record names
    };

    explicit FakeCloudKitLibrary(FakeHttpServer& server);

    // count photos, one hour apart from 2024-01-01 UTC, each with a small file.
    void generatePhotos(int count, qint64 startMs = 1704067200000, qint64 stepMs = 3600000);
    QList<Photo> photos;
    QList<Album> albums;
    // The current token; answers of the photo query carry it.
    QString syncToken = QStringLiteral("token-1");
    // A photo query from this rank on fails with 400 (a read broken off
    // part-way); none: every page is served.
    std::optional<qint64> failPhotoQueryFromRank;
    // After the photo at each of these positions an answer of the photo
    // query also carries a master whose asset is not in the library, in a
    // record of the page: such a page holds fewer photos than half its records.
    QSet<int> strayMastersAfter;
    // Milliseconds spent building answers (the fake's own serving time).
    qint64 servingMs = 0;

    // Serves each photo's thumbnail address ("?thumb" on its file) with
    // picture, each answer held for holdMs, and counts the downloads and how
    // many ran at the same time. Call after generatePhotos.
    void serveThumbnails(QByteArray picture, int holdMs);
    int thumbnailDownloads = 0;
    int thumbnailsInFlight = 0;
    int maxThumbnailsInFlight = 0;

    QString databaseUrl() const;   // the "ckdatabasews" address
    QString privatePath(const QString& tail) const;
    QString sharedPath(const QString& tail) const;
    QString changesPath() const { return privatePath(QStringLiteral("/records/changes")); }
    QString filePath(const QString& master) const { return QStringLiteral("/files/") + master; }

    // Records as CloudKit writes them.
    nlohmann::ordered_json assetRecord(const Photo& photo) const;
    nlohmann::ordered_json masterRecord(const Photo& photo) const;
    static nlohmann::ordered_json filter(const char* field, const char* type, const nlohmann::ordered_json& value);

private:
    FakeHttpServer::Response query(const FakeHttpServer::Request& request);
    FakeHttpServer::Response lookup(const FakeHttpServer::Request& request);
    FakeHttpServer::Response batch(const FakeHttpServer::Request& request);

    FakeHttpServer& _server;
};

} // namespace cirrodesk::test
