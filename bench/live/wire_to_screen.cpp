// wire_to_screen: the time from a quote leaving the simulated broker to its
// digits on the program's screen, through the real connectors.
//
// Runs quorvane-tui on a pseudo-terminal of its own (no terminal emulator
// or multiplexer in the measured path), presses c, makes the measured
// symbol the active one, then sends one quote at a time through the
// simulator's control listener ("quote SYMBOL BID ASK") and times each
// from just before the send to the read that completes "Bid X  Ask Y" on
// the screen. The screen writes only the cells that changed, with cursor
// moves in between, so the output is replayed into a small grid of cells
// (cursor moves, clears and text; colours ignored) rather than searched as
// bytes. Two phases: the random walk stopped, then moving at
// --background-rate steps a second (the measured symbol is held out of the
// walk by its first control quote, so its quotes come only from here).
//
// The environment (HOME with the configuration, the keyring's D-Bus
// session) comes from the caller: bench/live/wire_to_screen.sh.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

[[noreturn]] void die(const std::string& why) {
    std::fprintf(stderr, "wire_to_screen: %s\n", why.c_str());
    std::exit(1);
}

// The cells of a terminal screen, fed with what the program writes.
class Screen {
public:
    Screen(int columns, int rows) : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) byte(static_cast<unsigned char>(data[i]));
    }

    // The row as text, one code point per cell (blank cells as spaces).
    std::string row(int y) const {
        std::string out;
        for (int x = 0; x < columns_; ++x) {
            const std::string& cell = cells_[static_cast<std::size_t>(y * columns_ + x)];
            out += cell.empty() ? std::string(" ") : cell;
        }
        return out;
    }
    int rows() const { return rows_; }

    // The first row holding `text`, or -1.
    int find(const std::string& text) const {
        for (int y = 0; y < rows_; ++y)
            if (row(y).find(text) != std::string::npos) return y;
        return -1;
    }

    std::string dump() const {
        std::string out;
        for (int y = 0; y < rows_; ++y) out += row(y) + "\n";
        return out;
    }

private:
    enum class State { Text, Escape, Csi, Osc, OscEscape };

    void byte(unsigned char c) {
        switch (state_) {
            case State::Text: text(c); return;
            case State::Escape:
                if (c == '[') {
                    state_ = State::Csi;
                    params_.clear();
                } else if (c == ']') {
                    state_ = State::Osc;
                } else if (c == '(' || c == ')') {
                    skip_ = 1;  // a character set designation: one more byte
                    state_ = State::Text;
                } else {
                    state_ = State::Text;  // ESC 7, ESC =, ...: nothing on the screen
                }
                return;
            case State::Csi:
                if (c >= 0x40 && c <= 0x7e) {
                    csi(static_cast<char>(c));
                    state_ = State::Text;
                } else {
                    params_.push_back(static_cast<char>(c));
                }
                return;
            case State::Osc:
                if (c == 0x07) state_ = State::Text;
                if (c == 0x1b) state_ = State::OscEscape;
                return;
            case State::OscEscape: state_ = c == '\\' ? State::Text : State::Osc; return;
        }
    }

    void text(unsigned char c) {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        if (c == 0x1b) {
            state_ = State::Escape;
            return;
        }
        if (c == '\r') {
            x_ = 0;
            return;
        }
        if (c == '\n') {
            y_ = std::min(y_ + 1, rows_ - 1);
            return;
        }
        if (c < 0x20 || c == 0x7f) return;
        if ((c & 0xC0) == 0x80) {  // continues the code point of the cell before
            if (last_cell_) last_cell_->push_back(static_cast<char>(c));
            return;
        }
        if (x_ >= columns_) {
            last_cell_ = nullptr;
            return;
        }
        std::string& cell = cells_[static_cast<std::size_t>(y_ * columns_ + x_)];
        cell.assign(1, static_cast<char>(c));
        last_cell_ = &cell;
        ++x_;
    }

    std::vector<int> numbers() const {
        std::vector<int> out;
        int value = -1;
        for (char ch : params_) {
            if (ch >= '0' && ch <= '9') {
                value = (value < 0 ? 0 : value * 10) + (ch - '0');
            } else if (ch == ';') {
                out.push_back(value);
                value = -1;
            }
        }
        out.push_back(value);
        return out;
    }

    void csi(char final) {
        if (!params_.empty() && (params_[0] == '?' || params_[0] == '>' || params_[0] == '=')) return;  // modes
        const std::vector<int> n = numbers();
        const auto arg = [&](std::size_t i, int fallback) { return i < n.size() && n[i] > 0 ? n[i] : fallback; };
        last_cell_ = nullptr;
        switch (final) {
            case 'H':
            case 'f':
                y_ = std::clamp(arg(0, 1) - 1, 0, rows_ - 1);
                x_ = std::clamp(arg(1, 1) - 1, 0, columns_ - 1);
                break;
            case 'C': x_ = std::min(x_ + arg(0, 1), columns_ - 1); break;
            case 'D': x_ = std::max(x_ - arg(0, 1), 0); break;
            case 'A': y_ = std::max(y_ - arg(0, 1), 0); break;
            case 'B': y_ = std::min(y_ + arg(0, 1), rows_ - 1); break;
            case 'G': x_ = std::clamp(arg(0, 1) - 1, 0, columns_ - 1); break;
            case 'J':
                if (arg(0, 0) == 2 || arg(0, 0) == 3) std::fill(cells_.begin(), cells_.end(), std::string());
                break;
            case 'K':
                for (int x = x_; x < columns_; ++x) cells_[static_cast<std::size_t>(y_ * columns_ + x)].clear();
                break;
            default: break;  // colours and the rest
        }
    }

    int columns_;
    int rows_;
    std::vector<std::string> cells_;
    int x_ = 0;
    int y_ = 0;
    State state_ = State::Text;
    std::string params_;
    int skip_ = 0;
    std::string* last_cell_ = nullptr;
};

struct Options {
    std::string program;
    std::string control;  // 127.0.0.1:PORT
    std::string symbol = "AAPL";
    std::string via;  // a symbol made active first, so that the program also streams it
    int samples = 1000;
    int columns = 200;
    int rows = 60;
    double background_rate = 1000.0;
    std::string csv;  // per-sample times, when given
    pid_t sim_pid = 0;  // the simulator, whose CPU waits count too
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("missing value for " + flag);
            return argv[++i];
        };
        if (flag == "--program") o.program = value();
        else if (flag == "--control") o.control = value();
        else if (flag == "--symbol") o.symbol = value();
        else if (flag == "--via") o.via = value();
        else if (flag == "--samples") o.samples = std::stoi(value());
        else if (flag == "--columns") o.columns = std::stoi(value());
        else if (flag == "--rows") o.rows = std::stoi(value());
        else if (flag == "--background-rate") o.background_rate = std::stod(value());
        else if (flag == "--csv") o.csv = value();
        else if (flag == "--sim-pid") o.sim_pid = static_cast<pid_t>(std::stoi(value()));
        else die("unknown flag " + flag);
    }
    if (o.program.empty() || o.control.empty()) {
        die("usage: wire_to_screen --program PATH --control 127.0.0.1:PORT [--symbol AAPL] [--via TSLA] "
            "[--samples 1000] [--background-rate 1000] [--columns 200 --rows 60] [--csv FILE]");
    }
    if (o.samples < 1) die("--samples must be at least 1");
    return o;
}

// The program on a pseudo-terminal, with the screen it draws.
class Program {
public:
    explicit Program(const Options& o) : screen_(o.columns, o.rows) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(o.columns);
        size.ws_row = static_cast<unsigned short>(o.rows);
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ < 0) die("forkpty failed");
        if (pid_ == 0) {
            setenv("TERM", "xterm-256color", 1);
            execl(o.program.c_str(), o.program.c_str(), static_cast<char*>(nullptr));
            std::perror("exec");
            _exit(127);
        }
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }

    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    pid_t pid() const { return pid_; }
    const Screen& screen() const { return screen_; }

    void keys(const std::string& text) {
        if (write(master_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) die("writing keys failed");
    }

    // Reads what is there (waiting at most `wait` for the first bytes) into
    // the screen. False once the program has closed the terminal.
    bool pump(std::chrono::milliseconds wait) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(wait.count())) <= 0) return true;
        char chunk[65536];
        for (;;) {
            const ssize_t n = read(master_, chunk, sizeof chunk);
            if (n > 0) {
                screen_.feed(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
            return false;
        }
    }

    // Pumps until `done()` holds; the moment the deciding read returned, or
    // nothing after `timeout`.
    std::optional<Clock::time_point> wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (!done()) {
            const auto now = Clock::now();
            if (now >= deadline) return std::nullopt;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms;
            if (!pump(std::min<std::chrono::milliseconds>(left, 100ms))) die("the program ended\n" + screen_.dump());
        }
        return Clock::now();
    }

    // Reads until the program closes the terminal, at most `timeout`.
    void wait_to_end(std::chrono::milliseconds timeout) {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline && pump(100ms)) {
        }
    }

    void expect(const std::function<bool()>& done, std::chrono::milliseconds timeout, const std::string& what) {
        if (!wait_until(done, timeout)) die("timed out waiting for " + what + "\n--- screen ---\n" + screen_.dump());
    }

private:
    Screen screen_;
    int master_ = -1;
    pid_t pid_ = -1;
};

// The simulator's control listener: one line out, one line back.
class Control {
public:
    explicit Control(const std::string& address) {
        const auto colon = address.rfind(':');
        if (colon == std::string::npos) die("control address must be HOST:PORT: " + address);
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
        if (inet_pton(AF_INET, address.substr(0, colon).c_str(), &addr.sin_addr) != 1) die("bad host in " + address);
        if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            die("cannot connect to the control listener at " + address);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Control() { close(fd_); }

    void send(const std::string& line) {
        const std::string text = line + "\n";
        if (::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(text.size()))
            die("control send failed");
    }

    std::string answer() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) die("no answer from the control listener");
            char chunk[512];
            const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) die("the control listener closed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void command(const std::string& line) {
        send(line);
        if (const std::string a = answer(); a != "ok") die(line + ": " + a);
    }

private:
    int fd_ = -1;
    std::string buffer_;
};

// Nanoseconds the process's threads have spent runnable but waiting for a
// CPU (the second field of each /proc/<pid>/task/<tid>/schedstat).
std::uint64_t cpu_wait_ns(pid_t pid) {
    std::uint64_t total = 0;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/schedstat");
        std::uint64_t running = 0, waiting = 0;
        if (in >> running >> waiting) total += waiting;
    }
    closedir(dir);
    return total;
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The symbol line: "  AAPL  Bid ..." (or "  AAPL (delayed)  ...").
bool active_is(const Screen& screen, const std::string& symbol) {
    for (int y = 0; y < screen.rows(); ++y) {
        const std::string row = screen.row(y);
        if (row.rfind("  " + symbol + "  ", 0) == 0 || row.rfind("  " + symbol + " (delayed)", 0) == 0) return true;
    }
    return false;
}

void make_active(Program& program, const std::string& symbol) {
    // Down the positions table first, then back up.
    for (int i = 0; i < 12 && !active_is(program.screen(), symbol); ++i) {
        program.keys(i < 4 ? "j" : "k");
        program.wait_until([&] { return active_is(program.screen(), symbol); }, 1500ms);
    }
    program.expect([&] { return active_is(program.screen(), symbol); }, 1000ms, symbol + " as the active symbol");
}

struct Phase {
    std::string name;
    std::vector<double> ms;
    // Each time less what the program's, the simulator's and this process's
    // threads waited for a CPU meanwhile (all threads: an upper bound of the
    // wait on the quote's path, so this is a lower bound of its own time).
    std::vector<double> own_ms;
    std::vector<double> bid_ms;  // until the bid alone showed
    int missed = 0;
    std::string load_before, load_after;
};

double percentile(std::vector<double> sorted, double p) {
    if (sorted.empty()) return 0.0;
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
}

Phase measure(Program& program, Control& control, const Options& o, const std::string& name, int symbol_row,
              int& serial) {
    Phase phase;
    phase.name = name;
    phase.load_before = load_average();
    std::mt19937 random(12345u + static_cast<unsigned>(serial));
    // Longer than the loop's 10 ms frame coalescing: with prices frozen each
    // quote then finds the loop idle, as a trader's first tick after a lull
    // does (the periodic redraw still falls just before some of them).
    std::uniform_int_distribution<int> gap_ms(20, 40);
    for (int i = 0; i < o.samples; ++i, ++serial) {
        // A new price each time (cents stepping by 37 over 50.00 ... 99.99),
        // so the quote on the screen differs from the last one.
        const int cents = 5000 + (serial * 37) % 5000;
        const std::string bid = fmt::format("{:.2f}", cents / 100.0);
        const std::string ask = fmt::format("{:.2f}", (cents + 1 + serial % 3) / 100.0);
        const std::string wanted = "Bid " + bid + "  Ask " + ask;
        // What is already there has been drawn; the quote starts from here.
        program.pump(0ms);
        const auto waits = [&] {
            return cpu_wait_ns(program.pid()) + cpu_wait_ns(getpid()) + (o.sim_pid > 0 ? cpu_wait_ns(o.sim_pid) : 0);
        };
        const std::uint64_t waited_before = waits();
        const auto sent = Clock::now();
        control.send("quote " + o.symbol + " " + bid + " " + ask);
        // The bid on its own too: TWS sends bid and ask as separate ticks.
        const std::string wanted_bid = "Bid " + bid + " ";
        std::optional<Clock::time_point> bid_seen;
        const auto seen = program.wait_until(
            [&] {
                const std::string text = program.screen().row(symbol_row);
                if (!bid_seen && text.find(wanted_bid) != std::string::npos) bid_seen = Clock::now();
                return text.find(wanted) != std::string::npos;
            },
            2000ms);
        if (const std::string a = control.answer(); a != "ok") die("quote refused: " + a);
        if (seen) {
            const double ms = std::chrono::duration<double, std::milli>(*seen - sent).count();
            const double waited_ms = static_cast<double>(waits() - waited_before) / 1e6;
            phase.ms.push_back(ms);
            phase.bid_ms.push_back(std::chrono::duration<double, std::milli>(bid_seen.value_or(*seen) - sent).count());
            phase.own_ms.push_back(std::max(0.0, ms - waited_ms));
        } else {
            ++phase.missed;
        }
        // A pause of varying length, so that the sends do not fall into step
        // with the program's frames.
        program.wait_until([] { return false; }, std::chrono::milliseconds(gap_ms(random)));
    }
    phase.load_after = load_average();
    return phase;
}

void report(const Phase& p, const std::string& broker) {
    std::vector<double> sorted = p.ms;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double v : sorted) sum += v;
    const double p50 = percentile(sorted, 50), p99 = percentile(sorted, 99);
    std::printf("wire_to_screen: %s, %s: %zu quotes, p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms, mean %.2f ms, "
                "missed %d; load average %s before, %s after\n",
                broker.c_str(), p.name.c_str(), sorted.size(), p50, percentile(sorted, 90), p99,
                sorted.empty() ? 0.0 : sorted.back(), sorted.empty() ? 0.0 : sum / static_cast<double>(sorted.size()),
                p.missed, p.load_before.c_str(), p.load_after.c_str());
    std::vector<double> own = p.own_ms;
    std::sort(own.begin(), own.end());
    std::printf("wire_to_screen: %s, %s, less the threads' waits for a CPU: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                broker.c_str(), p.name.c_str(), percentile(own, 50), percentile(own, 99),
                own.empty() ? 0.0 : own.back());
    std::vector<double> bid = p.bid_ms;
    std::sort(bid.begin(), bid.end());
    std::printf("wire_to_screen: %s, %s, until the bid alone showed: p50 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                broker.c_str(), p.name.c_str(), percentile(bid, 50), percentile(bid, 99),
                bid.empty() ? 0.0 : bid.back());
    std::printf("wire_to_screen: goal p50 < 2 ms: %s, p99 < 5 ms: %s\n", p50 < 2.0 ? "met" : "MISSED",
                p99 < 5.0 && p.missed == 0 ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    const char* broker_env = std::getenv("WIRE_BROKER");
    const std::string broker = broker_env ? broker_env : "broker";

    Program program(o);
    program.expect([&] { return program.screen().row(0).find(" DISCONNECTED ") != std::string::npos; }, 20s,
                   "the disconnected header");
    program.keys("c");
    program.expect([&] { return program.screen().row(0).find(" CONNECTED ") != std::string::npos; }, 60s,
                   "the connected header");

    Control control(o.control);
    control.command("rate 0");
    if (!o.via.empty()) make_active(program, o.via);
    make_active(program, o.symbol);
    // The first control quote holds the symbol out of the random walk.
    control.command("quote " + o.symbol + " 40.00 40.01");
    program.expect([&] { return program.screen().find("Bid 40.00  Ask 40.01") >= 0; }, 10s, "the first quote");
    const int symbol_row = program.screen().find("Bid 40.00  Ask 40.01");

    int serial = 0;
    std::vector<Phase> phases;
    phases.push_back(measure(program, control, o, "quiet", symbol_row, serial));
    if (o.background_rate > 0) {
        control.command(fmt::format("rate {}", o.background_rate));
        program.wait_until([] { return false; }, 2000ms);  // let the traffic settle in
        phases.push_back(
            measure(program, control, o, fmt::format("background {:g} steps/s", o.background_rate), symbol_row, serial));
        control.command("rate 0");
    }
    for (const Phase& p : phases) report(p, broker);

    if (!o.csv.empty()) {
        std::ofstream csv(o.csv);
        csv << "phase,sample,ms,ms_less_cpu_waits,bid_ms\n";
        for (const Phase& p : phases)
            for (std::size_t i = 0; i < p.ms.size(); ++i)
                csv << p.name << "," << i << "," << p.ms[i] << "," << p.own_ms[i] << "," << p.bid_ms[i] << "\n";
    }
    program.keys("q");
    program.wait_to_end(3s);
    return 0;
}
