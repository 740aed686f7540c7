// Mutation fuzzing for builds without libFuzzer: starts from a harness's
// corpus, mutates inputs with a fixed seed for a bounded time and runs every
// mutant through LLVMFuzzerTestOneInput. Without coverage feedback it finds
// less than libFuzzer, but it runs in the ordinary build under ctest.
//
//   fuzz_mutate_<target> [--seconds=N] [--timeout=N] [--seed=N] [--dict=FILE] [corpus folders or files...]
//
// The corpus and dictionary default to the target's own (set by the build).
// A broken invariant traps, and an input running longer than --timeout
// seconds (10) is stopped: either way the input is first written to
// crash-<target> in the working folder, for the replay program to reproduce.
#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "fuzz/FuzzSupport.h"

// Supplied by the harness linked into this program. Each fuzz_mutate_<target> build links one
// harness.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

// The input under test, kept where the crash handler can write it out.
const Bytes* current = nullptr;

// Runs as a signal handler, so it uses only open, write, close, signal and raise, with no streams.
// The crash file is created and truncated even when no input is current. Restoring SIG_DFL and
// re-raising ends the process with the original signal, and SIGALRM ends it the same way.
void writeCrashInput(int signal) {
    const int file = ::open("crash-" KIVANDER_FUZZ_TARGET, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file >= 0 && current != nullptr) {
        const ssize_t written = ::write(file, current->data(), current->size());
        (void)written;
        ::close(file);
    }
    const char note[] = "fuzz_mutate: an input broke the harness or hung; it is in crash-" KIVANDER_FUZZ_TARGET "\n";
    const ssize_t noted = ::write(2, note, sizeof note - 1);
    (void)noted;
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty input.
Bytes readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// corpusFiles expands the folders and files given into a list of files. Each file becomes one
// input, and empty files are included.
std::vector<Bytes> readCorpus(const std::vector<std::string>& sources) {
    std::vector<Bytes> corpus;
    for (const auto& file : kivander::fuzz::corpusFiles({sources.begin(), sources.end()}))
        corpus.push_back(readFile(file));
    return corpus;
}

// libFuzzer's dictionary format: one "token" per line, with \\, \" and \xNN
// escapes, optionally named (name="token"); # starts a comment.
std::vector<Bytes> readDictionary(const std::string& path) {
    std::vector<Bytes> tokens;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // The token lies between the first and the last quote on the line, so the name="token"
        // form works, and an escaped quote inside the token stays inside it.
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        // Skips lines with fewer than two quotes and lines whose first character is '#'.
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
        Bytes token;
        for (std::size_t i = open + 1; i < close; ++i) {
            // A backslash that sits just before the closing quote is kept as a literal byte.
            if (line[i] != '\\' || i + 1 >= close) {
                token.push_back(static_cast<std::uint8_t>(line[i]));
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                token.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                token.push_back(static_cast<std::uint8_t>(line[++i]));
            }
        }
        if (!token.empty()) tokens.push_back(token);
    }
    return tokens;
}

// Builds each mutant from a copy of one random corpus input. The same seed, corpus and dictionary
// give the same sequence of mutants.
class Mutator {
public:
    Mutator(std::uint32_t seed, const std::vector<Bytes>& inputs, const std::vector<Bytes>& tokens)
        : random(seed), corpus(inputs), dictionary(tokens) {
        // The size cap is at least 64 bytes and grows to twice the largest input plus 64. For a
        // largest input of 100 bytes it is 264.
        for (const Bytes& input : corpus) maxSize = std::max(maxSize, 2 * input.size() + 64);
    }

    Bytes next() {
        Bytes data = corpus[below(corpus.size())];
        // Applies one to four mutations in a row, and the result is cut back to maxSize
        // afterwards.
        const int mutations = 1 + static_cast<int>(below(4));
        for (int m = 0; m < mutations; ++m) mutate(data);
        if (data.size() > maxSize) data.resize(maxSize);
        return data;
    }

private:
    std::size_t below(std::size_t n) {
        // Returns a uniform value in [0, n-1]. For n = 0 it returns 0 instead of building a
        // distribution over an empty range.
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
    }

    void insert(Bytes& data, const Bytes& bytes) {
        // The insertion point is any of size + 1 positions, so the bytes may also land at the end.
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(below(data.size() + 1)), bytes.begin(), bytes.end());
    }

    void overwrite(Bytes& data, const Bytes& bytes) {
        // When the bytes are longer than data, they are inserted instead. Otherwise the start is
        // chosen so that all of them fit within data.
        if (data.size() < bytes.size()) return insert(data, bytes);
        std::copy(bytes.begin(), bytes.end(),
                  data.begin() + static_cast<std::ptrdiff_t>(below(data.size() - bytes.size() + 1)));
    }

    void mutate(Bytes& data) {
        // Little-endian values that sit on the edges of sizes and counts.
        static const std::uint32_t kEdges[] = {0,      1,    2,       7,       8,          16,         24,
                                               32,     0x7f, 0x80,    0xff,    0x100,      0x7fff,     0x8000,
                                               0xffff, 8660, 1440000, 1440001, 0x7fffffff, 0x80000000, 0xffffffff};
        // Texts a number may be replaced by, for the state's XML.
        static const char* const kNumbers[] = {"nan",         "inf",         "-inf", "-1", "0",     "1e308", "1e-45",
                                               "99999999999", "-2147483649", "0x10", "",   "1.0e5", "-0"};
        // Empty data allows only cases 0 to 2, which never index an existing byte. The other cases
        // assume at least one byte.
        switch (below(data.empty() ? 3 : 11)) {
        case 0: insert(data, randomBytes(1 + below(16))); break;
        case 1:
            if (!dictionary.empty()) insert(data, dictionary[below(dictionary.size())]);
            break;
        case 2: { // splice with another input
            const Bytes& other = corpus[below(corpus.size())];
            // Keeps data up to a random cut and appends another input's tail from a random start.
            // With an empty other, only the cut applies.
            const std::size_t cut = below(data.size() + 1);
            data.resize(cut);
            const std::size_t from = below(other.size() + 1);
            data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        // Flips one random bit of one random byte.
        case 3: data[below(data.size())] ^= static_cast<std::uint8_t>(1u << below(8)); break;
        case 4: data[below(data.size())] = static_cast<std::uint8_t>(below(256)); break;
        case 5: {
            const std::uint32_t edge = kEdges[below(std::size(kEdges))];
            // Writes the low 2 or 4 bytes of the edge value, least significant first. For example,
            // 0x8000 at width 2 becomes 00 80.
            const std::size_t width = below(2) == 0 ? 2 : 4;
            Bytes bytes;
            for (std::size_t b = 0; b < width; ++b) bytes.push_back(static_cast<std::uint8_t>(edge >> (8 * b)));
            overwrite(data, bytes);
            break;
        }
        case 6: { // erase a range
            const std::size_t from = below(data.size());
            // Since from < size, at least one byte remains, so count runs from 1 to min(remaining,
            // 64).
            const std::size_t count = 1 + below(std::min<std::size_t>(data.size() - from, 64));
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(from + count));
            break;
        }
        case 7: { // repeat a range elsewhere
            const std::size_t from = below(data.size());
            const std::size_t count = 1 + below(std::min<std::size_t>(data.size() - from, 64));
            // The range is copied into its own vector first, because inserting into data could
            // invalidate iterators that point into it.
            insert(data, Bytes(data.begin() + static_cast<std::ptrdiff_t>(from),
                               data.begin() + static_cast<std::ptrdiff_t>(from + count)));
            break;
        }
        case 8:
            if (!dictionary.empty()) overwrite(data, dictionary[below(dictionary.size())]);
            break;
        // Truncates to a random length below the current one, which may be zero.
        case 9: data.resize(below(data.size())); break;
        default: { // replace a run of digits by another number
            const std::size_t at = below(data.size());
            auto digit = [&](std::size_t i) {
                return i < data.size() && (std::isdigit(data[i]) || data[i] == '.' || data[i] == '-');
            };
            std::size_t from = at;
            while (from < data.size() && !digit(from)) ++from;
            std::size_t to = from;
            while (digit(to)) ++to;
            const char* text = kNumbers[below(std::size(kNumbers))];
            data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
                       data.begin() + static_cast<std::ptrdiff_t>(to));
            data.insert(data.begin() + static_cast<std::ptrdiff_t>(from), text, text + std::strlen(text));
            break;
        }
        }
    }

    Bytes randomBytes(std::size_t n) {
        Bytes bytes(n);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(below(256));
        return bytes;
    }

    std::mt19937 random;
    // corpus and dictionary refer to main's vectors, which must outlive the Mutator.
    const std::vector<Bytes>& corpus;
    const std::vector<Bytes>& dictionary;
    std::size_t maxSize = 64;
};

} // namespace

int main(int argc, char** argv) {
    double seconds = 20.0;
    unsigned timeout = 10;
    std::uint32_t seed = 1;
    std::string dictionaryPath = KIVANDER_FUZZ_DICT;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // rfind(prefix, 0) == 0 tests whether the argument starts with the prefix. Any other
        // argument counts as a corpus source.
        if (arg.rfind("--seconds=", 0) == 0)
            seconds = std::stod(arg.substr(10));
        else if (arg.rfind("--timeout=", 0) == 0)
            timeout = static_cast<unsigned>(std::stoul(arg.substr(10)));
        else if (arg.rfind("--seed=", 0) == 0)
            seed = static_cast<std::uint32_t>(std::stoul(arg.substr(7)));
        else if (arg.rfind("--dict=", 0) == 0)
            dictionaryPath = arg.substr(7);
        else
            sources.push_back(arg);
    }
    if (sources.empty()) sources.emplace_back(KIVANDER_FUZZ_CORPUS);

    const std::vector<Bytes> corpus = readCorpus(sources);
    if (corpus.empty()) {
        std::fprintf(stderr, "fuzz_mutate: no corpus inputs\n");
        return 1;
    }
    // An empty path, such as from --dict=, runs without a dictionary.
    const std::vector<Bytes> dictionary =
        dictionaryPath.empty() ? std::vector<Bytes>{} : readDictionary(dictionaryPath);
    // SIGALRM is included so that the per-input alarm also writes the input out before the process
    // ends.
    for (int signal : {SIGILL, SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGTRAP, SIGALRM})
        std::signal(signal, writeCrashInput);

    Mutator mutator(seed, corpus, dictionary);
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    long runs = 0;
    // Time is checked only between runs, so a run may go past --seconds. Each run is limited by
    // the alarm alone.
    while (elapsed() < seconds) {
        const Bytes input = mutator.next();
        // current points at the input only while the harness runs it. alarm(timeout) arms the
        // timer and alarm(0) cancels it, so --timeout=0 sets no limit.
        current = &input;
        ::alarm(timeout);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ::alarm(0);
        current = nullptr;
        ++runs;
    }
    // Printed only when every run returned, because a trapped input ends the process in the
    // handler.
    std::printf("fuzz_mutate %s: %ld runs in %.1f s from %zu corpus inputs and %zu dictionary tokens, seed %u, "
                "no harness check failed\n",
                KIVANDER_FUZZ_TARGET, runs, elapsed(), corpus.size(), dictionary.size(), seed);
    return 0;
}
