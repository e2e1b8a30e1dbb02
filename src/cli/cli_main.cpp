// tavro-zedi-cli: the process around cli::Run, which is the whole program.
#include "cli/Cli.h"
#include "platform/Console.h"
#include "platform/Stop.h"

#include <iostream>
#include <string>
#include <vector>

// Gathers what belongs to the process (the arguments, the terminals, the default port, the stop
// request) into Run_options and hands them to cli::Run, whose result becomes the exit status. The
// try covers the gathering as well as the run.
int main(int argc, char** argv) {
    try {
        std::vector<std::string> Args = platform::arguments(argc, argv);
        cli::Run_options Options;
        Options.Progress = platform::stderr_is_terminal();
        Options.Progress_escapes = Options.Progress && platform::stderr_takes_escapes();
        Options.Output_on_progress_terminal = platform::stdout_on_stderr_terminal();
        Options.Default_port = platform::environment("TAVRO_ZEDI_PORT").value_or("");
        Options.Install_stop_handler = platform::install_stop_handler;
        Options.Stop_requested = platform::stop_requested;
        Options.Why_output_failed = platform::output_failure;
        Options.Can_ask = platform::stdin_is_terminal() && platform::stderr_is_terminal();
        // Asked on standard error, so the question stays out of redirected standard output. End of
        // input is a no, and so is anything but these five spellings: an empty line or "y " with a
        // space after it declines.
        Options.Ask = [](const std::string& Question) {
            std::cerr << Question << std::flush;
            std::string Answer;
            if (!std::getline(std::cin, Answer)) return false;
            return Answer == "y" || Answer == "Y" || Answer == "yes" || Answer == "Yes" ||
                   Answer == "YES";
        };
        // Run() flushes and checks the output itself before it returns.
        return cli::Run(Args, platform::standard_output(), std::cerr, Options);
    } catch (...) {
        // Never a stack trace, whatever went wrong.
        std::cerr << "tavro-zedi-cli: unexpected failure\n";
        return cli::Exit_drive;
    }
}
