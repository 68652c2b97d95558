#pragma once

#include "forum/forum_data.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace cirrodesk {

// The information panel's Features tab: the open topics of the maker's
// forum's feature category, most-voted first, each with its title (opening
// the topic in the browser), the start of its description, loaded once its
// row is on screen, and its vote and reply counts.
class InfoViewFeaturesTab : public QWidget {
    Q_OBJECT
public:
    explicit InfoViewFeaturesTab(ForumData forum, QWidget* parent = nullptr);

    static QString label() { return QStringLiteral("Features"); }
    // The forum's base address fixed in the build; empty: no request is made.
    static QString buildForumAddress();

    const QList<UpcomingFeature>& features() const { return _features; }
    bool isLoading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QSet<qint64>& requested() const { return _requested; }
    QScrollArea* list() const { return _scroll; }

    // Loads the list anew (Retry).
    void loadFeatures();
    // Opens a topic's address in the browser (http and https only).
    void openFeatureUrl(const QString& address);

signals:
    // A list load or a body request ended (for tests).
    void listLoaded();
    void bodyLoaded(qint64 id);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static QCoro::Task<void> runLoad(QPointer<InfoViewFeaturesTab> tab);
    static QCoro::Task<void> loadTopicBody(QPointer<InfoViewFeaturesTab> tab, qint64 id);
    void scheduleVisibleCheck();
    void updateVisibleItems();
    void rebuild();
    void replaceFeature(const UpcomingFeature& feature);

    ForumData _forum;
    QList<UpcomingFeature> _features;
    bool _loading = true;
    std::optional<QString> _error;
    QSet<qint64> _requested;
    QHash<qint64, QString> _excerpts;
    QHash<qint64, QPointer<QWidget>> _rows;
    QHash<qint64, QPointer<QLabel>> _bodies;
    QStackedWidget* _pages = nullptr;
    QLabel* _errorText = nullptr;
    QScrollArea* _scroll = nullptr;
    QVBoxLayout* _rowsLayout = nullptr;
    bool _checkScheduled = false;
    int _generation = 0;
};

} // namespace cirrodesk
