/*
 * Fetches forum answers over HTTP and turns their JSON into plain-text summaries and topic bodies.
 * Each fetch method runs forumGet, judges the status and hands the decoded body to a static parser
 * that needs no network. The parsers share forumParseObject for the outer check, forumList for the
 * nested array and cleanText for markup. A missing or oddly typed field falls back to a default,
 * while a body that is not a JSON object throws.
 */
#include "forum/forum_data.h"
#include "base/json_parse.h"
#include "base/network_wait.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace cirrodesk {

namespace {

struct ForumReply {
    int status = 0;
    QString body;
};

// Decodes with the charset the header names, quoted or not: charset="ISO-8859-1" yields
// ISO-8859-1. A missing or unknown charset falls back to UTF-8.
QString forumDecodedBody(const QByteArray& bytes, const QString& contentType)
{
    static const QRegularExpression charsetPattern(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                                   QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = charsetPattern.match(contentType);
    if (match.hasMatch()) {
        QStringDecoder decoder(match.captured(1).toUtf8().constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// One GET with the forum's time limit; network failures throw.
QCoro::Task<ForumReply> forumGet(QString address)
{
    // Declared before the reply and its disposer, so it is destroyed after them when the coroutine
    // ends.
    auto network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request { QUrl(address) };
    const int limit = int(ForumData::requestTimeLimit.count());
    // Qt's transfer timeout concerns a transfer without progress, so the wait below is given the
    // limit as well.
    request.setTransferTimeout(limit);
    QPointer<QNetworkReply> reply = network->get(request);
    const ReplyDisposer dropReply(reply);
    if (!co_await finishReplyWithin(reply, std::chrono::milliseconds(limit)))
        throw std::runtime_error("the forum request was dropped");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The attribute is absent when no HTTP answer arrived, which toInt turns into 0. Real
    // statuses, 404 included, are returned for the caller to judge.
    if (status == 0)
        throw std::runtime_error(reply->errorString().toStdString());
    ForumReply result;
    result.status = status;
    result.body = forumDecodedBody(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
    co_return result;
}

// The largest forum answer read as JSON.
constexpr JsonLimits kForumAnswerJsonLimits { 16 * 1024 * 1024 };

nlohmann::ordered_json forumParseObject(const QString& body)
{
    nlohmann::ordered_json json = readOutsideJsonOrThrow(body, "the forum's answer", kForumAnswerJsonLimits);
    // The field lookups that follow use string keys, so arrays and bare values are turned away
    // here.
    if (!json.is_object())
        throw std::runtime_error("the forum's answer is not a JSON object");
    return json;
}

// The pointer returned points into json, which must outlive its use; null means that either level
// is missing or has another type.
const nlohmann::ordered_json* forumList(const nlohmann::ordered_json& json, const char* outer, const char* inner)
{
    const auto o = json.find(outer);
    if (o == json.end() || !o->is_object())
        return nullptr;
    const auto i = o->find(inner);
    if (i == o->end() || !i->is_array())
        return nullptr;
    return &*i;
}

} // namespace

// Expects json to be an object, since value() throws on other types; featureTopicsOf checks this
// before calling.
ForumTopicSummary ForumTopicSummary::fromJson(const nlohmann::ordered_json& json, const QString& baseAddress)
{
    ForumTopicSummary topic;
    // Only real JSON integers count: "5" as a string or 5.0 is treated like a missing key.
    const auto integer = [&json](const char* key) -> std::optional<qint64> {
        const auto it = json.find(key);
        if (it != json.end() && it->is_number_integer())
            return it->get<qint64>();
        return std::nullopt;
    };
    topic.id = integer("id").value_or(0);
    topic.title = ForumData::cleanText(json.value("title", nlohmann::ordered_json()));
    topic.excerpt = ForumData::cleanText(json.value("excerpt", nlohmann::ordered_json()));
    // The count includes the opening post, so 5 posts are 4 replies; a missing or zero count gives
    // 0 rather than -1.
    const qint64 posts = integer("posts_count").value_or(0);
    topic.replies = posts >= 1 ? int(posts - 1) : 0;
    // The public count is used only when vote_count is missing or no integer; a vote_count of 0
    // stands.
    topic.votes = int(integer("vote_count").value_or(integer("vote_count_public").value_or(0)));
    // Slug "dark-mode" with id 42 gives base + "/t/dark-mode/42"; without a usable id the address
    // leads to the forum itself.
    if (topic.id != 0) {
        const auto slug = json.find("slug");
        const QString slugText = slug != json.end() && slug->is_string()
            ? QString::fromStdString(slug->get<std::string>())
            : QString();
        topic.address = baseAddress + QStringLiteral("/t/") + slugText + QStringLiteral("/")
            + QString::number(topic.id);
    } else {
        topic.address = baseAddress;
    }
    const auto accepted = json.find("has_accepted_answer");
    topic.hasAcceptedAnswer = accepted != json.end() && accepted->is_boolean() && accepted->get<bool>();
    return topic;
}

UpcomingFeature UpcomingFeature::copyWith(const QString& newBody) const
{
    UpcomingFeature copy = *this;
    copy.body = newBody;
    // Set even for an empty body, so a loaded empty text differs from one not loaded.
    copy.bodyLoaded = true;
    return copy;
}

QString UpcomingFeature::truncatedBody() const
{
    // A body of exactly 400 is returned whole; 401 becomes 400 plus the three dots.
    return body.size() <= 400 ? body : body.left(400) + QStringLiteral("...");
}

ForumDataException::ForumDataException(const QString& message)
    : std::runtime_error((QStringLiteral("ForumDataException: ") + message).toStdString())
    , _message(message)
{
}

ForumData::ForumData(QString baseAddress)
    : _base(std::move(baseAddress))
{
    // The request paths begin with a slash, so the base must not end with one.
    while (_base.endsWith(u'/'))
        _base.chop(1);
}

QCoro::Task<QList<ForumTopicSummary>> ForumData::fetchFeatureTopics()
{
    if (_base.isEmpty())
        throw ForumDataException(QStringLiteral("No forum address is set in this build."));
    // Copied into the coroutine, so nothing after the suspension reads this object's members.
    const QString base = _base;
    const ForumReply reply = co_await forumGet(base + QStringLiteral("/c/feature/5.json"));
    if (reply.status != 200)
        throw ForumDataException(QStringLiteral("Failed to load feature topics (status ")
                                 + QString::number(reply.status) + QStringLiteral(")."));
    co_return featureTopicsOf(reply.body, base);
}

QList<ForumTopicSummary> ForumData::featureTopicsOf(const QString& body, const QString& baseAddress)
{
    const nlohmann::ordered_json json = forumParseObject(body);
    QList<ForumTopicSummary> topics;
    // An answer without the list gives no topics instead of an error.
    if (const nlohmann::ordered_json* list = forumList(json, "topic_list", "topics"))
        for (const auto& element : *list)
            if (element.is_object())
                topics.append(ForumTopicSummary::fromJson(element, baseAddress));
    return topics;
}

QCoro::Task<std::optional<QString>> ForumData::fetchTopicBody(qint64 id)
{
    if (id <= 0 || _base.isEmpty())
        co_return std::nullopt;
    const ForumReply reply = co_await forumGet(_base + QStringLiteral("/t/") + QString::number(id)
                                               + QStringLiteral(".json"));
    if (reply.status != 200)
        co_return std::nullopt;
    co_return topicBodyOf(reply.body);
}

std::optional<QString> ForumData::topicBodyOf(const QString& body)
{
    const nlohmann::ordered_json json = forumParseObject(body);
    const nlohmann::ordered_json* list = forumList(json, "post_stream", "posts");
    if (!list)
        return std::nullopt;
    // Post number 1 wins wherever it stands, otherwise the first object in the list: numbers 3, 1
    // choose 1, and 3, 4 choose 3.
    const nlohmann::ordered_json* first = nullptr;
    const nlohmann::ordered_json* numberOne = nullptr;
    for (const auto& post : *list) {
        if (!post.is_object())
            continue;
        if (!first)
            first = &post;
        const auto number = post.find("post_number");
        if (!numberOne && number != post.end() && number->is_number_integer() && number->get<qint64>() == 1)
            numberOne = &post;
    }
    const nlohmann::ordered_json* chosen = numberOne ? numberOne : first;
    if (!chosen)
        return std::nullopt;
    // A chosen post without "cooked" text gives an empty string, not none.
    return cleanText(chosen->value("cooked", nlohmann::ordered_json()));
}

QString ForumData::cleanText(const nlohmann::ordered_json& value)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]*>"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    if (!value.is_string())
        return QString();
    QString text = QString::fromStdString(value.get<std::string>());
    // Tags go first, so the white space left between them collapses too: "<p>One</p>\n<p>Two</p>"
    // becomes "One Two".
    text.remove(tag);
    text.replace(blanks, QStringLiteral(" "));
    return text.trimmed();
}

} // namespace cirrodesk
