#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;

namespace cirrodesk {

// The auto-mount row of the mount editor: a checkbox, the option's name as a
// clickable label, an information icon and a description. It changes nothing
// itself: it reports the wanted value and shows a new one only when its
// owner sets it.
class AutoMountRow : public QWidget {
    Q_OBJECT
public:
    AutoMountRow(bool value, std::function<void(bool)> onChanged, QWidget* parent = nullptr);

    void setValue(bool value);
    bool value() const { return _value; }
    QCheckBox* checkbox() const { return _checkbox; }
    QLabel* label() const { return _label; }
    QLabel* infoIcon() const { return _info; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _value;
    std::function<void(bool)> _onChanged;
    QCheckBox* _checkbox;
    QLabel* _label;
    QLabel* _info;
};

} // namespace cirrodesk
