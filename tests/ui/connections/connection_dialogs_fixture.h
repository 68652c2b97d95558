#pragma once

#include "support/api_test_fixture.h"
#include "ui/components/custom_buttons.h"
#include "ui/components/dialogs.h"
#include "ui/connections/connection_manager_dialog.h"
#include "ui/connections/new_connection_dialog.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

namespace cirrodesk::test {

// Answers the dialogs the connection dialogs open without a person: every
// message and question is recorded with its texts and answered with the next
// entry of `answers` (a button label; none: closed without an answer). The
// connection forms themselves are kept in `forms` and handed to `onForm`.
class ConnectionDialogsTest : public ApiTest {
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        _savedPresent = DialogPresenter::present.function();
        DialogPresenter::present = [this](QDialog* dialog) {
            dialog->show();
            if (qobject_cast<NewConnectionDialog*>(dialog) || qobject_cast<ConnectionManagerDialog*>(dialog)) {
                forms.append(dialog);
                if (onForm)
                    onForm(dialog);
                return;
            }
            QStringList texts;
            for (const QLabel* label : dialog->findChildren<QLabel*>())
                if (!label->text().isEmpty())
                    texts.append(label->text());
            shown.append(texts.join(QLatin1Char('\n')));
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            for (CustomFilledButton* button : dialog->findChildren<CustomFilledButton*>()) {
                if (!answer.isEmpty() && button->label() == answer) {
                    button->click();
                    return;
                }
            }
            dialog->reject();
        };
    }
    void TearDown() override
    {
        DialogPresenter::present = _savedPresent;
        for (const QPointer<QDialog>& form : forms)
            delete form.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ApiTest::TearDown();
    }

    // The texts of the last message or question shown; empty when none.
    QString lastShown() const { return shown.isEmpty() ? QString() : shown.last(); }

    static void startDaemon(RcloneDaemonFixture& daemon, bool tls = false)
    {
        QString error;
        if (tls) {
            ASSERT_TRUE(daemon.useSelfSignedTls(&error)) << error.toStdString();
        }
        ASSERT_TRUE(daemon.start(&error)) << error.toStdString();
    }
    static QString addressOf(const RcloneDaemonFixture& daemon) { return daemon.address().chopped(1); }

    QStringList shown;
    QStringList answers;
    QList<QPointer<QDialog>> forms;
    std::function<void(QDialog*)> onForm;

private:
    std::function<void(QDialog*)> _savedPresent;
};

} // namespace cirrodesk::test
