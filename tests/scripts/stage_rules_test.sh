#!/usr/bin/env bash
# Runs scripts/ctest-stage against small throwaway projects whose tests
# pass, skip (as expected or not), end with 0 without saying they passed,
# hit undefined behaviour, race (in plain C++ and in Qt code, under the
# application's own event loop and in a gtest case's body too), leak, or do
# not exist at all.
# The sanitized programs are built with the sanitizer trees' own compile
# options (cmake/HalvaneSanitize.cmake) and run with the stages' own run-time
# options (scripts/sanitizer-env), so a blind spot there fails this test.
#   stage_rules_test.sh SOURCE_DIR WORK_DIR
set -uo pipefail
src=$1 work=$2
rm -rf "$work"
mkdir -p "$work/project"
cd "$work"

cat >project/CMakeLists.txt <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(StageRules CXX)
enable_testing()
# Every test program runs through tests/support/exit-status, as
# halvane_add_gtest has it (cmake/HalvaneTest.cmake).
set(CMAKE_CROSSCOMPILING_EMULATOR ${EXIT_STATUS})
# gtest cases registered as halvane_add_gtest registers them.
find_package(GTest REQUIRED)
include(GoogleTest)
add_executable(verdicts verdicts.cpp)
target_link_libraries(verdicts PRIVATE GTest::gtest GTest::gtest_main)
gtest_discover_tests(verdicts DISCOVERY_TIMEOUT 60)
add_executable(passes passes.cpp)
add_executable(skips skips.cpp)
add_executable(undefined undefined.cpp)
# As the sanitizer trees build: undefined behaviour stops the program.
target_compile_options(undefined PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
target_link_options(undefined PRIVATE -fsanitize=undefined)
add_test(NAME passes COMMAND passes)
# The same program ending with 0 before its closing line.
add_test(NAME passes_early COMMAND passes early)
set_tests_properties(passes_early PROPERTIES LABELS early)
# A program that ends with 0 and says nothing: no rule tells its pass.
add_executable(silent silent.cpp)
add_test(NAME silent COMMAND silent)
set_tests_properties(silent PROPERTIES LABELS silent)
add_test(NAME skips COMMAND skips)
set_tests_properties(skips PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME undefined COMMAND undefined)
set_tests_properties(skips PROPERTIES LABELS good)
set_tests_properties(undefined PROPERTIES LABELS ub)
# A program that loses its label, as a slip in a CMake file would do it.
if(NOT DROP_LABEL)
  set_tests_properties(passes PROPERTIES LABELS good)
endif()
# Skipped by the pattern gtest_discover_tests sets: gtest's own skip line
# for the test itself, and one that only a child's run printed.
add_test(NAME Suite.Skips COMMAND ${EXIT_STATUS} sh -c "echo 'case.cpp:3: Skipped'; echo 'no unit to ask here'; echo '[  SKIPPED ] Suite.Skips (0 ms)'; echo '[  SKIPPED ] Suite.Skips'; echo 'a farewell at exit'")
add_test(NAME Suite.FailsWithChildOutput COMMAND ${EXIT_STATUS} sh -c "echo '[  SKIPPED ] Inner.Case'; echo 'Failure'; exit 1")
set_tests_properties(Suite.Skips Suite.FailsWithChildOutput PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set_tests_properties(Suite.Skips PROPERTIES LABELS realskip)
set_tests_properties(Suite.FailsWithChildOutput PROPERTIES LABELS childskip)
# A test that skips, and then hits undefined behaviour on its way out.
add_test(NAME Suite.SkipsThenUndefined COMMAND undefined Suite.SkipsThenUndefined)
set_tests_properties(Suite.SkipsThenUndefined PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" LABELS ubskip)
# A test that skips and then exits with an error, or aborts, with no
# sanitizer's report; and a skip not run through tests/support/exit-status,
# whose end nobody says.
add_executable(skips_then skips_then.cpp)
add_test(NAME Suite.SkipsThenExits COMMAND skips_then Suite.SkipsThenExits exit)
add_test(NAME Suite.SkipsThenAborts COMMAND skips_then Suite.SkipsThenAborts abort)
add_test(NAME Suite.SkipsUnsaid COMMAND $<TARGET_FILE:skips_then> Suite.SkipsUnsaid return)
set_tests_properties(Suite.SkipsThenExits Suite.SkipsThenAborts Suite.SkipsUnsaid PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set_tests_properties(Suite.SkipsThenExits PROPERTIES LABELS exitskip)
set_tests_properties(Suite.SkipsThenAborts PROPERTIES LABELS abortskip)
set_tests_properties(Suite.SkipsUnsaid PROPERTIES LABELS unsaidskip)
CMAKE
cat >project/skips_then.cpp <<'CPP'
#include <cstdio>
#include <cstdlib>
#include <cstring>
int main(int, char** argv) {
    std::printf("[  SKIPPED ] %s (0 ms)\n[  SKIPPED ] %s\n", argv[1], argv[1]);
    std::fflush(stdout);
    if (!std::strcmp(argv[2], "exit")) std::exit(3);  // an error on the way out
    if (!std::strcmp(argv[2], "abort")) std::abort();
    return 0;
}
CPP
cat >project/passes.cpp <<'CPP'
#include <cstdio>
int main(int argc, char**) {
    std::puts("checking");
    if (argc > 1)
        return 0;
    std::puts("passes: all checks hold");
    return 0;
}
CPP
# Each ends with exit status 0; only the first says it passed.
cat >project/verdicts.cpp <<'CPP'
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
TEST(Verdict, Passes) { EXPECT_EQ(1, 1); }
// Turned off by its name: ctest does not run it, and counts it skipped.
TEST(Verdict, DISABLED_TurnedOff) { EXPECT_EQ(1, 1); }
// The failure is recorded, then something ends the program with 0 before
// gtest can say so.
TEST(Premature, FailsThenTheProgramEndsWithZero) {
    EXPECT_EQ(1, 2);
    std::exit(0);
}
// A library's exit(0) in the middle of a test: nothing failed, nothing ran
// to its end.
TEST(Premature, EndsWithZeroMidTest) {
    std::exit(0);
    ADD_FAILURE() << "never reached";
}
// A child's sanitizer report that the test does not check.
TEST(Reported, PassesOverAChildsReport) {
    std::fprintf(stderr, "==4242==WARNING: ThreadSanitizer: data race (pid=4242)\n");
}
CPP
cat >project/skips.cpp <<'CPP'
#include <cstdio>
int main() {
    std::puts("skips: nothing to check here");
    return 77;
}
CPP
echo 'int main() { return 0; }' >project/silent.cpp
cat >project/undefined.cpp <<'CPP'
#include <climits>
#include <cstdio>
int main(int argc, char** argv) {
    if (argc > 1) {
        std::printf("[  SKIPPED ] %s (0 ms)\n[  SKIPPED ] %s\n", argv[1], argv[1]);
        std::fflush(stdout);
    }
    int x = INT_MAX;
    x += argc;  // signed overflow: the program would otherwise pass
    if (x != INT_MIN)
        return 1;
    std::puts("undefined: done");
    return 0;
}
CPP
# The ThreadSanitizer stage: one thread deletes an object another has read
# with nothing ordering the two, and two mutexes are taken in opposite
# orders. Both go through intercepted calls (operator delete, the mutex
# locks), which the stage must check in our code as in any other.
mkdir -p tsan
cat >tsan/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(StageRulesTsan CXX)
set(HALVANE_SANITIZE thread)
set(CMAKE_CROSSCOMPILING_EMULATOR "$src/tests/support/exit-status")
include("$src/cmake/HalvaneSanitize.cmake")
enable_testing()
find_package(Threads REQUIRED)
add_executable(delete_race delete_race.cpp)
add_executable(lock_order lock_order.cpp)
target_link_libraries(delete_race PRIVATE Threads::Threads)
target_link_libraries(lock_order PRIVATE Threads::Threads)
add_test(NAME delete_race COMMAND delete_race)
add_test(NAME lock_order COMMAND lock_order)
set_tests_properties(delete_race PROPERTIES LABELS deleterace)
set_tests_properties(lock_order PROPERTIES LABELS lockorder)
# A test that skips, and then races on its way out.
add_test(NAME Suite.SkipsThenRaces COMMAND delete_race Suite.SkipsThenRaces)
set_tests_properties(Suite.SkipsThenRaces PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]" LABELS tsanskip)
CMAKE
cat >tsan/delete_race.cpp <<'CPP'
#include <atomic>
#include <cstdio>
#include <thread>
struct Unit { int value = 1; };
int main(int argc, char** argv) {
    if (argc > 1) {
        std::printf("[  SKIPPED ] %s (0 ms)\n[  SKIPPED ] %s\n", argv[1], argv[1]);
        std::fflush(stdout);
    }
    Unit* unit = new Unit;
    std::atomic<bool> read{false};
    int seen = 0;
    std::thread reader([&] {
        seen = unit->value;
        read.store(true, std::memory_order_relaxed);  // orders nothing
    });
    while (!read.load(std::memory_order_relaxed))
        std::this_thread::yield();
    delete unit;
    reader.join();
    if (seen != 1)
        return 1;
    std::puts("delete_race: done");
    return 0;
}
CPP
cat >tsan/lock_order.cpp <<'CPP'
#include <cstdio>
#include <mutex>
#include <thread>
std::mutex first, second;
int main() {
    std::thread([] { std::lock_guard a(first); std::lock_guard b(second); }).join();
    std::thread([] { std::lock_guard b(second); std::lock_guard a(first); }).join();
    std::puts("lock_order: done");
    return 0;
}
CPP

# The ThreadSanitizer stage in Qt code. tests/tsan.supp lets through what
# Qt's core and GUI libraries (and libproxy) do through intercepted calls;
# these races must still be reported under it, so an entry broader than that
# (another Qt library, a race: entry naming Qt) fails here. Each race is
# ordered in time by relaxed atomics, which order nothing. Qt's glib event
# dispatcher on a QThread hands its wake-up descriptor over under glib's own
# unseen locks; our threads run no Qt event loop, so these cases use Qt's own
# dispatcher instead, all but the timer slot's: it reads under
# QApplication::exec() with the default (glib) dispatcher, as the program
# runs. The loop's own frames (Qt's and glib's) are lost from a report: the
# read's stack is the slot, one Qt Core frame, then the caller of the
# function that ran the loop; exec() is called from main, so that is glibc's
# start of main, and an entry naming glibc (race:libc.so.6,
# race:__libc_start_call_main) or main fails it. The stage's own programs
# are gtest programs (the project tsangtest below).
mkdir -p tsanqt
cat >tsanqt/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(StageRulesTsanQt CXX)
set(CMAKE_CXX_STANDARD 17)
set(HALVANE_SANITIZE thread)
set(CMAKE_CROSSCOMPILING_EMULATOR "$src/tests/support/exit-status")
include("$src/cmake/HalvaneSanitize.cmake")
enable_testing()
find_package(Qt6 REQUIRED COMPONENTS Widgets Network)
add_executable(qt_races qt_races.cpp)
target_link_libraries(qt_races PRIVATE Qt6::Widgets Qt6::Network)
foreach(case slot list widget datagram filterevent filterint eventoverride clean)
  add_test(NAME qt.\${case} COMMAND qt_races \${case})
  set_tests_properties(qt.\${case} PROPERTIES LABELS qt\${case}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_NO_GLIB=1")
endforeach()
add_test(NAME qt.timerslot COMMAND qt_races timerslot)
set_tests_properties(qt.timerslot PROPERTIES LABELS qttimerslot ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
CMAKE
cat >tsanqt/qt_races.cpp <<'CPP'
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QHostAddress>
#include <QList>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QWidget>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

namespace {
void waitFor(const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed))
        std::this_thread::yield();
}

// A cross-thread signal's slot writes an int on a worker; the main thread
// reads it. The connection is made before the worker starts, so the slot
// object is ordered by the thread start and only the int is left.
int slotRace() {
    QThread worker;
    QObject sender, context;
    context.moveToThread(&worker);
    int value = 0;
    std::atomic<bool> written{false};
    QObject::connect(&sender, &QObject::objectNameChanged, &context, [&] {
        value = 42;  // MARK slot-write
        written.store(true, std::memory_order_relaxed);
    });
    worker.start();
    sender.setObjectName("go");
    waitFor(written);
    const int seen = value;  // MARK slot-read
    worker.quit();
    worker.wait();
    return seen == 42 ? 0 : 1;
}

int listRace() {
    QList<int> list;
    std::atomic<bool> appended{false};
    std::thread writer([&] {
        for (int i = 0; i < 4; ++i) list.append(i);  // MARK list-write
        appended.store(true, std::memory_order_relaxed);
    });
    waitFor(appended);
    int sum = 0;
    for (int v : list) sum += v;  // MARK list-read
    writer.join();
    return sum == 6 ? 0 : 1;
}

// A thread reads a widget while the window deletes it: Qt Widgets frees the
// child, so the free is the only side of the race that is not ours.
int widgetRace() {
    auto* window = new QWidget;
    auto* child = new QWidget(window);
    std::atomic<bool> read{false};
    bool visible = true;
    std::thread reader([&] {
        visible = child->isVisible();  // MARK widget-read
        read.store(true, std::memory_order_relaxed);
    });
    waitFor(read);
    delete window;
    reader.join();
    return visible ? 1 : 0;
}

// A thread fills a datagram while Qt Network sends it: the send's read of
// the buffer is Qt Network's, the write ours.
int datagramRace() {
    QUdpSocket receiver;
    if (!receiver.bind(QHostAddress::LocalHost, 0)) return 2;
    QUdpSocket socket;
    char datagram[64];
    std::atomic<bool> written{false};
    std::thread writer([&] {
        std::memset(datagram, 'x', sizeof datagram);  // MARK datagram-write
        written.store(true, std::memory_order_relaxed);
    });
    waitFor(written);
    const qint64 sent = socket.writeDatagram(datagram, sizeof datagram, QHostAddress::LocalHost, receiver.localPort());
    writer.join();
    return sent == qint64(sizeof datagram) ? 0 : 1;
}

// A thread posts an event to an object of the main thread; an
// application-wide event filter of ours looks at it before the receiver
// takes it: at the event itself (filterevent), or, knowing the receiver, at
// an int the thread wrote before posting (filterint); or the receiver's own
// event() override reads that int (eventoverride). The post and the
// delivery are Qt Core's, its locks unseen; the one Qt frame these reports
// show is Qt's caller of the filter (QCoreApplicationPrivate) or of the
// override (QApplicationPrivate), so an entry naming either class hides them.
constexpr QEvent::Type kPosted = QEvent::Type(QEvent::User + 7);

class PostedFilter : public QObject {
public:
    const QObject* receiver = nullptr;
    const int* shared = nullptr;  // read for the receiver's events when set
    int seen = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (shared) {
            if (o == receiver)
                seen = *shared;  // MARK filter-int-read
        } else if (e->type() == kPosted) {  // MARK filter-event-read
            seen = 42;
        }
        return false;
    }
};

class PostedReceiver : public QObject {
public:
    const int* shared = nullptr;
    int seen = 0;

protected:
    bool event(QEvent* e) override {
        seen = *shared;  // MARK override-int-read
        return QObject::event(e);
    }
};

int overrideRace() {
    PostedReceiver receiver;
    int shared = 0;
    receiver.shared = &shared;
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        shared = 42;  // MARK override-int-write
        QCoreApplication::postEvent(&receiver, new QEvent(kPosted));
        posted.store(true, std::memory_order_relaxed);
    });
    waitFor(posted);
    QCoreApplication::sendPostedEvents(&receiver, kPosted);
    poster.join();
    return receiver.seen == 42 ? 0 : 1;
}

int filterRace(bool readInt) {
    QObject receiver;
    PostedFilter filter;
    filter.receiver = &receiver;
    int shared = 0;
    if (readInt)
        filter.shared = &shared;
    qApp->installEventFilter(&filter);
    std::atomic<bool> posted{false};
    std::thread poster([&] {
        shared = 42;  // MARK filter-int-write
        QCoreApplication::postEvent(&receiver, new QEvent(kPosted));  // MARK filter-event-post
        posted.store(true, std::memory_order_relaxed);
    });
    waitFor(posted);
    QCoreApplication::sendPostedEvents(&receiver, kPosted);
    poster.join();
    qApp->removeEventFilter(&filter);
    return filter.seen == 42 ? 0 : 1;
}

// A std::thread writes an int; a timer slot reads it on the main thread
// under the application's loop, with glib's dispatcher, its exec() called
// from main (main() below).
struct TimerSlotRace {
    int shared = 0;
    int seen = 0;
    std::atomic<bool> written{false};
    std::thread writer;

    bool Start() {
        const char* dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
        if (!std::strstr(dispatcher, "Glib")) {
            std::fprintf(stderr, "qt_races: the loop runs on %s, not glib's dispatcher\n", dispatcher);
            return false;
        }
        writer = std::thread([this] {
            shared = 42;  // MARK timer-write
            written.store(true, std::memory_order_relaxed);
        });
        QTimer::singleShot(0, qApp, [this] {
            waitFor(written);
            seen = shared;  // MARK timer-read
            qApp->quit();
        });
        return true;
    }
    int End(int status) {
        writer.join();
        return status == 0 && seen == 42 ? 0 : 1;
    }
};

// The same slot with the result handed back through std:: primitives: clean.
int cleanHandOver() {
    QThread worker;
    QObject sender, context;
    context.moveToThread(&worker);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    int value = 0;
    QObject::connect(&sender, &QObject::objectNameChanged, &context, [&] {
        std::lock_guard<std::mutex> l(m);
        value = 42;
        done = true;
        cv.notify_all();
    });
    worker.start();
    sender.setObjectName("go");
    int seen = 0;
    {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return done; });
        seen = value;
    }
    worker.quit();
    worker.wait();
    return seen == 42 ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const char* c = argc > 1 ? argv[1] : "";
    int status = 2;
    if (!std::strcmp(c, "slot")) status = slotRace();
    if (!std::strcmp(c, "list")) status = listRace();
    if (!std::strcmp(c, "widget")) status = widgetRace();
    if (!std::strcmp(c, "datagram")) status = datagramRace();
    if (!std::strcmp(c, "filterevent")) status = filterRace(false);
    if (!std::strcmp(c, "filterint")) status = filterRace(true);
    if (!std::strcmp(c, "eventoverride")) status = overrideRace();
    if (!std::strcmp(c, "timerslot")) {
        // exec() called from main itself: the read's stack then ends in
        // glibc's start of main.
        TimerSlotRace race;
        status = race.Start() ? race.End(app.exec()) : 3;
    }
    if (!std::strcmp(c, "clean")) status = cleanHandOver();
    // Unreported, a race case would pass: only the sanitizer fails it.
    if (status == 0)
        std::puts("qt_races: done");
    return status;
}
CPP

# The stage's own programs: gtest programs, each built by halvane_add_gtest
# (cmake/HalvaneTest.cmake, included here as the tree includes it) into the
# tree's tests-bin folder, named NAME_test from NAME_test.cpp under tests/,
# linking the code under test as static libraries, in a tree named as
# scripts/test names it (build-thread). A report's frames carry those file
# and module names as well as the functions', so an entry naming any of
# them hides every race of the stage, the product's too, and fails here:
# the test body's (race:TestBody, race:testing::, race:testing::internal,
# race:HandleExceptionsInMethodIfSupported: GoogleTest's uninstrumented
# frames call it), the folder's (race:tests-bin, race:build-thread), the
# programs' and their sources' (race:_test, race:_test.cpp). The windows'
# events are served while a test body waits; a timer slot reads there what
# a thread wrote. The second case races inside the static library alone.
mkdir -p tsangtest/tests/races tsangtest/tests/support tsangtest/Common/racing
cp "$src/tests/support/exit-status" tsangtest/tests/support/
cat >tsangtest/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(StageRulesGtest CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(HALVANE_SANITIZE thread)
include("$src/cmake/HalvaneSanitize.cmake")
include("$src/cmake/HalvaneTest.cmake")
find_package(Qt6 REQUIRED COMPONENTS Widgets)
find_package(GTest REQUIRED)
enable_testing()
find_package(Threads REQUIRED)
add_library(racing STATIC Common/racing/Racing.cpp)
target_link_libraries(racing PUBLIC Threads::Threads)
halvane_add_gtest(NAME races_test SOURCES tests/races/races_test.cpp LIBS racing LABELS tsan)
CMAKE
cat >tsangtest/Common/racing/Racing.h <<'CPP'
#pragma once
// Writes an int on a thread of its own and reads it back here, nothing
// ordering the two; the int read.
int RaceInTheLibrary();
CPP
cat >tsangtest/Common/racing/Racing.cpp <<'CPP'
#include "Racing.h"

#include <atomic>
#include <thread>

namespace {
int shared = 0;
}

int RaceInTheLibrary() {
    std::atomic<bool> written{false};
    std::thread writer([&] {
        shared = 42;  // MARK lib-write
        written.store(true, std::memory_order_relaxed);  // orders nothing
    });
    while (!written.load(std::memory_order_relaxed))
        std::this_thread::yield();
    const int seen = shared;  // MARK lib-read
    writer.join();
    return seen;
}
CPP
cat >tsangtest/tests/races/races_test.cpp <<'CPP'
#include "Common/racing/Racing.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <gtest/gtest.h>

namespace {
QApplication* app() {
    static int argc = 1;
    static char name[] = "races_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}
}  // namespace

// A std::thread writes an int; a timer slot reads it on the window's thread
// while the test body waits, serving the window's events as the project's
// tests wait (glib's dispatcher, as the program runs).
TEST(TimerSlot, ReadsWhatAThreadWroteWhileTheTestBodyWaits) {
    app();
    ASSERT_TRUE(std::strstr(QAbstractEventDispatcher::instance()->metaObject()->className(), "Glib"));
    int shared = 0;
    int seen = 0;
    std::atomic<bool> written{false}, read{false};
    std::thread writer([&] {
        shared = 42;  // MARK gtest-timer-write
        written.store(true, std::memory_order_relaxed);  // orders nothing
    });
    QTimer::singleShot(0, app(), [&] {
        while (!written.load(std::memory_order_relaxed))
            std::this_thread::yield();
        seen = shared;  // MARK gtest-timer-read
        read.store(true, std::memory_order_relaxed);
    });
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!read.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    writer.join();
    EXPECT_EQ(seen, 42);
}

// The code under test races within itself, called from the test body.
TEST(Library, RacesWithinItself) {
    EXPECT_EQ(RaceInTheLibrary(), 42);
}
CPP

# The AddressSanitizer stage: a test that skips, and then leaks.
mkdir -p asan
cat >asan/CMakeLists.txt <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(StageRulesAsan CXX)
set(HALVANE_SANITIZE address)
set(CMAKE_CROSSCOMPILING_EMULATOR "$src/tests/support/exit-status")
include("$src/cmake/HalvaneSanitize.cmake")
enable_testing()
add_executable(leaks leaks.cpp)
add_test(NAME Suite.SkipsThenLeaks COMMAND leaks Suite.SkipsThenLeaks)
set_tests_properties(Suite.SkipsThenLeaks PROPERTIES
  SKIP_REGULAR_EXPRESSION "\\\\[  SKIPPED \\\\]" LABELS asanskip)
CMAKE
cat >asan/leaks.cpp <<'CPP'
#include <cstdio>
#include <cstdlib>
int main(int, char** argv) {
    std::printf("[  SKIPPED ] %s (0 ms)\n[  SKIPPED ] %s\n", argv[1], argv[1]);
    std::fflush(stdout);
    // Many blocks: a stale copy of one pointer (a register, a dead frame)
    // kept one block reachable now and then on a busy machine, never all.
    for (int i = 0; i < 16; ++i) {
        void* volatile block = std::malloc(64);
        block = nullptr;
    }
    return 0;
}
CPP

configure() {  # source folder, build folder, cmake options...
  local from=$1 to=$2
  shift 2
  cmake -S "$from" -B "$to" -G Ninja -DCMAKE_BUILD_TYPE=Debug "$@" >"$work/configure.txt" 2>&1 &&
    cmake --build "$to" >>"$work/configure.txt" 2>&1 && return 0
  echo "cannot build the throwaway project $from"
  cat "$work/configure.txt"
  exit 1
}
configure project build "-DEXIT_STATUS=$src/tests/support/exit-status"
configure project dropped -DDROP_LABEL=ON "-DEXIT_STATUS=$src/tests/support/exit-status"
configure tsan tsan-build
configure tsanqt tsanqt-build
configure tsangtest build-thread
configure asan asan-build
printf '# the good stage\npasses\nskips  # skips on purpose\n' >good.inventory
echo skips >short.inventory

# The stages' own run-time options.
source "$src/scripts/sanitizer-env"

# The closing lines of the throwaway programs, as scripts/ctest-stage knows
# those of the project's tests that are not gtest cases: a sanitizer's case
# then fails by the sanitizer alone.
said=(--closing-line passes "passes: all checks hold" --closing-line undefined "undefined: done"
      --closing-line delete_race "delete_race: done" --closing-line lock_order "lock_order: done"
      --closing-line qt_races "qt_races: done")
fail=0 checks=0
check() {  # description, expected exit (0 or 1), expected counts, stage name, build dir, stage args...
  local what=$1 want_rc=$2 want_counts=$3
  shift 3
  checks=$((checks + 1))
  STAGE_LOG_DIR=$work/logs JOBS=2 "$src/scripts/ctest-stage" "$1" "$2" "${said[@]}" "${@:3}" >"$work/out.txt" 2>&1
  local rc=$?
  [ "$rc" -ne 0 ] && rc=1
  local counts
  counts=$(cat "$work/logs/$1.counts" 2>/dev/null)
  if [ "$rc" != "$want_rc" ] || [ "$counts" != "$want_counts" ]; then
    echo "FAIL: $what: exit $rc, counts '$counts' (wanted exit $want_rc, counts '$want_counts')"
    cat "$work/out.txt"
    fail=1
  else
    echo "ok: $what"
  fi
}

check "a stage that finds no test fails" 1 "0 0 1" empty build -L nosuchlabel
grep -q "no tests found" "$work/out.txt" || { echo "FAIL: no reason given for the empty stage"; fail=1; }
check "unless it is optional" 0 "0 0 0" optional build --optional -L nosuchlabel
check "skipped tests are counted apart" 0 "1 1 0" good build -L good
grep -q "^  skips$" "$work/out.txt" || { echo "FAIL: the skipped test is not listed"; cat "$work/out.txt"; fail=1; }
check "undefined behaviour fails its test" 1 "0 0 1" ub build -L "^ub$"
check "a stage that runs every program of its inventory passes" 0 "1 1 0" good build --inventory good.inventory -L good
check "a program dropped from a stage fails it" 1 "0 1 1" good dropped --inventory good.inventory -L good
grep -q "^  passes$" "$work/out.txt" || { echo "FAIL: the dropped program is not named"; cat "$work/out.txt"; fail=1; }
check "a program missing from the inventory fails the stage" 1 "1 1 1" good build --inventory short.inventory -L good
grep -q "^  passes$" "$work/out.txt" || { echo "FAIL: the unlisted program is not named"; cat "$work/out.txt"; fail=1; }
# Skips against the stage's list of the skips it expects, with their reasons.
printf '# the good stage\nskips    nothing to check here  # it says so\n' >expected.skips
check "a skip the stage expects, for its listed reason, passes" 0 "1 1 0" expected build \
  --inventory good.inventory --expected-skips expected.skips -L good
grep -q "^  skips: nothing to check here$" "$work/out.txt" ||
  { echo "FAIL: the expected skip is not listed with its reason"; cat "$work/out.txt"; fail=1; }
: >none.skips
check "a skip the stage does not expect fails it" 1 "1 0 1" unexpected build \
  --inventory good.inventory --expected-skips none.skips -L good
grep -q "^  skips: skips: nothing to check here$" "$work/out.txt" ||
  { echo "FAIL: the unexpected skip is not named with its reason"; cat "$work/out.txt"; fail=1; }
check "a gtest case's skip the stage does not expect fails it" 1 "0 0 1" unexpectedgtest build \
  --expected-skips none.skips -L realskip
grep -q "^  Suite.Skips: no unit to ask here$" "$work/out.txt" ||
  { echo "FAIL: the unexpected gtest skip is not named with its reason"; cat "$work/out.txt"; fail=1; }
check "a DISABLED_ gtest case the stage does not expect fails it" 1 "1 0 1" disabled build \
  --expected-skips none.skips -R '^Verdict\.(Passes|TurnedOff)$'
grep -q "^  Verdict.TurnedOff: (disabled)$" "$work/out.txt" ||
  { echo "FAIL: the disabled case is not named"; cat "$work/out.txt"; fail=1; }
echo 'Verdict.TurnedOff  turned off until the unit answers' >disabled.skips
check "a DISABLED_ gtest case the stage expects passes" 0 "1 1 0" expecteddisabled build \
  --expected-skips disabled.skips -R '^Verdict\.(Passes|TurnedOff)$'
echo 'skips  nothing to ask here' >other.skips
check "a skip for another reason than the listed one fails the stage" 1 "1 0 1" otherreason build \
  --expected-skips other.skips -L good
printf 'skips  nothing to check here\npasses  it has nothing to check\n' >ran.skips
check "an expected skip that ran and passed fails the stage" 1 "0 1 1" ranexpected build \
  --expected-skips ran.skips -L good
grep -A1 "expects them to skip" "$work/out.txt" | grep -q "^  passes$" ||
  { echo "FAIL: the expected skip that passed is not named"; cat "$work/out.txt"; fail=1; }
printf 'skips  nothing to check here\nGone.Renamed  it was renamed\n' >stale.skips
check "an expected skip the stage does not have fails it" 1 "1 1 1" staleskip build \
  --expected-skips stale.skips -L good
grep -q "^  Gone.Renamed$" "$work/out.txt" || { echo "FAIL: the stale entry is not named"; cat "$work/out.txt"; fail=1; }
echo 'skips' >noreason.skips
check "an expected skip without its reason fails the stage" 1 "1 0 2" noreason build \
  --expected-skips noreason.skips -L good
# A skip expected only of a run as root, or only of one that is not.
if [ "$(id -u)" -eq 0 ]; then me=root other=user; else me=user other=root; fi
# (Each in a folder of its own: the stages' files beside each other are held
# to each other's skips of one kind of run, below.)
mkdir -p mine theirs
echo "skips  $me: nothing to check here" >mine/mine.skips
echo "skips  $other: nothing to check here" >theirs/theirs.skips
check "a skip expected of this user's run passes" 0 "1 1 0" myskip build --expected-skips mine/mine.skips -L good
check "a skip expected only of the other kind of run fails" 1 "1 0 1" theirskip build \
  --expected-skips theirs/theirs.skips -L good
check "a stage whose expected skips cannot be read fails" 1 "0 0 1" noskips build \
  --expected-skips no-such.skips -L good
# A skip for one kind of run that another stage's file lists (the files
# beside the stage's own) is in the stage's own file too, for each test the
# stage has: else a run of that kind fails this stage for nothing.
mkdir -p stages-missing stages-kept
printf 'skips  another reason here\npasses  %s: only the other kind of run skips it\nGone.Elsewhere  %s: not in this stage\n' \
  "$other" "$other" | tee stages-missing/main.skips >stages-kept/main.skips
echo 'skips  nothing to check here' >stages-missing/tsan.skips
printf 'skips  nothing to check here\npasses  %s: only the other kind of run skips it\n' "$other" >stages-kept/tsan.skips
check "a skip of the other kind of run another stage lists for a test of this one fails it when missing" 1 "1 1 1" \
  missingskip build --expected-skips stages-missing/tsan.skips -L good
grep -q "^  passes $other: only the other kind of run skips it (as main.skips has it)$" "$work/out.txt" ||
  { echo "FAIL: the missing skip is not named"; cat "$work/out.txt"; fail=1; }
check "a skip of the other kind of run listed in every stage that has the test passes" 0 "1 1 0" \
  keptskip build --expected-skips stages-kept/tsan.skips -L good
check "a skip line of the test's own is a skip" 0 "0 1 0" realskip build -L realskip
check "a skip line a failing test printed from a child is a failure" 1 "0 0 1" childskip build -L childskip
grep -q "^  Suite.FailsWithChildOutput$" "$work/out.txt" || { echo "FAIL: the false skip is not named"; cat "$work/out.txt"; fail=1; }
check "a skip followed by an error exit is a failure" 1 "0 0 1" exitskip build -L exitskip
grep -q "^  Suite.SkipsThenExits: exit status 3$" "$work/out.txt" ||
  { echo "FAIL: the skip that exited 3 is not named with its status"; cat "$work/out.txt"; fail=1; }
check "a skip followed by an abort is a failure" 1 "0 0 1" abortskip build -L abortskip
check "a skip whose end is not said is a failure" 1 "0 0 1" unsaidskip build -L unsaidskip
# A test passes only when its program says so: a gtest case by its own OK
# line and gtest's closing line, anything else by its closing line.
check "a gtest case that passes is counted passed" 0 "1 0 0" verdict build -R '^Verdict\.Passes$'
check "a gtest case that fails an assertion and then exits 0 fails" 1 "0 0 1" premature build \
  -R '^Premature\.FailsThenTheProgramEndsWithZero$'
grep -q "^  Premature.FailsThenTheProgramEndsWithZero: its last gtest result is not its own OK line" "$work/out.txt" ||
  { echo "FAIL: the test that exited 0 after a failure is not named with the reason"; cat "$work/out.txt"; fail=1; }
check "a gtest case whose program exits 0 in the middle of it fails" 1 "0 0 1" midtest build \
  -R '^Premature\.EndsWithZeroMidTest$'
check "a gtest case that passes over a sanitizer's report in its output fails" 1 "0 0 1" reported build \
  -R '^Reported\.PassesOverAChildsReport$'
grep -q "^  Reported.PassesOverAChildsReport: a sanitizer reported in its output" "$work/out.txt" ||
  { echo "FAIL: the test with a report is not named with the reason"; cat "$work/out.txt"; fail=1; }
check "a test that is no gtest case and has no closing line known fails" 1 "0 0 1" silent build -L silent
grep -q "^  silent: nothing says how silent reports a pass" "$work/out.txt" ||
  { echo "FAIL: the test with no closing line is not named"; cat "$work/out.txt"; fail=1; }
check "a test that ends with 0 before its closing line fails" 1 "0 0 1" early build -L early
grep -q "^  passes_early: its last line is not its closing line (checking)" "$work/out.txt" ||
  { echo "FAIL: the test that ended early is not named"; cat "$work/out.txt"; fail=1; }
check "a thread deleting what another reads fails its test" 1 "0 0 1" deleterace tsan-build -L deleterace
grep -q "WARNING: ThreadSanitizer: data race" "$work/logs/deleterace.log" ||
  { echo "FAIL: the race with the delete is not reported"; cat "$work/logs/deleterace.log"; fail=1; }
check "mutexes taken in opposite orders fail their test" 1 "0 0 1" lockorder tsan-build -L lockorder
grep -q "WARNING: ThreadSanitizer: lock-order-inversion" "$work/logs/lockorder.log" ||
  { echo "FAIL: the lock-order inversion is not reported"; cat "$work/logs/lockorder.log"; fail=1; }

# A race of ours is reported, and the report shows our marked lines.
race() {  # stage name, build dir, ctest selection (one argument), description, marks...
  local label=$1 dir=$2 select=$3 what=$4
  shift 4
  # shellcheck disable=SC2086  # the selection is an option and its value
  check "$what" 1 "0 0 1" "$label" "$dir" $select
  grep -q "WARNING: ThreadSanitizer: data race" "$work/logs/$label.log" ||
    { echo "FAIL: $what: no race reported"; cat "$work/logs/$label.log"; fail=1; return; }
  local mark at
  for mark in "$@"; do
    # FILE:LINE of the mark, as a report names it.
    at=$(grep -rHn "// MARK $mark\$" tsanqt tsangtest | cut -d: -f1,2)
    grep -q "$(basename "$at") " "$work/logs/$label.log" ||
      { echo "FAIL: $what: the report does not show the line marked $mark"; cat "$work/logs/$label.log"; fail=1; }
  done
}
qtrace() {  # label, description, marks...
  local label=$1
  shift
  race "$label" tsanqt-build "-L ^$label\$" "$@"
}
qtrace qtslot "an int written in a cross-thread slot and read on the main thread fails its test" slot-write slot-read
qtrace qtlist "a QList changed on one thread and read on another fails its test" list-write list-read
qtrace qtwidget "a thread reading a widget the window deletes fails its test" widget-read
qtrace qtdatagram "a thread filling a datagram Qt Network sends fails its test" datagram-write
qtrace qtfilterevent "an application-wide event filter reading a thread-posted event fails its test" \
  filter-event-post filter-event-read
qtrace qtfilterint "an application-wide event filter reading an int the posting thread wrote fails its test" \
  filter-int-write filter-int-read
qtrace qteventoverride "an event() override reading an int the posting thread wrote fails its test" \
  override-int-write override-int-read
qtrace qttimerslot "an int a thread wrote, read in a timer slot under the application's loop, fails its test" \
  timer-write timer-read
race gtesttimerslot build-thread "-R ^TimerSlot\." \
  "an int a thread wrote, read in a timer slot while a gtest case's body waits, fails its test" \
  gtest-timer-write gtest-timer-read
race gtestlibrary build-thread "-R ^Library\." \
  "a race within the code under test, called from a gtest case, fails its test" lib-write lib-read
# The stage's programs are built and placed as the stage builds them: an
# entry naming their folder, their names or their sources' would hide every
# race of the stage, and hides both races here (so it fails the checks
# above). Each is tried on its own beside tests/tsan.supp's entries.
shipped=$(printf '%s\n' "$TSAN_OPTIONS" | tr ' ' '\n' | sed -n 's/^suppressions=//p')
for entry in race:tests-bin race:build-thread race:_test race:_test.cpp; do
  { cat "$shipped"; echo "$entry"; } >"$work/with-entry.supp"
  saved=$TSAN_OPTIONS
  export TSAN_OPTIONS=${TSAN_OPTIONS/suppressions=$shipped/suppressions=$work/with-entry.supp}
  check "$entry in tests/tsan.supp hides the stage programs' races, so it fails this test" 0 "2 0 0" \
    hidden build-thread -R '^(TimerSlot|Library)\.'
  export TSAN_OPTIONS=$saved
done
check "a Qt program handing its result over with std:: primitives passes" 0 "1 0 0" qtclean tsanqt-build -L "^qtclean\$"

# A skip does not hide what a sanitizer reported after it.
check "a skip followed by undefined behaviour is a failure" 1 "0 0 1" ubskip build -L ubskip
check "a skip followed by a race is a failure" 1 "0 0 1" tsanskip tsan-build -L tsanskip
check "a skip followed by a leak is a failure" 1 "0 0 1" asanskip asan-build -L asanskip
grep -q "^  Suite.SkipsThenLeaks$" "$work/out.txt" || { echo "FAIL: the leaking skip is not named"; cat "$work/out.txt"; fail=1; }
[ "$fail" -eq 0 ] && echo "stage rules: all $checks checks hold"
exit $fail
