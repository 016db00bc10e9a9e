// The spin editor for whole numbers in a range: a line edit with up and down arrows. Only
// digits, signs and the decimal separator can be typed (any other character is refused with a
// beep); the arrows and the Up/Down keys step the value by one within the range; when the
// editor loses focus a number outside MinValue..MaxValue is replaced by the nearer bound,
// while a text that is not a number stays as typed. The report window's year editor.
#pragma once

#include <QString>
#include <QWidget>

class QLineEdit;
class QToolButton;

class TSpinEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSpinEdit(QWidget* parent = nullptr);

    int MinValue = 0;
    int MaxValue = 100;
    void SetMaxLength(int length);  // most characters the text may hold; 0: no limit
    int MaxLength() const;

    QString Text() const;
    void SetText(const QString& text);

    // Steps the value by delta (clamped to the range); a text that is not a number starts
    // from MinValue.
    void Step(int delta);

    QLineEdit* Edit() const { return edit_; }

Q_SIGNALS:
    void Changed();  // the text changed (typed, stepped or set)

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void clampToRange();
    QLineEdit* edit_;
    QToolButton* up_;
    QToolButton* down_;
};
