/*
 * Drives a two-output amplifier: the device object reads both volumes with one GET and writes each
 * as an integer 0..100 through a TDspDeviceCore, and the panel shows them on two faders. The
 * panel's constructor builds the widgets, gives each output its own read-back section with one
 * reader filling both, and makes the device last. FormShow runs the reads before marking the panel
 * filled, and a fader move writes only its own output.
 */
#include "OmbrellTRQ100.h"

#include "ReadBack.h"

#include "TFader.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

// ---- device ------------------------------------------------------------------

TOmbrell_TRQ100Device::TOmbrell_TRQ100Device(const std::string& address, Settings settings)
    : core_({address, settings.demo, QString(), std::move(settings.fatal), 75, 1}) {
    // The open may abandon the device; the description is set only when it was not, so an
    // abandoned device keeps an empty one.
    core_.OpenSession(QStringLiteral("Ombrell_TRQ100Device constructor error: CobraNetSnmpMgrOpen"));
    if (!core_.Abandoned())
        description_.assign(1, '0');
}

int TOmbrell_TRQ100Device::GetVolumeData(int32_t out[2]) {
    // Static, so the pointers handed to Get stay valid and the strings are built only once.
    static const std::string v1 = kVolume1, v2 = kVolume2;
    return core_.Get({&v1, &v2}, out);
}

int TOmbrell_TRQ100Device::SetVolume(int output, double position) {
    // Any output other than 0 or 1 is refused before a request is made.
    if (output < 0 || output > 1)
        return kNoIdentifier;
    // std::clamp passes a NaN through, and converting a NaN or an infinity to an integer is
    // undefined, so such a position is refused.
    if (!std::isfinite(position))
        return kRefusedWord;
    // Clamped, then truncated toward zero: 73.9 sends 73, -5 sends 0, 120.4 sends 100.
    const auto value = static_cast<int32_t>(std::trunc(std::clamp(position, 0.0, 100.0)));
    return SetIntegerOID(output == 0 ? kVolume1 : kVolume2, value);
}

// ---- panel -------------------------------------------------------------------

namespace {

TPanelBase::Style panelStyle() {
    TPanelBase::Style s;
    s.redFailure = false;
    s.fatalEndsApplication = false;   // only this panel closes
    return s;
}

// A neutral banner where the partner's logo goes.
QPixmap partnerBanner() {
    // 177 by 49, the size Image1 is fixed to; the frame is inset 1 pixel so the 2-pixel pen stays
    // within the pixmap.
    QPixmap p(177, 49);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(40, 60, 110), 2));
    g.setBrush(QColor(225, 232, 245));
    g.drawRoundedRect(QRectF(1, 1, 175, 47), 6, 6);
    QFont f(QStringLiteral("Sans"));
    f.setPixelSize(20);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(40, 60, 110));
    g.drawText(QRect(0, 2, 177, 30), Qt::AlignCenter, QStringLiteral("OMBRELL"));
    f.setPixelSize(10);
    f.setBold(false);
    g.setFont(f);
    g.drawText(QRect(0, 28, 177, 16), Qt::AlignCenter, QStringLiteral("AUDIO"));
    return p;
}

}  // namespace

TOmbrellTRQ100CtlForm::TOmbrellTRQ100CtlForm(const PluginEntry::PanelArgs& args)
    : TPanelBase(args, panelStyle()) {
    setObjectName(QStringLiteral("OmbrellTRQ100CtlForm"));
    setWindowTitle(QStringLiteral("TRQ100-2"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    FormCreate();
}

TOmbrellTRQ100CtlForm::~TOmbrellTRQ100CtlForm() {
    delete Device;
    Device = nullptr;
}

void TOmbrellTRQ100CtlForm::FormCreate() {
    // Any std::exception from building the widgets or making the device ends in InitialiseFailed
    // instead of leaving the constructor.
    try {
        buildUi();
        connect(fdr_Volume1, &TFader::OnChange, this, &TOmbrellTRQ100CtlForm::fdr_VolumeChange);
        connect(fdr_Volume2, &TFader::OnChange, this, &TOmbrellTRQ100CtlForm::fdr_VolumeChange);
        // Each output is its own: a SET of one that goes unanswered leaves
        // only that fader unread.
        outputs_[0] = ReadBack().Section(QStringLiteral("Output 1"), {fdr_Volume1});
        outputs_[1] = ReadBack().Section(QStringLiteral("Output 2"), {fdr_Volume2});
        // The section's name says which fader it is.
        PanelKit::SetName(fdr_Volume1, QString());
        PanelKit::SetName(fdr_Volume2, QString());
        // One GET gives both volumes.
        ReadBack().Reader({outputs_[0], outputs_[1]}, [this] {
            // The address goes up only after a read that Ok accepts, and only while the status
            // panel is empty.
            if (ReadBack().Ok(readVolumes(), QStringLiteral("errorStatus:%1 in GetCurrentSettings")) &&
                StatusPanel2->Text().isEmpty())
                SetPanel2(IPAddress);   // the address where there is nothing else to say
        });
        TOmbrell_TRQ100Device::Settings s;
        s.demo = DemoMode != 0;
        // A fatal error from the device closes the panel with its text through CloseWithError.
        s.fatal = [this](const QString& t) { CloseWithError(t); };
        Device = new TOmbrell_TRQ100Device(DemoMode ? std::string("0.0.0.0") : IPAddress.toStdString(), s);
    } catch (const std::exception&) {
        InitialiseFailed(QStringLiteral("TRQ100: Unable to initialise"));
    }
}

void TOmbrellTRQ100CtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    Image1 = new QLabel;
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setPixmap(partnerBanner());
    Image1->setFixedSize(177, 49);
    v->addWidget(Image1);
    auto* h = new QHBoxLayout;
    h->setContentsMargins(20, 4, 20, 4);
    // Each fader gets the tag of the output it stands for, 0 or 1, 200 pixels of travel in ten
    // divisions, and a start at 0 until the unit is read.
    auto fader = [](const char* name, int tag) {
        auto* f = new TFader;
        f->setObjectName(QString::fromLatin1(name));
        f->SetTag(tag);
        f->setFixedWidth(31);
        f->setFixedHeight(200);
        f->SetDivisions(10);
        f->SetFaderPosition(0);
        return f;
    };
    fdr_Volume1 = fader("fdr_Volume1", 0);
    fdr_Volume2 = fader("fdr_Volume2", 1);
    h->addWidget(fdr_Volume1);
    h->addStretch(1);
    h->addWidget(fdr_Volume2);
    v->addLayout(h);
    v->addStretch(1);
    // One status panel: the address, or the last failure.
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusPanel2 = new TStatusPanel(nullptr, false);
    StatusPanel2->setObjectName(QStringLiteral("StatusPanel"));
    StatusBar->addWidget(StatusPanel2, 1);
    v->addWidget(StatusBar);
    setFixedSize(176, 294);
}

int TOmbrellTRQ100CtlForm::readVolumes() {
    double p[2] = {50, 50};
    if (!DemoMode) {
        int32_t v[2] = {};
        // A failed GET returns its status before any fader is touched, so neither section is
        // filled.
        if (const int r = Device->GetVolumeData(v))
            return r;
        p[0] = v[0];
        p[1] = v[1];
    }
    ReadBack().Fill(outputs_[0], [&] { PanelKit::SetFader(fdr_Volume1, p[0]); });
    ReadBack().Fill(outputs_[1], [&] { PanelKit::SetFader(fdr_Volume2, p[1]); });
    return 0;
}

void TOmbrellTRQ100CtlForm::FormShow() {
    SetPanel2(IPAddress);
    if (Terminated())
        return;
    // A fader moved before its volume was read would send a level the unit
    // never had as though it were the start of the move.
    TReadBack& rb = ReadBack();
    // Begin and End bracket the read of every section; MarkFilled follows only once the reads are
    // over.
    rb.Begin();
    rb.ReadAll();
    rb.End();
    MarkFilled();
}

void TOmbrellTRQ100CtlForm::fdr_VolumeChange(TFader* Sender) {
    if (!Sender) {
        ShowWarning(QStringLiteral("Internal Error: OutGainChange"));
        return;
    }
    // The output index is 0 or 1; a negative result ends the handler with nothing sent.
    const int i = HandlerIndex(Sender, 2, "Error in VolumeChange.");
    if (i < 0)
        return;
    // Refused, the fader shows the unit's volume again; unanswered, it is
    // unknown until the kit has read it again.
    const std::optional<int> r = Write(Sender, [&] { return Device->SetVolume(i, PanelKit::Value(Sender)); });
    // The address stands where the panel has nothing else to say.
    if (r && *r == 0 && StatusPanel2->Text().isEmpty())
        SetPanel2(IPAddress);
}
