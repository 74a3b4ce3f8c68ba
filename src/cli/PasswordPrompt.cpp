// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/PasswordPrompt.h"

#include "cli/CommandLine.h"
#include "core/PasswordStrength.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

namespace tallowin {

namespace {

// Longer lines are refused on both the terminal and standard input, not read without limit.
constexpr std::size_t kMaxPasswordBytes = 64 * 1024;
// The signals that would end or stop the process while echo is off.
constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's settings while echo is off, so that a signal puts them back.
std::atomic<int> echoOffTerminal{-1};
// Written before echoOffTerminal is set, so the handler never sees a descriptor without its
// settings.
struct termios savedSettings {};

extern "C" void restoreEchoAndReraise(int signal) {
    // exchange lets only one handler run restore the settings. The signal is then raised again
    // with its default action, so the process ends or stops as it would have.
    const int fd = echoOffTerminal.exchange(-1);
    if (fd >= 0) {
        ::tcsetattr(fd, TCSAFLUSH, &savedSettings);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

class Terminal {
public:
    // Opens the terminal directly, so prompts work when standard input or output is redirected.
    // O_NOCTTY keeps it from becoming the controlling terminal.
    Terminal() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (fd_ < 0) {
            throw CommandError("No terminal to ask for the password on; use --password-stdin.");
        }
    }
    ~Terminal() { ::close(fd_); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    void write(std::string_view text) const {
        // Loops over partial writes; an error or a zero-byte write drops the rest without
        // reporting.
        while (!text.empty()) {
            const ssize_t written = ::write(fd_, text.data(), text.size());
            if (written <= 0) {
                return;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    // Reads one line with echo off; the terminal's settings come back afterwards, also when
    // the process is interrupted meanwhile.
    std::string readHidden(std::string_view prompt) const {
        write(prompt);
        struct termios settings {};
        // When the descriptor isn't a terminal, no settings or handlers change and the line is
        // read as it is.
        const bool isTerminal = ::tcgetattr(fd_, &settings) == 0;
        struct sigaction previous[std::size(kInterruptSignals)]{};
        if (isTerminal) {
            savedSettings = settings;
            echoOffTerminal = fd_;
            struct sigaction restore {};
            restore.sa_handler = restoreEchoAndReraise;
            sigemptyset(&restore.sa_mask);
            // The handlers go in before echo is turned off, so no signal can arrive with echo off
            // and nothing to restore it.
            for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
                ::sigaction(kInterruptSignals[i], &restore, &previous[i]);
            }
            settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // ECHONL still echoes the newline, so the cursor moves on after Enter.
            settings.c_lflag |= ECHONL;
            ::tcsetattr(fd_, TCSAFLUSH, &settings);
        }
        std::string line;
        bool complete = false;
        char c = 0;
        // Reads one byte at a time, so nothing after the newline is consumed. End of input, or a
        // line of 64 KiB or more, leaves `complete` false.
        while (::read(fd_, &c, 1) == 1) {
            if (c == '\n') {
                complete = true;
                break;
            }
            if (line.size() >= kMaxPasswordBytes) {
                break;
            }
            line.push_back(c);
        }
        // Clears the last byte read, which may be part of the password.
        c = 0;
        if (isTerminal) {
            ::tcsetattr(fd_, TCSAFLUSH, &savedSettings);
            echoOffTerminal = -1;
            for (std::size_t i = 0; i < std::size(kInterruptSignals); ++i) {
                ::sigaction(kInterruptSignals[i], &previous[i], nullptr);
            }
        }
        if (!complete) {
            wipeText(line);
            throw CommandError("No password was entered.");
        }
        // Drops one trailing carriage return, such as a CRLF line ends with.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        return line;
    }

private:
    int fd_;
};

} // namespace

// Resizing to the capacity first also covers bytes beyond the current size that are left over from
// longer contents.
void wipeText(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

// Returns false only when input ends before any byte; a bare newline gives true and an empty line.
// Any earlier contents of `line` are wiped first.
bool readSecretLine(std::FILE* input, std::string& line) {
    wipeText(line);
    bool any = false;
    for (int c = std::fgetc(input); c != EOF; c = std::fgetc(input)) {
        any = true;
        if (c == '\n') {
            break;
        }
        if (line.size() >= kMaxPasswordBytes) {
            wipeText(line);
            throw CommandError("The password line is too long.");
        }
        line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return any;
}

std::string PasswordPrompt::ask(std::string_view prompt) {
    if (fromStandardInput_) {
        std::string line;
        if (!readSecretLine(input_, line)) {
            throw CommandError("No password on standard input.");
        }
        return line;
    }
    // A fresh terminal is opened for each prompt and closed afterwards.
    return Terminal().readHidden(prompt);
}

std::string PasswordPrompt::askNew(std::string_view prompt, std::string_view confirmation) {
    if (fromStandardInput_) {
        // Twice, as at the terminal: a script's typo must not become the only password.
        std::string password = ask(prompt);
        // Counts characters, not bytes, against the minimum, before the second line is read.
        if (characterCount(password) < kMinimumNewPasswordLength) {
            wipeText(password);
            throw CommandError("At least 10 characters");
        }
        std::string repeated;
        if (!readSecretLine(input_, repeated)) {
            wipeText(password);
            throw CommandError("The new password must be given twice on standard input.");
        }
        const bool same = repeated == password;
        wipeText(repeated);
        if (!same) {
            wipeText(password);
            throw CommandError("The passwords don't match.");
        }
        return password;
    }
    // One terminal serves both prompts and the strength line. Standard input shows no strength.
    const Terminal terminal;
    std::string password = terminal.readHidden(prompt);
    if (characterCount(password) < kMinimumNewPasswordLength) {
        wipeText(password);
        throw CommandError("At least 10 characters");
    }
    terminal.write("Strength: " + std::to_string(passwordStrength(password)) + " of 4\n");
    std::string repeated = terminal.readHidden(confirmation);
    const bool same = repeated == password;
    wipeText(repeated);
    if (!same) {
        wipeText(password);
        throw CommandError("The passwords don't match.");
    }
    return password;
}

void PasswordPrompt::note(std::string_view text) {
    // Nothing is written for standard input, so prompts don't mix with a script's output. Without
    // a terminal the note is dropped.
    if (fromStandardInput_) {
        return;
    }
    try {
        Terminal().write(std::string(text) + "\n");
    } catch (const CommandError&) {
        // no terminal: the prompt that follows reports it
    }
}

} // namespace tallowin
