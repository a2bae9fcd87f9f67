#pragma once
// The subcommands of the probe program. Each subcommand lives in its own
// source file of tools/pdfprobe/ and registers itself at start-up:
//
//   static const bool registered = pdfprobe::RegisterProbeCommand("name", &RunName);
//
// A command receives the arguments after its name and answers the exit
// status: 0 on success, 1 for a file that cannot be read (the engine's message
// on stderr). RunProbe turns every exception into that status.

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pdf {
class TPDFObjectTable;
}

namespace pdfprobe {

using TProbeCommand = int (*)(const std::vector<std::string>& args);

// Adds a subcommand; false when the name is already taken.
bool RegisterProbeCommand(const char* name, TProbeCommand command);
// The registered command of that name, or nullptr.
TProbeCommand FindProbeCommand(const std::string& name);
// The names of all registered commands, sorted.
std::vector<std::string> ProbeCommandNames();

// The arguments of a subcommand, split: "--password P" taken out, the other
// "--flag" words gathered, the rest positional in their order.
struct TProbeArguments {
  std::vector<std::string> Positional;
  std::vector<std::string> Flags;
  bool HasPassword = false;
  std::string Password;  // UTF-8 as given on the command line

  bool HasFlag(const std::string& flag) const;
};
TProbeArguments ParseProbeArguments(const std::vector<std::string>& args);

// Opens a PDF file for a subcommand: reads it into memory, reads its version,
// cross-reference sections and trailers (rebuilding the object table by a
// rescan when that fails) and, when the trailer has "Encrypt", creates the
// security handler with the password. Throws pdf::EPDFException with the
// engine's message when the file cannot be read.
std::unique_ptr<pdf::TPDFObjectTable> OpenProbeFile(const std::string& path,
                                                    const std::string& password);
// The same with the "--password" of parsed arguments.
std::unique_ptr<pdf::TPDFObjectTable> OpenProbeFile(const std::string& path,
                                                    const TProbeArguments& arguments);

// Runs a command body: any exception becomes its message on stderr and exit
// status 1; a silent abort prints the invalid-format text.
int RunProbe(const std::function<int()>& body);

// "--wait-after-load" anywhere in the arguments (taken out before the
// command sees them): once a document command has loaded its file, it
// writes "loaded" on standard output and waits for a line on standard
// input. A test changes the file in between, as another program would
// while the file is open.
void SetProbeWaitAfterLoad(bool value);
// Called by the commands right after loading: the wait, when asked for.
void ProbeAfterLoad();

// Writes a usage line to stderr and answers 2.
int ProbeUsage(const char* usage);

}  // namespace pdfprobe
