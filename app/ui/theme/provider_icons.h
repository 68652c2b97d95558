#pragma once

// The pictures behind the remote icons. Each icon key (the file name that the
// remote records ask for, such as "GoogleDrive.png") is listed in
// resources/providers/provider_icons.tsv: a brand glyph copied from the
// simple-icons package, drawn in the brand's colour, or an icon of the desktop
// theme chosen by the kind of remote (server, network folder, drive, ...).

#include <QColor>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

namespace cirrodesk {

struct AppTheme;

struct ProviderIconEntry {
    QString key;
    bool brand = false;
    // brand: the glyph's file name in the resources; kind: the kind's name.
    QString name;
    // brand: the brand colour.
    QColor colour;
};

// The list, keyed by icon key; read once from the resources.
const QHash<QString, ProviderIconEntry>& providerIconEntries();

// The theme icon names a kind tries, in order; empty for an unknown kind.
QStringList providerKindIconNames(const QString& kind);

// The brand colour, made lighter (dark theme) or darker (light theme) until it
// stands out from the theme's surface by a contrast of at least 3:1.
QColor readableBrandColour(const QColor& brand, const AppTheme& theme);

// The icon that the path's file name names, in a size x size image: the
// glyph or theme icon fills the square less a margin of one twelfth on each
// side. A null image when the list has no such key or its picture is missing.
QImage renderProviderIcon(const QString& iconPath, int size, const AppTheme& theme);
// The same in the theme the interface draws with now.
QImage renderProviderIcon(const QString& iconPath, int size);

} // namespace cirrodesk
