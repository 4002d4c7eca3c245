// "CobraNet Bundle Setup": shows and edits the whole bundle configuration of
// one device (bundle numbers, transmit and receive submaps, subcount, unicast
// settings, mode rate and per-channel bit depth) while TBundlePoller colours
// the receive table by what each receiver gets.
//
// Use: TBundleForm form(owner, demo, record); form.exec();
// The record (null in demo mode) must outlive the dialog.
#pragma once

#include "BundleRules.h"

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QWidget;
class TBundlePoller;
class TCNDevice;
class TColoredGrid;

class TBundleForm : public QDialog {
    Q_OBJECT
public:
    TBundleForm(QWidget* owner, bool demo, TCNDevice* record);
    ~TBundleForm() override;

    // Closing asks first when the transmit subformats do not match the mode
    // rate (except after a failed first read, when there is nothing to keep).
    void done(int result) override;

    // Handlers, public so a test can drive them as the window would.
    void FormShow();
    bool RefreshFromDevice();
    bool SubformatsMismatch() const;
    void btn_BundleRefreshClick();
    void btn_BundleApplyClick();
    void txGridKeyDown(TColoredGrid* sender, int key, Qt::KeyboardModifiers shift);
    void rxGridKeyDown(TColoredGrid* sender, int key, Qt::KeyboardModifiers shift);
    void txGridSetEditText(TColoredGrid* sender, int col, int row, const QString& value);
    void rxGridSetEditText(TColoredGrid* sender, int col, int row, const QString& value);
    void cmb_UnicastModeChange(int transmitter);  // cmb_UnicastMode1Change .. 8, from 0
    void PopupMenuBitDepthPopup();
    void menuDepth16Click();
    void menuDepth20Click();
    void menuDepth24Click();
    // The poller's hand-over.
    void UpdateReceiverStatus(const bundles::ReceiverStatusTable& table);

    int TransmitterCount() const { return txCount_; }
    int ReceiverCount() const { return rxCount_; }
    bool Demo() const { return demo_; }
    TBundlePoller* Poller() const { return poller_.get(); }
    // How many status hand-overs have arrived (tests wait on it).
    int StatusUpdates() const { return statusUpdates_; }
    const bundles::ReceiverStatusTable& LastReceiverStatus() const { return lastStatus_; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormCreate();
    void buildTransmitPage(QWidget* page);
    void buildReceivePage(QWidget* page);
    bool readWithRetry(const std::function<int()>& read, const QString& question);
    bool ReadBundles();
    bool ReadSubmaps(bool transmitters);
    bool ReadSubformats();
    bool ReadTxSetup();
    void setEditingEnabled(bool on);
    int32_t selectedSubformat() const;
    void setDepth(int32_t depthBits);
    bool clickedTxCell() const;
    void putDeviceValueBack(bool transmitter, int col, int row);
    void checkEnteredCell(bool transmitter);
    // Every value of the dialog in the form Apply sends; false (after the
    // error box) when one is refused.
    struct ApplyValues;
    bool collectApplyValues(ApplyValues& out);

    bool demo_;
    TCNDevice* record_;
    int txCount_ = 0;
    int rxCount_ = 0;
    bool shown_ = false;
    bool closingAfterFailedRead_ = false;
    int statusUpdates_ = 0;
    bundles::ReceiverStatusTable lastStatus_{};
    // Read transmitter setup: [0] mode rate, [1..8] subcount, [9..16] unicast
    // mode, [17..24] maximum unicast.
    std::array<int32_t, 25> txSetup_{};
    std::unique_ptr<TBundlePoller> poller_;

    std::array<QLineEdit*, 8> edTx_{}, edRx_{}, edBitDepth_{}, edRate_{}, edLatency_{};
    std::array<QComboBox*, 8> cmbSubcount_{}, cmbUnicastMode_{}, cmbMaxUnicast_{};
    QTabWidget* pages_ = nullptr;
    QWidget* txPage_ = nullptr;
    QWidget* rxPage_ = nullptr;
    TColoredGrid* txGrid = nullptr;
    TColoredGrid* rxGrid = nullptr;
    QMenu* PopupMenuBitDepth = nullptr;
    QAction* menuDepth16 = nullptr;
    QAction* menuDepth20 = nullptr;
    QAction* menuDepth24 = nullptr;
    QComboBox* cmb_ModeRateControl = nullptr;
    QPushButton* btn_BundleApply = nullptr;
    QPushButton* btn_BundleRefresh = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<QLabel*, 4> panels_{};
    QString designCaption_;
};
