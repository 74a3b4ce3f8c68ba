// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandContext.h"
#include "cli/CommandSupport.h"
#include "cli/Commands.h"
#include "cli/TerminalText.h"

#include <QCoroTask>
#include <exception>
#include <ostream>

namespace tallowin {

namespace {

// The fixed name used in usage and error lines; advice that the user should run uses
// adviceCommand, which follows how the program was started.
constexpr std::string_view kProgram = "tallowin-cli";

// Appended to every command's options for both parsing and help, so no command declares it. The
// continuation lines are indented 26 spaces to match printHelp's two-space indent plus its
// 24-column option field.
const OptionDefinition kPasswordStdin{
    "password-stdin",
    false,
    {},
    "read the passwords from standard input, one line each, in a fixed order: the master\n"
    "                          password first whenever the command uses the vault (also with\n"
    "                          an unlock session, which it is then checked against), then the\n"
    "                          command's own; a new password twice"};

void printCommandList(std::ostream& out) {
    out << "Usage: " << kProgram << " COMMAND [OPTIONS] [ARGUMENTS]\n\n"
        << "Reads codes and manages the Tallowin vault from a terminal or a script.\n\n"
        << "Commands:\n";
    for (const Command& command : allCommands()) {
        std::string name(command.name);
        // Pads each name to 17 columns, or to one space past a longer name. For example, "list"
        // gets 13 spaces before its summary.
        name.resize(std::max<std::size_t>(name.size() + 1, 17), ' ');
        out << "  " << name << command.summary << "\n";
    }
    out << "\nEvery command takes --help, and --password-stdin to read passwords from standard\n"
        << "input instead of the terminal: one line each, the master password first whenever\n"
        << "the command uses the vault (also with an unlock session), then the command's own\n"
        << "(a new password twice). Exit status: 0 success, 1 failure, 2 usage error.\n";
}

void printHelp(const Command& command, std::ostream& out) {
    out << "Usage: " << kProgram << " " << command.name;
    if (!command.synopsis.empty()) {
        out << " " << command.synopsis;
    }
    out << "\n\n" << command.summary << "\n";
    if (!command.description.empty()) {
        out << "\n" << command.description << "\n";
    }
    out << "\nOptions:\n";
    // A copy, so the two common options are added for display only, after the command's own.
    auto options = command.options;
    options.push_back(kPasswordStdin);
    options.push_back({"help", false, {}, "show this help"});
    for (const OptionDefinition& option : options) {
        std::string left = "--" + std::string(option.name);
        if (option.takesValue) {
            left += " " + std::string(option.valueName);
        }
        // The option column is at least 24 wide, with at least two spaces before the help;
        // "--help" (6 characters) gets 18 spaces.
        left.resize(std::max<std::size_t>(left.size() + 2, 24), ' ');
        out << "  " << left << option.help << "\n";
    }
}

// Exact, case-sensitive name match in list order; nullptr for an unknown name.
const Command* findCommand(std::string_view name) {
    for (const Command& command : allCommands()) {
        if (command.name == name) {
            return &command;
        }
    }
    return nullptr;
}

} // namespace

const std::vector<Command>& allCommands() {
    // Built on the first call, once, from the groups in this order; that order is the order the
    // command list shows.
    static const std::vector<Command> commands = [] {
        std::vector<Command> all;
        for (auto group : {statusCommands, unlockCommands, listCommands, addCommands, editCommands,
                           exportCommands, historyCommands, deletedCommands, syncCommands}) {
            for (Command& command : group()) {
                all.push_back(std::move(command));
            }
        }
        return all;
    }();
    return commands;
}

QCoro::Task<int> runCommandLine(std::vector<std::string> arguments, std::ostream& out,
                                std::ostream& err) {
    // No arguments at all is a usage error: the list goes to err with status 2. "--help" or "help"
    // prints to out with status 0, showing a command's help when a known name follows and the list
    // otherwise.
    if (arguments.empty() || arguments.front() == "--help" || arguments.front() == "help") {
        if (arguments.size() >= 2 && findCommand(arguments[1])) {
            printHelp(*findCommand(arguments[1]), out);
        } else {
            printCommandList(arguments.empty() ? err : out);
        }
        co_return arguments.empty() ? 2 : 0;
    }
    const Command* command = findCommand(arguments.front());
    if (!command) {
        err << kProgram << ": unknown command \"" << terminalSafe(arguments.front()) << "\"\n"
            << "Try " << adviceCommand("--help") << ".\n";
        co_return 2;
    }

    ParsedArguments parsed;
    try {
        auto options = command->options;
        options.push_back(kPasswordStdin);
        // Everything after the command name is parsed; parsing and the count checks throw
        // UsageError, which is caught below.
        parsed = parseArguments({arguments.begin() + 1, arguments.end()}, options);
        // Checked before the argument counts, so --help works even with missing or extra
        // arguments.
        if (parsed.has("help")) {
            printHelp(*command, out);
            co_return 0;
        }
        if (parsed.positional.size() < command->minimumArguments) {
            throw UsageError("missing arguments");
        }
        if (parsed.positional.size() > command->maximumArguments) {
            throw UsageError("too many arguments");
        }
    } catch (const UsageError& error) {
        err << kProgram << " " << command->name << ": " << terminalSafe(error.what()) << "\n"
            << "Usage: " << kProgram << " " << command->name << " " << command->synopsis << "\n";
        co_return 2;
    }

    const bool passwordFromStdin = parsed.has(kPasswordStdin.name);
    CommandContext context(std::move(parsed), PasswordPrompt(passwordFromStdin), out, err);
    // Stays 1 when run throws.
    int status = 1;
    std::string failure;
    bool usage = false;
    // run's exceptions are caught here, so close() below runs on every outcome.
    try {
        status = co_await command->run(context);
    } catch (const UsageError& error) {
        usage = true;
        failure = error.what();
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    try {
        co_await context.close();
    } catch (const std::exception& error) {
        // A failure in close() is reported only when the command otherwise succeeded; an earlier
        // failure, or a nonzero status, takes precedence.
        if (failure.empty() && status == 0) {
            failure = errorText(error);
        }
    }
    // A late save failure is reported only when nothing failed earlier, and it turns a successful
    // run into exit status 1.
    if (failure.empty() && context.lateFailure()) {
        failure = *context.lateFailure();
    }
    // Flushes the command's output first, so error text comes after it when both streams reach the
    // same terminal.
    out.flush();
    // Usage errors thrown by run get the same form and status 2 as those found while parsing.
    if (usage) {
        err << kProgram << " " << command->name << ": " << failure << "\n"
            << "Usage: " << kProgram << " " << command->name << " " << command->synopsis << "\n";
        co_return 2;
    }
    if (!failure.empty()) {
        err << failure << "\n";
        co_return 1;
    }
    // No failure of any kind: the command's own status.
    co_return status;
}

} // namespace tallowin
