/*
 * Builds the version-choice dialog and decides when it may close as accepted. OK stays disabled
 * until a row of the sorted list is selected. Accepting needs both a selection and a Yes to the
 * warning about re-programming, while Cancel rejects at once. SetLeftOut shows the note of images
 * left out of the list, or hides it when there are none.
 */
#include "Updateform.h"

#include "platform/dialogs/dialogs.h"

#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

TfrmFirmwareUpdate::TfrmFirmwareUpdate(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmFirmwareUpdate"));
    setWindowTitle(QStringLiteral("Firmware Update"));

    lbl_CurrentVersion = new QLabel(QStringLiteral("Current Version"), this);
    edit_CurrentVersion = new QLineEdit(this);
    edit_CurrentVersion->setObjectName(QStringLiteral("edit_CurrentVersion"));
    // The current version is shown for reference only; disabling it keeps the user from editing
    // it.
    edit_CurrentVersion->setEnabled(false);
    lbl_Versions = new QLabel(QStringLiteral("Compatible Versions"), this);
    lb_Versions = new QListWidget(this);
    lb_Versions->setObjectName(QStringLiteral("lb_Versions"));
    lb_Versions->setSortingEnabled(true);
    lb_Versions->setSelectionMode(QAbstractItemView::SingleSelection);
    btn_OK = new QPushButton(QStringLiteral("OK"), this);
    btn_OK->setObjectName(QStringLiteral("btn_OK"));
    // Starts disabled because nothing is selected yet; lb_VersionsClick enables it once a row is
    // selected.
    btn_OK->setEnabled(false);
    btn_OK->setDefault(true);
    btn_Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    btn_Cancel->setObjectName(QStringLiteral("btn_Cancel"));
    lbl_LeftOut = new QLabel(this);
    lbl_LeftOut->setObjectName(QStringLiteral("lbl_LeftOut"));
    lbl_LeftOut->setTextFormat(Qt::PlainText);  // file names are not markup
    lbl_LeftOut->setWordWrap(true);
    lbl_LeftOut->setVisible(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btn_OK);
    buttons->addWidget(btn_Cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lbl_CurrentVersion);
    layout->addWidget(edit_CurrentVersion);
    layout->addWidget(lbl_Versions);
    layout->addWidget(lb_Versions);
    layout->addWidget(lbl_LeftOut);
    layout->addLayout(buttons);
    resize(300, 320);

    connect(lb_Versions, &QListWidget::itemSelectionChanged, this, &TfrmFirmwareUpdate::lb_VersionsClick);
    connect(btn_OK, &QPushButton::clicked, this, &TfrmFirmwareUpdate::btn_OKClick);
    // Cancel asks nothing and goes straight to reject, so only btn_OKClick can end the dialog as
    // Accepted.
    connect(btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmFirmwareUpdate::SetLeftOut(const QStringList& lines)
{
    // An empty list clears the text as well as hiding the label, so a later call with no lines
    // leaves no earlier names behind.
    lbl_LeftOut->setText(lines.isEmpty() ? QString()
                                         : QStringLiteral("Images left out of the list:\n") + lines.join('\n'));
    lbl_LeftOut->setVisible(!lines.isEmpty());
}

void TfrmFirmwareUpdate::lb_VersionsClick()
{
    btn_OK->setEnabled(!lb_Versions->selectedItems().isEmpty());
}

void TfrmFirmwareUpdate::btn_OKClick()
{
    // Repeats the test that lb_VersionsClick makes for the button, so a call without a selection
    // still ends here with an error box.
    if (lb_Versions->count() == 0 || lb_Versions->selectedItems().isEmpty()) {
        Dialogs::ShowError(QStringLiteral("Version not selected"), this);
        return;
    }
    const auto answer = Dialogs::Ask(
        QStringLiteral("Updating the firmware re-programs the boot code and configuration records. \n"
                       "The CobraNet device may become inoperable in the event of a failure.\n"
                       "Are you sure you wish to contiune?"),
        Dialogs::Kind::Warning, Dialogs::Yes | Dialogs::No, this);
    // Any answer other than Yes leaves the dialog open, so another version can be chosen or the
    // dialog cancelled.
    if (answer == Dialogs::Yes)
        done(QDialog::Accepted);
}
