// The program: the main window and the About box, the event loop, and a few
// options beyond the window's design: a simulated drive inside the process,
// port names the probe does not find, the version, and a timed close for
// scripted start-up checks.
#include "platform/Console.h"
#include "platform/Serial.h"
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

// The options of the program, beyond the window's design.
struct Options {
    const QCommandLineOption version{QStringList{"v", "version"}, "Print the version and exit."};
    const QCommandLineOption simulate{
        "simulate", "Start a simulated drive inside the program and list its port first."};
    const QCommandLineOption simulateStill{
        "simulate-still", "The same, without the drive's back-and-forth move: its axis at rest "
                          "between jogs, for the tuning assistant."};
    const QCommandLineOption port{
        QStringList{"p", "port"},
        "Also list <device> (a symlink, a pseudo-terminal, an unusual adapter), or usb:SERIAL, "
        "the port of the USB adapter with that serial number. Repeatable.",
        "device"};
    const QCommandLineOption quitAfter{
        "quit-after", "Close the window <ms> milliseconds after start (for scripted checks).",
        "ms"};
};

void addOptions(QCommandLineParser& parser, const Options& options) {
    parser.setApplicationDescription("Tuning and monitoring tool for a closed-loop stepper drive.");
    parser.addHelpOption();
    for (const QCommandLineOption* option :
         {&options.version, &options.simulate, &options.simulateStill, &options.port,
          &options.quitAfter})
        parser.addOption(*option);

    // Qt's own options, which the GUI application takes out of the command
    // line: known here, so that the whole line is checked before anything
    // needs a display, and kept out of the help.
    for (const char* name : {"platform",
                             "platformpluginpath",
                             "platformtheme",
                             "plugin",
                             "qwindowgeometry",
                             "qwindowicon",
                             "qwindowtitle",
                             "session",
                             "style",
                             "stylesheet",
                             "display",
                             "geometry",
                             "title",
                             "name",
                             "qmljsdebugger",
                             "fontengine",
                             "visual",
                             "ncols",
                             "cmap",
                             "im",
                             "inputstyle"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name), QString(), "value");
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    for (const char* name : {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"}) {
        QCommandLineOption qtOption(QString::fromLatin1(name));
        qtOption.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(qtOption);
    }
    // Qt writes its options with one dash (-platform offscreen).
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
}

// Why the command line is wrong; empty when it is right.
QString usageError(QCommandLineParser& parser, int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (!parser.parse(arguments)) return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument '%1'.")
            .arg(parser.positionalArguments().constFirst());
    return {};
}

// The simulated drive of --simulate, on a thread of its own; null (with the
// reason told) when it cannot start.
std::unique_ptr<sim::Drive> startSimulatedDrive(bool motion) {
    sim::Options driveOptions;
    driveOptions.motion = motion;  // something worth watching on the scope
    driveOptions.glitchEvery = 97; // now and then a spike for the filter
    driveOptions.record = false;   // a long run must not grow a recording
    try {
        auto drive = std::make_unique<sim::Drive>(driveOptions);
        std::fprintf(stderr, "%s: simulated drive on %s\n", programName,
                     drive->devicePath().c_str());
        return drive;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: cannot start the simulated drive: %s\n", programName, e.what());
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv) {
    platform::attach_parent_console(); // --help and usage errors reach a console on Windows
    QCoreApplication::setApplicationName("Tavro Zedi");
    QCoreApplication::setApplicationVersion(TZ_VERSION);
    // The desktop entry's name: Wayland compositors and docks match the
    // running window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(TZ_APP_ID);

    QCommandLineParser parser;
    const Options options;
    addOptions(parser, options);
    // Checked before the GUI application is made: without a display it
    // would abort before any message of ours.
    const QString usage = usageError(parser, argc, argv);
    if (!usage.isEmpty()) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", programName,
                     qPrintable(usage), programName);
        return 2;
    }
    if (parser.isSet(options.version)) {
        printVersion();
        return 0;
    }
    if (parser.isSet("help") || parser.isSet("help-all")) {
        const QCoreApplication textOnly(argc, argv); // the help names the program by it
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    // A port named by its adapter's serial number is that adapter's stable
    // name, found now: an adapter that is not there, or two with the number,
    // are told before the window opens.
    QStringList ports;
    for (const QString& name : parser.values(options.port)) {
        try {
            ports.append(QString::fromStdString(platform::resolve_port(name.toStdString())));
        } catch (const platform::Port_error& e) {
            std::fprintf(stderr, "%s: %s\n", programName, e.what());
            return 2;
        }
    }
    int quitAfterMs = -1;
    if (parser.isSet(options.quitAfter)) {
        bool ok = false;
        quitAfterMs = parser.value(options.quitAfter).toInt(&ok);
        if (!ok || quitAfterMs < 0) {
            std::fprintf(stderr,
                         "%s: --quit-after needs a whole number of milliseconds, not \"%s\"\n",
                         programName, qPrintable(parser.value(options.quitAfter)));
            return 1;
        }
    }

    QApplication app(argc, argv);
    TStartOptions start;
    std::unique_ptr<sim::Drive> drive;
    if (parser.isSet(options.simulate) || parser.isSet(options.simulateStill)) {
        drive = startSimulatedDrive(!parser.isSet(options.simulateStill));
        if (!drive) return 1;
        start.Extra_ports.append(QString::fromStdString(drive->devicePath()));
    }
    start.Extra_ports.append(ports);

    Tmain main(start);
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
