/*
 * Keeps a bounded in-memory record of LogEntry values, shared between threads under one mutex, and
 * can mirror each entry as a JSON line to a log file and, for entries marked journal, to a
 * separate journal file. add stamps each entry with the next sequence number and the wall-clock
 * time, writes its lines, drops the oldest entries beyond capacity and wakes waiters. Readers get
 * copies taken under the same mutex. Sequence numbers keep rising across clear() and trimming, so
 * since() and last_seq() let a reader follow the log step by step.
 */
#include "quorvane_sim/inspection_log.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <nlohmann/json.hpp>

#include "quorvane_sim/market/config.h"

namespace quorvane::sim {
namespace {

// Header names compare without regard to ASCII case, so "Content-Type" matches "content-type";
// different lengths fail at once.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Each pair becomes a two-element array, so duplicates and their order survive, e.g.
// [["a","1"],["a","2"]], which a JSON object would not keep.
nlohmann::ordered_json pairs(const std::vector<std::pair<std::string, std::string>>& list) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& [name, value] : list) out.push_back({name, value});
    return out;
}

}  // namespace

// The first header whose name matches, ignoring case, wins; query and field lookups below need an
// exact match.
std::optional<std::string> LogEntry::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name)) return v;
    return std::nullopt;
}

std::optional<std::string> LogEntry::query_value(std::string_view name) const {
    for (const auto& [n, v] : query)
        if (n == name) return v;
    return std::nullopt;
}

std::optional<std::string> LogEntry::field(std::string_view name) const {
    for (const auto& [n, v] : fields)
        if (n == name) return v;
    return std::nullopt;
}

std::vector<std::string> LogEntry::field_values() const {
    std::vector<std::string> values;
    values.reserve(fields.size());
    for (const auto& [n, v] : fields) values.push_back(v);
    return values;
}

// Which keys are written depends on kind; an entry carrying a record is written as that record
// embedded as JSON rather than as a quoted string.
std::string LogEntry::to_json() const {
    nlohmann::ordered_json j;
    j["seq"] = seq;
    j["time_ms"] = time_ms;
    j["kind"] = kind;
    j["listener"] = listener;
    j["connection"] = connection;
    if (kind == "request") {
        j["method"] = method;
        j["target"] = target;
        j["path"] = path;
        j["query"] = pairs(query);
        j["headers"] = pairs(headers);
        j["body"] = body;
    } else if (kind == "response") {
        j["method"] = method;
        j["path"] = path;
        j["status"] = status;
        j["headers"] = pairs(headers);
        j["body"] = body;
    } else if (kind == "tws_in" || kind == "tws_out") {
        j["type"] = type;
        j["fields"] = pairs(fields);
        if (!text.empty()) j["text"] = text;
    } else if (!record.empty()) {
        // Parsing with exceptions turned off means a record that is not valid JSON does not throw
        // out of to_json.
        j["record"] = nlohmann::ordered_json::parse(record, nullptr, false);
    } else {
        if (!type.empty()) j["type"] = type;
        if (!account.empty()) j["account"] = account;
        j["text"] = text;
    }
    // The replace handler writes U+FFFD for invalid UTF-8, for example in raw bodies, instead of
    // throwing.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A capacity of 0 would keep nothing, so it is raised to 1 and the newest entry is always held.
InspectionLog::InspectionLog(std::size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

InspectionLog::~InspectionLog() {
    if (file_) std::fclose(file_);
    if (journal_) std::fclose(journal_);
}

namespace {

// The file is opened before the lock is taken, so a slow open does not hold up add; "w" truncates
// it, and a file already in the slot is closed and replaced.
Status open_lines(const std::string& path, const char* what, std::FILE*& slot, std::mutex& mutex) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return Status::invalid(std::string("Cannot open ") + what + " " + path + ": " + std::strerror(errno));
    std::lock_guard lock(mutex);
    if (slot) std::fclose(slot);
    slot = file;
    return Status::ok();
}

void write_line(std::FILE* file, const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), file);
    // Flushed per line so the file can be read while the simulator runs and keeps every line
    // written before a crash.
    std::fflush(file);
}

}  // namespace

Status InspectionLog::open_file(const std::string& path) { return open_lines(path, "log file", file_, mutex_); }

Status InspectionLog::open_journal(const std::string& path) { return open_lines(path, "journal", journal_, mutex_); }

void InspectionLog::add(LogEntry entry) {
    {
        std::lock_guard lock(mutex_);
        // Sequence number and time are assigned under the lock, so file order, seq order and deque
        // order agree.
        entry.seq = next_seq_++;
        entry.time_ms = system_clock_ms();
        if (file_ || (journal_ && entry.journal)) {
            const std::string line = entry.to_json() + "\n";
            if (file_) write_line(file_, line);
            if (journal_ && entry.journal) write_line(journal_, line);
        }
        entries_.push_back(std::move(entry));
        while (entries_.size() > capacity_) entries_.pop_front();
    }
    // Notified after the lock is released, so woken waiters can take it at once.
    changed_.notify_all();
}

std::vector<LogEntry> InspectionLog::entries() const {
    std::lock_guard lock(mutex_);
    return {entries_.begin(), entries_.end()};
}

std::vector<LogEntry> InspectionLog::entries(std::string_view kind) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const LogEntry& entry : entries_)
        if (entry.kind == kind) out.push_back(entry);
    return out;
}

std::vector<LogEntry> InspectionLog::since(std::uint64_t after) const {
    std::lock_guard lock(mutex_);
    std::vector<LogEntry> out;
    for (const LogEntry& entry : entries_)
        if (entry.seq > after) out.push_back(entry);
    return out;
}

std::uint64_t InspectionLog::last_seq() const {
    std::lock_guard lock(mutex_);
    // Entries that were trimmed or cleared still count here: clear() empties the deque but leaves
    // next_seq_ alone.
    return next_seq_ - 1;
}

void InspectionLog::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

bool InspectionLog::wait_for(const std::function<bool(const std::deque<LogEntry>&)>& done,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // done runs with mutex_ held, so it must not call this log's locking methods; it is checked at
    // once, again after each notify, and the result is false if it still fails at the timeout.
    return changed_.wait_for(lock, timeout, [&] { return done(entries_); });
}

}  // namespace quorvane::sim
