#include "app/OrvikRescaler.h"
#include "components/ProductVersion.h"

#include <cstdio>
#include <string_view>

namespace
{

// Answered before the application object exists: no display is needed to
// read them in a terminal, and the manual page is made from the help.
constexpr const char* helpText =
    "Usage: OrvikRescaler [options]\n"
    "Rescales an Orvik flow sensor to the pipe it is installed in: pick the serial port of\n"
    "its interface adapter and the pipe size, then press \"Parameterize\".\n"
    "\n"
    "Options:\n"
    "  -h, --help     Show this help.\n"
    "  -v, --version  Show the version.\n"
    "  Qt's standard options (-platform, -style, ...) are accepted as well.\n"
    "\n"
    "Files:\n"
    "  OrvikRescaler.log  the log, in the working folder, or in ~/.local/state/OrvikRescaler/\n"
    "                     ($XDG_STATE_HOME/OrvikRescaler/) when the working folder is not writable.\n"
    "  Backups and rescale reports go into ~/.local/share/Halvard GmbH/OrvikRescaler/backups/.\n"
    "\n"
    "The same rescale runs without a window as `orvik rescale`.\n";

} // namespace

int qMain(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string_view argument(argv[i]);
        if (argument == "-h" || argument == "--help")
        {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (argument == "-v" || argument == "--version")
        {
            std::printf("%s\n", Hvd::Weft::Components::ProductVersion::fullVersion.data());
            return 0;
        }
    }
    OrvikRescaler application(argc, argv);
    return application.start();
}

int main(int argc, char** argv)
{
    return qMain(argc, argv);
}
