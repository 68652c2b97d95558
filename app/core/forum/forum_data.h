#pragma once

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace cirrodesk {

// One topic of the forum's feature category listing.
struct ForumTopicSummary {
    qint64 id = 0;
    QString title;
    QString excerpt;
    int replies = 0;
    int votes = 0;
    QString address;
    bool hasAcceptedAnswer = false;

    static ForumTopicSummary fromJson(const nlohmann::ordered_json& json, const QString& baseAddress);
};

// One row of the Features tab.
struct UpcomingFeature {
    qint64 id = 0;
    QString title;
    QString body;
    int votes = 0;
    int replies = 0;
    QString address;
    bool bodyLoaded = false;

    UpcomingFeature copyWith(const QString& newBody) const;
    // The body, cut to its first 400 characters and "..." when longer.
    QString truncatedBody() const;
};

// The topic list could not be read.
class ForumDataException : public std::runtime_error {
public:
    explicit ForumDataException(const QString& message);
    QString message() const { return _message; }
    QString text() const { return QStringLiteral("ForumDataException: ") + _message; }

private:
    QString _message;
};

// Reads the maker's forum through its public JSON interface, with plain GET
// requests and no credentials. An empty base address makes no request.
class ForumData {
public:
    static inline std::chrono::milliseconds requestTimeLimit { std::chrono::seconds(30) };

    explicit ForumData(QString baseAddress);
    QString baseAddress() const { return _base; }

    // Throws ForumDataException for a status other than 200 (or no address);
    // network and JSON failures pass as std::runtime_error.
    QCoro::Task<QList<ForumTopicSummary>> fetchFeatureTopics();
    // The cleaned text of the topic's first post; none for an id of 0 or
    // less, a status other than 200 or no posts.
    QCoro::Task<std::optional<QString>> fetchTopicBody(qint64 id);

    // The topics of the feature category's answer, and the cleaned text of
    // the first post of a topic's answer (none without posts). A body that
    // is no JSON object throws (nlohmann's parse error or std::runtime_error).
    static QList<ForumTopicSummary> featureTopicsOf(const QString& body, const QString& baseAddress);
    static std::optional<QString> topicBodyOf(const QString& body);

    // Tags removed, white space runs made one blank, trimmed; entities stay.
    static QString cleanText(const nlohmann::ordered_json& value);

private:
    QString _base;
};

} // namespace cirrodesk
