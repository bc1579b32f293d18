// Runs a fuzz target without libFuzzer: every file named on the command line
// once, then --iterations random mutations of built-in seeds and of those
// files (byte flips, insertions, deletions, splices, repeated runs), from a
// fixed --seed so a failure can be replayed. Used by CTest as a bounded smoke
// run; with clang, build the same target with -fsanitize=fuzzer for real
// coverage-guided fuzzing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

const char* const SEEDS[] = {
    "0f3a9c1e-1b2c-4d5e-8f90-123456789abc|1700000000000|X|",
    "62|{\"type\":\"QUOTE\",\"body\":[{\"symbol\":\"AAPL\",\"bid\":1.5,\"ask\":1.6}]}",
    "X",
    "      ",
    "{\"type\":\"ACCOUNTS\",\"body\":{\"allAccounts\":[{\"id\":\"A1\",\"accountCode\":\"A1\"}],"
    "\"currentAccount\":{\"id\":\"A1\"}}}",
    "{\"type\":\"ORDERS\",\"accountId\":\"A1\",\"body\":[{\"orderId\":12,\"version\":3,\"status\":\"WORKING\","
    "\"legs\":[{\"instrument\":\"AAPL\",\"positionEffect\":\"OPENING\",\"quantity\":10}],\"quantity\":\"NaN\"}]}",
    "{\"type\":\"POSITIONS\",\"accountId\":\"A1\",\"body\":[{\"uid\":\"p\",\"positionKey\":{\"instrumentId\":7},"
    "\"quantity\":3}]}",
    "{\"type\":\"ACCOUNT_METRICS\",\"accountId\":\"A1\",\"body\":{\"allMetrics\":{\"equity\":100}}}",
    "[\"ACCOUNT_SWITCHED\",{\"id\":5},\"A1\"]",
    "{\"type\":\"SHORT_LOCATE_ORDER\",\"body\":{\"id\":\"r1\",\"status\":\"OFFERED\",\"offerQuantity\":5,"
    "\"offerPrice\":0.1}}",
    "{\"type\":\"USER_SETTINGS\",\"body\":{\"a\":1,\"b\":\"x\"}}",
    "3|abc5|{\"a\":\"|\"}",
};

std::string mutate(std::string input, std::mt19937_64& random, const std::vector<std::string>& pool) {
    const int steps = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < steps; ++i) {
        const size_t at = input.empty() ? 0 : random() % (input.size() + 1);
        switch (random() % 6) {
            case 0:
                if (!input.empty() && at < input.size()) input[at] = static_cast<char>(random());
                break;
            case 1: {
                static const char INTERESTING[] = "{}[]\",:|0123456789eE.-\\ \xff\xc3";
                input.insert(at, 1, INTERESTING[random() % (sizeof INTERESTING - 1)]);
                break;
            }
            case 2:
                if (at < input.size()) input.erase(at, 1 + random() % 8);
                break;
            case 3: {
                const std::string& other = pool[random() % pool.size()];
                input.insert(at, other.substr(0, random() % (other.size() + 1)));
                break;
            }
            case 4:
                input.insert(at, std::string(1 + random() % 64, "[{9 "[random() % 4]));
                break;
            default:
                input = input.substr(0, at);
                break;
        }
    }
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    long iterations = 10000;
    unsigned long long seed = 1;
    std::vector<std::string> pool(std::begin(SEEDS), std::end(SEEDS));
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--iterations") == 0 && i + 1 < argc) {
            iterations = std::atol(argv[++i]);
        } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            std::ifstream file(argv[i], std::ios::binary);
            pool.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
    }
    for (const std::string& input : pool) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    std::mt19937_64 random(seed);
    for (long i = 0; i < iterations; ++i) {
        const std::string input = mutate(pool[random() % pool.size()], random, pool);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
    std::printf("%ld inputs decoded without a fault\n", iterations + static_cast<long>(pool.size()));
    return 0;
}
