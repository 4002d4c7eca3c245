// TLummetStrEditFrm: the small entry dialog for names and bundle numbers.
// Its Tag chooses the check on OK: 1 and 3 take a whole number 0..65535,
// 0 and 2 a name (Latin-1 characters only, so that it fits the unit's
// octets and the file's slot).
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TLummetStrEditFrm : public QDialog {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    explicit TLummetStrEditFrm(QWidget* owner);
    int GetTag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }

    QLabel* Label1 = nullptr;
    QLineEdit* editString = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* BtnCancel = nullptr;

    void btnOKClick();

    // Opens the dialog modally; the accepted text, or false on Cancel.
    static bool Edit(QWidget* owner, const QString& caption, const QString& label, const QString& text,
                     int maxLength, int tag, QString* out);

private:
    int tag_ = 0;
};
