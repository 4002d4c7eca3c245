#include "LummetCtl.h"

#include "ReadBack.h"

#include "LummetStrEdit.h"
#include "PanelFiles.h"
#include "platform/dialogs/dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <exception>

namespace {

// A sunken text that shows a name whole: narrower when it is wide (sixteen
// wide letters), cut only past that, the whole name in the hint then.
class TNameText : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        drawFrame(&p);
        const QRect r = contentsRect().adjusted(2, 0, -2, 0);
        QFont f = font();
        QString shown = text();
        bool whole = false;
        for (int stretch : {100, 88, 76, 64}) {
            f.setStretch(stretch);
            if (QFontMetrics(f).horizontalAdvance(shown) <= r.width()) {
                whole = stretch == 100;
                break;
            }
            if (stretch == 64)
                shown = QFontMetrics(f).elidedText(shown, Qt::ElideRight, r.width());
        }
        const QString hint = whole ? QString() : text();
        if (toolTip() != hint)
            setToolTip(hint);
        p.setFont(f);
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

QLabel* sunken(const QString& name, const QString& text, bool nameText = false) {
    auto* l = nameText ? new TNameText(text) : new QLabel(text);
    l->setObjectName(name);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setTextFormat(Qt::PlainText);   // names come from the unit
    l->setMinimumWidth(60);
    return l;
}

QPushButton* dots(const QString& name, int tag) {
    auto* b = new QPushButton(QStringLiteral("..."));
    b->setObjectName(name);
    b->setProperty("Tag", tag);
    b->setFixedWidth(24);
    b->setAutoDefault(false);
    return b;
}

QComboBox* submapBox(const QString& name, int tag) {
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->setProperty("Tag", tag);
    for (int i = 1; i <= 8; ++i)
        c->addItem(QString::number(i));
    c->setCurrentIndex(-1);
    return c;
}

const QString kFamily = QStringLiteral("Lummet");
const QString kLoadError = QStringLiteral("Load Error: Cannot load Local Channel data");

}  // namespace

TLummetCtlForm::TLummetCtlForm(const PluginEntry::PanelArgs& args, Options options)
    : TDirectPanelOf(args, {QStringLiteral("LummetCtlForm"), QStringLiteral("Lummet Controls"),
                            QStringLiteral("Lummet: Unable to initialise"), false}),
      SubnetMask(args.text), options_(options) {
    Create();
}

void TLummetCtlForm::makeDevice(const std::string& address) {
    Device = new TLummetDevice(address, false, deviceSettings());
}

// ---- layout ------------------------------------------------------------------

void TLummetCtlForm::buildUi() {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    buildFileRow(v, 0);

    auto* channels = new QGroupBox(QStringLiteral("Channels"));
    channels->setObjectName(QStringLiteral("GroupBox2"));
    auto* g = new QGridLayout(channels);
    g->setContentsMargins(6, 4, 6, 4);
    g->setVerticalSpacing(2);
    for (int col = 0; col < 2; ++col) {
        const int x = col * 7;
        g->addWidget(new QLabel(QStringLiteral("Name")), 0, x + 1);
        g->addWidget(new QLabel(QStringLiteral("Bundle")), 0, x + 3);
        g->addWidget(new QLabel(QStringLiteral("Submap")), 0, x + 5);
    }
    g->setColumnMinimumWidth(6, 12);
    // What the row has to spare goes to the names.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(8, 1);
    for (int c = 0; c < N; ++c) {
        const QString cs = QString::number(c + 1);
        const int row = c % 8 + 1, x = (c / 8) * 7;
        g->addWidget(new QLabel(cs), row, x);
        stxtChannelName[c] =
            sunken(QStringLiteral("stxtChannelName") + cs, QStringLiteral("<Channel Name %1>").arg(c + 1), true);
        stxtChannelName[c]->setMinimumWidth(110);
        stxtChannelName[c]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        btnChannelName[c] = dots(QStringLiteral("btnChannelName") + cs, c);
        stxtChannelBundle[c] = sunken(QStringLiteral("stxtChannelBundle") + cs, QString());
        stxtChannelBundle[c]->setMinimumWidth(44);   // five digits
        btnChannelBundle[c] = dots(QStringLiteral("btnChannelBundle") + cs, c);
        cbChannelSubmap[c] = submapBox(QStringLiteral("cbChannelSubmap") + cs, c);
        g->addWidget(stxtChannelName[c], row, x + 1);
        g->addWidget(btnChannelName[c], row, x + 2);
        g->addWidget(stxtChannelBundle[c], row, x + 3);
        g->addWidget(btnChannelBundle[c], row, x + 4);
        g->addWidget(cbChannelSubmap[c], row, x + 5);
    }
    auto* wrap = new QHBoxLayout;
    wrap->setContentsMargins(6, 0, 6, 0);
    wrap->addWidget(channels);
    v->addLayout(wrap);

    auto* ovr = new QGroupBox(QStringLiteral("Override"));
    ovr->setObjectName(QStringLiteral("GroupBox1"));
    auto* og = new QGridLayout(ovr);
    og->setContentsMargins(6, 4, 6, 4);
    og->addWidget(new QLabel(QStringLiteral("Name")), 0, 0);
    stxtOverrideName = sunken(QStringLiteral("stxtOverrideName"), QString(), true);
    stxtOverrideName->setMinimumWidth(110);
    btnOverrideName = dots(QStringLiteral("btnOverrideName"), 0);
    og->addWidget(stxtOverrideName, 0, 1);
    og->addWidget(btnOverrideName, 0, 2);
    og->addWidget(new QLabel(QStringLiteral("Bundle")), 1, 0);
    stxtOverrideBundle = sunken(QStringLiteral("stxtOverrideBundle"), QString());
    btnOverrideBundle = dots(QStringLiteral("btnOverrideBundle"), 0);
    og->addWidget(stxtOverrideBundle, 1, 1);
    og->addWidget(btnOverrideBundle, 1, 2);
    og->addWidget(new QLabel(QStringLiteral("Submap")), 2, 0);
    cbOverrideSubmap = submapBox(QStringLiteral("cbOverrideSubmap"), 0);
    cbOverrideSubmap->setToolTip(QStringLiteral("Override Submap"));
    og->addWidget(cbOverrideSubmap, 2, 1);
    og->addWidget(new QLabel(QStringLiteral("Volume")), 3, 0);
    tbOverrideVolume = new QSlider(Qt::Horizontal);
    tbOverrideVolume->setObjectName(QStringLiteral("tbOverrideVolume"));
    tbOverrideVolume->setRange(0, 24);
    tbOverrideVolume->setTickPosition(QSlider::TicksBelow);
    tbOverrideVolume->setToolTip(QStringLiteral("Override Volume"));
    og->addWidget(tbOverrideVolume, 3, 1, 1, 2);
    auto* groups = new QGroupBox(QStringLiteral("Groups"));
    groups->setObjectName(QStringLiteral("GroupBoxGroups"));
    auto* gg = new QGridLayout(groups);
    gg->setContentsMargins(6, 2, 6, 2);
    for (int i = 0; i < 16; ++i) {
        CheckBox[i] = new QCheckBox(QString::number(i + 1));
        CheckBox[i]->setObjectName(QStringLiteral("CheckBox") + QString::number(i + 1));
        CheckBox[i]->setProperty("Tag", i);
        gg->addWidget(CheckBox[i], i / 8, i % 8);
    }
    og->addWidget(groups, 0, 3, 3, 1);
    btn_Test = new QPushButton(QStringLiteral("Test"));
    btn_Test->setObjectName(QStringLiteral("btn_Test"));
    btn_Test->setAutoDefault(false);
    og->addWidget(btn_Test, 3, 3, Qt::AlignRight);
    og->setColumnStretch(3, 1);
    auto* wrap2 = new QHBoxLayout;
    wrap2->setContentsMargins(6, 0, 6, 0);
    wrap2->addWidget(ovr);
    v->addLayout(wrap2);
    finishLayout(v, QSize(633, 462));
}

void TLummetCtlForm::bindHandlers() {
    // A refused submap or group shows the unit's value again (the kit);
    // one never answered leaves its section unread.
    for (QComboBox* c : cbChannelSubmap)
        connect(c, &QComboBox::activated, this, [this, c](int index) {
            const int i = HandlerIndex(c, N, "Internal Error: ChannelSubmapChange");
            if (i < 0 || index < 0)
                return;
            PanelKit::ComboChosen(c);
            Sent(c, DemoMode ? 0 : Device->SetChannelSubmap(i, index + 1));
        });
    connect(cbOverrideSubmap, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || Terminated())
            return;
        PanelKit::ComboChosen(cbOverrideSubmap);
        Sent(cbOverrideSubmap, DemoMode ? 0 : Device->SetOverrideSubmap(index + 1));
    });
    // Positions set from code are set with the signal blocked.
    connect(tbOverrideVolume, &QSlider::valueChanged, this, [this](int value) {
        if (Terminated())
            return;
        const int r = DemoMode ? 0 : Device->SetOverrideVolume(value);
        if (r == 0)
            overrideVolume_ = value;
        Sent(tbOverrideVolume, r);
        if (r != 0 && !Unanswered(r)) {
            // Refused: the unit keeps its volume.
            const QSignalBlocker block(tbOverrideVolume);
            tbOverrideVolume->setValue(overrideVolume_);
        }
    });
    // The mask carries the unit's other fifteen groups and the box clicked.
    for (QCheckBox* b : CheckBox)
        connect(b, &QCheckBox::clicked, this, [this, b] {
            if (Terminated())
                return;
            PanelKit::Moved(b);
            Sent(b, DemoMode ? 0 : Device->SetOverrideGroups(GroupMask()));
        });
    for (int c = 0; c < N; ++c) {
        connect(btnChannelName[c], &QPushButton::clicked, this, [this, c] { btnChannelNameClick(c); });
        connect(btnChannelBundle[c], &QPushButton::clicked, this, [this, c] { btnChannelBundleClick(c); });
    }
    connect(btnOverrideName, &QPushButton::clicked, this, [this] { btnOverrideNameClick(); });
    connect(btnOverrideBundle, &QPushButton::clicked, this, [this] { btnOverrideBundleClick(); });
    connect(btn_Test, &QPushButton::clicked, this, [this] { btn_TestClick(); });
}

void TLummetCtlForm::makeSections() {
    // What was not read is disabled: the lists and the slider would start
    // from a value the unit never gave, and an entry dialog would offer a
    // design text to send back. A group box sends the mask of all sixteen.
    for (int c = 0; c < N; ++c)
        nameSections_[c] = ReadBack().Section(QStringLiteral("Name ") + QString::number(c + 1), {btnChannelName[c]});
    for (int c = 0; c < N; ++c)
        bundleSections_[c] = ReadBack().Section(QStringLiteral("Bundle ") + QString::number(c + 1),
                                                {btnChannelBundle[c], cbChannelSubmap[c]});
    overrideNameSection_ = ReadBack().Section(QStringLiteral("Override name"), {btnOverrideName});
    overrideSection_ =
        ReadBack().Section(QStringLiteral("Override"), {btnOverrideBundle, cbOverrideSubmap, tbOverrideVolume});
    groupsSection_ = ReadBack().Section(QStringLiteral("Groups"), {CheckBox.begin(), CheckBox.end()});
}

// ---- shown values ------------------------------------------------------------

void TLummetCtlForm::showName(QLabel* label, const QString& name) { label->setText(name); }

void TLummetCtlForm::showBundle(int channel, int32_t bundle) {
    // A number outside 0..65535 (only a unit can give one) is shown, but the
    // file cannot hold it, so it never counts as a value Save may write.
    if (!LummetFile::ValidBundle(bundle))
        TReadBack::AtEnd(channel < 0 ? btnOverrideBundle : btnChannelBundle[channel]);
    if (channel < 0) {
        overrideBundle_ = bundle;
        stxtOverrideBundle->setText(QString::number(bundle));
        return;
    }
    bundle_[channel] = bundle;
    stxtChannelBundle[channel]->setText(QString::number(bundle));
}

void TLummetCtlForm::showSubmap(QComboBox* box, int32_t submap) {
    // One that no item stands for shows none and is kept as the unit's.
    if (!LummetFile::ValidSubmap(submap))
        TReadBack::AtEnd(box);
    PanelKit::ComboSetCode(box, submap > INT32_MIN ? submap - 1 : INT32_MIN);
}

int32_t TLummetCtlForm::ShownSubmap(const QComboBox* box) {
    const int code = PanelKit::ComboCode(box);
    return code < INT32_MAX ? code + 1 : INT32_MAX;
}

void TLummetCtlForm::showVolume(int32_t volume) {
    // The slider keeps inside 0..24; the unit's volume is kept beside it.
    if (!LummetFile::ValidVolume(volume))
        TReadBack::AtEnd(tbOverrideVolume);
    overrideVolume_ = volume;
    const QSignalBlocker block(tbOverrideVolume);
    tbOverrideVolume->setValue(volume);
}

void TLummetCtlForm::showGroups(int32_t mask) {
    for (int i = 0; i < 16; ++i)
        PanelKit::SetCheck(CheckBox[i], (mask >> i) & 1);   // raises no click
}

int32_t TLummetCtlForm::GroupMask() const {
    int32_t m = 0;
    for (int i = 0; i < 16; ++i)
        if (PanelKit::Value(CheckBox[i]))
            m |= 1 << i;
    return m;
}

// ---- reading -----------------------------------------------------------------

void TLummetCtlForm::beforeRead() { btn_Test->setEnabled(!DemoMode); }

void TLummetCtlForm::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    // The first read that fails ends the read-back.
    auto failed = [this, &rb](int r) {
        if (!Terminated())
            WarningMsg(QStringLiteral("errorStatus:") + QString::number(r) + QStringLiteral(" in GetCurrentSettings."));
        rb.End();
    };
    for (int i = 0; i < N; ++i) {
        QString name = QStringLiteral("Ch ") + QString::number(i + 1);
        if (!DemoMode)
            if (const int r = Device->GetChannelName(i, &name))
                return failed(r);
        rb.Fill(nameSections_[i], [&] { showName(stxtChannelName[i], name); });
        int32_t bundle = i < 8 ? 301 : 302, submap = i % 8 + 1;
        if (!DemoMode)
            if (const int r = Device->GetBundleSubmapData(i, &bundle, &submap))
                return failed(r);
        rb.Fill(bundleSections_[i], [&] {
            showBundle(i, bundle);
            showSubmap(cbChannelSubmap[i], submap);
        });
    }
    QString name = QStringLiteral("** Override **");
    if (!DemoMode)
        if (const int r = Device->GetOverrideName(&name))
            return failed(r);
    rb.Fill(overrideNameSection_, [&] { showName(stxtOverrideName, name); });
    TOverrideRecord o{302, 2, 10, 0};
    if (!DemoMode)
        if (const int r = Device->GetOverrideData(&o))
            return failed(r);
    rb.Fill(overrideSection_, [&] {
        showBundle(-1, o.bundle);
        showSubmap(cbOverrideSubmap, o.submap);
        showVolume(o.volume);
    });
    rb.Fill(groupsSection_, [&] { showGroups(o.groups); });
    rb.End();
}

// ---- entry dialogs -----------------------------------------------------------

void TLummetCtlForm::btnChannelNameClick(int c) {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Channel ") + QString::number(c + 1), QStringLiteral("Name"),
                                 stxtChannelName[c]->text(), 16, 0, &t))
        return;
    const int r = DemoMode ? 0 : Device->SetChannelName(c, t);
    if (r == 0)
        showName(stxtChannelName[c], t);
    Sent(btnChannelName[c], r);
}

void TLummetCtlForm::btnChannelBundleClick(int c) {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Channel ") + QString::number(c + 1), QStringLiteral("Bundle"),
                                 stxtChannelBundle[c]->text(), 16, 1, &t))
        return;
    const int32_t b = t.trimmed().toInt();
    const int r = DemoMode ? 0 : Device->SetChannelBundle(c, b);
    if (r == 0)
        showBundle(c, b);
    Sent(btnChannelBundle[c], r);
}

void TLummetCtlForm::btnOverrideNameClick() {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Name"), stxtOverrideName->text(),
                                 16, 2, &t))
        return;
    const int r = DemoMode ? 0 : Device->SetOverrideName(t);
    if (r == 0)
        showName(stxtOverrideName, t);
    Sent(btnOverrideName, r);
}

void TLummetCtlForm::btnOverrideBundleClick() {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Bundle"), stxtOverrideBundle->text(),
                                 5, 3, &t))
        return;
    const int32_t b = t.trimmed().toInt();
    const int r = DemoMode ? 0 : Device->SetOverrideBundle(b);
    if (r == 0)
        showBundle(-1, b);
    Sent(btnOverrideBundle, r);
}

// ---- override test -----------------------------------------------------------

void TLummetCtlForm::btn_TestClick() {
    if (DemoMode || Terminated())
        return;   // a demo sends nothing at all
    const QHostAddress target = LummetOverride::Target(QHostAddress(IPAddress), SubnetMask);
    TLummetOverrideTestFrm f(this, target, options_.overridePort);
    f.stxtOverrideName->setText(stxtOverrideName->text());
    f.stxtOverrideBundle->setText(stxtOverrideBundle->text());
    f.cbOverrideSubmap->setCurrentIndex(cbOverrideSubmap->currentIndex());
    f.tbOverrideVolume->setValue(tbOverrideVolume->value());
    f.exec();
}

// ---- settings files ----------------------------------------------------------

bool TLummetCtlForm::NamesRead() const {
    return TReadBack::AllRead({nameSections_.begin(), nameSections_.end()}) && overrideNameSection_->Read();
}

bool TLummetCtlForm::IntegersRead() const {
    return TReadBack::AllRead({bundleSections_.begin(), bundleSections_.end()}) &&
           TReadBack::AllRead({overrideSection_, groupsSection_});
}

std::optional<TLummetSettings> TLummetCtlForm::CurrentSettings(QString* error) const {
    // The unit's values where a control shows them unmoved (a submap no item
    // stands for, a volume past the slider); the file check refuses what a
    // file cannot hold.
    TLummetSettings s;
    for (int c = 0; c < N; ++c)
        s.names[c] = stxtChannelName[c]->text();
    s.overrideName = stxtOverrideName->text();
    if (!NamesRead()) {
        *error = QStringLiteral("Save Error: Could not write Name data");
        return std::nullopt;
    }
    for (int c = 0; c < N; ++c) {
        s.bundles[c] = bundle_[c];
        s.submaps[c] = ShownSubmap(cbChannelSubmap[c]);
    }
    s.override_ = {overrideBundle_, ShownSubmap(cbOverrideSubmap), overrideVolume_, GroupMask()};
    if (!IntegersRead()) {
        *error = QStringLiteral("Save Error: Could not write Integerdata");
        return std::nullopt;
    }
    return s;
}

PanelFiles::Flow TLummetCtlForm::fileFlow() {
    const QString nameError = QStringLiteral("Save Error: Could not write Name data");
    PanelFiles::Flow f;
    f.family = f.saveName = kFamily;
    f.size = LummetFile::kSize;
    f.sections = {{QStringLiteral("Save Error: Could not write Control data")},
                  {nameError, [this] { return NamesRead(); }},
                  {QStringLiteral("Save Error: Could not write Integerdata"), [this] { return IntegersRead(); }}};
    f.gather = [this, nameError] {
        QString error = nameError;
        const std::optional<TLummetSettings> s = CurrentSettings(&error);
        PanelFiles::Gathered g;
        g.bytes = s ? LummetFile::Encode(*s) : std::nullopt;
        g.failed = error == nameError ? 1 : 2;
        return g;
    };
    f.check = [](const QByteArray& bytes) -> std::optional<PanelFiles::Refusal> {
        const LummetFile::Decoded d = LummetFile::Decode(bytes);
        if (d.settings)
            return std::nullopt;
        if (d.refusal == LummetFile::Refusal::Header)
            return PanelFiles::Refusal{0, 0, {}};
        return PanelFiles::Refusal{2, d.offset, d.offset ? QString::number(d.value) : QString()};
    };
    f.fieldName = [](std::size_t offset) { return LummetFile::FieldName(offset); };
    f.loadRefused = [](const QByteArray& file) {
        return LummetFile::Decode(file).refusal == LummetFile::Refusal::Header ? QStringLiteral("File does not match device")
                                                                                : kLoadError;
    };
    f.apply = [this](const QByteArray& file) -> std::optional<QString> {
        const LummetFile::Decoded d = LummetFile::Decode(file);
        if (!d.settings)
            return d.refusal == LummetFile::Refusal::Header ? QStringLiteral("File does not match device") : kLoadError;
        PanelFiles::LoadSteps steps(this);
        applySettings(*d.settings, steps);
        if (steps.Failed())
            return steps.Outcome(kLoadError);
        return std::nullopt;
    };
    return f;
}

void TLummetCtlForm::btn_SaveFileClick() { PanelFiles::Save(this, fileFlow()); }

void TLummetCtlForm::btn_LoadFileClick() { PanelFiles::Load(this, fileFlow()); }

void TLummetCtlForm::applySettings(const TLummetSettings& s, PanelFiles::LoadSteps& steps) {
    // Names, then channels, then the override, each part counted once the
    // unit took it; the first part it did not take ends the load.
    for (int c = 0; c < N; ++c)
        steps.Step(
            nameSections_[c]->Name(), {nameSections_[c]}, [&] { showName(stxtChannelName[c], s.names[c]); },
            [&] { return Device->SetChannelName(c, s.names[c]); });
    steps.Step(
        overrideNameSection_->Name(), {overrideNameSection_}, [&] { showName(stxtOverrideName, s.overrideName); },
        [&] { return Device->SetOverrideName(s.overrideName); });
    for (int c = 0; c < N; ++c)
        steps.Step(
            bundleSections_[c]->Name(), {bundleSections_[c]},
            [&] {
                showBundle(c, s.bundles[c]);
                showSubmap(cbChannelSubmap[c], s.submaps[c]);
            },
            [&] { return Device->SetBundleSubmapData(c, s.bundles[c], s.submaps[c]); });
    steps.Step(
        overrideSection_->Name(), {overrideSection_, groupsSection_},
        [&] {
            showBundle(-1, s.override_.bundle);
            showSubmap(cbOverrideSubmap, s.override_.submap);
            showVolume(s.override_.volume);
            showGroups(s.override_.groups);
        },
        [&] { return Device->SetOverrideData(s.override_); });
}
