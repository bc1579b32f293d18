#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app.h"
#include "debug_log.h"
#include "quorvane/config.h"
#include "quorvane/keyring.h"
#include "quorvane/private_files.h"
#include "quorvane/version.h"
#include "run_tui.h"
#include "theme.h"

namespace quorvane::tui {
namespace {

struct Cli {
    std::optional<std::string> config;
    std::optional<std::string> debug_log;
};

int config_error(const std::string& text) {
    std::fputs(fmt::format("Config error: {}\n", text).c_str(), stderr);
    return 1;
}

}  // namespace

bool disable_core_dumps() {
    const rlimit none{0, 0};
    return ::setrlimit(RLIMIT_CORE, &none) == 0;
}

std::string move_credentials_and_report(Config& config, const std::filesystem::path& path,
                                        CredentialStore& credentials) {
    const bool holds_password = config.broker.password && !config.broker.password->empty();
    const bool exposed = holds_password && readable_by_others(path);
    const bool complete = holds_password && config.broker.username && !config.broker.username->empty();
    std::string start_path = path.string();
    Status moved = move_credentials_to_keyring(config, start_path, credentials);

    std::vector<std::string> notes;
    if (!moved.ok()) {
        const std::string line = fmt::format("Credentials not moved into the keyring ({}); they stay in {}",
                                             moved.error().message(), start_path);
        log_debug(line + "\n");
        notes.push_back(line);
    }
    if (exposed) {
        // After a move the file no longer holds it, but it may have been copied meanwhile.
        notes.push_back(complete && moved.ok()
                            ? fmt::format("{} held the password readable by others: change the password", start_path)
                            : fmt::format("{} holds the password and others can read it: chmod 600 it and change "
                                          "the password",
                                          start_path));
    }
    std::string status;
    for (const std::string& note : notes) status += status.empty() ? note : " | " + note;
    return status;
}

int run_program(int argc, char** argv, std::shared_ptr<CredentialStore> credentials) {
    // The process holds the password: no core file may take it to disk.
    (void)disable_core_dumps();

    // 1. The command line. Usage errors exit 2; help and version exit 0.
    Cli cli;
    CLI::App parser("Quorvane Trader TUI", "quorvane-tui");
    parser.set_version_flag("-V,--version", fmt::format("quorvane-tui {}", version_text()));
    parser.add_option("-c,--config", cli.config, "Path to config file")->option_text("CONFIG");
    parser.add_option("--debug-log", cli.debug_log,
                      "Write debug logs to this file (overrides config tui.debug_log)")
        ->option_text("DEBUG_LOG");
    try {
        parser.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return parser.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return parser.exit(e);
    } catch (const CLI::ParseError& e) {
        (void)parser.exit(e);
        return 2;
    }

    // 2-5. The configuration.
    std::filesystem::path path;
    if (cli.config) {
        path = *cli.config;
    } else {
        auto default_path = default_config_path();
        if (!default_path.ok()) return config_error(default_path.error().message());
        path = *default_path;
    }
    auto loaded = Config::load_file(path);
    if (!loaded.ok()) return config_error(loaded.error().message());
    Config config = std::move(loaded).value();

    // 6-7. The debug log (the command line wins over the configuration),
    // then the move of plain-text credentials into the keyring, so that a
    // failed move reaches the log as well as the status line.
    if (cli.debug_log) init_debug_log(*cli.debug_log);
    else if (config.tui.debug_log) init_debug_log(*config.tui.debug_log);
    const std::string notice = move_credentials_and_report(config, path, *credentials);

    // 8-9. The application and its loop.
    int status = 0;
    {
        App app(std::move(config), std::move(credentials));
        // The colours: NO_COLOR wins over the file. An unknown theme name
        // is said on the status line, after any notice about the
        // configuration file's credentials.
        const ThemeChoice theme = choose_theme(app.config.theme, std::getenv("NO_COLOR"));
        app.theme = theme.theme;
        app.status = notice;
        if (theme.warning) app.status = app.status.empty() ? *theme.warning : app.status + "; " + *theme.warning;
        Status result = run_tui(app);
        if (!result.ok()) {
            std::fputs(fmt::format("TUI error: {}\n", result.error().to_string()).c_str(), stderr);
            status = 1;
        }
    }
    return status;
}

void exit_program(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace quorvane::tui
