// The program: the main window and the About box, the event loop, and a few
// options beyond the window's design: a simulated drive inside the process,
// port names the probe does not find, the version, and a timed close for
// scripted start-up checks.
#include "sim/Drive.h"
#include "window/About.h"
#include "window/talk_com.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

const char programName[] = "tavro-zedi";

void printVersion() {
    std::printf("%s %s\n", programName, TZ_VERSION);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication::setApplicationName("Tavro Zedi");
    QCoreApplication::setApplicationVersion(TZ_VERSION);
    // The desktop entry's name: Wayland compositors and docks match the
    // running window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(TZ_APP_ID);

    QCommandLineParser parser;
    parser.setApplicationDescription("Tuning and monitoring tool for a closed-loop stepper drive.");
    parser.addHelpOption();
    const QCommandLineOption version(QStringList{"v", "version"}, "Print the version and exit.");
    const QCommandLineOption simulate(
        "simulate", "Start a simulated drive inside the program and list its port first.");
    const QCommandLineOption port(
        QStringList{"p", "port"},
        "Also list <device> (a symlink, a pseudo-terminal, an unusual adapter). Repeatable.",
        "device");
    const QCommandLineOption quitAfter(
        "quit-after", "Close the window <ms> milliseconds after start (for scripted checks).",
        "ms");
    parser.addOption(version);
    parser.addOption(simulate);
    parser.addOption(port);
    parser.addOption(quitAfter);

    // --help and --version answer without a window, so they must not need a
    // display: they are looked at before the GUI application (which would
    // abort without one) is made. A command line this parse rejects may hold
    // Qt's own options (-platform ...); the GUI application takes those out
    // and the full parse below reports what is left.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (parser.parse(arguments) &&
        (parser.isSet(version) || parser.isSet("help") || parser.isSet("help-all"))) {
        if (parser.isSet(version)) {
            printVersion();
            return 0;
        }
        QCoreApplication textOnly(argc, argv);
        parser.process(textOnly); // prints the help and exits
    }

    QApplication app(argc, argv);
    parser.process(app);
    if (parser.isSet(version)) {
        printVersion();
        return 0;
    }

    int quitAfterMs = -1;
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        quitAfterMs = parser.value(quitAfter).toInt(&ok);
        if (!ok || quitAfterMs < 0) {
            std::fprintf(stderr,
                         "%s: --quit-after needs a whole number of milliseconds, not \"%s\"\n",
                         programName, qPrintable(parser.value(quitAfter)));
            return 1;
        }
    }

    TStartOptions options;
    std::unique_ptr<sim::Drive> drive;
    if (parser.isSet(simulate)) {
        sim::Options driveOptions;
        driveOptions.motion = true;    // something worth watching on the scope
        driveOptions.glitchEvery = 97; // now and then a spike for the filter
        driveOptions.record = false;   // a long run must not grow a recording
        try {
            drive = std::make_unique<sim::Drive>(driveOptions);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: cannot start the simulated drive: %s\n", programName,
                         e.what());
            return 1;
        }
        options.extraPorts.append(QString::fromStdString(drive->devicePath()));
        std::fprintf(stderr, "%s: simulated drive on %s\n", programName,
                     drive->devicePath().c_str());
    }
    options.extraPorts.append(parser.values(port));

    Tmain main(options);
    TAboutBox aboutBox(&main);
    aboutBox.hide();
    main.AboutBox = &aboutBox;
    main.Quit_on_signals();
    main.show();
    // Closing the window is what a user does, so the timed close takes the
    // same way out (the port is closed below either way).
    if (quitAfterMs >= 0) QTimer::singleShot(quitAfterMs, &main, &QWidget::close);
    const int result = QApplication::exec();
    // The window closes its port before the drive behind it goes away.
    main.ComPort1->ClosePort();
    return result;
}
