#include "startup.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "app.h"
#include "debug_log.h"
#include "quorvane/config.h"
#include "quorvane/keyring.h"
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

int run_program(int argc, char** argv, std::shared_ptr<CredentialStore> credentials) {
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

    // 6. Plain-text credentials move into the keyring; failures are silent.
    move_credentials_to_keyring(config, path.string(), *credentials);

    // 7. The debug log: the command line wins over the configuration.
    if (cli.debug_log) init_debug_log(*cli.debug_log);
    else if (config.tui.debug_log) init_debug_log(*config.tui.debug_log);

    // 8-9. The application and its loop.
    int status = 0;
    {
        App app(std::move(config), std::move(credentials));
        // The colours: NO_COLOR wins over the file; an unknown theme name
        // is the first thing the status line says.
        const ThemeChoice theme = choose_theme(app.config.theme, std::getenv("NO_COLOR"));
        app.theme = theme.theme;
        if (theme.warning) app.status = *theme.warning;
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
