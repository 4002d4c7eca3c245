/*
 * Keeps one record per thread of the write being built. BeginWrite resets it with the sender as
 * the first carried object. Carry adds each distinct control and ORs in the unknown flag, and does
 * nothing when no write is open. EndWrite returns the sender first, then the carried controls that
 * still exist, and resets the record.
 */
#include "WriteScope.h"

#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <algorithm>

namespace PanelKit {

namespace {

// Handlers run on the user-interface thread; no other thread builds writes.
struct Write {
    bool open = false;
    QPointer<QObject> sender;
    // QPointer entries become null when their object is destroyed, so EndWrite skips them.
    std::vector<QPointer<QObject>> carried;
    bool unknown = false;
};
thread_local Write t_write;

}  // namespace

void BeginWrite(QObject* sender) {
    Q_ASSERT_X(!t_write.open, "PanelKit::BeginWrite", "a write was left open");
    t_write = Write{};
    t_write.open = true;
    t_write.sender = sender;
    t_write.carried.emplace_back(sender);
}

void Carry(const QObject* c, bool unknown) {
    if (!t_write.open || !c)
        return;
    auto* m = const_cast<QObject*>(c);
    // Pointer comparison skips duplicates, so a control carried twice is reported once.
    if (std::find(t_write.carried.begin(), t_write.carried.end(), m) == t_write.carried.end())
        t_write.carried.emplace_back(m);
    t_write.unknown = t_write.unknown || unknown;
}

std::vector<QObject*> EndWrite(QObject* sender) {
    Q_ASSERT_X(t_write.open && t_write.sender == sender, "PanelKit::EndWrite", "no write of this control is open");
    std::vector<QObject*> out;
    if (sender)
        out.push_back(sender);
    // For another control's write, only the given sender comes back, but the record is still reset
    // below.
    if (t_write.open && t_write.sender == sender)
        for (const QPointer<QObject>& c : t_write.carried)
            if (c && c != sender)
                out.push_back(c);
    t_write = Write{};
    return out;
}

void DropWrite() { t_write = Write{}; }

bool WriteOpen() { return t_write.open; }

bool UserWriteOpen() { return t_write.open && t_write.sender; }

bool WriteCarriesUnknown() { return t_write.open && t_write.unknown; }

}  // namespace PanelKit
