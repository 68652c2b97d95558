#pragma once

// The used and free space of the remote being browsed, in the path bar: a
// bar and text, then text only, then a small pie icon as the row narrows,
// nothing below 320 pixels. Read through the quota cache and refreshed every
// 30 s.

#include "rc/remote_about.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

namespace cirrodesk {

class RemoteQuotaCache;

class RemoteQuotaIndicator : public QWidget {
    Q_OBJECT
public:
    enum class Detail { full, textOnly, iconOnly };

    struct Figures {
        double used = 0;
        double free = 0;
        double total = 0;
        double fraction = 0;
        int percent = 0;
    };

    // cache: null for this window's quota cache.
    explicit RemoteQuotaIndicator(QWidget* parent = nullptr, RemoteQuotaCache* cache = nullptr);

    // Another remote: what was shown is forgotten and the new one loads now.
    void setRemote(const QString& remote);
    void setOfferedWidth(int width);
    // Asks the cache again now (after it forgot the remote).
    void reload();

    QString remote() const { return _remote; }
    // Whether anything is shown.
    bool showing() const { return _figures.has_value() && _detail.has_value(); }
    std::optional<Detail> detail() const { return _detail; }
    QString text() const { return _text; }
    QColor fillColour() const;

    static std::optional<Detail> detailFor(int width);
    static Figures figuresOf(const RemoteAbout& about);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    static QCoro::Task<void> load(QPointer<RemoteQuotaIndicator> self, QString remote);

    RemoteQuotaCache* _cache = nullptr;
    QString _remote;
    int _width = 0;
    std::optional<RemoteAbout> _shown;
    std::optional<Figures> _figures;
    std::optional<Detail> _detail;
    QString _text;
    QTimer _timer;
};

} // namespace cirrodesk
