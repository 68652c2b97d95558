#pragma once

// The wizard's configure step: the name of the new remote and the options of
// the chosen provider that the wizard asks for, the provider's notices, and
// for providers that sign in through the browser a summary card in place of
// the option form. It creates nothing: the values go into the wizard state
// and into the pending remote the verify step creates.

#include "remotes/backend_catalogues.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace cirrodesk {

class WizardController;
class WizardRemoteService;

class ConfigureRemoteStep : public QWidget {
    Q_OBJECT
public:
    ConfigureRemoteStep(WizardController& controller, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return _nameField; }
    // The entry being configured; none without a provider.
    const std::optional<NewRemoteProviderItem>& entry() const { return _entry; }
    // The option rows' controls (a QComboBox or a QLineEdit), by option name.
    QWidget* optionControl(const QString& optionName) const;
    // The shown notice boxes' object names, in order.
    QStringList noticeNames() const;
    // The banner's or hint's object name under the name field.
    QString nameFeedback() const;
    bool showsOAuthCard() const { return _oauthCard != nullptr; }

private:
    bool nameTaken(const QString& name) const;
    void onNameChanged(const QString& text);
    void onOptionChanged(const QString& optionName, const QString& value);
    void publish();
    void storeRequiredMissing();
    void refreshNotices();
    void refreshNameFeedback();
    void refreshOAuthCard();

    WizardController& _controller;
    WizardRemoteService& _service;
    std::optional<NewRemoteProviderItem> _entry;
    bool _oauth = false;
    bool _taken = false;
    QStringList _shownOptions;
    QLineEdit* _nameField = nullptr;
    QVBoxLayout* _noticesBox = nullptr;
    QVBoxLayout* _feedbackBox = nullptr;
    QVBoxLayout* _cardBox = nullptr;
    QWidget* _oauthCard = nullptr;
    QWidget* _optionsBox = nullptr;
};

} // namespace cirrodesk
