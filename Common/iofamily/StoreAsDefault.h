// "Store as Default" of the input and output interface panels: the unit is
// asked to store its DSP settings as its power-up settings, and the job is
// followed every 50 ms with the form disabled, up to a deadline, so that a
// unit that never finishes cannot hang the panel. Every call on the
// component is checked: a failing one is shown in the "HRCHECK: " box with
// the call's name and the system's text for its code.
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
class Job;
}

class TStoreAsDefault {
public:
    // The calls a store makes on its job, by the component's names (a test
    // hands in its own, failing ones among them); none without a job.
    struct Job {
        std::function<int(long*)> get_done;
        std::function<int(double*)> get_percent;
        std::function<int(std::string*)> get_status;
        std::function<int()> cancel;
        bool valid() const { return get_done && get_percent && get_status && cancel; }
    };
    // How a store is started: the deployer's save_dsp_args unless a test
    // hands in its own.
    using Start = std::function<int(const std::string& address, Job* job)>;
    explicit TStoreAsDefault(Start start = {});
    ~TStoreAsDefault();

    struct Ui {
        QWidget* form = nullptr;
        QProgressBar* progress = nullptr;
        std::function<void(const QString&)> panel2;
    };
    // True when the unit reported its settings stored ("Settings saved...");
    // otherwise "Saved failed..." is shown. A call failure answered with
    // "terminate" ends the store at once, the form restored all the same.
    bool Run(const std::string& address, const Ui& ui, std::chrono::milliseconds deadline);

private:
    std::unique_ptr<firmware::Deployer> deployer_;
    Start start_;
};
