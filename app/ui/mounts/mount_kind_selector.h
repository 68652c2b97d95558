#pragma once

#include <QFrame>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QRadioButton;

namespace cirrodesk {

class AppLocalizations;

// The description of a mount kind: the media text for "media", the general
// text for anything else.
QString mountKindDescription(const AppLocalizations& localizations, const QString& kind);

// One card of the kind selector: a radio mark, a bold title and a small
// description. A disabled card shows its texts in the disabled colour and its
// explanation as a tooltip.
class MountKindCard : public QFrame {
    Q_OBJECT
public:
    MountKindCard(const QString& kind, std::function<void(const QString&)> onChosen, QWidget* parent = nullptr);

    void setState(bool selected, bool enabled, const QString& disabledExplanation);
    bool isSelected() const { return _selected; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void restyle();

    QString _kind;
    std::function<void(const QString&)> _onChosen;
    bool _selected = false;
    QRadioButton* _radio;
    QLabel* _title;
    QLabel* _description;
};

// The choice between a general and a media mount: two cards of equal width.
class MountKindSelector : public QWidget {
    Q_OBJECT
public:
    MountKindSelector(const QString& kind, bool mediaAvailable, const QString& mediaUnavailableReason,
                      std::function<void(const QString&)> onChosen, QWidget* parent = nullptr);

    void setState(const QString& kind, bool mediaAvailable, const QString& mediaUnavailableReason);
    MountKindCard* card(const QString& kind) const;

private:
    MountKindCard* _general;
    MountKindCard* _media;
};

} // namespace cirrodesk
