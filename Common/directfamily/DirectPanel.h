// The panel the Norrik amplifiers and the Lummet paging receiver stand on:
// no threads, every change sent at once, Save and Load buttons at the top,
// the device object made when the panel opens ("Unable to initialise" when
// it cannot be), and a show that reads the unit once.
#pragma once

#include "PanelBase.h"

#include <QString>

#include <string>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class TDirectPanel : public TPanelBase {
    Q_OBJECT
public:
    QPushButton *btnSaveFile = nullptr, *btnLoadFile = nullptr;

    virtual void GetCurrentSettings() = 0;

protected:
    struct Frame {
        QString formName;
        QString caption;      // "Lummet Controls": the title adds " - " and the address
        QString initText;     // "Lummet: Unable to initialise"
        bool maximise;        // the title bar has a maximise button
    };
    TDirectPanel(const PluginEntry::PanelArgs& args, Frame frame);
    // The derived constructor's last step: layout, handlers, the device object.
    void Create();
    void FormShow() override;

    virtual void buildUi() = 0;
    virtual void bindHandlers() = 0;
    virtual void makeDevice(const std::string& address) = 0;
    // The read-back's sections (TReadBack), once the controls are built.
    virtual void makeSections() {}
    virtual void beforeRead() {}
    // The first read (GetCurrentSettings at show) runs.
    bool Opening() const { return opening_; }

    // The row of Save and Load with its stretch, on V; the caller may add to it.
    QHBoxLayout* buildFileRow(QVBoxLayout* v, int bottomMargin);
    // The status bar under everything, the form's fixed size.
    void finishLayout(QVBoxLayout* v, const QSize& size);

private:
    void FormCreate();
    Frame frame_;
    bool opening_ = false;
};

// The frame with the family's device object.
template <class D>
class TDirectPanelOf : public TDirectPanel {
public:
    D* Device = nullptr;

    QString GetDeviceIP() const { return Device ? QString::fromStdString(Device->GetIPAddress()) : QString(); }

protected:
    using TDirectPanel::TDirectPanel;
    ~TDirectPanelOf() override {
        delete Device;
        Device = nullptr;
    }
    // Demo mode, and fatal reports to the panel's TerminateApp.
    typename D::Settings deviceSettings() {
        typename D::Settings s;
        s.demo = DemoMode != 0;
        s.fatal = [this](const QString& t) { TerminateApp(t); };
        return s;
    }
};
