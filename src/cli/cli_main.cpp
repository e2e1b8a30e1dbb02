// tavro-zedi-cli: the process around cli::run, which is the whole program.
#include "cli/Cli.h"
#include "platform/Console.h"
#include "platform/Stop.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    try {
        platform::stdout_binary();
        std::vector<std::string> Args = platform::arguments(argc, argv);
        cli::Run_options Options;
        Options.Progress = platform::stderr_is_terminal();
        Options.Output_on_progress_terminal = platform::stdout_on_stderr_terminal();
        Options.Default_port = platform::environment("TAVRO_ZEDI_PORT").value_or("");
        Options.Install_stop_handler = platform::install_stop_handler;
        Options.Stop_requested = platform::stop_requested;
        const int Status = cli::run(Args, std::cout, std::cerr, Options);
        std::cout.flush();
        return Status;
    } catch (...) {
        // Never a stack trace, whatever went wrong.
        std::cerr << "tavro-zedi-cli: unexpected failure\n";
        return cli::Exit_drive;
    }
}
