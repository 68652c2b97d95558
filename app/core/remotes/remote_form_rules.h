#pragma once

// The rules of the remote form that need no widget: which options are asked
// for up front and in which order, which values the catalogue fixes, when the
// form may be saved, which examples an option offers, how rclone is driven
// when the remote is saved, and which stored values an edit sends back.

#include "rc/provider_item.h"
#include "remotes/backend_catalogues.h"
#include "remotes/remote_provider_info.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace cirrodesk {

// Option name -> fixed value ("" when the option is only asked for up front).
using NecessaryOptionMap = QMap<QString, QString>;

// The row's necessary entries as a map; a row that collapses its options gets
// the placeholder entry "empty" so that the layout runs even without entries.
NecessaryOptionMap parseNecessaryOptions(const RemoteProviderInfo& row);
// The names of the row's necessary entries, in order.
QStringList necessaryOptionOrder(const RemoteProviderInfo& row);

// Marks options basic or advanced by the map and sorts them: named basic
// options in order-list order, other basic options, advanced options (stable).
// An empty map changes nothing.
void applyNecessaryOptionLayout(const NecessaryOptionMap& map, const QStringList& order, QList<Option>& options);
// Puts the fixed values into their fields and marks those options modified.
void applyFixedNecessaryValues(const NecessaryOptionMap& map, QList<Option>& options);
// An empty "provider" option takes the catalogue key when rclone offers it.
void applyCatalogProviderDefault(QList<Option>& options, const QString& key);
// The whole layout of a form's entry: the layout, then the fixed values.
void layOutProviderOptions(const RemoteProviderInfo& row, QList<Option>& options);

// Whether the form may be saved: a non-empty name that is not taken, and no
// required option that applies to the provider type with an empty field.
bool canSaveRemote(bool nameTaken, const QList<Option>* options, const QString& providerType, const QString& name);

// The examples an option offers for the provider type: those tagged for it,
// or all of them when none is.
QList<Example> offeredExamples(const Option& option, const QString& providerType);

// Some option's help mentions OAuth: the provider signs in through a browser.
bool hasOAuthInHelpText(const QList<Option>& options);

// How rclone is driven when a remote is saved.
struct RemoteSaveMode {
    bool nonInteractive = false;
    QMap<QString, QString> parameterOverrides;
    bool operator==(const RemoteSaveMode&) const = default;
};
bool shouldCreateRemoteNonInteractively(const QString& providerType, bool isInternal, bool hasOAuth);
bool shouldUpdateRemoteNonInteractively(const QString& providerType);
RemoteSaveMode remoteSaveFlow(const QString& providerType, bool isEdit, bool isInternal, bool hasOAuth);

// Edit mode: the index of the entry in items that shows a remote with the
// stored configuration, or none (no "type", or no entry of that backend).
// headerName is set to the name the header shows instead of the row's own.
std::optional<int> editEntryIndex(const QList<NewRemoteProviderItem>& items, const nlohmann::ordered_json& stored,
                                  QString* headerName = nullptr);
// Edit mode: each option named in the stored configuration shows the stored
// value. Nothing is marked modified: an edit sends only what the user
// changes, so a token rclone refreshed meanwhile is never overwritten with
// the copy read when the form opened.
void fillOptionsFromStoredConfig(QList<Option>& options, const nlohmann::ordered_json& stored);
// Edit mode, at saving: an option stays marked only while its trimmed text
// differs from the stored value (or it has none); a secret's text counts as
// typed, blanks included.
void keepOnlyChangedOptions(QList<Option>& options, const nlohmann::ordered_json& stored);

// The stored value of a configuration key as text; none when absent.
std::optional<QString> storedConfigText(const nlohmann::ordered_json& stored, const QString& key);

} // namespace cirrodesk
