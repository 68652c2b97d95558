/*
 * Turns the findings of flag checks into translated lines and shows them in banners that take up
 * no height when there is nothing to say. Each warning widget gets its findings in rebuild, by
 * running a check or from the caller, and passes the lines to FlagWarningBanner::setContent, which
 * replaces the whole body. The constructors go through rebuild too, so first and later contents
 * take the same path. The banner for global flags adds a notice and, when a correction exists, a
 * button below its lines.
 */
#include "ui/components/flag_warnings.h"

#include "ui/components/mnemonic_text.h"

#include "l10n/app_localizations.h"
#include "ui/theme/app_theme.h"
#include "ui/components/app_icons.h"
#include "l10n/texts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace cirrodesk {

// Only backendOnly uses the issue's detail, with an empty text when there is none. The switch has
// no default label, which lets a compiler point out a kind left out here; a value outside the enum
// falls through to the unknown-flag text.
QString customFlagIssueMessage(const AppLocalizations& l, const CustomFlagIssue& issue)
{
    const QString& f = issue.flag;
    switch (issue.kind) {
    case CustomFlagIssueKind::backendOnly:
        return l.customFlagBackendOnly(f, issue.detail.value_or(QString()));
    case CustomFlagIssueKind::startupOnly:
        return l.customFlagStartupOnly(f);
    case CustomFlagIssueKind::notReliablePerJob:
        return l.customFlagNotReliablePerJob(f);
    case CustomFlagIssueKind::filterOnly:
        return l.customFlagFilterOnly(f);
    case CustomFlagIssueKind::unknown:
        return l.customFlagUnknown(f);
    case CustomFlagIssueKind::commandLineOnly:
        return l.customFlagCommandLineOnly(f);
    case CustomFlagIssueKind::unknownShort:
        return l.customFlagUnknownShort(f);
    case CustomFlagIssueKind::localOnly:
        return l.customFlagLocalOnly(f);
    case CustomFlagIssueKind::invalidValue:
        return l.customFlagInvalidValue(f);
    case CustomFlagIssueKind::deleteModeConflict:
        return l.customFlagDeleteModeConflict(f);
    case CustomFlagIssueKind::notAllowed:
        return l.customFlagNotAllowed(f);
    }
    return l.customFlagUnknown(f);
}

// The texts for a count that comes from the job take no flag name; the others name the flag that
// set it.
QString multiThreadStreamsNoteMessage(const AppLocalizations& l, const MultiThreadStreamsNote& n)
{
    const int count = n.concurrency.count;
    if (n.kind == MultiThreadStreamsNoteKind::multiThreadOff)
        return n.concurrency.fromJob ? l.multiThreadStreamsOffBackendJob(n.target, count)
                                     : l.multiThreadStreamsOffBackend(n.target, count, n.concurrency.flagName);
    return n.concurrency.fromJob ? l.multiThreadStreamsBelowBackendJob(n.target, count)
                                 : l.multiThreadStreamsBelowBackend(n.target, count, n.concurrency.flagName);
}

QString trackRenamesProblemMessage(const AppLocalizations& l, TrackRenamesProblem problem)
{
    // Whatever is not notSync gets the delete-before text, so a further problem kind needs a
    // branch of its own here.
    return problem == TrackRenamesProblem::notSync ? l.trackRenamesNotSync() : l.trackRenamesDeleteBefore();
}

// ---- FlagWarningBanner ---------------------------------------------------

namespace {

// Returned without a parent; adding it to the column in setContent makes it a child of the body,
// which then owns it.
QWidget* problemLine(const QString& text)
{
    const AppTheme& t = AppTheme::current();
    const QColor error = t.color(ColorRole::error);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* icon = new QLabel;
    icon->setPixmap(appIcon(AppIcon::warning, error, 14).pixmap(14, 14));
    icon->setFixedSize(14, 14);
    // Aligned to the top so that the icon stays beside the first line when the text wraps.
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel;
    label->setObjectName(QStringLiteral("problemLine"));
    label->setTextFormat(Qt::PlainText); // flag words are the user's own text
    label->setText(text);
    label->setWordWrap(true);
    label->setFont(t.font(12));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, error);
    label->setPalette(pal);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

FlagWarningBanner::FlagWarningBanner(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setContent({});
}

// Takes ownership of extraBelow, which becomes a child of the new body and is deleted with it on
// the next call. The old body goes first, so extraBelow must be a fresh widget and not one kept
// from the call before.
void FlagWarningBanner::setContent(const QStringList& lines, QWidget* extraBelow, int indent)
{
    delete _body;
    _body = nullptr;
    _lines = lines;
    _extra = extraBelow;
    if (lines.isEmpty() && !extraBelow) {
        setVisible(false);
        setFixedHeight(0);
        return;
    }
    // setFixedHeight(0) set both the minimum and the maximum; unless both are released, a banner
    // that was once empty would stay 0 high.
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    _body = new QWidget(this);
    auto* column = new QVBoxLayout(_body);
    column->setContentsMargins(indent, 6, 0, 0);
    column->setSpacing(2);
    for (const QString& line : lines)
        column->addWidget(problemLine(line));
    if (extraBelow)
        column->addWidget(extraBelow);
    layout()->addWidget(_body);
    setVisible(true);
}

// ---- CustomFlagsWarning --------------------------------------------------

CustomFlagsWarning::CustomFlagsWarning(Input input, QWidget* parent)
    : FlagWarningBanner(parent)
{
    rebuild(std::move(input));
}

void CustomFlagsWarning::rebuild(Input input)
{
    _issues.clear();
    // Without options info nothing is classified: the issue list stays empty and the banner hides.
    if (input.optionsInfo)
        _issues = classifyCustomFlags(input.customFlags, true, input.optionsInfo.get(), input.providers,
                                      input.retriesApplied, input.selectedFlags);
    const AppLocalizations& l = textsOf(this);
    QStringList lines;
    for (const CustomFlagIssue& issue : _issues)
        lines.append(customFlagIssueMessage(l, issue));
    setContent(lines);
}

// ---- GlobalFlagsWarning --------------------------------------------------

GlobalFlagsWarning::GlobalFlagsWarning(Input input, QWidget* parent)
    : FlagWarningBanner(parent)
{
    rebuild(std::move(input));
}

QString GlobalFlagsWarning::dropNotice() const
{
    return _dropNotice;
}

void GlobalFlagsWarning::rebuild(Input input)
{
    // The button belongs to the body that setContent is about to delete, so the pointer is cleared
    // first; it stays null unless a new button is made below.
    _fix = nullptr;
    _dropNotice.clear();
    // input is held by value for the whole call, which keeps the object behind this plain pointer
    // alive while both checks use it.
    const RcloneOptionsInfo* info = input.optionsInfo.get();
    const QList<GlobalFlagIssue> issues = GlobalFlagChecks::checkGlobalFlagsWith(input.flags, info, input.providers);
    if (issues.isEmpty()) {
        setContent({});
        return;
    }
    const std::optional<QString> corrected =
        GlobalFlagChecks::fixGlobalFlagTypographyWith(input.flags, info, input.providers);
    const AppLocalizations& l = textsOf(this);
    const AppTheme& t = AppTheme::current();
    QStringList lines;
    for (const GlobalFlagIssue& issue : issues)
        lines.append(globalFlagIssueMessage(l, issue));

    auto* below = new QWidget;
    auto* column = new QVBoxLayout(below);
    column->setContentsMargins(0, 2, 0, 0);
    column->setSpacing(2);
    _dropNotice = l.globalFlagDropNotice();
    auto* notice = new QLabel;
    notice->setObjectName(QStringLiteral("globalFlagDropNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setText(_dropNotice);
    notice->setWordWrap(true);
    notice->setFont(t.font(12));
    // 18 is the 14-wide icon plus the spacing of 4 in problemLine, so the notice lines up with the
    // texts above it.
    notice->setContentsMargins(18, 0, 0, 0);
    QPalette pal = notice->palette();
    pal.setColor(QPalette::WindowText, t.color(ColorRole::onSurfaceVariant, ColorRole::onSurface));
    notice->setPalette(pal);
    column->addWidget(notice);
    // No button when there is no correction or when it equals the present flags, since pressing it
    // would change nothing.
    if (corrected && *corrected != input.flags) {
        auto* fix = new QToolButton;
        fix->setObjectName(QStringLiteral("globalFlagsFixTypography"));
        fix->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        fix->setAutoRaise(true);
        fix->setIcon(appIcon(AppIcon::autoFix, t.color(ColorRole::primary), 16));
        fix->setIconSize(QSize(16, 16));
        QString label = l.globalFlagFixTypography();
        // A tool button reads an ampersand in its text as a shortcut mark, so the label goes
        // through noMnemonic.
        fix->setText(noMnemonic(label));
        const QString text = *corrected;
        const auto onFix = input.onFix;
        // Captures its own copies of callback and text, as input is gone by the time of a click.
        // The click only hands over the corrected text; the banner stays as it is until rebuild is
        // called.
        connect(fix, &QToolButton::clicked, fix, [onFix, text] {
            if (onFix)
                onFix(text);
        });
        // The holder's stretch takes up the spare width, so the button keeps its own size at the
        // left.
        auto* holder = new QWidget;
        auto* row = new QHBoxLayout(holder);
        row->setContentsMargins(10, 0, 0, 0);
        row->addWidget(fix);
        row->addStretch(1);
        column->addWidget(holder);
        _fix = fix;
    }
    setContent(lines, below, 4);
}

// ---- MultiThreadStreamsWarning -------------------------------------------

MultiThreadStreamsWarning::MultiThreadStreamsWarning(const QList<MultiThreadStreamsNote>& notes, QWidget* parent)
    : FlagWarningBanner(parent)
{
    rebuild(notes);
}

// Gives one line per note in the order received; an empty list hides the banner.
void MultiThreadStreamsWarning::rebuild(const QList<MultiThreadStreamsNote>& notes)
{
    const AppLocalizations& l = textsOf(this);
    QStringList lines;
    for (const MultiThreadStreamsNote& note : notes)
        lines.append(multiThreadStreamsNoteMessage(l, note));
    setContent(lines);
}

// ---- TrackRenamesWarning -------------------------------------------------

TrackRenamesWarning::TrackRenamesWarning(std::optional<TrackRenamesProblem> problem, QWidget* parent)
    : FlagWarningBanner(parent)
{
    setObjectName(QStringLiteral("trackRenamesWarning"));
    rebuild(problem);
}

void TrackRenamesWarning::rebuild(std::optional<TrackRenamesProblem> problem)
{
    // Clearing here lets the owner call rebuild after each change, and the warning goes away once
    // the problem has.
    if (!problem) {
        setContent({});
        return;
    }
    setContent({trackRenamesProblemMessage(textsOf(this), *problem)});
}

} // namespace cirrodesk
