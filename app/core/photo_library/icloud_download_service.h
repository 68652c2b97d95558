#pragma once

#include "photo_library/icloud_error.h"

#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace cirrodesk {

class RcCancellation;

struct ICloudDownloadSettings {
    // A download that receives nothing for this long fails.
    std::chrono::milliseconds stallLimit = std::chrono::seconds(60);
    // Plain http to the loopback is accepted (a local test service);
    // otherwise only https addresses are fetched.
    bool allowLoopbackHttp = false;
};

struct ICloudDownloadOptions {
    // (bytes received, bytes expected or -1), as they arrive.
    std::function<void(qint64 received, qint64 total)> onProgress;
    // The most bytes the file may have (the version's size); a longer answer
    // fails the download.
    std::optional<qint64> maxBytes;
    // Cancelling it abandons the download (nothing is kept of it).
    QPointer<RcCancellation> cancellation;
};

// Downloads one photo file from its download address. The file is written
// next to its target and renamed onto it only once it arrived whole; a
// failure leaves the target as it was and no partial file behind. The
// address carries a grant and is never logged or put into an error text.
class ICloudDownloadService {
public:
    // httpClient: a plain client without cookies; none: one of its own.
    explicit ICloudDownloadService(ICloudDownloadSettings settings = {}, QNetworkAccessManager* httpClient = nullptr);
    ~ICloudDownloadService();
    ICloudDownloadService(const ICloudDownloadService&) = delete;
    ICloudDownloadService& operator=(const ICloudDownloadService&) = delete;

    // The path written.
    QCoro::Task<ICloudResult<QString>> downloadFile(QString url, QString path, ICloudDownloadOptions options = {});

private:
    ICloudDownloadSettings _settings;
    QPointer<QNetworkAccessManager> _httpClient;
    QNetworkAccessManager* _ownClient = nullptr;
};

} // namespace cirrodesk
