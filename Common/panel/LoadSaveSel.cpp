/*
 * Builds the fixed-size modal chooser whose buttons end it through done() with the codes of
 * Result; the Default button first stores its Tag in SelectedPreset. Each show disables that
 * button in demo mode and centres the dialog on the outermost window. Escape, reject() and a close
 * request while open are all swallowed, so only the buttons end it.
 */
#include "LoadSaveSel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

TLoadSaveSel::TLoadSaveSel(QWidget* owner, bool demo, const QString& className)
    // A dialog border without caption or border icons: no close box.
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint), demo_(demo) {
    setObjectName(className);
    setModal(true);
    setFixedSize(185, 81);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    auto button = [this](QPushButton*& b, const char* name, const QString& caption, int x, int y, int result) {
        b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 75, 25);
        b->setAutoDefault(false);
        b->setDefault(false);
        // kDefault gets no generic done() slot: btn_PresetClick, connected below, must record
        // SelectedPreset before ending with 5.
        if (result != kDefault)
            connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
    };
    button(btn_File, "btn_File", QStringLiteral("File"), 8, 8, kFile);
    button(btn_Preset, "btn_Preset", QStringLiteral("Default"), 103, 8, kDefault);
    btn_Preset->setProperty("Tag", 1);
    connect(btn_Preset, &QPushButton::clicked, this, &TLoadSaveSel::btn_PresetClick);
    button(btn_Cancel, "btn_Cancel", QStringLiteral("Cancel"), 56, 50, kCancel);
    setTabOrder(btn_File, btn_Preset);
    setTabOrder(btn_Preset, btn_Cancel);
    label_PleaseWait = new QLabel(QStringLiteral("Please Wait"), this);
    label_PleaseWait->setObjectName(QStringLiteral("label_PleaseWait"));
    label_PleaseWait->setGeometry(64, 31, 56, 13);
    label_PleaseWait->setAlignment(Qt::AlignCenter);
    label_PleaseWait->setVisible(false);
}

void TLoadSaveSel::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    FormShow();
    // Centred on the main form, which owns the panel that owns us.
    QWidget* main = parentWidget();
    // Each step takes the parent's top-level window, so the climb stops at the first window that
    // has no parent.
    while (main && main->parentWidget())
        main = main->parentWidget()->window();
    // Frame on frame, as a window is placed.
    if (main)
        move(main->frameGeometry().center() - QRect(QPoint(), frameGeometry().size()).center());
}

void TLoadSaveSel::FormShow() { btn_Preset->setEnabled(!demo_); }

void TLoadSaveSel::btn_PresetClick() {
    SelectedPreset = btn_Preset->property("Tag").toInt();
    done(kDefault);
}

void TLoadSaveSel::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// result() stays 0 until a button calls done(), so a close request while visible is ignored; after
// done() the close goes through.
void TLoadSaveSel::closeEvent(QCloseEvent* e) {
    // Closed only by its buttons (done()).
    if (result() == 0 && isVisible())
        e->ignore();
    else
        QDialog::closeEvent(e);
}
