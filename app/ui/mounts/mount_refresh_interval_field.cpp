/*
 * Shows and edits a refresh interval as a title above either a note, when the remote reports its
 * own changes, or a dropdown of intervals. Both setState() and a theme change go through
 * rebuild(), which derives the visibility, colours and entries from _state. A choice by the user
 * travels the other way, through _onChosen to the owner. The field does not write that choice into
 * _state, so the owner has to hand the new value back with setState() for later rebuilds to keep
 * it.
 */
#include "ui/mounts/mount_refresh_interval_field.h"

#include "ui/mounts/mount_form_style.h"

#include "l10n/app_localizations.h"
#include "l10n/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace cirrodesk {

namespace {

// In seconds and in dropdown order. Each value has its own case in mountRefreshIntervalLabel();
// one added here without a case there would show as a bare number of seconds.
const QList<qint64> kMountRefreshChoices { 0, 60, 300, 900, 1800, 3600 };

} // namespace

QString mountRefreshIntervalLabel(const AppLocalizations& localizations, qint64 seconds)
{
    switch (seconds) {
    case 0: return localizations.mountRefreshOff();
    case 60: return localizations.mountRefresh1m();
    case 300: return localizations.mountRefresh5m();
    case 900: return localizations.mountRefresh15m();
    case 1800: return localizations.mountRefresh30m();
    case 3600: return localizations.mountRefresh1h();
    // An interval with no text of its own still gets a readable label: 120 gives "120s".
    default: return QString::number(seconds) + QLatin1Char('s');
    }
}

MountRefreshIntervalField::MountRefreshIntervalField(State state, std::function<void(qint64)> onChosen, QWidget* parent)
    : QWidget(parent)
    , _state(state)
    , _onChosen(std::move(onChosen))
    , _combo(new QComboBox(this))
    , _auto(new QLabel(this))
    , _unavailable(new QLabel(this))
{
    setObjectName(QStringLiteral("mountRefreshIntervalField"));
    setMaximumWidth(mount_form_style::kOptionFieldMaxWidth);
    const AppLocalizations& texts = textsOf(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* title = new QLabel(texts.mountRefreshInterval(), this);
    _combo->setAccessibleName(texts.mountRefreshInterval());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    column->addWidget(title);

    _auto->setObjectName(QStringLiteral("mountRefreshAuto"));
    _auto->setText(texts.mountRefreshAutoByChangeNotify());
    _auto->setWordWrap(true);
    column->addWidget(_auto);

    _combo->setObjectName(QStringLiteral("mountRefreshInterval"));
    // activated fires on a user's choice and not on setCurrentIndex(), so rebuild() can select an
    // entry without reporting it to the owner as a new choice. The seconds come from the item
    // data, because the index alone says nothing about an appended interval.
    connect(_combo, &QComboBox::activated, this, [this](int index) {
        if (_onChosen)
            _onChosen(_combo->itemData(index).toLongLong());
    });
    column->addWidget(_combo);

    _unavailable->setObjectName(QStringLiteral("mountRefreshUnavailable"));
    _unavailable->setText(texts.mountRefreshUnavailableCmount());
    _unavailable->setWordWrap(true);
    column->addWidget(_unavailable);

    // The hint colour is written into the style sheets as a fixed value, so a theme change needs a
    // rebuild to replace it.
    connect(&ThemeNotifier::instance(), &ThemeNotifier::changed, this, &MountRefreshIntervalField::rebuild);
    rebuild();
}

void MountRefreshIntervalField::setState(State state)
{
    _state = state;
    rebuild();
}

QList<qint64> MountRefreshIntervalField::choices() const
{
    // Works on a copy, so an unusual interval is offered by this field alone. With 120 seconds set
    // the list becomes 0, 60, 300, 900, 1800, 3600, 120, which puts the current value last and not
    // in numeric order.
    QList<qint64> list = kMountRefreshChoices;
    const qint64 shown = _state.unavailable ? 0 : _state.seconds;
    if (!list.contains(shown))
        list.append(shown);
    return list;
}

void MountRefreshIntervalField::rebuild()
{
    const QString hint = QStringLiteral("color: %1;").arg(mount_form_style::colourCss(mount_form_style::hintColour()));
    _auto->setStyleSheet(hint);
    _unavailable->setStyleSheet(hint);
    _auto->setVisible(_state.followsChangeNotify);
    _combo->setVisible(!_state.followsChangeNotify);
    _unavailable->setVisible(!_state.followsChangeNotify && _state.unavailable);
    // The dropdown is hidden in this case, so its old entries may stay; the next state that shows
    // it refills them.
    if (_state.followsChangeNotify)
        return;

    const AppLocalizations& texts = textsOf(this);
    const QList<qint64> list = choices();
    // Clearing and refilling change the current index; the blocker keeps those signals from
    // listeners until the function returns.
    const QSignalBlocker quiet(_combo);
    _combo->clear();
    for (const qint64 seconds : list)
        _combo->addItem(mountRefreshIntervalLabel(texts, seconds), seconds);
    // The same value that choices() made sure is in the list, so indexOf() finds it. An
    // unavailable refresh shows as 0 whatever interval is stored.
    _combo->setCurrentIndex(list.indexOf(_state.unavailable ? 0 : _state.seconds));
    _combo->setEnabled(!_state.unavailable);
}

} // namespace cirrodesk
