#pragma once

#include <QWidget>

class QLabel;

namespace cirrodesk {

// A warning under an option: a warning icon and the text, in dark orange.
class MountFormNote : public QWidget {
    Q_OBJECT
public:
    explicit MountFormNote(const QString& text, QWidget* parent = nullptr);
    QString text() const;

private:
    void restyle();

    QLabel* _icon;
    QLabel* _text;
};

} // namespace cirrodesk
