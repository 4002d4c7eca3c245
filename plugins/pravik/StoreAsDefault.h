// "Store as Default" of the input and output interface panels: the unit is
// asked to store its DSP settings as its power-up settings, and the job is
// followed every 50 ms with the form disabled, up to a deadline, so that a
// unit that never finishes cannot hang the panel.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QProgressBar;
class QWidget;
namespace firmware {
class Deployer;
}

class TStoreAsDefault {
public:
    TStoreAsDefault();
    ~TStoreAsDefault();

    struct Ui {
        QWidget* form = nullptr;
        QProgressBar* progress = nullptr;
        std::function<void(const QString&)> panel2;
    };
    // True when the unit reported its settings stored ("Settings saved...");
    // otherwise "Saved failed..." is shown.
    bool Run(const std::string& address, const Ui& ui, std::chrono::milliseconds deadline);

private:
    std::unique_ptr<firmware::Deployer> deployer_;
};
