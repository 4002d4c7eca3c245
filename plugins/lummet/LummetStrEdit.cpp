/*
 * Modal entry dialog for a single name or bundle number. Edit fills it with a caption, a label, a
 * length limit, the starting text and a tag, then runs it. OK checks the text according to the tag
 * and accepts only when the check passes, while Cancel rejects. Edit writes the text to its output
 * only when the dialog was accepted.
 */
#include "LummetStrEdit.h"

#include "LummetDevice.h"
#include "LummetFile.h"
#include "platform/dialogs/dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TLummetStrEditFrm::TLummetStrEditFrm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("LummetStrEditFrm"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* g = new QGridLayout(this);
    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    editString = new QLineEdit;
    editString->setObjectName(QStringLiteral("editString"));
    g->addWidget(Label1, 0, 0);
    g->addWidget(editString, 0, 1);
    auto* h = new QHBoxLayout;
    btnOK = new QPushButton(QStringLiteral("OK"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"));
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setAutoDefault(false);
    h->addStretch(1);
    h->addWidget(btnOK);
    h->addWidget(BtnCancel);
    g->addLayout(h, 1, 0, 1, 2);
    connect(btnOK, &QPushButton::clicked, this, &TLummetStrEditFrm::btnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(193, 105);
}

void TLummetStrEditFrm::btnOKClick() {
    bool ok = true;
    const QString text = editString->text();
    // Tags 1 and 3 need a whole number in the bundle range after trimming; every other tag needs
    // text that NameOctets can turn into octets.
    if (tag_ == 1 || tag_ == 3) {
        bool number = false;
        const qlonglong v = text.trimmed().toLongLong(&number);
        ok = number && LummetFile::ValidBundle(v);
    } else {
        ok = TLummetDevice::NameOctets(text).has_value();
    }
    // On a refused entry, the dialog stays open with the text as typed and focus back in the box.
    if (!ok) {
        Dialogs::ShowWarning(QStringLiteral("Invalid Entry"), this);
        editString->setFocus();
        return;
    }
    accept();
}

bool TLummetStrEditFrm::Edit(QWidget* owner, const QString& caption, const QString& label, const QString& text,
                             int maxLength, int tag, QString* out) {
    // The dialog lives on the stack and is destroyed when Edit returns, after exec ends.
    TLummetStrEditFrm f(owner);
    f.setWindowTitle(caption);
    f.Label1->setText(label);
    f.editString->setMaxLength(maxLength);
    // A text the box cannot hold whole (a unit's number past any bundle) is
    // never offered cut, which OK would send as though it were the unit's.
    f.editString->setText(text.size() > maxLength ? QString() : text);
    f.SetTag(tag);
    if (f.exec() != QDialog::Accepted)
        return false;
    *out = f.editString->text();
    return true;
}
