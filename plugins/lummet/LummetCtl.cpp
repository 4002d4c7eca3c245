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

#include <QMouseEvent>

#include <algorithm>
#include <cstdint>

namespace {

// Whether the mouse that holds a slider's handle moved away from its press:
// a handle pushed on against an end moves no value, yet the user set that
// end. And whether the event the slider handles now is a wheel's: its step
// against an end moves no value either.
class PushWatch : public QObject {
public:
    explicit PushWatch(QSlider* slider) : QObject(slider) { slider->installEventFilter(this); }
    bool away = false;
    bool wheel = false;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        wheel = e->type() == QEvent::Wheel;
        if (e->type() == QEvent::MouseButtonPress) {
            press_ = static_cast<QMouseEvent*>(e)->position().toPoint();
            away = false;
        } else if (e->type() == QEvent::MouseMove) {
            const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
            away = (at - press_).manhattanLength() >= 2;
        }
        return false;
    }

private:
    QPoint press_;
};

}  // namespace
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
    GroupBoxGroups = groups;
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
    // A choice of what the unit has already sends nothing; a refused one
    // shows the unit's value again (the kit); one never answered leaves
    // what it carried unknown until the kit has read it again.
    for (QComboBox* c : cbChannelSubmap)
        connect(c, &QComboBox::activated, this, [this, c](int index) {
            const int i = HandlerIndex(c, N, "Internal Error: ChannelSubmapChange");
            if (i < 0 || index < 0)
                return;
            Write(c, [&] {
                PanelKit::ComboChosen(c);
                return Device->SetChannelSubmap(i, index + 1);
            });
        });
    connect(cbOverrideSubmap, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || Terminated())
            return;
        Write(cbOverrideSubmap, [&] {
            PanelKit::ComboChosen(cbOverrideSubmap);
            return Device->SetOverrideSubmap(index + 1);
        });
    });
    // Positions set from code are set with the signal blocked.
    auto volumeChanged = [this](int value) {
        if (Terminated())
            return;
        if (DemoMode) {
            overrideVolume_ = value;
            return;
        }
        const std::optional<int> r = Write(tbOverrideVolume, [&] { return Device->SetOverrideVolume(value); });
        if (!r)
            return;
        if (*r == 0) {
            overrideVolume_ = value;
        } else if (!Unanswered(*r)) {
            // Refused, or not sent: the unit keeps its volume.
            const QSignalBlocker block(tbOverrideVolume);
            tbOverrideVolume->setValue(overrideVolume_);
        }
    };
    connect(tbOverrideVolume, &QSlider::valueChanged, this, volumeChanged);
    // A key, a wheel step or a drag that pushes the slider on against an
    // end changes no value, so nothing above hears it: the end over a unit
    // volume past it is the user's entry all the same (the kit sends it
    // only where the unit holds another value). A drag's moves are left to
    // its release.
    auto* push = new PushWatch(tbOverrideVolume);
    connect(tbOverrideVolume, &QAbstractSlider::actionTriggered, this, [this, push, volumeChanged](int action) {
        if ((action != QAbstractSlider::SliderMove || push->wheel) &&
            tbOverrideVolume->sliderPosition() == tbOverrideVolume->value())
            volumeChanged(tbOverrideVolume->value());
    });
    connect(tbOverrideVolume, &QSlider::sliderReleased, this, [this, push, volumeChanged] {
        if (push->away && tbOverrideVolume->sliderPosition() == tbOverrideVolume->value())
            volumeChanged(tbOverrideVolume->value());
    });
    // The mask carries the unit's other groups and the box clicked.
    for (QCheckBox* b : CheckBox)
        connect(b, &QCheckBox::clicked, this, [this, b] {
            if (!Terminated())
                Write(b, [this] { return Device->SetOverrideGroups(GroupMask()); });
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
    TReadBack& rb = ReadBack();
    for (int c = 0; c < N; ++c)
        nameSections_[c] = rb.Section(QStringLiteral("Name ") + QString::number(c + 1), {btnChannelName[c]});
    for (int c = 0; c < N; ++c)
        bundleSections_[c] = rb.Section(QStringLiteral("Bundle ") + QString::number(c + 1),
                                        {btnChannelBundle[c], cbChannelSubmap[c]});
    overrideNameSection_ = rb.Section(QStringLiteral("Override name"), {btnOverrideName});
    overrideSection_ = rb.Section(QStringLiteral("Override"), {btnOverrideBundle, cbOverrideSubmap, tbOverrideVolume});
    groupsSection_ = rb.Section(QStringLiteral("Groups"), {CheckBox.begin(), CheckBox.end()});
    // How panel 2 names what a lost write made unknown: where the section's
    // own name says it, nothing more.
    for (int c = 0; c < N; ++c) {
        PanelKit::SetName(btnChannelName[c], QString());
        PanelKit::SetName(btnChannelBundle[c], QString());
        PanelKit::SetName(cbChannelSubmap[c], QStringLiteral("submap"));
    }
    PanelKit::SetName(btnOverrideName, QString());
    PanelKit::SetName(btnOverrideBundle, QStringLiteral("bundle"));
    PanelKit::SetName(cbOverrideSubmap, QStringLiteral("submap"));
    PanelKit::SetName(tbOverrideVolume, QStringLiteral("volume"));
    for (QCheckBox* b : CheckBox)
        PanelKit::SetName(b, QString());

    // In the order the unit is read at show: each channel's name and
    // numbers, then the override's.
    for (int c = 0; c < N; ++c) {
        rb.Reader({nameSections_[c]}, [this, c] { read({nameSections_[c]}, [&] { return readName(c); }); });
        rb.Reader({bundleSections_[c]}, [this, c] { read({bundleSections_[c]}, [&] { return readBundle(c); }); });
    }
    rb.Reader({overrideNameSection_}, [this] { read({overrideNameSection_}, [&] { return readOverrideName(); }); });
    // One GET fills both.
    rb.Reader({overrideSection_, groupsSection_},
              [this] { read({overrideSection_, groupsSection_}, [&] { return readOverride(); }); });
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
    // Kept beside the slider: a key or drag that leaves the unit's value is
    // no move.
    PanelKit::RecordUnit(tbOverrideVolume, volume);
}

void TLummetCtlForm::showGroups(int32_t mask) {
    // Bits above group 16 have no box: kept, carried by every click, and
    // named, since a file cannot hold them.
    groupsHigh_ = static_cast<int32_t>(static_cast<uint32_t>(mask) & 0xFFFF0000u);
    if (groupsHigh_ != 0)
        TReadBack::AtEnd(GroupBoxGroups);
    for (int i = 0; i < 16; ++i)
        PanelKit::SetCheck(CheckBox[i], (mask >> i) & 1);   // raises no click
}

int32_t TLummetCtlForm::GroupMask() const {
    int32_t m = groupsHigh_;
    for (int i = 0; i < 16; ++i)
        if (PanelKit::Value(CheckBox[i]))
            m |= 1 << i;
    return m;
}

// ---- reading -----------------------------------------------------------------

void TLummetCtlForm::beforeRead() { btn_Test->setEnabled(!DemoMode); }

void TLummetCtlForm::read(const std::vector<TReadSection*>& sections, const std::function<int()>& get) {
    // After a read that failed at show, the rest is not asked then (one box
    // says it); it waits, and the kit reads it once the unit answers. Read
    // again by the kit, a read is a plain one: whatever it gets, the kit
    // keeps what it did not fill waiting, and nothing else is stopped.
    if (readStopped_) {
        ReadBack().Unread(sections, true);
        return;
    }
    if (ReadBack().Ok(get(), QStringLiteral("errorStatus:%1 in GetCurrentSettings.")) || !Opening())
        return;
    readStopped_ = true;
    // The read that failed waits as well, refused or not: the entry it
    // fills comes back once the unit gives it.
    ReadBack().Unread(sections, true);
}

int TLummetCtlForm::readName(int c) {
    QString name = QStringLiteral("Ch ") + QString::number(c + 1);
    const int r = DemoMode ? 0 : Device->GetChannelName(c, &name);
    if (r == 0)
        ReadBack().Fill(nameSections_[c], [&] { showName(stxtChannelName[c], name); });
    return r;
}

int TLummetCtlForm::readBundle(int c) {
    int32_t bundle = c < 8 ? 301 : 302, submap = c % 8 + 1;
    const int r = DemoMode ? 0 : Device->GetBundleSubmapData(c, &bundle, &submap);
    if (r == 0)
        ReadBack().Fill(bundleSections_[c], [&] {
            showBundle(c, bundle);
            showSubmap(cbChannelSubmap[c], submap);
        });
    return r;
}

int TLummetCtlForm::readOverrideName() {
    QString name = QStringLiteral("** Override **");
    const int r = DemoMode ? 0 : Device->GetOverrideName(&name);
    if (r == 0)
        ReadBack().Fill(overrideNameSection_, [&] { showName(stxtOverrideName, name); });
    return r;
}

int TLummetCtlForm::readOverride() {
    TOverrideRecord o{302, 2, 10, 0};
    const int r = DemoMode ? 0 : Device->GetOverrideData(&o);
    if (r != 0)
        return r;
    ReadBack().Fill(overrideSection_, [&] {
        showBundle(-1, o.bundle);
        showSubmap(cbOverrideSubmap, o.submap);
        showVolume(o.volume);
    });
    ReadBack().Fill(groupsSection_, [&] { showGroups(o.groups); });
    return 0;
}

void TLummetCtlForm::GetCurrentSettings() {
    TReadBack& rb = ReadBack();
    rb.Begin();
    readStopped_ = false;
    rb.ReadAll();
    rb.End();
    readStopped_ = false;
}

// ---- entry dialogs -----------------------------------------------------------

// A dialog left as it was (OK on the text it offered) sends nothing.

void TLummetCtlForm::btnChannelNameClick(int c) {
    QString t;
    const QString before = stxtChannelName[c]->text();
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Channel ") + QString::number(c + 1), QStringLiteral("Name"),
                                 before, 16, 0, &t) ||
        t == before || Terminated())
        return;
    entry(btnChannelName[c], [&] { return Device->SetChannelName(c, t); }, [&] { showName(stxtChannelName[c], t); });
}

void TLummetCtlForm::btnChannelBundleClick(int c) {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Channel ") + QString::number(c + 1), QStringLiteral("Bundle"),
                                 stxtChannelBundle[c]->text(), 16, 1, &t))
        return;
    const int32_t b = t.trimmed().toInt();
    if (b == bundle_[c] || Terminated())
        return;
    entry(btnChannelBundle[c], [&] { return Device->SetChannelBundle(c, b); }, [&] { showBundle(c, b); });
}

void TLummetCtlForm::btnOverrideNameClick() {
    QString t;
    const QString before = stxtOverrideName->text();
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Name"), before, 16, 2, &t) ||
        t == before || Terminated())
        return;
    entry(btnOverrideName, [&] { return Device->SetOverrideName(t); }, [&] { showName(stxtOverrideName, t); });
}

void TLummetCtlForm::btnOverrideBundleClick() {
    QString t;
    if (!TLummetStrEditFrm::Edit(this, QStringLiteral("Override"), QStringLiteral("Bundle"), stxtOverrideBundle->text(),
                                 5, 3, &t))
        return;
    const int32_t b = t.trimmed().toInt();
    if (b == overrideBundle_ || Terminated())
        return;
    entry(btnOverrideBundle, [&] { return Device->SetOverrideBundle(b); }, [&] { showBundle(-1, b); });
}

void TLummetCtlForm::entry(QPushButton* button, const std::function<int()>& send, const std::function<void()>& show) {
    // The edited value is shown once the unit took it (at once in demo mode).
    if (DemoMode) {
        show();
        return;
    }
    Write(button, [&] {
        const int r = send();
        if (r == 0)
            show();
        return r;
    });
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

TLummetCtlForm::Held TLummetCtlForm::held() const {
    Held h;
    for (int c = 0; c < N; ++c)
        h.names[c] = stxtChannelName[c]->text();
    h.overrideName = stxtOverrideName->text();
    h.bundles = bundle_;
    h.overrideBundle = overrideBundle_;
    h.overrideVolume = overrideVolume_;
    h.groupsHigh = groupsHigh_;
    return h;
}

void TLummetCtlForm::putBack(const Held& h) {
    for (int c = 0; c < N; ++c) {
        stxtChannelName[c]->setText(h.names[c]);
        bundle_[c] = h.bundles[c];
        stxtChannelBundle[c]->setText(QString::number(bundle_[c]));
    }
    stxtOverrideName->setText(h.overrideName);
    overrideBundle_ = h.overrideBundle;
    stxtOverrideBundle->setText(QString::number(overrideBundle_));
    overrideVolume_ = h.overrideVolume;
    const QSignalBlocker block(tbOverrideVolume);
    tbOverrideVolume->setValue(overrideVolume_);
    groupsHigh_ = h.groupsHigh;
}

void TLummetCtlForm::applySettings(const TLummetSettings& s, PanelFiles::LoadSteps& steps) {
    // Names, then channels, then the override, each part counted once the
    // unit took it; the first part it did not take ends the load. One the
    // unit refused left it as it was: what the panel shows beside the kit's
    // controls goes back as well.
    auto step = [&](TReadSection* section, std::vector<TReadSection*> sections, const std::function<void()>& show,
                    const std::function<int()>& send) {
        const Held before = held();
        int result = 0;
        if (!steps.Step(section->Name(), sections, show, [&] { return result = send(); }) && result != 0 &&
            !Unanswered(result))
            putBack(before);
    };
    for (int c = 0; c < N; ++c)
        step(
            nameSections_[c], {nameSections_[c]}, [&] { showName(stxtChannelName[c], s.names[c]); },
            [&] { return Device->SetChannelName(c, s.names[c]); });
    step(
        overrideNameSection_, {overrideNameSection_}, [&] { showName(stxtOverrideName, s.overrideName); },
        [&] { return Device->SetOverrideName(s.overrideName); });
    for (int c = 0; c < N; ++c)
        step(
            bundleSections_[c], {bundleSections_[c]},
            [&] {
                showBundle(c, s.bundles[c]);
                showSubmap(cbChannelSubmap[c], s.submaps[c]);
            },
            [&] { return Device->SetBundleSubmapData(c, s.bundles[c], s.submaps[c]); });
    step(
        overrideSection_, {overrideSection_, groupsSection_},
        [&] {
            showBundle(-1, s.override_.bundle);
            showSubmap(cbOverrideSubmap, s.override_.submap);
            showVolume(s.override_.volume);
            showGroups(s.override_.groups);
        },
        [&] { return Device->SetOverrideData(s.override_); });
}
