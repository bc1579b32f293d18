// Runs a fuzz target without libFuzzer: every seed file named on the command
// line (a directory stands for the files in it) once, then --iterations
// random mutations of them (byte flips, insertions of bytes the decoders
// care about, deletions, splices, repeated runs, cuts), from a fixed --seed
// so a failure can be replayed. CTest uses it as a bounded smoke run over
// fuzz/corpus/<target>/; for coverage-guided fuzzing, scripts/fuzz builds the
// same target with clang's libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Mutants never grow past this many bytes (libFuzzer's default is 4096).
constexpr size_t MAX_LENGTH = 16384;

std::string mutate(std::string input, std::mt19937_64& random, const std::vector<std::string>& pool) {
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < steps; ++i) {
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 7) {
            case 0:
                if (!input.empty() && at < input.size()) input[at] = static_cast<char>(random());
                break;
            case 1: {
                // JSON and Atmosphere punctuation, TOML's, TWS's NUL field
                // ends and terminal escapes.
                static const char INTERESTING[] = "{}[]\",:|0123456789eE.-+\\ \xff\xc3\x80\n=#'\x1b;~O\x7f";
                input.insert(at, 1, INTERESTING[random() % (sizeof INTERESTING - 1)]);
                break;
            }
            case 2:
                if (at < input.size()) input.erase(at, 1 + random() % 8);
                break;
            case 3: {
                const std::string& other = pool[random() % pool.size()];
                const size_t from = other.empty() ? 0 : random() % other.size();
                input.insert(at, other.substr(from, random() % (other.size() - from + 1)));
                break;
            }
            case 4:
                input.insert(at, std::string(1 + random() % 64, "[{9 \0"[random() % 5]));
                break;
            case 5:
                input.insert(at, 1, '\0');
                break;
            default:
                input = input.substr(0, at);
                break;
        }
    }
    if (input.size() > MAX_LENGTH) input.resize(MAX_LENGTH);
    return input;
}

void add_file(const std::filesystem::path& path, std::vector<std::string>& pool) {
    std::ifstream file(path, std::ios::binary);
    pool.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void run(const std::string& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
    long iterations = 10000;
    unsigned long long seed = 1;
    std::vector<std::string> pool;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
            iterations = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (std::filesystem::is_directory(argv[i])) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());  // the same order on every machine, for --seed replays
            for (const auto& file : files) add_file(file, pool);
        } else if (std::filesystem::is_regular_file(argv[i])) {
            add_file(argv[i], pool);
        } else {
            std::fprintf(stderr, "%s: no such seed file or directory\n", argv[i]);
            return 2;
        }
    }
    if (pool.empty()) pool.emplace_back();
    for (const std::string& input : pool) run(input);
    std::mt19937_64 random(seed);
    for (long i = 0; i < iterations; ++i) run(mutate(pool[random() % pool.size()], random, pool));
    std::printf("%ld inputs from %zu seeds ran without a fault\n", iterations + static_cast<long>(pool.size()),
                pool.size());
    return 0;
}
