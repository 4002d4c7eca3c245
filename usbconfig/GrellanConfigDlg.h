// The Grellan USB configuration dialog and its About box.
#pragma once

#include "GrellanController.h"

#include <QDialog>

#include <memory>

// Forward declarations are enough because the header holds only pointers to these widgets.
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

// The view interface is inherited privately, so outside code cannot use the dialog as the
// controller's view. The constructor casts itself to hand the view over.
class CGrellanConfigDlg : public QDialog, private IGrellanView {
    Q_OBJECT
public:
    CGrellanConfigDlg(Hid::IHidTransport& transport, Hid::IDeviceWatcher& watcher, QWidget* parent = nullptr);
    ~CGrellanConfigDlg() override;

    void AddLogLine(const QString& text) override;
    void OnSend();
    void OnClearText();
    void OnAbout();

    // This is valid for the dialog's whole life, since the constructor always creates the
    // controller.
    GrellanController& Controller() { return *controller_; }

    // These widgets are created in the constructor with the dialog as parent, so Qt deletes them
    // along with it.
    QPushButton* m_btnSend = nullptr;
    QListWidget* m_lbLog = nullptr;
    QComboBox* m_cbMode = nullptr;
    QPushButton* m_btnClearText = nullptr;
    QPushButton* m_btnAbout = nullptr;

    void done(int result) override;

private:
    void OnInitDialog();
    void SetModeRows(const QStringList& rows, int selected) override;
    void SetModeListEnabled(bool enabled) override;
    int SelectedModeRow() const override;

    std::unique_ptr<GrellanController> controller_;
};

class CGrellanAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CGrellanAboutDlg(QWidget* parent = nullptr);
    QLabel* m_stVersion = nullptr;
};

// Converts dialog units at the widget's font to pixels, the way the layout
// of both dialogs was drawn.
class DialogUnits {
public:
    explicit DialogUnits(const QWidget& w);
    // x counts quarters of baseX with rounding. For example, 5 units at baseX 6 give (30+2)/4 = 8
    // pixels.
    int x(int du) const { return (du * baseX_ + 2) / 4; }
    // y counts eighths of baseY with rounding. For example, 20 units at baseY 13 give (260+4)/8 =
    // 33 pixels.
    int y(int du) const { return (du * baseY_ + 4) / 8; }
    QRect rect(int x0, int y0, int w, int h) const { return QRect(x(x0), y(y0), x(w), y(h)); }

private:
    // The constructor always overwrites both of these defaults.
    int baseX_ = 6;
    int baseY_ = 13;
};
