// Small widgets the Tessaro panels share: a radio group that reports only the
// user's clicks, and the status bar's message panel.
#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>
#include <QWidget>

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(int Tag READ GetTag WRITE SetTag)
public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int GetTag() const { return tag_; }
    void SetTag(int t) { tag_ = t; }
    // -1 when no item is chosen.
    int ItemIndex() const { return group_->checkedId(); }
    // From code: raises no event. -1 (or any index outside) chooses none.
    void SetItemIndex(int index);
    int Count() const { return static_cast<int>(group_->buttons().size()); }
    // As the user would.
    void ClickItem(int index);

signals:
    void Click(TRadioGroup* Sender);

private:
    QButtonGroup* group_;
    int tag_ = 0;
};

class TStatusPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString text READ Text)
public:
    explicit TStatusPanel(QWidget* parent = nullptr);
    QString Text() const { return text_; }
    void SetText(const QString& t);
    bool IsRed() const { return text_ == QStringLiteral("SNMP update failed."); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString text_;
};
